// The Set up Ask AI dialog, the second step of the first-run flow: says whether Ask AI can
// already answer and, while Claude Code is missing and no key is saved, offers to install Claude
// Code, to add an OpenRouter key or to look for Claude Code again. Result 10 asks the caller to
// open the Settings dialog's Assistant page with the key field focused.
//
// UI thread only. Built -> refreshed -> modal, refreshed every 500 ms (timer 1) from the presence
// flag and the stored settings -> ended with 1 (Skip / Start Reading), 2 (Escape, close box) or
// 10 (Add OpenRouter Key…). The Check Again worker touches no window: it writes the presence flag,
// queues its log line and the Ask panels' refresh, and leaves a mark the tick reads to restore
// the button's caption.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "scripture/store.h"

namespace corvanel::win {
class Dialog;
}

namespace corvanel::settings {

inline constexpr int ASK_SETUP_SKIP = 1;
inline constexpr int ASK_SETUP_CLOSED = 2;
inline constexpr int ASK_SETUP_ADD_KEY = 10;
inline constexpr int ASK_SETUP_WIDTH = 560, ASK_SETUP_HEIGHT = 300;

struct AskSetupDialog {
  std::shared_ptr<win::Dialog> dialog;
  SharedStore store;
  HWND title = nullptr, optional_line = nullptr, status = nullptr, hint = nullptr;
  HWND install = nullptr, add_key = nullptr, check_again = nullptr, skip = nullptr;
  std::shared_ptr<std::atomic<bool>> recheck_done = std::make_shared<std::atomic<bool>>(false);

  // Status line, which offers show and the caption of button 1, from the state right now.
  void refresh();
};

// Builds the dialog (hidden, refreshed, handlers and timer installed) without running it.
std::shared_ptr<AskSetupDialog> open_ask_setup_dialog(HWND owner, SharedStore store);
// Builds and runs it; the dialog's result (1, 2 or 10).
int run_ask_setup_dialog(HWND owner, SharedStore store);

}  // namespace corvanel::settings
