/*
 * Checks the reads and edits of highlights, notes and favourites against a real database, then the
 * value types behind them. Highlights and notes are planted by plain SQL, which lets a test store
 * values the app would not write, and are read back through the functions under test. Favourites
 * are made by the toggle itself, since its choice of id, time and sort order is part of what is
 * checked. Several tests also count rows of notes_fts, the search index that must follow the
 * tables. The last two tests need no database.
 */
#include "scripture/annotations.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "db_test_support.h"
#include "scripture_fixture.h"
#include "canon/versification.h"
#include "scripture/scripture.h"

namespace corvanel {
namespace {

using testing::query_texts;
using testing::ScriptureStore;

// GoogleTest builds a new fixture object for each test, so each starts with its own db_ and no
// rows left by another.
class AnnotationsTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running on a store that did not open.
  void SetUp() override { ASSERT_TRUE(db_); }

  // The two times differ by a day, so a read that mixes up createdAt and updatedAt shows. The
  // colour is not checked, which the payload test uses to store an unknown name.
  void highlight(const char* id, const VerseRange& r, const char* color) {
    db_.write(
        "INSERT INTO highlight(id, bookId, chapter, verseStart, chapterEnd, verseEnd, color, "
        "createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, '2024-01-01 00:00:00.000', "
        "'2024-01-02 00:00:00.000')",
        id, r.bookId, r.chapter, r.verseStart, r.chapterEnd, r.verseEnd, color);
  }
  void note(const char* id, const VerseRange& r, const char* markdown) {
    db_.write(
        "INSERT INTO verse_note(id, bookId, chapter, verseStart, chapterEnd, verseEnd, markdown, "
        "createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, '2024-01-01 00:00:00.000', "
        "'2024-01-02 00:00:00.000')",
        id, r.bookId, r.chapter, r.verseStart, r.chapterEnd, r.verseEnd, markdown);
  }
  // The read callback can return only a status, so the texts leave through the captured vector.
  // Numbers come back as text too: a count of one is "1".
  std::vector<std::string> rows(std::string_view sql) {
    std::vector<std::string> out;
    db_.store().read([&](Connection& c) -> Status {
      out = query_texts(c, sql);
      return {};
    });
    return out;
  }
  // On failure it reports the error and gives an empty list, so callers must assert the size
  // before they index into it.
  std::vector<Favorite> favorites() {
    auto list = list_favorites(db_.store());
    EXPECT_TRUE(list) << list.error().format_message();
    return list ? *list : std::vector<Favorite>{};
  }

  ScriptureStore db_;
};

// A range belongs to each chapter from its first to its last: John 2:23 to 3:2 shows in chapters 2
// and 3. The other highlights must stay out of chapter 3, one for its book, one because book ids
// are matched by case, one because it starts in chapter 4.
TEST_F(AnnotationsTest, PayloadCoversEveryChapterARangeTouches) {
  highlight("h-span", {"JHN", 2, 23, 3, 2}, "yellow");
  highlight("h-other-book", {"ACT", 3, 1, 3, 1}, "green");
  highlight("h-lower-case", {"jhn", 3, 1, 3, 1}, "green");
  highlight("h-after", {"JHN", 4, 1, 4, 2}, "not-a-colour");
  note("n-three", {"JHN", 3, 16, 3, 16}, "so loved");
  note("n-four", {"JHN", 4, 1, 4, 1}, "later");

  auto chapter3 = chapter_annotations_json(db_.store(), std::vector<ChapterRef>{{"JHN", 3}});
  ASSERT_TRUE(chapter3) << chapter3.error().format_message();
  auto expected3 = json::Value::parse(R"({
    "highlights": [{"id": "h-span", "start": "JHN.2.23", "end": "JHN.3.2", "color": "yellow",
                    "label": "John 2:23\u20133:2"}],
    "notes": [{"id": "n-three", "start": "JHN.3.16", "end": "JHN.3.16", "label": "John 3:16"}]
  })");
  // Compares parsed values, not text, so spacing in the expected JSON does not matter.
  EXPECT_EQ(*chapter3, expected3) << chapter3->dump();

  auto chapter2 = chapter_annotations_json(db_.store(), std::vector<ChapterRef>{{"JHN", 2}});
  ASSERT_TRUE(chapter2);
  ASSERT_EQ((*chapter2)["highlights"].size(), 1u);
  EXPECT_EQ((*chapter2)["highlights"][0]["id"], "h-span");
  EXPECT_TRUE((*chapter2)["notes"].empty());

