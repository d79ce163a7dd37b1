/*
 * Checks how setting or clearing a highlight reshapes the stored rows: cutting them, joining them
 * or leaving them alone. A test stores rows with an old timestamp, runs the rewrite with a newer
 * one inside a single store write, and reads the table back as short strings. Ids and timestamps
 * in those strings show whether a row was kept, made again from an older one, or created. The
 * later tests cover ranges the canon cannot count, writes that fail halfway, and which creation
 * time survives a join.
 */
#include "scripture/highlight_rewrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "db_test_support.h"
#include "scripture_fixture.h"

namespace corvanel {
namespace {

using testing::query_texts;
using testing::ScriptureStore;

// The SQL in table() repeats both timestamps as literals, so they must be changed there too;
// otherwise rows would be reported in brackets or as odd.
constexpr const char* OLD = "2024-01-01 00:00:00.000";
constexpr const char* NOW = "2025-06-01 12:00:00.000";

struct StoredRow {
  const char* color;
  VerseRange range;
};

// John 3 has 36 verses in the canon.
class HighlightRewriteTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(db_); }

  // Rows h0, h1 … in the order given, which is the table's natural order.
  void store_rows(const std::vector<StoredRow>& rows) {
    // Order matters where rows overlap, because the later row decides the colour of a shared
    // verse. The "h" prefix is what table() looks for to recognise a row that was kept.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const VerseRange& r = rows[i].range;
      db_.write(
          "INSERT INTO highlight(id, bookId, chapter, verseStart, chapterEnd, verseEnd, color, "
          "createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
          "h" + std::to_string(i), r.bookId, r.chapter, r.verseStart, r.chapterEnd, r.verseEnd,
          rows[i].color, OLD, OLD);
    }
  }

  // An absent colour clears the selection. The callback's status is returned through the store's
  // write, so a failed rewrite is undone as a whole.
  Status rewrite(const VerseRange& selection, std::optional<HighlightColor::Value> color) {
    return db_.store().write(
        [&](Connection& c) { return rewrite_highlights(c, selection, color, NOW); });
  }

  // "yellow JHN 3:3-3:5 old h0": colour, range, creation (old, now or as stored) and the id
  // (kept, or "new" for a fresh one), in Bible order. A fresh row must be updated now.
  std::vector<std::string> table() {
    // A row counts as kept only if both its id and its update time are the stored ones, and as new
    // only with a 36-character id and the new update time. Any other mix is printed as odd, so a
    // row that was half changed cannot match an expectation.
    std::vector<std::string> out;
    db_.store().read([&](Connection& c) -> Status {
      out = query_texts(
          c,
          "SELECT color || ' ' || bookId || ' ' || chapter || ':' || verseStart || '-' || "
          "chapterEnd || ':' || verseEnd || ' ' || "
          "CASE createdAt WHEN '2024-01-01 00:00:00.000' THEN 'old' "
          "WHEN '2025-06-01 12:00:00.000' THEN 'now' ELSE '[' || createdAt || ']' END || ' ' || "
          "CASE WHEN id LIKE 'h%' AND updatedAt = '2024-01-01 00:00:00.000' THEN id "
          "WHEN length(id) = 36 AND updatedAt = '2025-06-01 12:00:00.000' THEN 'new' "
          "ELSE 'odd ' || id END FROM highlight ORDER BY bookId, chapter, verseStart, color");
      return {};
    });
    return out;
  }

  ScriptureStore db_;
};

struct MergeCase {
  const char* name;
  std::vector<StoredRow> before;
  VerseRange selection;
  std::optional<HighlightColor::Value> color;  // none clears
  std::vector<std::string> after;
};

