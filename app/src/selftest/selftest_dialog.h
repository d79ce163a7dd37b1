// Help > Run Self-Test…: the modal "Self-Test" dialog. Run starts the core checks on a worker
// thread; the dialog's 200 ms timer picks their rows up, adds the Windows checks, runs the
// web-view probe in a hidden window owned by the dialog, then shows the report and saves it in
// the logs folder.
//
// Idle (Run enabled, no timer) -> running [Run: worker started, timer on] -> probing [the rows
// arrived and a runtime exists: probe created] -> idle with the report [probe finished or no
// runtime: report shown, timer killed]; running -> idle with the reason shown [the worker thread
// could not start]. Everything but the result slot lives on the UI thread; the slot is a mutex
// around an optional list, locked only to put the list in or take it out.
// Closing the dialog closes a live probe after the modal loop; a worker still running finishes
// on its own and its rows are dropped with the slot.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kit/dialog.h"
#include "kit/handles.h"
#include "selftest/check_runner.h"
#include "selftest/probe_host.h"
#include "shell/app.h"

namespace corvanel::shell {
class MainWindow;
}

namespace corvanel::selftest {

namespace ids {
inline constexpr int LIVE_BOX = 100, NETWORK_BOX = 101, REPORT = 102, RUN = 103, COPY = 104,
                     LOGS_FOLDER = 105;
}
inline constexpr UINT_PTR DIALOG_POLL_TIMER_ID = 1;
inline constexpr UINT DIALOG_POLL_MS = 200;

inline constexpr std::string_view SELFTEST_INTRO =
    "Press Run to test this installation. The report can be copied or saved and sent to the "
    "developer.";
inline constexpr std::string_view SELFTEST_RUNNING =
    "Running\u2026 (checking the AI assistant can take a few seconds)";
inline constexpr std::string_view SELFTEST_PROBING =
    "Core checks done. Testing the web views\u2026";
// Followed by the system's reason.
inline constexpr std::string_view SELFTEST_NOT_STARTED = "The self-test could not start: ";

// Where the worker leaves the core checks for the timer.
struct ResultSlot {
  std::mutex mutex;
  std::optional<SelfTestChecks> checks;
};

struct SelfTestDialog {
  bool running = false;
  std::shared_ptr<ResultSlot> slot = std::make_shared<ResultSlot>();
  SelfTestChecks results;
  std::unique_ptr<ProbeHost> probe;
  std::shared_ptr<shell::App> app;
  std::string report_text;
  HWND live_box = nullptr;
  HWND network_box = nullptr;
  HWND report = nullptr;
  HWND run = nullptr;
  HWND copy = nullptr;
  HWND logs_folder = nullptr;
  HWND close = nullptr;
  win::UniqueFont mono;
};

// The controls' places for a client of width × height at dpi; button_row_top is where the
// dialog kit put the button row.
struct SelfTestLayout {
  RECT live_box, network_box, report;
};
SelfTestLayout selftest_layout(int width, int height, int dpi, int button_row_top);

// The dialog built and its handlers registered, not yet shown: run_selftest_dialog runs it.
struct BuiltSelfTestDialog {
  std::shared_ptr<win::Dialog> dialog;
  std::shared_ptr<SelfTestDialog> state;
};
BuiltSelfTestDialog build_selftest_dialog(HWND owner, std::shared_ptr<shell::App> app);

void selftest_dialog_layout(win::Dialog& dialog, SelfTestDialog& state, int width, int height);
bool on_selftest_command(win::Dialog& dialog, SelfTestDialog& state, int id);
void on_selftest_timer(win::Dialog& dialog, SelfTestDialog& state);
void selftest_worker(SharedStore store, std::filesystem::path data_folder, SelfTestOptions options,
                     std::shared_ptr<UrlFetcher> fetcher, CoreChecks core_checks,
                     std::shared_ptr<ResultSlot> slot);

// Builds, runs modally and cleans up; returns when the dialog is closed.
void run_selftest_dialog(shell::MainWindow& window);

// Registers Help > Run Self-Test… with the shell.
void register_selftest_command();

}  // namespace corvanel::selftest
