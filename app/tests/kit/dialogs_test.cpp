/*
 * Drives the kit's modal dialogs through their real controls and checks what they return, show,
 * copy and save. Each test queues a task with post_task and then makes the blocking dialog call,
 * whose message loop runs the task. The task must therefore be queued first, find its window
 * itself, and set off the dialog's closing, or the watchdog ends the loop with a failure. What is
 * read from a control is copied to a local inside the task, because the window is gone once the
 * call returns. Recorders stand in for message boxes and shell calls.
 */
#include "kit/dialogs.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include "kit/clipboard.h"
#include "kit/dialog.h"
#include "kit/test_window.h"
#include "kit_test_support.h"
#include "util/platform.h"
#include "util/utf8.h"

namespace corvanel::win {
namespace {

using test::find_dialog;
using test::post_task;
using test::RecordedBoxes;
using test::RecordedShell;
using test::TestWindow;

TEST(PromptForText, AnswersWithTheTextAsTypedOrNothingWhenCancelled) {
  enum class Step { OkUntouched, OkCleared, CancelButton, EscapeKey, CloseButton };
  struct Case {
    Step step;
    std::optional<std::string> answer;
  };
  // An empty string and nullopt are different answers: OK on a cleared field gives "", while the
  // three ways of cancelling give nothing. The spaces around the text check that it is not
  // trimmed.
  const Case cases[] = {
      {Step::OkUntouched, "  John 3:16 "}, {Step::OkCleared, ""},
      {Step::CancelButton, std::nullopt},  {Step::EscapeKey, std::nullopt},
      {Step::CloseButton, std::nullopt},
  };
  TestWindow owner;
  for (const auto& c : cases) {
    // Capturing c by reference works because prompt_for_text blocks within the same loop pass, so
    // the task runs while c is still in scope.
    post_task([&] {
      HWND dialog = find_dialog();
      HWND edit = GetDlgItem(dialog, 100);
      EXPECT_EQ(GetFocus(), edit) << static_cast<int>(c.step);
      // These messages are posted, not sent, so the task returns before the dialog acts on them.
      // The Escape key also has to pass through the message loop, which a sent message would
      // bypass.
      switch (c.step) {
        case Step::OkUntouched:
          PostMessageW(dialog, WM_COMMAND, IDOK, 0);
          break;
        case Step::OkCleared:
          SetWindowTextW(edit, L"");
          PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
          break;
        case Step::CancelButton:
          PostMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
          break;
        case Step::EscapeKey:
          PostMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 0);
          break;
        case Step::CloseButton:
          PostMessageW(dialog, WM_CLOSE, 0, 0);
          break;
      }
    });
    EXPECT_EQ(prompt_for_text(owner.get(), "Rename", "Label:", "  John 3:16 "), c.answer)
        << static_cast<int>(c.step);
  }
}

TEST(TextReport, CopyOnABusyClipboardSaysSoAndSaveWritesCrlf) {
  TestWindow owner;
  test::TempFolder folder;
  RecordedBoxes boxes;
  RecordedShell shell;
  shell.save_path = path_to_utf8(folder.path() / "report.txt");
  post_task([&] {
    HWND dialog = find_dialog();
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, 102)));
    {
      // The holder's constructor waits for its thread to try opening the clipboard, and its
      // destructor releases it and joins the thread. The inner block therefore ends the hold
      // before the save. Copy is sent, not posted, so that it is handled while the holder still
      // exists.
      test::ClipboardHolder holder;
      SendMessageW(dialog, WM_COMMAND, 101, 0);
    }
    SendMessageW(dialog, WM_COMMAND, 102, 0);
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  show_text_report(owner.get(), "Report", "line one\nline two\n", "report.txt");
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, CLIPBOARD_BUSY);
  EXPECT_EQ(shell.suggested_name, "report.txt");
  EXPECT_EQ(shell.suggested_extension, "txt");
  auto written = read_file(folder.path() / "report.txt");
  ASSERT_TRUE(written);
  // Each of the two LFs gains a CR, so 18 characters come back as 20 bytes.
  EXPECT_EQ(*written, "line one\r\nline two\r\n");
}