  // Two canonical chapters behind one displayed chapter, listed in the rows' own order.
  auto both = chapter_annotations_json(db_.store(),
                                       std::vector<ChapterRef>{{"JHN", 4}, {"JHN", 3}, {"JHN", 4}});
  ASSERT_TRUE(both);
  // John 4 is asked for twice, yet its highlight comes once: h-span and h-after make two. An
  // unknown colour name is passed on as stored.
  ASSERT_EQ((*both)["highlights"].size(), 2u);
  EXPECT_EQ((*both)["highlights"][1]["color"], "not-a-colour");
  ASSERT_EQ((*both)["notes"].size(), 2u);
  EXPECT_EQ((*both)["notes"][0]["id"], "n-three");
  EXPECT_FALSE((*both)["notes"][0].contains("color"));
}

TEST_F(AnnotationsTest, EmptyChapterListReadsNothing) {
  // Even a database whose tables are gone gives the empty payload: nothing is read.
  db_.write("DROP TABLE highlight");
  auto payload = chapter_annotations_json(db_.store(), {});
  ASSERT_TRUE(payload);
  EXPECT_EQ(json::dump(*payload), R"({"highlights":[],"notes":[]})");
  // An empty book list must also stop before the query, though a chapter is given: the highlight
  // table is already dropped, so any read of it would fail.
  auto values = range_values_in_books(db_.store(), RangeValueSource::HighlightColor, {},
                                      std::vector<ChapterRef>{{"JHN", 3}});
  ASSERT_TRUE(values);
  EXPECT_TRUE(values->empty());
  // With something to read, the missing table is a database error and no partial payload.
  auto failed = chapter_annotations_json(db_.store(), std::vector<ChapterRef>{{"JHN", 3}});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is_database());
}

// These reads have two levels: the outer result fails only on an error, and the inner optional is
// empty when no row matches. That is why the tests check a missing note with a true result and a
// false value.
TEST_F(AnnotationsTest, RowReadsByRangeIdAndBook) {
  note("n1", {"ROM", 5, 1, 5, 11}, "peace");
  note("n2", {"ROM", 5, 1, 5, 12}, "longer");
  highlight("h1", {"ROM", 8, 28, 8, 28}, "blue");

  // Both notes start at Romans 5:1 and differ only in their last verse, 11 or 12. The lookup has
  // to compare the whole range, and 5:1–10 finds neither.
  auto exact = note_for_range(db_.store(), {"ROM", 5, 1, 5, 11});
  ASSERT_TRUE(exact && *exact);
  EXPECT_EQ((*exact)->id, "n1");
  EXPECT_EQ((*exact)->markdown, "peace");
  EXPECT_EQ((*exact)->createdAt, "2024-01-01 00:00:00.000");
  auto none = note_for_range(db_.store(), {"ROM", 5, 1, 5, 10});
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  auto by_id = note_by_id(db_.store(), "n2");
  ASSERT_TRUE(by_id && *by_id);
  EXPECT_EQ((*by_id)->range, (VerseRange{"ROM", 5, 1, 5, 12}));
  auto missing = note_by_id(db_.store(), "nope");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);

  std::vector<std::string> books{"ROM"};
  auto colours = range_values_in_books(db_.store(), RangeValueSource::HighlightColor, books,
                                       std::vector<ChapterRef>{{"ROM", 8}});
  ASSERT_TRUE(colours);
  ASSERT_EQ(colours->size(), 1u);
  EXPECT_EQ((*colours)[0].second, "blue");
  auto texts = range_values_in_books(db_.store(), RangeValueSource::NoteMarkdown, books,
                                     std::vector<ChapterRef>{{"ROM", 5}});
  ASSERT_TRUE(texts);
  ASSERT_EQ(texts->size(), 2u);
  EXPECT_EQ((*texts)[1].second, "longer");

  auto in_books = highlights_in_books(db_.store(), std::vector<ChapterRef>{{"ROM", 8}});
  ASSERT_TRUE(in_books);
  ASSERT_EQ(in_books->size(), 1u);
  EXPECT_EQ((*in_books)[0].updatedAt, "2024-01-02 00:00:00.000");
}