// The rule behind the table: a row that overlaps or directly touches the selection is taken out
// and its verses are written again as runs of one colour, so even an unchanged range gets a fresh
// id. A run keeps the creation time of the row it starts in. Rows further away keep their id.
TEST_F(HighlightRewriteTest, MergeTable) {
  using C = HighlightColor;
  // Traced for yellow 3:3-3:5 stored before green 3:5-3:7: the later row takes verse 5, so
  // clearing verse 4 leaves yellow 3 and green 5 to 7. Setting verse 5 to yellow is applied after
  // both rows, which gives yellow 3 to 5 and green 6 to 7.
  const std::vector<MergeCase> cases = {
      {"new row", {}, {"JHN", 3, 3, 3, 5}, C::Yellow, {"yellow JHN 3:3-3:5 now new"}},
      {"touching neighbours fuse",
       {{"yellow", {"JHN", 3, 3, 3, 5}}},
       {"JHN", 3, 6, 3, 7},
       C::Yellow,
       {"yellow JHN 3:3-3:7 old new"}},
      {"a gap keeps the old row",
       {{"yellow", {"JHN", 3, 3, 3, 5}}},
       {"JHN", 3, 8, 3, 8},
       C::Yellow,
       {"yellow JHN 3:3-3:5 old h0", "yellow JHN 3:8-3:8 now new"}},
      {"another colour splits",
       {{"yellow", {"JHN", 3, 3, 3, 7}}},
       {"JHN", 3, 5, 3, 5},
       C::Green,
       {"yellow JHN 3:3-3:4 old new", "green JHN 3:5-3:5 now new", "yellow JHN 3:6-3:7 old new"}},
      {"clearing the middle leaves two",
       {{"yellow", {"JHN", 3, 3, 3, 7}}},
       {"JHN", 3, 5, 3, 5},
       std::nullopt,
       {"yellow JHN 3:3-3:4 old new", "yellow JHN 3:6-3:7 old new"}},
      {"a touched neighbour of another colour is rewritten",
       {{"green", {"JHN", 3, 3, 3, 4}}},
       {"JHN", 3, 5, 3, 5},
       C::Yellow,
       {"green JHN 3:3-3:4 old new", "yellow JHN 3:5-3:5 now new"}},
      {"clearing across two colours",
       {{"yellow", {"JHN", 3, 3, 3, 5}}, {"green", {"JHN", 3, 6, 3, 8}}},
       {"JHN", 3, 5, 3, 6},
       std::nullopt,
       {"yellow JHN 3:3-3:4 old new", "green JHN 3:7-3:8 old new"}},
      {"clearing next to a row rewrites it",
       {{"yellow", {"JHN", 3, 3, 3, 5}}},
       {"JHN", 3, 1, 3, 2},
       std::nullopt,
       {"yellow JHN 3:3-3:5 old new"}},
      {"fusing over a chapter end",
       {{"yellow", {"JHN", 3, 36, 3, 36}}},
       {"JHN", 4, 1, 4, 1},
       C::Yellow,
       {"yellow JHN 3:36-4:1 old new"}},
      {"the same range again keeps its creation",
       {{"blue", {"JHN", 3, 16, 3, 18}}},
       {"JHN", 3, 16, 3, 18},
       C::Blue,
       {"blue JHN 3:16-3:18 old new"}},
      {"clearing where nothing is writes nothing",
       {{"pink", {"JHN", 3, 10, 3, 12}}},
       {"JHN", 3, 20, 3, 22},
       std::nullopt,
       {"pink JHN 3:10-3:12 old h0"}},
      {"clearing inside a row over a chapter end",
       {{"purple", {"JHN", 3, 35, 4, 2}}},
       {"JHN", 3, 36, 3, 36},
       std::nullopt,
       {"purple JHN 3:35-3:35 old new", "purple JHN 4:1-4:2 old new"}},
      {"the later of two overlapping rows sets the shared verse",
       {{"yellow", {"JHN", 3, 3, 3, 5}}, {"green", {"JHN", 3, 5, 3, 7}}},
       {"JHN", 3, 4, 3, 4},
       std::nullopt,
       {"yellow JHN 3:3-3:3 old new", "green JHN 3:5-3:7 old new"}},
      {"the selection wins a shared verse it covers",
       {{"yellow", {"JHN", 3, 3, 3, 5}}, {"green", {"JHN", 3, 5, 3, 7}}},
       {"JHN", 3, 5, 3, 5},
       C::Yellow,
       {"yellow JHN 3:3-3:5 old new", "green JHN 3:6-3:7 old new"}},
      {"other books are left alone",
       {{"yellow", {"ROM", 3, 5, 3, 5}}},
       {"JHN", 3, 5, 3, 5},
       C::Yellow,
       {"yellow JHN 3:5-3:5 now new", "yellow ROM 3:5-3:5 old h0"}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The ids start again at h0 for each case, so rows left from the previous one would collide
    // with them.
    db_.write("DELETE FROM highlight");
    store_rows(c.before);
    auto done = rewrite(c.selection, c.color);
    ASSERT_TRUE(done) << done.error().format_message();
    std::vector<std::string> expected = c.after;
    EXPECT_EQ(table(), expected);
  }
}

TEST_F(HighlightRewriteTest, RowsTheCanonCannotCountAreNeverShrunk) {
  // Jude has one chapter, so a row from 1:25 to 3:1 cannot be cut into verses and joined again;
  // neither can a row over two chapters of a book the canon lacks.
  store_rows({{"yellow", {"JUD", 1, 25, 3, 1}}, {"green", {"XYZ", 1, 5, 2, 3}}});
  ASSERT_TRUE(rewrite({"JUD", 3, 1, 3, 1}, std::nullopt));
  // The new verse 2:4 directly follows the green row's end at 2:3 and has the same colour, yet the
  // two are not joined, because the old row cannot be counted through chapter 1.
  ASSERT_TRUE(rewrite({"XYZ", 2, 4, 2, 4}, HighlightColor::Green));
  EXPECT_EQ(table(),
            (std::vector<std::string>{"yellow JUD 1:25-3:1 old h0", "green XYZ 1:5-2:3 old h1",
                                      "green XYZ 2:4-2:4 now new"}));
  // Inside one chapter a book the canon lacks is still merged.
  ASSERT_TRUE(rewrite({"XYZ", 7, 1, 7, 2}, HighlightColor::Blue));
  ASSERT_TRUE(rewrite({"XYZ", 7, 3, 7, 3}, HighlightColor::Blue));
  EXPECT_EQ(table().back(), "blue XYZ 7:1-7:3 now new");
}

TEST_F(HighlightRewriteTest, AFailedWriteLeavesTheTableAsItWas) {
  store_rows({{"yellow", {"JHN", 3, 3, 3, 7}}});
  // The green row is refused after the old row was deleted and its first half written.
  db_.write(
      "CREATE TRIGGER refuse_green BEFORE INSERT ON highlight WHEN NEW.color = 'green' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto done = rewrite({"JHN", 3, 5, 3, 5}, HighlightColor::Green);
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().is_database());
  EXPECT_EQ(table(), (std::vector<std::string>{"yellow JHN 3:3-3:7 old h0"}));

  // A row that cannot be read ends the rewrite before anything is written.
  db_.write(
      "INSERT INTO highlight(id, bookId, chapter, verseStart, chapterEnd, verseEnd, color, "
      "createdAt, updatedAt) VALUES ('bad', 'JHN', 'nine', 1, 9, 1, 'blue', '', '')");
  // The trigger is still there but refuses green alone, so this yellow rewrite fails on the bad
  // row, whose chapter is the text "nine". Verse 3:8 touches h0, which would have been replaced
  // had the rewrite gone ahead.
  EXPECT_FALSE(rewrite({"JHN", 3, 8, 3, 8}, HighlightColor::Yellow));
  EXPECT_EQ(table().size(), 2u);
  EXPECT_EQ(table().front(), "yellow JHN 3:3-3:7 old h0");
}

TEST_F(HighlightRewriteTest, ARunKeepsTheCreationTextOfTheRowItStartsIn) {
  // The creation text is empty, unlike either timestamp, so table() prints it as [] and it can be
  // followed through both rewrites.
  db_.write(
      "INSERT INTO highlight(id, bookId, chapter, verseStart, chapterEnd, verseEnd, color, "
      "createdAt, updatedAt) VALUES ('h0', 'JHN', 3, 3, 3, 7, 'yellow', '', ?)",
      OLD);
  ASSERT_TRUE(rewrite({"JHN", 3, 5, 3, 5}, std::nullopt));
  ASSERT_TRUE(rewrite({"JHN", 3, 2, 3, 2}, HighlightColor::Yellow));
  // 3:2 starts the first run, created now; 3:6-3:7 started inside the row and kept its text.
  EXPECT_EQ(table(),
            (std::vector<std::string>{"yellow JHN 3:2-3:4 now new", "yellow JHN 3:6-3:7 [] new"}));
}

TEST(HighlightRangeRebuildable, OnlyRangesTheCanonCanCount) {
  EXPECT_TRUE(highlight_range_rebuildable({"JHN", 3, 16, 3, 18}));
  EXPECT_TRUE(highlight_range_rebuildable({"XYZ", 3, 16, 3, 18}));
  // Only the chapters before the last need a verse count. John has 21, so 20 to 22 can be counted,
  // while 20 to 23 would need the length of chapter 22. A range within one chapter needs no count,
  // which is why XYZ passes there.
  EXPECT_TRUE(highlight_range_rebuildable({"JHN", 20, 1, 22, 3}));  // the last chapter as typed
  EXPECT_FALSE(highlight_range_rebuildable({"JHN", 20, 1, 23, 3}));
  EXPECT_FALSE(highlight_range_rebuildable({"XYZ", 1, 1, 2, 1}));
  EXPECT_FALSE(highlight_range_rebuildable({"JHN", 0, 1, 1, 1}));
  // The extreme values must be refused before any verse is listed: such a range would run
  // practically without end, and its length from INT64_MIN to INT64_MAX does not fit in 64 bits.
  EXPECT_FALSE(highlight_range_rebuildable({"JHN", 1, 1, INT64_MAX, INT64_MAX}));
  EXPECT_FALSE(highlight_range_rebuildable({"JHN", 1, 1, 2, INT64_MAX}));
  EXPECT_FALSE(highlight_range_rebuildable({"JHN", 3, 1, 3, INT64_MAX}));
  EXPECT_FALSE(highlight_range_rebuildable({"JHN", 3, INT64_MIN, 3, INT64_MAX}));
  EXPECT_FALSE(highlight_range_rebuildable({"JHN", 4, 1, 3, 5}));
  EXPECT_TRUE(highlight_range_rebuildable({"JHN", 3, 9, 3, 5}));  // no verses: never touched
}

}  // namespace
}  // namespace corvanel
