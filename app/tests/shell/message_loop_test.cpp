/*
 * Feeds hand-built key presses to preprocess_message and checks which commands reach the main
 * window. A fixture creates the window, swaps its window procedure for one that notes WM_COMMAND
 * messages, and returns the noted ids after each press for the tests to compare. The system calls
 * that procedure without any context, so the earlier procedure and the list reach it through two
 * globals which set-up fills in. The last two tests need no window: they check the accelerator
 * entries and the exit code of the loop itself.
 */
#include "shell/message_loop.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "kit/win.h"
#include "shell/commands.h"
#include "shell/main_window.h"
#include "shell/ui_queue.h"
#include "shell_test_support.h"

namespace corvanel::shell {
namespace {

// Null outside SetUp and TearDown, so commands sent while the window is destroyed are passed on
// but not recorded.
std::vector<WORD>* commands_seen = nullptr;
WNDPROC main_proc = nullptr;

LRESULT CALLBACK recording_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // A control's notification carries its window handle in lparam, so the zero test keeps those
  // out. LOWORD drops the high word, which is 1 for an accelerator and 0 for a menu item.
  if (message == WM_COMMAND && lparam == 0 && commands_seen) {
    commands_seen->push_back(LOWORD(wparam));
  }
  return CallWindowProcW(main_proc, hwnd, message, wparam, lparam);
}

// A reader with a history both ways, so Back and Forward are not greyed.
struct ReaderWithHistory : ReaderPane {
  bool can_go_back() const override { return true; }
  bool can_go_forward() const override { return true; }
};

// A main window of a test App with a single-line and a multi-line edit, whose commands are
// recorded.
class MessageLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    set_ui_thread();
    set_app(fixture.app);
    // The highlight commands answer without a selection with a box.
    previous_boxes_ = win::set_message_box_sink([](const win::MessageBoxRequest&) { return IDOK; });
    // Items greyed in the menu get no accelerator: these are enabled by a handler of their own.
    for (int id : DEFERRED_IDS) set_command_handler(id, id, [](MainWindow&, int) {});
    // Installed before the window is created, so a pane made during creation already comes from
    // this factory.
    previous_readers_ = set_reader_pane_factory([] { return std::make_shared<ReaderWithHistory>(); });
    window = MainWindow::create(fixture.app);
    ASSERT_TRUE(window);
    hwnd = window->hwnd();
    main_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&recording_proc)));
    commands_seen = &commands;
    edit = CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 100, 20,
                           hwnd, nullptr, GetModuleHandleW(nullptr), nullptr);
    note = CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 30, 100, 60,
                           hwnd, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!accelerator_table().table) build_accelerator_table(hwnd);
    testing::pump_messages();
  }
  void TearDown() override {
    set_keys(false, false, false);
    commands_seen = nullptr;
    window.reset();
    // The handle was copied in SetUp, so it can still be used here after the shared pointer is
    // gone. The two edits are child windows and go with it.
    DestroyWindow(hwnd);
    testing::pump_messages();  // takes the quit message of the last window out too
    set_ui_task_target(nullptr);
    set_app(nullptr);
    for (int id : DEFERRED_IDS) set_command_handler(id, id, {});
    set_reader_pane_factory(std::move(previous_readers_));
    win::set_message_box_sink(std::move(previous_boxes_));
  }

  // Pressed below as Ctrl+2, Ctrl+Alt+A and Ctrl+Alt+Shift+A.
  static constexpr int DEFERRED_IDS[] = {40302, 40304, 40305};
  win::MessageBoxSink previous_boxes_;
  ReaderPaneFactory previous_readers_;

  static void set_keys(bool ctrl, bool alt, bool shift) {
    std::array<BYTE, 256> keys{};
    // 0x80 is the bit GetKeyState reports as held down; the keys not named here count as up.
    auto press = [&keys](int key, bool down) { keys[key] = down ? 0x80 : 0; };
    press(VK_CONTROL, ctrl), press(VK_LCONTROL, ctrl), press(VK_MENU, alt);
    // Left Ctrl with right Alt is how Windows reports AltGr, so ctrl and alt together look the
    // same as AltGr typing.
    press(alt ? VK_RMENU : VK_LMENU, alt), press(VK_SHIFT, shift), press(VK_LSHIFT, shift);
    SetKeyboardState(keys.data());
  }

  // The commands one key press reaches the main window with, as the loop would handle it.
  std::vector<WORD> press(HWND target, WPARAM key, bool ctrl, bool alt, bool shift = false) {
    commands.clear();
    set_keys(ctrl, alt, shift);
    MSG message{target, WM_KEYDOWN, key, 1, 0, {}};
    if (!preprocess_message(message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    set_keys(false, false, false);
    // Delivers what the press left in the queue, such as a posted command or character, before the
    // list is returned.
    testing::pump_messages();
    return commands;
  }

  testing::AppFixture fixture;
  std::shared_ptr<MainWindow> window;
  HWND hwnd = nullptr;
  HWND edit = nullptr;
  HWND note = nullptr;
  std::vector<WORD> commands;
};

using Commands = std::vector<WORD>;

TEST_F(MessageLoop, ShortcutsReachTheMainWindowAsTheirCommands) {
  EXPECT_EQ(press(hwnd, '2', true, true), Commands{40211});   // highlight green
  EXPECT_EQ(press(hwnd, '2', true, false), Commands{40302});  // Studies view
  EXPECT_EQ(press(hwnd, VK_OEM_6, true, true), Commands{40404});
  EXPECT_EQ(press(hwnd, VK_OEM_4, true, false), Commands{40403});
  EXPECT_EQ(press(hwnd, VK_OEM_4, true, true), Commands{});  // Ctrl+Alt+[ is no shortcut
  EXPECT_EQ(press(hwnd, 'A', true, true, true), Commands{40305});
  EXPECT_EQ(press(edit, '2', true, false), Commands{40302});  // Ctrl alone works in an edit
}

TEST_F(MessageLoop, AltGrTypingInAnEditIsNoShortcut) {
  SetFocus(edit);
  EXPECT_EQ(press(edit, 'A', true, true), Commands{});
  // The focus is still in the edit here: the window the message is aimed at decides, not the
  // focus.
  EXPECT_EQ(press(hwnd, 'A', true, true), Commands{40304});
}

TEST_F(MessageLoop, EscapeInAMultiLineEditBecomesCancelForItsMainWindow) {
  SetWindowTextW(note, L"note");
  EXPECT_EQ(press(note, VK_ESCAPE, false, false), Commands{IDCANCEL});
  wchar_t text[16] = {};
  GetWindowTextW(note, text, 16);
  EXPECT_STREQ(text, L"note");
}

// Ctrl+2 is a shortcut in the main window, so the refusal comes from the window and not from the
// key.
TEST_F(MessageLoop, WindowsOutsideTheAppGetNoShortcuts) {
  HWND stranger = CreateWindowExW(0, L"Static", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
  set_keys(true, false, false);
  MSG message{stranger, WM_KEYDOWN, '2', 1, 0, {}};
  EXPECT_FALSE(preprocess_message(message));
  set_keys(false, false, false);
  DestroyWindow(stranger);
}

TEST_F(MessageLoop, AShortcutOfAGreyedItemSendsNothing) {
  set_command_handler(40302, 40302, {});
  // The handler was just taken away; the message has the window bring its menu state up to date
  // before the key is pressed.
  SendMessageW(hwnd, WM_INITMENUPOPUP, 0, 0);
  EXPECT_EQ(press(hwnd, '2', true, false), Commands{});
}

TEST(AcceleratorTable, HasTheThirtyEightEntriesWithTheHighlightColoursLast) {
  auto entries = accelerator_entries();
  // Entries 33 to 37 are Ctrl+Alt+1 to Ctrl+Alt+5: for i = 1 the key is '2' and the command 40211,
  // as in the first test.
  for (int i = 0; i < 5; ++i) {
    const ACCEL& entry = entries[33 + i];
    EXPECT_EQ(entry.fVirt, FVIRTKEY | FCONTROL | FALT);
    EXPECT_EQ(entry.key, '1' + i);
    EXPECT_EQ(entry.cmd, 40210 + i);
  }
  EXPECT_EQ(entries[0].cmd, 40001);
  EXPECT_EQ(entries[32].cmd, 40901);
}

TEST(MessageLoopRun, ReturnsTheQuitCode) {
  PostQuitMessage(0);
  EXPECT_EQ(run_message_loop(), 0);
  // A second round with another code shows that the first quit message was taken out of the queue.
  PostQuitMessage(5);
  EXPECT_EQ(run_message_loop(), 5);
}

}  // namespace
}  // namespace corvanel::shell