// SQLite can keep a word in a column meant for integers, so such a row gets in and the mismatch
// comes up only on reading. The whole read then fails instead of quietly leaving the row out.
TEST_F(AnnotationsTest, RowOfTheWrongTypeIsADatabaseError) {
  db_.write(
      "INSERT INTO highlight(id, bookId, chapter, verseStart, chapterEnd, verseEnd, color, "
      "createdAt, updatedAt) VALUES ('bad', 'JHN', 'three', 1, 3, 1, 'blue', '', '')");
  auto rows = highlights_in_books(db_.store(), std::vector<ChapterRef>{{"JHN", 3}});
  ASSERT_FALSE(rows);
  EXPECT_TRUE(rows.error().is_database());
}

// The toggle answers with the new state: true when it added the chapter, false when it removed it.
// Along the way the sort orders are followed from 1 in an empty table, through 0, 1, 2 after a
// reorder, to 3 for the next one added.
TEST_F(AnnotationsTest, FavouriteToggleReorderRenameDelete) {
  auto added = toggle_chapter_favorite(db_.store(), "JHN", 3);
  ASSERT_TRUE(added) << added.error().format_message();
  EXPECT_TRUE(*added);
  auto list = favorites();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].sortOrder, 1);
  EXPECT_FALSE(list[0].label);
  // The id has the length of a UUID in text form, and the time that of "2024-01-01 00:00:00.000",
  // 23 characters.
  EXPECT_EQ(list[0].id.size(), 36u);
  EXPECT_EQ(list[0].createdAt.size(), 23u);
  EXPECT_EQ(rows("SELECT count(*) FROM notes_fts WHERE kind = 'favorite'"),
            std::vector<std::string>{"1"});

  auto removed = toggle_chapter_favorite(db_.store(), "JHN", 3);
  ASSERT_TRUE(removed);
  EXPECT_FALSE(*removed);
  EXPECT_TRUE(favorites().empty());
  EXPECT_EQ(rows("SELECT count(*) FROM notes_fts"), std::vector<std::string>{"0"});

  for (auto [book, chapter] : {std::pair{"GEN", 1}, {"PSA", 23}, {"ROM", 8}}) {
    ASSERT_TRUE(toggle_chapter_favorite(db_.store(), book, chapter));
  }
  list = favorites();
  ASSERT_EQ(list.size(), 3u);
  // The new order is Romans, Genesis, Psalms. Each favourite's sort order becomes its index in
  // this list, so numbering starts at 0 here and not at 1.
  std::vector<std::string> ids{list[2].id, list[0].id, list[1].id};
  ASSERT_TRUE(reorder_favorites(db_.store(), ids));
  list = favorites();
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i].id, ids[i]);
    EXPECT_EQ(list[i].sortOrder, static_cast<std::int64_t>(i));
  }
  ASSERT_TRUE(toggle_chapter_favorite(db_.store(), "MAT", 5));
  auto mat = favorite_for_chapter(db_.store(), "MAT", 5);
  ASSERT_TRUE(mat && *mat);
  EXPECT_EQ((*mat)->sortOrder, 3);

  ASSERT_TRUE(rename_favorite(db_.store(), (*mat)->id, "Sermon"));
  mat = favorite_for_chapter(db_.store(), "MAT", 5);
  EXPECT_EQ((*mat)->label, "Sermon");
  EXPECT_EQ((*mat)->display_title(), "Sermon (Matthew 5)");
  EXPECT_EQ(rows("SELECT title FROM notes_fts WHERE kind = 'favorite' AND title != ''"),
            std::vector<std::string>{"Sermon"});
  // An empty name is stored as NULL, not as an empty string, so all four favourites count as
  // unlabelled again.
  ASSERT_TRUE(rename_favorite(db_.store(), (*mat)->id, ""));
  EXPECT_EQ(rows("SELECT count(*) FROM favorite WHERE label IS NULL"),
            std::vector<std::string>{"4"});

  ASSERT_TRUE(delete_favorite(db_.store(), (*mat)->id));
  // Deleting or renaming an unknown id succeeds and changes nothing; the three other favourites
  // remain.
  ASSERT_TRUE(delete_favorite(db_.store(), "no-such-id"));
  ASSERT_TRUE(rename_favorite(db_.store(), "no-such-id", "x"));
  EXPECT_EQ(favorites().size(), 3u);
  auto gone = favorite_for_chapter(db_.store(), "MAT", 5);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(*gone);
}

