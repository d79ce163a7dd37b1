/*
 * Pumps messages for the UI thread. Each message is first offered to the Escape rule, the shared
 * accelerator table and dialog-key navigation, and is dispatched to its window only when none of
 * them took it. The table joins a fixed list with generated highlight shortcuts and sits in
 * thread-local storage, so it has to be built on the thread that runs the loop; on another thread
 * the lookup yields an empty pair.
 */
#include "shell/message_loop.h"

#include <cstdint>
#include <string_view>

#include "kit/win.h"
#include "shell/app.h"
#include "shell/failure_hook.h"
#include "shell/main_window.h"
#include "shell/updater.h"

namespace corvanel::shell {

namespace {

thread_local AcceleratorTable ACCELERATOR_TABLE;

constexpr BYTE CTRL = FVIRTKEY | FCONTROL;
constexpr BYTE CTRL_SHIFT = FVIRTKEY | FCONTROL | FSHIFT;
constexpr BYTE CTRL_ALT = FVIRTKEY | FCONTROL | FALT;
constexpr BYTE ALT = FVIRTKEY | FALT;

// The ids repeat the values of the cmd constants in menu_bar.h (40403 is BACK), so a change there
// has to be made here too. One command may have several keys. The 33 entries and the 5 highlight
// keys must add up to ACCELERATOR_COUNT.
constexpr std::array<ACCEL, 33> FIXED_ACCELERATORS = {{
    {CTRL, 'N', 40001},
    {CTRL_SHIFT, 'I', 40002},
    {CTRL, VK_OEM_COMMA, 40003},
    {CTRL, 'W', 40008},
    {CTRL_SHIFT, 'C', 40102},
    {CTRL_SHIFT, 'F', 40402},
    {CTRL_ALT, 'N', 40201},
    {CTRL_ALT, VK_OEM_6, 40404},
    {CTRL, VK_OEM_4, 40403},
    {CTRL, VK_OEM_6, 40404},
    {CTRL, 'D', 40221},
    {CTRL_SHIFT, 'A', 40222},
    {CTRL_ALT, 'A', 40304},
    {CTRL_ALT | FSHIFT, 'A', 40305},
    {CTRL_ALT, 'S', 40306},
    {CTRL_SHIFT, VK_RETURN, 40307},
    {FVIRTKEY, VK_F11, 40308},
    {CTRL, '1', 40301},
    {CTRL, '2', 40302},
    {CTRL, '3', 40303},
    {CTRL, 'L', 40401},
    {ALT, VK_LEFT, 40403},
    {ALT, VK_RIGHT, 40404},
    {CTRL, VK_PRIOR, 40405},
    {CTRL, VK_NEXT, 40406},
    {CTRL_ALT, VK_LEFT, 40405},
    {CTRL_ALT, VK_RIGHT, 40406},
    {CTRL_SHIFT, VK_PRIOR, 40407},
    {CTRL_SHIFT, VK_NEXT, 40408},
    {CTRL_ALT, VK_UP, 40407},
    {CTRL_ALT, VK_DOWN, 40408},
    {FVIRTKEY, VK_F1, 40901},
    {CTRL, VK_OEM_2, 40901},
}};

constexpr WORD FIRST_HIGHLIGHT_COMMAND = 40210;
constexpr int HIGHLIGHT_COLOR_COUNT = 5;

bool ctrl_and_alt_down() { return GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) < 0; }

}  // namespace

std::array<ACCEL, ACCELERATOR_COUNT> accelerator_entries() {
  std::array<ACCEL, ACCELERATOR_COUNT> entries{};
  std::size_t n = 0;
  for (const ACCEL& fixed : FIXED_ACCELERATORS) entries[n++] = fixed;
  // The last turn, i = 4, pairs the key '5' with 40214, which is cmd::HIGHLIGHT_LAST.
  for (int i = 0; i < HIGHLIGHT_COLOR_COUNT; ++i) {
    entries[n++] = ACCEL{CTRL_ALT, static_cast<WORD>('1' + i),
                         static_cast<WORD>(FIRST_HIGHLIGHT_COMMAND + i)};
  }
  return entries;
}

void build_accelerator_table(HWND first_window) {
  auto entries = accelerator_entries();
  // A failure leaves no table: shortcuts are then lost without a message.
  HACCEL table = CreateAcceleratorTableW(entries.data(), static_cast<int>(entries.size()));
  ACCELERATOR_TABLE = {first_window, table};
}

AcceleratorTable accelerator_table() { return ACCELERATOR_TABLE; }

bool preprocess_message(MSG& message) {
  HWND root = GetAncestor(message.hwnd, GA_ROOT);
  auto current = app();
  // A thread message has no window, so root is null and the message goes on to normal dispatch.
  if (!current || !root || !current->has_window(root)) return false;
  bool key_down = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
  if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE &&
      win::is_multiline_edit(message.hwnd)) {
    PostMessageW(root, WM_COMMAND, IDCANCEL, 0);
    return true;
  }
  if (win::is_webview_window(message.hwnd)) return false;
  // AltGr arrives as Ctrl+Alt; in an edit it types a character and is never a shortcut.
  bool altgr_typing = key_down && is_edit_control(message.hwnd) && ctrl_and_alt_down();
  HACCEL table = ACCELERATOR_TABLE.table;
  // TranslateAcceleratorW sends the command straight to root, so its handler has already run when
  // this returns true.
  if (!altgr_typing && table && TranslateAcceleratorW(root, table, &message)) return true;
  return IsDialogMessageW(root, &message) != FALSE;
}

int run_message_loop() {
  MSG message{};
  while (true) {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // GetMessageW gives 0 for the quit message and -1 for an error; a plain truth test would take
    // -1 for a message.
    if (got == 0 || got == -1) break;
    // Starts as false so that a message whose preprocessing throws inside the guard still counts
    // as not consumed.
    bool consumed = false;
    run_on_ui_guarded([&] { consumed = preprocess_message(message); });
    if (consumed) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(static_cast<std::uint32_t>(message.wParam));
}

void finish_after_loop(App& app) {
  finish_update_at_exit(app);
}

}  // namespace corvanel::shell
