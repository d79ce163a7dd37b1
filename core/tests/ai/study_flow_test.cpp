#include "ai/study_flow.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(StudyFlow, VerseKeyRefsReadAsTheEditorStoresThem) {
  struct Case {
    const char* piece;
    std::optional<std::string> key;  // none: not a verse key
  } cases[] = {
      {"JHN.3", "JHN.3"},
      {"JHN.3.16", "JHN.3.16"},
      {"JHN.3.16-18", "JHN.3.16-18"},
      {"JHN.3.16-JHN.3.18", "JHN.3.16-18"},
      {"1KI.2.10-12", "1KI.2.10-12"},
      {"JHN.3.16-4.2", "JHN.3.16-2"},  // a cross-chapter end keeps only its verse
      {"JHN.3.x", "JHN.3"},            // an unreadable verse leaves none
      {"jhn.3.16", std::nullopt},      // book ids compare exactly
      {"XYZ.3", std::nullopt},
      {"JHN", std::nullopt},
      {"JHN.three", std::nullopt},
      {"John 3:16", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<StudyRef> ref = parse_verse_key_ref(c.piece, "s1");
    ASSERT_EQ(ref.has_value(), c.key.has_value()) << c.piece;
    if (!ref) continue;
    EXPECT_EQ(study_ref_key_text(*ref), *c.key) << c.piece;
    EXPECT_EQ(ref->studyId, "s1");
  }
}

TEST(StudyFlow, ReadyReplyFillsTheDraftWithReaderChaptersFirstAndEachPassageOnce) {
  StudyFlowDraft draft;
  draft.readerPassages = {{"JHN", 3}, {"JHN", 4}};
  draft.notes = "kept";
  StudyReply::Ready reply{"New birth", "What is it?", "Being **born again**.",
                          {"JHN.3.16", "not a key", "JHN.3", "ROM.6.4-6", "JHN.3.16-16"},
                          {"john", "new birth"}};
  fill_draft_from_reply(draft, reply);
  EXPECT_EQ(draft.title, "New birth");
  EXPECT_EQ(draft.question, "What is it?");
  EXPECT_EQ(draft.answer, "Being **born again**.");
  EXPECT_EQ(draft.notes, "kept");
  EXPECT_EQ(draft.tags, "john, new birth");
  EXPECT_EQ(draft.passages, "John 3, John 4, John 3:16, Romans 6:4\u20136");
  EXPECT_EQ(draft.step, StudyFlowDraft::Step::StudyReady);

  // Without reader chapters or usable refs the field is empty.
  StudyFlowDraft bare;
  fill_draft_from_reply(bare, StudyReply::Ready{"T", "", "A", {"?"}, {}});
  EXPECT_EQ(bare.passages, "");
  EXPECT_EQ(bare.tags, "");
}

TEST(StudyFlow, ClarificationStartsWithFirstOptionsAndForgetsEarlierAnswers) {
  StudyFlowDraft draft;
  draft.answers = {{"old", "gone"}};
  start_clarification(draft, {{"q1", "Which Herod?", {"The Great", "Antipas"}}, {"q2", "Why?", {}}});
  EXPECT_EQ(draft.answers, (std::map<std::string, std::string>{{"q1", "The Great"}, {"q2", ""}}));
  EXPECT_EQ(draft.questions.size(), 2u);
  EXPECT_EQ(draft.step, StudyFlowDraft::Step::AwaitingAnswers);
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

  // Two rows, the second without a visible input.
  ClarificationLayout rows = layout_clarification_rows(560, 96, {true, false});
  EXPECT_EQ(rows.header, (DialogRect{12, 12, 536, 20}));
  EXPECT_EQ(rows.labels[0], (DialogRect{12, 40, 536, 36}));
  EXPECT_EQ(rows.inputs[0], (DialogRect{12, 84, 536, 24}));
  EXPECT_EQ(rows.labels[1], (DialogRect{12, 116, 536, 36}));
  EXPECT_EQ(rows.inputs[1], (DialogRect{12, 160, 536, 0}));
}

}  // namespace
}  // namespace corvanel