TEST_F(AnnotationsTest, FailedReorderLeavesTheOrderAsItWas) {
  ASSERT_TRUE(toggle_chapter_favorite(db_.store(), "GEN", 1));
  ASSERT_TRUE(toggle_chapter_favorite(db_.store(), "EXO", 1));
  // A trigger that refuses one update stands in for a failing statement mid-way.
  db_.write(
      "CREATE TRIGGER refuse BEFORE UPDATE OF sortOrder ON favorite WHEN new.sortOrder = 1 "
      "BEGIN SELECT raise(ABORT, 'refused'); END");
  auto before = favorites();
  // Genesis has order 1 and Exodus 2. The swap gives Exodus 0 and Genesis 1, and the trigger
  // refuses the 1 even though Genesis already has it. Orders 1 and 2 afterwards show that no part
  // of the swap was kept.
  std::vector<std::string> ids{before[1].id, before[0].id};
  auto reordered = reorder_favorites(db_.store(), ids);
  ASSERT_FALSE(reordered);
  EXPECT_TRUE(reordered.error().is_database());
  auto after = favorites();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].sortOrder, 1);
  EXPECT_EQ(after[1].sortOrder, 2);
}

TEST_F(AnnotationsTest, DeletingHighlightsAndNotesByIdIgnoresUnknownIds) {
  highlight("h1", {"JHN", 1, 1, 1, 1}, "pink");
  note("n1", {"JHN", 1, 1, 1, 1}, "word");
  ASSERT_TRUE(delete_highlight(db_.store(), "h1"));
  // A second delete of the same id finds no row and still succeeds.
  ASSERT_TRUE(delete_highlight(db_.store(), "h1"));
  ASSERT_TRUE(delete_note(db_.store(), "n1"));
  ASSERT_TRUE(delete_note(db_.store(), "zzz"));
  // Counts can't be negative, so a sum of 0 proves that both tables and the search index are
  // empty.
  EXPECT_EQ(rows("SELECT (SELECT count(*) FROM highlight) + (SELECT count(*) FROM verse_note) + "
                 "(SELECT count(*) FROM notes_fts)"),
            std::vector<std::string>{"0"});
}

TEST_F(AnnotationsTest, AllAnnotationsWithPreviewsOfFourVerses) {
  db_.add_version("kjv");
  for (int v = 1; v <= 10; ++v) db_.add_verse("kjv", "PSA", 23, v, "verse " + std::to_string(v));
  highlight("h-long", {"PSA", 23, 1, 23, 10}, "green");
  highlight("h-short", {"PSA", 23, 6, 23, 6}, "blue");
  note("n1", {"PSA", 23, 2, 23, 3}, "*still* waters");

  auto with = all_annotations(db_.store(), std::string("kjv"));
  ASSERT_TRUE(with) << with.error().format_message();
  ASSERT_EQ(with->size(), 3u);
  std::map<std::string, AnnotationEntry> by_id;
  for (auto& e : *with) by_id[e.id] = e;
  // The preview stops after four of the ten verses; h-short shows that the four are counted from
  // the range's own start.
  EXPECT_EQ(by_id["h-long"].text, "verse 1 verse 2 verse 3 verse 4");
  EXPECT_EQ(by_id["h-long"].label, "Psalms 23:1\u201310");
  EXPECT_EQ(by_id["h-long"].color, "green");
  EXPECT_EQ(by_id["h-long"].kind, AnnotationKind::Highlight);
  EXPECT_EQ(by_id["h-long"].updatedAt, "2024-01-02 00:00:00.000");
  EXPECT_EQ(by_id["h-short"].text, "verse 6");
  EXPECT_EQ(with->back().id, "n1") << "notes come after every highlight";
  EXPECT_EQ(with->back().text, "*still* waters");
  EXPECT_EQ(with->back().kind, AnnotationKind::Note);
  EXPECT_FALSE(with->back().color);

  // Without a version there are no verses to quote, so highlights stay in the list with empty
  // text.
  auto without = all_annotations(db_.store(), std::nullopt);
  ASSERT_TRUE(without);
  ASSERT_EQ(without->size(), 3u);
  for (auto& e : *without) {
    if (e.kind == AnnotationKind::Highlight) EXPECT_EQ(e.text, "") << e.id;
  }
}