TEST(TextReport, WithoutFileNameSaveIsHiddenAndAFailedSaveIsShown) {
  TestWindow owner;
  RecordedBoxes boxes;
  RecordedShell shell;
  shell.save_path = "Z:\\no\\such\\folder\\report.txt";
  post_task([&] {
    HWND dialog = find_dialog();
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, 102)));
    RECT close{}, copy{};
    GetWindowRect(GetDlgItem(dialog, IDOK), &close);
    GetWindowRect(GetDlgItem(dialog, 101), &copy);
    // With Save hidden, Copy has to sit directly left of Close with an 8-pixel gap. Both
    // rectangles are in screen coordinates, so they compare directly.
    EXPECT_EQ(copy.right + 8, close.left) << "Copy does not close up to Close";
    SendMessageW(dialog, WM_COMMAND, 102, 0);  // a save attempt still reports its failure
    // A failed save must leave the report open, so the user can still copy the text or try again.
    EXPECT_TRUE(IsWindow(dialog));
    PostMessageW(dialog, WM_CLOSE, 0, 0);
  });
  show_text_report(owner.get(), "Report", "text", std::nullopt);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_TRUE(boxes.boxes[0].text.starts_with("Could not save: ")) << boxes.boxes[0].text;
  EXPECT_EQ(boxes.boxes[0].flags & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
}

