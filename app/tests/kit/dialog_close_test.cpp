// The program's own close of its open dialogs and the session's end, as the dialog kit handles
// them: what the user typed is asked about or holds the end, before any dialog stops its work.
#include <gtest/gtest.h>

#include <algorithm>

#include "kit/dialog.h"
#include "kit/test_window.h"
#include "kit_test_support.h"
#include "log_capture.h"

namespace corvanel::win {
namespace {

using test::TestWindow;

struct OpenDialog {
  std::shared_ptr<Dialog> dialog;
  int closes = 0;  // on_close calls
};

// A hidden dialog over the owner; with a reason, it holds input a close would lose.
std::unique_ptr<OpenDialog> open_dialog(HWND owner, std::optional<std::string> reason) {
  auto open = std::make_unique<OpenDialog>();
  open->dialog = Dialog::create(owner, "Open", 300, 200, false);
  OpenDialog* seen = open.get();
  open->dialog->on_close = [seen](Dialog&) {
    ++seen->closes;
    return true;
  };
  if (reason) {
    open->dialog->unsaved_input = [reason](Dialog&) { return reason; };
    // Like the study editor: its own question, asked through its close handler.
    open->dialog->on_close = [seen](Dialog& d) {
      ++seen->closes;
      return message_box(d.hwnd, "Discard it?", PRODUCT_NAME, MB_OKCANCEL) == IDOK;
    };
  }
  return open;
}

TEST(DialogClose, TheProgramsCloseAsksWhatWouldBeLostBeforeAnyDialogStops) {
  TestWindow first, second;
  auto working = open_dialog(first.get(), std::nullopt);  // a conversion it would cancel
  auto typed = open_dialog(second.get(), "Typed text.");
  test::RecordedBoxes boxes({IDCANCEL, IDOK});

  EXPECT_FALSE(close_open_dialogs());
  EXPECT_EQ(working->closes, 0) << "a dialog stopped before the user kept another";
  EXPECT_FALSE(working->dialog->done);
  EXPECT_FALSE(typed->dialog->done);

  // Only the first window's dialogs, when the close is that window's.
  EXPECT_TRUE(close_open_dialogs(first.get()));
  EXPECT_TRUE(working->dialog->done);
  EXPECT_EQ(working->dialog->result, IDCANCEL);
  EXPECT_FALSE(typed->dialog->done);

  EXPECT_TRUE(close_open_dialogs());
  EXPECT_TRUE(typed->dialog->done);
  EXPECT_EQ(typed->closes, 2);
  EXPECT_EQ(boxes.texts(), std::vector<std::string>(2, "Discard it?"));
  for (auto* open : {working.get(), typed.get()}) DestroyWindow(open->dialog->hwnd);
}

TEST(DialogClose, UnsavedInputHoldsTheSessionsEndWithItsReasonUntilCalledOffOrClosed) {
  TestWindow owner;
  auto clean = open_dialog(owner.get(), std::nullopt);
  auto typed = open_dialog(owner.get(), "Typed text.");
  test::RecordedBoxes boxes;

  EXPECT_EQ(SendMessageW(clean->dialog->hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  EXPECT_EQ(SendMessageW(typed->dialog->hwnd, WM_QUERYENDSESSION, 0, 0), FALSE);  // shut-down
  EXPECT_EQ(typed->dialog->session_end_reason(), "Typed text.");
  EXPECT_FALSE(typed->dialog->done);
  EXPECT_TRUE(boxes.boxes.empty()) << "a box opened while Windows waits on the answer";

  SendMessageW(typed->dialog->hwnd, WM_ENDSESSION, FALSE, 0);
  EXPECT_FALSE(typed->dialog->session_end_reason());
  SendMessageW(typed->dialog->hwnd, WM_QUERYENDSESSION, 0, 0);
  typed->dialog->end(IDOK);  // saved: the end may go on
  EXPECT_FALSE(typed->dialog->session_end_reason());

  // Ended over the reason all the same: the log says what went.
  auto forced = open_dialog(owner.get(), "Typed text.");
  corvanel::testing::LogCapture log;
  SendMessageW(forced->dialog->hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_CRITICAL);
  SendMessageW(forced->dialog->hwnd, WM_ENDSESSION, TRUE, ENDSESSION_CRITICAL);
  std::vector<std::string> lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.ends_with(
                                "[WARN] The session ended over unsaved input: Typed text.");
                          }),
            1)
      << ::testing::PrintToString(lines);
  DestroyWindow(forced->dialog->hwnd);
  for (auto* open : {clean.get(), typed.get()}) DestroyWindow(open->dialog->hwnd);
}

}  // namespace
}  // namespace corvanel::win