// The reads a library of years made cheaper give what the one-by-one reads gave: previews from
// each highlight's first four verses looked up alone, and a chapter's marks from every row of
// its book filtered afterwards.
TEST_F(AnnotationsTest, PreviewsAndChapterMarksAnswerAsTheOneByOneReads) {
  db_.add_version("kjv");
  for (int c = 22; c <= 24; ++c) {
    for (int v = 1; v <= 6; ++v) {
      if (c == 23 && v == 3) continue;  // a verse this version leaves out
      db_.add_verse("kjv", "PSA", c, v, v == 5 && c == 24 ? "" : fmt::format("{}:{}", c, v));
    }
  }
  // The cap of four counts verses of the range before any text is looked up. So over-a-gap asks
  // for 23:2 to 23:5 and does not reach on to 23:6 to make up for the absent 23:3.
  const std::vector<std::pair<const char*, VerseRange>> ranges = {
      {"in-one", {"PSA", 23, 1, 23, 2}},     {"over-a-gap", {"PSA", 23, 2, 23, 6}},
      {"across", {"PSA", 22, 30, 23, 2}},    {"into-next", {"PSA", 23, 5, 24, 6}},
      {"long", {"PSA", 22, 1, 24, 6}},       {"empty-verse", {"PSA", 24, 4, 24, 6}},
      {"backwards", {"PSA", 24, 2, 22, 1}},  {"unknown-book", {"XYZ", 1, 1, 1, 3}},
      {"no-verses", {"PSA", 100, 1, 100, 3}}};
  // Each range gets a highlight and a note, so one expected list serves for both in the chapter
  // check below.
  for (const auto& [id, range] : ranges) {
    highlight(id, range, "blue");
    note((std::string(id) + "-note").c_str(), range, "n");
  }

  auto entries = all_annotations(db_.store(), std::string("kjv"));
  ASSERT_TRUE(entries) << entries.error().format_message();
  auto map = versification_map("kjv");
  for (const AnnotationEntry& e : *entries) {
    if (e.kind != AnnotationKind::Highlight) continue;
    // The slow way as a yardstick: one lookup for this highlight alone, with the same version and
    // numbering map.
    auto one_by_one = db_.store().read([&](Connection& c) {
      return query_verse_texts(c, expand_range_to_verses(e.range, 4), "kjv", *map);
    });
    ASSERT_TRUE(one_by_one);
    std::string expected;
    for (const VerseText& v : *one_by_one) expected += (expected.empty() ? "" : " ") + v.text;
    EXPECT_EQ(e.text, expected) << e.id;
  }

  for (std::vector<ChapterRef> chapters :
       {std::vector<ChapterRef>{{"PSA", 23}}, {{"PSA", 22}, {"PSA", 24}}, {{"PSA", 24}},
        {{"PSA", 1}}, {{"PSA", 100}}, {{"XYZ", 1}, {"PSA", 22}}}) {
    auto payload = chapter_annotations_json(db_.store(), chapters);
    ASSERT_TRUE(payload);
    std::vector<std::string> expected;
    for (const auto& [id, range] : ranges) {
      // The expected marks come from testing each range in memory, independently of the conditions
      // in the SQL.
      if (range.covers_any_chapter(chapters)) expected.push_back(id);
    }
    std::vector<std::string> got;
    for (const auto& item : (*payload)["highlights"]) got.push_back(item["id"].get<std::string>());
    // Only membership is compared here, so both lists are sorted; the order of the payload is
    // checked in the first test.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << chapters.front().chapter;
    EXPECT_EQ((*payload)["notes"].size(), expected.size());
  }
}

// Colour names match by exact case, and an unknown one gives None, whose value is pinned at 255.
// Labels name the chapter again only when the range crosses into another, and an unknown book is
// shown by its id.
TEST(AnnotationValuesTest, ColourNamesLabelsAndTitles) {
  EXPECT_EQ(HighlightColor::from_name("purple"), HighlightColor::Purple);
  EXPECT_EQ(HighlightColor::from_name("yellow"), HighlightColor::Yellow);
  EXPECT_EQ(HighlightColor::from_name("Yellow"), HighlightColor::None);
  EXPECT_EQ(HighlightColor::from_name("red"), HighlightColor::None);
  EXPECT_EQ(static_cast<int>(HighlightColor::None), 255);
  EXPECT_EQ(HighlightColor::name(HighlightColor::Pink), "pink");

  EXPECT_EQ((VerseRange{"JHN", 3, 16, 3, 16}.label()), "John 3:16");
  EXPECT_EQ((VerseRange{"ROM", 5, 1, 5, 11}.label()), "Romans 5:1\u201311");
  EXPECT_EQ((VerseRange{"JHN", 2, 23, 3, 2}.label()), "John 2:23\u20133:2");
  EXPECT_EQ((VerseRange{"XYZ", 1, 2, 1, 2}.label()), "XYZ 1:2");

  Favorite f{"id", "JHN", 3, "Night talk", 0, ""};
  EXPECT_EQ(f.display_title(), "Night talk (John 3)");
  // An empty label and an absent one both fall back to the plain chapter title, with no empty name
  // before the brackets.
  f.label = "";
  EXPECT_EQ(f.display_title(), "John 3");
  f.label.reset();
  EXPECT_EQ(f.display_title(), "John 3");
}

