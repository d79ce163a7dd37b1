#include "ai/study_flow.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(StudyFlow, ReplyRefsThatAreVerseKeysFollowTheReaderChapters) {
  struct Case {
    std::vector<std::string> refs;
    const char* passages;
  } cases[] = {
      {{"JHN.3.16"}, "John 3, John 3:16"},
      {{"JHN.3.16-18", "JHN.3.16-JHN.3.18"}, "John 3, John 3:16\u201318"},
      {{"1KI.2.10-12"}, "John 3, 1 Kings 2:10\u201312"},
      {{"JHN.3.16-4.2"}, "John 3, John 3:16\u201336"},  // clamped to its chapter, never inverted
      {{"JHN.4.x"}, "John 3, John 4"},                  // an unreadable verse leaves none
      // The reader's own chapter is listed once, in the reader's place; equal start and end are
      // one verse.
      {{"JHN.3", "JHN.3.16", "JHN.3.16-16"}, "John 3, John 3:16"},
      // Not verse keys: left out without a word.
      {{"jhn.3.16", "XYZ.3", "JHN", "JHN.three", "John 3:16", ""}, "John 3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(study_passages_text({{"JHN", 3}}, c.refs), c.passages) << c.refs.front();
  }
  EXPECT_EQ(study_passages_text({}, {"?"}), "");
  EXPECT_EQ(study_passages_text({{"JHN", 3}, {"JHN", 4}}, {"ROM.6.4-6"}),
            "John 3, John 4, Romans 6:4\u20136");
}

TEST(StudyFlow, TagsJoinUnchangedAndClarificationStartsWithFirstOptions) {
  EXPECT_EQ(study_tags_text({"john", "New Birth"}), "john, New Birth");
  EXPECT_EQ(study_tags_text({}), "");
  EXPECT_EQ(first_clarification_answers(
                {{"q1", "Which Herod?", {"The Great", "Antipas"}}, {"q2", "Why?", {}}}),
            (std::map<std::string, std::string>{{"q1", "The Great"}, {"q2", ""}}));
}

TEST(StudyFlow, PickRowIsOneLineOfAtMost160Characters) {
  EXPECT_EQ(study_pick_row_text(2, "Who\nwas he?"), "3. Who was he?");
  std::string long_question(159, 'a');
  long_question += "\u00e9\u00e9";  // the cut falls between two two-byte characters
  EXPECT_EQ(study_pick_row_text(0, long_question), "1. " + std::string(159, 'a') + "\u00e9");
  EXPECT_EQ(study_pick_row_text(0, std::string(200, 'b')), "1. " + std::string(160, 'b'));
}

TEST(StudyFlow, ClarificationHeightGrowsPerQuestionUpTo640) {
  EXPECT_EQ(clarification_dialog_height(0), 180);
  EXPECT_EQ(clarification_dialog_height(1), 180);
  EXPECT_EQ(clarification_dialog_height(7), 600);
  EXPECT_EQ(clarification_dialog_height(8), 640);
  EXPECT_EQ(clarification_dialog_height(SIZE_MAX), 640);
}

TEST(StudyFlow, DialogRectanglesAt96And144Dpi) {
  // Pick dialog, 560 wide, the button row starting at 380.
  StudyPickLayout pick = layout_study_pick(560, 380, 96);
  EXPECT_EQ(pick.label, (DialogRect{12, 12, 536, 40}));
  EXPECT_EQ(pick.list, (DialogRect{12, 60, 536, 310}));
  pick = layout_study_pick(840, 570, 144);
  EXPECT_EQ(pick.label, (DialogRect{18, 18, 804, 60}));
  EXPECT_EQ(pick.list, (DialogRect{18, 90, 804, 465}));

  ConversionProgressLayout progress = layout_conversion_progress_rects(420, 96);
  EXPECT_EQ(progress.label, (DialogRect{12, 12, 396, 20}));
  EXPECT_EQ(progress.bar, (DialogRect{12, 40, 396, 16}));

  // Two rows, the second without a visible input, in a dialog 250 high: they fit.
  ClarificationLayout rows = layout_clarification_rows(560, 210, 96, {true, false}, 17);
  EXPECT_EQ(rows.header, (DialogRect{12, 12, 536, 20}));
  EXPECT_EQ(rows.labels[0], (DialogRect{12, 40, 536, 36}));
  EXPECT_EQ(rows.inputs[0], (DialogRect{12, 84, 536, 24}));
  EXPECT_EQ(rows.labels[1], (DialogRect{12, 116, 536, 36}));
  EXPECT_EQ(rows.inputs[1], (DialogRect{12, 160, 536, 0}));
  EXPECT_EQ(rows.rows_area, (DialogRect{0, 32, 560, 178}));
  EXPECT_EQ(rows.scroll_height, 128);
}

// The dialog's own height for n questions, as the dialog kit lays out its button row.
struct ClarificationCase {
  std::size_t questions;
  int dpi;
  bool scrolls;
};

TEST(StudyFlow, ClarificationRowsThatDoNotFitScrollAboveTheButtons) {
  for (const ClarificationCase& c :
       {ClarificationCase{6, 96, false}, ClarificationCase{7, 96, true},
        ClarificationCase{12, 96, true}, ClarificationCase{12, 144, true}}) {
    SCOPED_TRACE(c.questions);
    const int width = 560 * c.dpi / 96;
    const int height = clarification_dialog_height(c.questions) * c.dpi / 96;
    const int button_top = height - c.dpi / 8 - 28 * c.dpi / 96;
    ClarificationLayout rows = layout_clarification_rows(width, button_top, c.dpi,
                                                         std::vector<bool>(c.questions, true), 17);
    const DialogRect& area = rows.rows_area;
    EXPECT_GE(area.y, rows.header.y + rows.header.height);
    EXPECT_LE(area.y + area.height, button_top);
    EXPECT_EQ(rows.scroll_height > area.height, c.scrolls);
    const int scroll_bar = c.scrolls ? 17 : 0;
    for (std::size_t i = 0; i < c.questions; ++i) {
      const DialogRect& label = rows.labels[i];
      const DialogRect& input = rows.inputs[i];
      // Every row lies in the scrolled height, clear of the scroll bar.
      EXPECT_GE(label.y, area.y);
      EXPECT_LE(input.y + input.height, area.y + rows.scroll_height);
      EXPECT_LE(input.x + input.width, width - scroll_bar);
      EXPECT_LE(label.x + label.width, width - scroll_bar);
      // And each one fits in the area on its own, label and input together.
      EXPECT_LE(input.y + input.height - label.y, area.height);
    }
  }
}

}  // namespace
}  // namespace corvanel