// A save that fails on its way to the disk (a full disk, a delayed write error) leaves the file
// the user chose to replace as it was, and nothing beside it.
TEST(TextReport, AFailedSaveLeavesTheEarlierFileWhole) {
  TestWindow owner;
  test::TempFolder folder;
  RecordedBoxes boxes;
  RecordedShell shell;
  shell.save_path = path_to_utf8(folder.path() / "report.txt");
  ASSERT_TRUE(write_file(folder.path() / "report.txt", "the earlier report"));
  // The hook goes in after the earlier report is written, so that setup write is not the one that
  // fails. It gives the same error for whichever step asks.
  WriteFailureHook previous = set_write_failure_hook([](WriteStep) { return 112; });
  post_task([&] {
    HWND dialog = find_dialog();
    SendMessageW(dialog, WM_COMMAND, 102, 0);
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  show_text_report(owner.get(), "Report", "a new report\n", "report.txt");
  // Restored before the first ASSERT, which could leave the test early with the hook still set for
  // later tests.
  set_write_failure_hook(previous);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_TRUE(boxes.boxes[0].text.starts_with("Could not save: ")) << boxes.boxes[0].text;
  EXPECT_EQ(read_file(folder.path() / "report.txt").value_or(""), "the earlier report");
  // Counts the folder's entries: one means the report alone, with no temporary file left over.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(AboutDialog, ShowsVersionAndRuntimeAndOpensLicensesOnlyFromItsButton) {
  TestWindow owner;
  RecordedShell shell;
  std::vector<std::string> shown;
  auto previous =
      set_licenses_viewer([&](HWND, std::string_view markdown) { shown.emplace_back(markdown); });
  std::string about;
  post_task([&] {
    HWND dialog = find_dialog();
    about = get_window_text(GetDlgItem(dialog, -1));
    // Command 101 opens the license agreement through the shell. The licenses viewer must stay
    // unused, which the empty list confirms after the call.
    SendMessageW(dialog, WM_COMMAND, 101, 0);
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  show_about_dialog(owner.get(), "C:\\data");
  EXPECT_TRUE(shown.empty());
  EXPECT_NE(about.find("Version " + std::string(program_version()) + "\n"), std::string::npos);
  // Expects a machine on which the program finds no WebView2 runtime to start.
  EXPECT_NE(about.find("\nWebView2 runtime: not installed\nData folder: C:\\data\n"),
            std::string::npos)
      << about;
  EXPECT_EQ(shell.opened, std::vector<std::string>{std::string(LICENSE_AGREEMENT_URL)});

  // No IDOK is posted this time, so the licenses button itself has to end the dialog. If it does
  // not, the watchdog ends the loop after 10 seconds and the test fails.
  post_task([&] { PostMessageW(GetDlgItem(find_dialog(), ABOUT_LICENSES), BM_CLICK, 0, 0); });
  show_about_dialog(owner.get(), "");
  set_licenses_viewer(previous);
  ASSERT_EQ(shown.size(), 1u);
  for (const char* library : {"SQLite", "zlib", "nlohmann", "fmt", "Boost Software License",
                              "Jean-loup Gailly", "May you do good and not evil"}) {
    EXPECT_NE(shown[0].find(library), std::string::npos) << library;
  }
}

// A runtime the updater still records but whose browser is gone is one the program cannot start:
// About must not name it.
TEST(AboutDialog, NamesOnlyARuntimeTheLoaderWouldStart) {
  const wchar_t key[] =
      L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  const wchar_t version[] = L"131.0.2903.70";
  // The size is in bytes and includes the terminator: 14 wide characters make 28 bytes. The write
  // is asserted because without the key "not installed" would prove nothing.
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"pv", REG_SZ, version, sizeof(version)),
            ERROR_SUCCESS);
  TestWindow owner;
  std::string about;
  post_task([&] {
    HWND dialog = find_dialog();
    about = get_window_text(GetDlgItem(dialog, -1));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  show_about_dialog(owner.get(), "C:\\data");
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\EdgeUpdate");
  EXPECT_NE(about.find("\nWebView2 runtime: not installed\n"), std::string::npos) << about;
}

TEST(AboutDialog, PlainLicenseViewerShowsTheTextReadOnly) {
  TestWindow owner;
  std::string text;
  LONG_PTR style = 0;
  post_task([&] {
    HWND edit = GetDlgItem(find_dialog(), 100);
    text = get_edit_text(edit);
    style = GetWindowLongPtrW(edit, GWL_STYLE);
    PostMessageW(find_dialog(), WM_COMMAND, IDOK, 0);
  });
  show_licenses(owner.get());
  EXPECT_TRUE(text.starts_with("# Third-party licenses")) << text.substr(0, 80);
  EXPECT_NE(style & ES_READONLY, 0);
}

TEST(KeyboardShortcuts, ListsAllRowsInSevenGroupsInTableOrder) {
  // The groups hold 7, 2, 4, 5, 2, 3 and 1 rows, 24 in all. A new shortcut needs its group number
  // here at its place in the table, and the row count below raised too.
  std::array<int, 24> expected = {1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 3, 3,
                                  3, 4, 4, 4, 4, 4, 5, 5, 6, 6, 6, 7};
  EXPECT_EQ(shortcut_group_ids(), expected);
  EXPECT_EQ(KEYBOARD_SHORTCUTS[1].shortcut, "Alt+\u2190 / Alt+\u2192  (also Ctrl+[ / Ctrl+])");

  TestWindow owner;
  LRESULT rows = 0;
  std::vector<std::string> actions;
  post_task([&] {
    HWND list = GetDlgItem(find_dialog(), 100);
    rows = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
    for (int row = 0; row < rows; ++row) {
      wchar_t text[128] = {};
      LVITEMW item{};
      // Sub-item 1 is the second column, so the vector holds shortcut texts despite its name. They
      // are compared with the table's shortcut field, row by row.
      item.iSubItem = 1;
      item.pszText = text;
      item.cchTextMax = 128;
      SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
      actions.push_back(utf8::from_wide(text));
    }
    PostMessageW(find_dialog(), WM_COMMAND, IDOK, 0);
  });
  show_keyboard_shortcuts(owner.get());
  ASSERT_EQ(rows, 24);
  for (size_t i = 0; i < actions.size(); ++i) EXPECT_EQ(actions[i], KEYBOARD_SHORTCUTS[i].shortcut);
}

}  // namespace
}  // namespace corvanel::win