// Chapters before the last run to the end the canon gives them, while the last runs to verseEnd
// without a check against the canon. The cases below take this rule to unknown books, empty
// chapters and extreme numbers.
TEST(AnnotationValuesTest, ExpandRangeToVerses) {
  auto text = [](const std::vector<VerseKey>& keys) {
    std::string out;
    for (auto& k : keys)
      out += (out.empty() ? "" : " ") + std::to_string(k.chapter) + ":" + std::to_string(k.verse);
    return out;
  };
  // John 3 has 36 verses, so the walk goes from 3:36 to 4:1.
  EXPECT_EQ(text(expand_range_to_verses({"JHN", 3, 35, 4, 2})), "3:35 3:36 4:1 4:2");
  EXPECT_EQ(text(expand_range_to_verses({"JHN", 3, 16, 3, 18})), "3:16 3:17 3:18");
  EXPECT_EQ(text(expand_range_to_verses({"JHN", 3, 18, 3, 16})), "");
  // Jude has one chapter: chapter 2 adds nothing, the last chapter runs to verseEnd.
  EXPECT_EQ(text(expand_range_to_verses({"JUD", 1, 25, 3, 1})), "1:25 3:1");
  // The canon has no verse count for an unknown book, so chapter 1 adds nothing; chapter 2 is the
  // last and still gives verses 1 and 2.
  EXPECT_EQ(text(expand_range_to_verses({"XYZ", 1, 5, 2, 2})), "2:1 2:2");
  // Greek Esther counts verses only from chapter 10: the empty chapter 9 is passed, not the
  // chapters after it.
  auto esther = expand_range_to_verses({"ESG", 9, 1, 12, 3});
  // Chapter 10 gives 13 verses and chapter 11 gives 12, then three of chapter 12. Index 13 is
  // therefore the first verse of chapter 11.
  ASSERT_EQ(esther.size(), 13u + 12u + 3u);
  EXPECT_EQ(esther.front(), (VerseKey{"ESG", 10, 1}));
  EXPECT_EQ(esther[13], (VerseKey{"ESG", 11, 1}));
  EXPECT_EQ(esther.back(), (VerseKey{"ESG", 12, 3}));
  EXPECT_EQ(expand_range_to_verses({"JHN", 3, 1, 3, 36}, 4).size(), 4u);
  // Damaged ranges stay cheap and bounded.
  EXPECT_EQ(expand_range_to_verses({"JHN", 1, 1, INT64_MAX, INT64_MAX}, 10).size(), 10u);
  // The chapters before 1 and after 21 hold nothing, so all of John then the last chapter.
  auto all = expand_range_to_verses({"JHN", INT64_MIN, 1, INT64_MAX, 2});
  // John has 879 verses, so 21:25 sits at index 878, followed by verses 1 and 2 of the last
  // chapter. Stepping through the chapters one at a time between such bounds would never finish in
  // practice.
  ASSERT_EQ(all.size(), 879u + 2u);
  EXPECT_EQ(all.front(), (VerseKey{"JHN", 1, 1}));
  EXPECT_EQ(all[878], (VerseKey{"JHN", 21, 25}));
  EXPECT_EQ(all.back(), (VerseKey{"JHN", INT64_MAX, 2}));
  // Verse INT64_MAX has to be included without stepping past it: a plain loop on v <= end would
  // overflow a signed number after the second verse.
  EXPECT_EQ(expand_range_to_verses({"JHN", 1, INT64_MAX - 1, 1, INT64_MAX}).size(), 2u);
}

}  // namespace
}  // namespace corvanel
