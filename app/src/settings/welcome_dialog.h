// The first-run welcome: start the two starter Bibles' downloads, show their live status in a
// small modal dialog that lets the user switch the WEB edition, then mark onboarding done, make
// the WEB the default when it is installed and go on to the Ask AI set-up.
//
// UI thread only. The flow runs as one queued UI task; the downloads are ordinary catalogue jobs
// of the Library that outlive the dialog, which only reads their snapshots on its 500 ms tick.
// Dialog states: open, downloading ("Continue" disabled) -> all installed ("Continue" enabled)
// -> closed [Continue: 1; Continue in Background, Escape, close box: 2]. Any close stores
// onboarding.done, so the dialog is shown once per data folder.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "library/catalog.h"
#include "library/library.h"
#include "scripture/store.h"

namespace corvanel::shell {
class App;
class MainWindow;
}  // namespace corvanel::shell

namespace corvanel::settings {

inline constexpr UINT_PTR WELCOME_POLL_TIMER_ID = 1;
inline constexpr UINT WELCOME_POLL_MS = 500;

// Control ids of the dialog.
inline constexpr int WELCOME_DC_CHECK = 100;
inline constexpr int WELCOME_LIST = 101;
inline constexpr int WELCOME_CONTINUE = IDOK;

inline constexpr std::string_view WEB_WITH_DC_KEY = "welcome.webWithDC";
inline constexpr std::string_view ONBOARDING_DONE_KEY = "onboarding.done";

// The Ask AI set-up dialog's result that leads on to the OpenRouter key field.
inline constexpr int ASK_SETUP_ADD_OPENROUTER_KEY = 10;

// What the flow hands to dialogs it does not own. Empty members are skipped: no set-up dialog
// counts as "done".
struct WelcomeSeams {
  // Runs the Set up Ask AI dialog owned by the window and returns its result.
  std::function<int(HWND owner)> run_ask_ai_setup;
  // Opens Settings on the Assistant page with the OpenRouter key field focused.
  std::function<void(HWND owner)> open_openrouter_key_settings;
};
// Returns the seams in force before.
WelcomeSeams set_welcome_seams(WelcomeSeams seams);

// The dialog's handles and what its rows read; shared by its handlers.
struct WelcomeDialog {
  HWND dc_check = nullptr;
  HWND list = nullptr;
  HWND continue_button = nullptr;
  SharedLibrary library;
  SharedStore store;
  const Catalog* catalog = nullptr;
  bool with_dc = true;  // the check box as the last click left it

  // Rebuilds the status rows and enables Continue exactly when every starter is installed.
  void refresh() const;
};

// The whole flow for the window start-up created.
void run_welcome_flow(const std::shared_ptr<shell::MainWindow>& window);
// The same on any owner, with the catalogue the starters come from (tests hand in their own).
void run_welcome_flow(shell::App& app, HWND owner, const Catalog& catalog);

}  // namespace corvanel::settings
