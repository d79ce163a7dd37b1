/*
 * Saves notes through save_note_text and reads each one back with note_by_id. The three tests take
 * the outcomes in turn: no id given, the id of a stored note, and the id of a deleted note. Each
 * test has its own store, and times are passed in as text, so they can be compared exactly.
 */
#include "scripture/note_save.h"

#include <gtest/gtest.h>

#include "scripture/annotations.h"
#include "scripture_fixture.h"

namespace corvanel {
namespace {

using testing::ScriptureStore;

// The last number is 17, so start and end differ; a save that copied the start into the end would
// fail the range check below.
const VerseRange JOHN_3_16{"JHN", 3, 16, 3, 17};

TEST(NoteSaveTest, NewNoteGetsAFreshIdAndBothTimes) {
  ScriptureStore db;
  auto id =
      save_note_text(db.store(), std::nullopt, JOHN_3_16, "so loved", "2026-01-02 03:04:05.006");
  ASSERT_TRUE(id) << id.error().format_message();
  EXPECT_EQ(id->size(), 36u);
  auto note = note_by_id(db.store(), *id).value();
  ASSERT_TRUE(note);
  EXPECT_EQ(note->range, JOHN_3_16);
  EXPECT_EQ(note->markdown, "so loved");
  EXPECT_EQ(note->createdAt, "2026-01-02 03:04:05.006");
  EXPECT_EQ(note->updatedAt, "2026-01-02 03:04:05.006");

  // Range and time match the first call, so the new id cannot be derived from either of them.
  auto again = save_note_text(db.store(), std::nullopt, JOHN_3_16, "x", "2026-01-02 03:04:05.006");
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *id);
}

TEST(NoteSaveTest, StoredNoteIsUpdatedInPlace) {
  ScriptureStore db;
  auto id = save_note_text(db.store(), std::nullopt, JOHN_3_16, "first", "2026-01-01 00:00:00.000");
  ASSERT_TRUE(id);
  // An erased text is stored as empty; the note stays.
  auto same =
      save_note_text(db.store(), *id, VerseRange{"GEN", 1, 1, 1, 1}, "", "2026-02-01 00:00:00.000");
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, *id);
  auto note = note_by_id(db.store(), *id).value();
  ASSERT_TRUE(note);
  EXPECT_EQ(note->markdown, "");
  EXPECT_EQ(note->range, JOHN_3_16);  // the range is the row's, not the caller's
  EXPECT_EQ(note->createdAt, "2026-01-01 00:00:00.000");
  EXPECT_EQ(note->updatedAt, "2026-02-01 00:00:00.000");
}

TEST(NoteSaveTest, VanishedNoteIsStoredAgainUnderItsId) {
  ScriptureStore db;
  auto id = save_note_text(db.store(), std::nullopt, JOHN_3_16, "first", "2026-01-01 00:00:00.000");
  ASSERT_TRUE(id);
  ASSERT_TRUE(delete_note(db.store(), *id));
  auto again = save_note_text(db.store(), *id, JOHN_3_16, "second", "2026-03-01 00:00:00.000");
  ASSERT_TRUE(again);
  auto note = note_by_id(db.store(), *id).value();
  ASSERT_TRUE(note);
  EXPECT_EQ(note->markdown, "second");
  // The old row took its creation time with it, so the time of this save becomes createdAt.
  EXPECT_EQ(note->createdAt, "2026-03-01 00:00:00.000");
}

}  // namespace
}  // namespace corvanel
