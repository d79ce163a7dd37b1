#include "ai/study_editor_layout.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(StudyEditorLayout, TheAnswerTakesTheFreeHeightDownTo80Units) {
  // 760 × 680 at 96 DPI; the button row's top as the dialog kit places it: 680 − 12 − 28.
  StudyEditorLayout at = study_editor_layout(760, 680, 96, 640);
  EXPECT_EQ(at.title_label, (PanelBox{12, 12, 736, 18}));
  EXPECT_EQ(at.title_edit, (PanelBox{12, 34, 736, 24}));
  EXPECT_EQ(at.question_label.y, 62);
  EXPECT_EQ(at.question_edit, (PanelBox{12, 84, 736, 56}));
  EXPECT_EQ(at.answer_label.y, 144);
  EXPECT_EQ(at.preview_check, (PanelBox{658, 144, 90, 18}));
  // B − Y − 226 with Y = 166.
  EXPECT_EQ(at.answer, (PanelBox{12, 166, 736, 640 - 166 - 226}));
  EXPECT_EQ(at.notes_edit.height, 90);
  EXPECT_EQ(at.notes_edit.y + at.notes_edit.height, 640 - 10);

  // At the minimum height the answer keeps 80 units and the blocks below end lower.
  StudyEditorLayout small = study_editor_layout(520, 480, 96, 440);
  EXPECT_EQ(small.answer.height, 80);
  EXPECT_EQ(small.passages_edit.height, 24);
  EXPECT_GT(small.notes_edit.y + small.notes_edit.height, 440);

  // At 192 DPI every length doubles.
  StudyEditorLayout doubled = study_editor_layout(1520, 1360, 192, 1280);
  EXPECT_EQ(doubled.title_edit, (PanelBox{24, 68, 1472, 48}));
  EXPECT_EQ(doubled.answer.height, 1280 - 332 - 452);
}

}  // namespace
}  // namespace corvanel
