// The clarification dialog with more questions than its height shows: no answer input may stand
// over the buttons, and every one can be brought into view, by the focus (Tab) or the wheel.
#include "studies/study_clarification.h"

#include <gtest/gtest.h>

#include "kit/kit_test_support.h"
#include "reader/reader_window_fixture.h"

namespace corvanel::studies {
namespace {

RECT screen_rect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

// What can be seen of a control: its rectangle cut by the client area of each window it stands
// in, up to the dialog.
RECT visible_part(HWND control, HWND dialog) {
  RECT visible = screen_rect(control);
  for (HWND parent = GetParent(control); parent; parent = GetParent(parent)) {
    RECT client = win::get_client_rect(parent);
    MapWindowPoints(parent, nullptr, reinterpret_cast<POINT*>(&client), 2);
    IntersectRect(&visible, &visible, &client);
    if (parent == dialog) break;
  }
  return visible;
}

bool overlaps(const RECT& a, const RECT& b) {
  RECT both{};
  return IntersectRect(&both, &a, &b) != FALSE;
}

bool shown_whole(HWND control, HWND dialog) {
  RECT visible = visible_part(control, dialog), whole = screen_rect(control);
  return EqualRect(&visible, &whole) != FALSE;
}

class StudyClarificationTest : public reader::testing::ReaderWindowTest {
 protected:
  void SetUp() override {
    ReaderWindowTest::SetUp();
    install("kjv");
  }

  // Runs the dialog over `count` questions (every other one with options) and checks it.
  void check_questions(shell::MainWindow& window, std::size_t count) {
    SCOPED_TRACE(fmt::format("{} questions", count));
    StudyDraft draft;
    for (std::size_t i = 0; i < count; ++i) {
      std::vector<std::string> options;
      if (i % 2 == 1) options = {"Yes", "No"};
      draft.questions.push_back(
          {fmt::format("q{}", i), fmt::format("Question {}?", i + 1), options});
    }
    draft.answers = first_clarification_answers(draft.questions);
    bool ran = false;
    SaveAsStudySeams previous =
        set_save_as_study_seams({.run_dialog = [&](win::Dialog& dialog, StudyDialog) {
          ran = true;
          check_dialog(dialog, count);
          return IDCANCEL;
        }});
    ask_clarification_answers(window, draft);
    set_save_as_study_seams(std::move(previous));
    EXPECT_TRUE(ran);
  }

  static void check_dialog(win::Dialog& dialog, std::size_t count) {
    dialog.apply_fonts();  // fonts and layout, as the modal run starts with
    HWND d = dialog.hwnd;
    RECT send = screen_rect(GetDlgItem(d, IDOK)), cancel = screen_rect(GetDlgItem(d, IDCANCEL));
    std::vector<HWND> inputs;
    for (std::size_t i = 0; i < count; ++i) {
      HWND input = win::test::find_descendant(d, FIRST_ANSWER_ID + static_cast<int>(i));
      ASSERT_TRUE(input) << i;
      inputs.push_back(input);
    }
    auto clear_of_buttons = [&](std::size_t i) {
      RECT seen = visible_part(inputs[i], d);
      EXPECT_FALSE(overlaps(seen, send)) << "input " << i << " stands over Send Answers";
      EXPECT_FALSE(overlaps(seen, cancel)) << "input " << i << " stands over Cancel";
    };
    // By the keyboard: the input that takes the focus comes into view, clear of the buttons.
    for (std::size_t i = 0; i < count; ++i) {
      clear_of_buttons(i);
      SetFocus(inputs[i]);
      EXPECT_TRUE(shown_whole(inputs[i], d)) << "input " << i << " cannot be seen";
      clear_of_buttons(i);
    }
    // By the wheel over the rows: from the top down to the last input.
    SetFocus(inputs.front());
    EXPECT_TRUE(shown_whole(inputs.front(), d));
    for (int turn = 0; turn < 40 && !shown_whole(inputs.back(), d); ++turn) {
      SendMessageW(GetParent(inputs.front()), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0);
    }
    EXPECT_TRUE(shown_whole(inputs.back(), d)) << "the wheel does not reach the last input";
    clear_of_buttons(count - 1);
  }
};

TEST_F(StudyClarificationTest, SevenAndTwelveQuestionsEachReachableAboveTheButtons) {
  shell::MainWindow& window = open_ready_window();
  check_questions(window, 7);
  check_questions(window, 12);
}

TEST_F(StudyClarificationTest, ChangedAnswersHoldTheSessionsEndAndAskBeforeTheProgramCloses) {
  shell::MainWindow& window = open_ready_window();
  StudyDraft draft;
  draft.questions = {{"audience", "Who is it for?", {}}, {"depth", "How deep?", {"Short", "Long"}}};
  draft.answers = first_clarification_answers(draft.questions);
  win::test::RecordedBoxes boxes_now({IDCANCEL, IDOK});
  SaveAsStudySeams previous =
      set_save_as_study_seams({.run_dialog = [&](win::Dialog& dialog, StudyDialog) {
        HWND d = dialog.hwnd;
        // As it opened, nothing would be lost.
        EXPECT_EQ(SendMessageW(d, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
        win::set_window_text(win::test::find_descendant(d, FIRST_ANSWER_ID), "Beginners");
        EXPECT_EQ(SendMessageW(d, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), FALSE);
        EXPECT_EQ(dialog.session_end_reason(), std::string(UNSENT_ANSWERS_REASON));
        EXPECT_FALSE(win::close_open_dialogs());
        EXPECT_FALSE(dialog.done);
        EXPECT_TRUE(win::close_open_dialogs());
        EXPECT_TRUE(dialog.done);
        EXPECT_FALSE(dialog.session_end_reason());
        return dialog.result;
      }});
  EXPECT_FALSE(ask_clarification_answers(window, draft));
  set_save_as_study_seams(std::move(previous));
  EXPECT_EQ(boxes_now.texts(),
            std::vector<std::string>(2, std::string(UNSENT_ANSWERS_REASON) + " Close it anyway?"));
}

}  // namespace
}  // namespace corvanel::studies
