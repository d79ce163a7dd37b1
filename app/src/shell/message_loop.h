// The UI thread's message loop with the one accelerator table of all main windows, and the work
// that runs once the last main window has gone.
#pragma once

#include <windows.h>

#include <array>

namespace corvanel::shell {

class App;

inline constexpr std::size_t ACCELERATOR_COUNT = 38;

// The shortcuts in table order: 33 fixed ones, then Ctrl+Alt+1 to 5 for the highlight colours.
std::array<ACCEL, ACCELERATOR_COUNT> accelerator_entries();

// ACCELERATOR_TABLE: the first main window and the table (0 when it could not be made). Filled
// once on the UI thread, never destroyed; web view hosts look keys up in the same table.
struct AcceleratorTable {
  HWND first_window = nullptr;
  HACCEL table = nullptr;
};
void build_accelerator_table(HWND first_window);
AcceleratorTable accelerator_table();

// What the loop does with one message before dispatching it: Escape in a multi-line edit becomes
// IDCANCEL for its main window, then accelerators (not for AltGr typing in an edit), then dialog
// keys. True when the message was consumed. Web view windows and windows outside the App's main
// windows are left alone.
bool preprocess_message(MSG& message);

// Runs until the quit message (or a GetMessageW error); the exit code is its wParam.
int run_message_loop();

// After the loop: starts the program an update asked for, or installs an update left for exit.
void finish_after_loop(App& app);

}  // namespace corvanel::shell
