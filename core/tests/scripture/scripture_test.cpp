/*
 * Installs small Bible versions in a test store and reads them back through the version, chapter
 * and verse queries. Verses are stored under the canon's chapter numbers and also carry the
 * version's own, called native; passages are looked up by the first, and the texts returned show
 * the second. The queries differ in the order of their results, and several tests pin that order
 * down. Two tests need no store and check plain records.
 */
#include "scripture/scripture.h"

#include <gtest/gtest.h>

#include "db_test_support.h"
#include "fixtures/bible_fixture.h"
#include "test_support.h"

namespace corvanel {
namespace {

using testing::install_bible;
using testing::test_book;
using testing::test_chapter;
using testing::test_version;
using testing::two_book_bible;

class ScriptureTest : public testing::StoreTest {};

std::vector<std::string> titles(const std::vector<VersionRecord>& records) {
  std::vector<std::string> out;
  for (const auto& record : records) out.push_back(record.title);
  return out;
}

TEST_F(ScriptureTest, TwoBookBibleReadsBackItsRowsOrdinalsAndIndex) {
  VersionRecord kjv = test_version("kjv", "King James Version");
  kjv.license = "Public domain";
  kjv.importedAt = "2024-01-02 03:04:05.678";
  kjv.parserVersion = 7;
  install_bible(*store_, kjv, two_book_bible());

  EXPECT_EQ(version(*store_, "kjv").value(), kjv);
  EXPECT_EQ(version_by_id(*store_, "kjv").value(), kjv);
  // An unknown id is a successful read with nothing in it, not an error.
  EXPECT_EQ(version(*store_, "nope").value(), std::nullopt);

  // The fields after the name are the book's place and its number of chapters. John holds one
  // chapter, number 3, so the last field counts chapters and isn't the highest number.
  EXPECT_EQ(
      version_books(*store_, "kjv").value(),
      (std::vector<VersionBook>{{"kjv", "GEN", "Genesis", 0, 2}, {"kjv", "JHN", "John", 1, 1}}));
  EXPECT_EQ(chapter_numbers(*store_, "kjv", "GEN").value(), (std::vector<std::int64_t>{1, 2}));
  EXPECT_TRUE(chapter_numbers(*store_, "kjv", "EXO").value().empty());

  auto chapter = chapter_html(*store_, "kjv", "JHN", 3).value();
  ASSERT_TRUE(chapter);
  EXPECT_EQ(chapter->versionId, "kjv");
  EXPECT_EQ(chapter->chapter, 3);
  EXPECT_EQ(chapter->html, two_book_bible()[1].chapters[0].html);
  EXPECT_EQ(chapter_html(*store_, "kjv", "JHN", 4).value(), std::nullopt);

  // The join goes by rowid, so an index entry stored under the wrong rowid would name another
  // verse or none.
  EXPECT_EQ(rows("SELECT v.bookId || '.' || v.chapter || '.' || v.verse FROM verse_fts "
                 "JOIN verse v ON v.rowid = verse_fts.rowid WHERE verse_fts MATCH 'loved'"),
            (std::vector<std::string>{"JHN.3.16"}));
  EXPECT_EQ(rows("SELECT count(*) FROM verse_fts WHERE verse_fts MATCH 'earth'"),
            (std::vector<std::string>{"3"}));
}

TEST_F(ScriptureTest, VersionsAreListedByTitleInBinaryCollation) {
  // The literal is split after \x89 because the d and e that follow are hex digits and would be
  // taken into the escape.
  for (auto [id, title] : {std::pair{"a", "apple"},
                           {"z", "Zebra"},
                           {"e",
                            "\xC3\x89"
                            "den"},
                           {"b", "Bible"}}) {
    ASSERT_TRUE(
        store_->write([&](Connection& c) { return upsert_version(c, test_version(id, title)); }));
  }
  // Titles sort by their bytes: B and Z come before the lower-case a, and É starts with 0xC3,
  // after all of ASCII.
  std::vector<std::string> expected{"Bible", "Zebra", "apple",
                                    "\xC3\x89"
                                    "den"};
  EXPECT_EQ(titles(list_versions(*store_).value()), expected);
  EXPECT_EQ(titles(list_version_rows(*store_).value()), expected);
}

TEST_F(ScriptureTest, UpsertUpdatesTheRowInPlaceAndClearsAbsentFields) {
  VersionRecord record = test_version("web", "World English Bible");
  record.license = "Public domain";
  record.contentHash = "abc";
  install_bible(*store_, record, two_book_bible());

  // A field that has been reset must overwrite the stored text with NULL, not leave the old
  // license standing.
  record.license.reset();
  record.title = "WEB";
  record.verseLevel = false;
  record.kind = "companion";
  ASSERT_TRUE(store_->write([&](Connection& c) { return upsert_version(c, record); }));

  EXPECT_EQ(version(*store_, "web").value(), record);
  EXPECT_EQ(rows("SELECT license IS NULL FROM version WHERE id = 'web'"),
            (std::vector<std::string>{"1"}));
  // Delete-and-insert would have cascaded to the version's books, chapters and verses.
  EXPECT_EQ(version_books(*store_, "web").value().size(), 2u);
  EXPECT_EQ(rows("SELECT count(*) FROM verse WHERE versionId = 'web'"),
            (std::vector<std::string>{"21"}));
}

TEST(ScriptureRecords, VersionKindIsCompanionOnlyForThatExactText) {
  VersionRecord record;
  // The text is matched with its case, and unknown or empty text counts as not a companion.
  for (auto [text, companion] : {std::pair{"bible", false},
                                 {"companion", true},
                                 {"Companion", false},
                                 {"", false},
                                 {"story", false}}) {
    record.kind = text;
    EXPECT_EQ(record.is_companion(), companion) << text;
  }
  EXPECT_EQ(version_kind_text(VersionKind::Companion), "companion");
  EXPECT_EQ(version_kind_text(VersionKind::Bible), "bible");
}

TEST_F(ScriptureTest, AnUnreadableRowFailsTheWholeListAndOnlyThatVersion) {
  install_bible(*store_, test_version("good", "Good"), {});
  install_bible(*store_, test_version("bad", "Bad"), {});
  // Raw SQL puts text where the record has a boolean, which a write through upsert_version
  // couldn't do.
  exec("UPDATE version SET verseLevel = 'yes' WHERE id = 'bad'");

  auto list = list_versions(*store_);
  ASSERT_FALSE(list);
  EXPECT_TRUE(list.error().is_database());
  EXPECT_FALSE(version(*store_, "bad"));
  // The list fails as a whole, while a lookup by id isn't troubled by another version's row, so
  // "good" still loads.
  EXPECT_TRUE(version(*store_, "good").value());
}

TEST_F(ScriptureTest, PassageTextComesInBibleOrderWithoutMissingOrEmptyVerses) {
  auto books = two_book_bible();
  books[0].chapters[0].verses[1].text.clear();  // GEN 1:2 stored empty
  install_bible(*store_, test_version("kjv", "KJV"), books);

  // The keys are out of order and JHN 3:16 is asked for twice, so it is returned twice. GEN 1:2
  // has empty text and GEN 1:9 isn't stored; both are left out without an error.
  auto texts = passage_text(*store_, "kjv",
                            {{"JHN", 3, 17},
                             {"GEN", 1, 1},
                             {"GEN", 1, 2},
                             {"JHN", 3, 16},
                             {"GEN", 1, 9},
                             {"JHN", 3, 16}});
  ASSERT_TRUE(texts) << texts.error().format_message();
  std::vector<std::pair<std::int64_t, std::int64_t>> numbers;
  for (const auto& text : *texts) numbers.emplace_back(text.nativeChapter, text.nativeVerse);
  EXPECT_EQ(numbers, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                         {1, 1}, {3, 16}, {3, 16}, {3, 17}}));
  EXPECT_EQ(texts->front().text, "In the beginning God created the heaven and the earth.");
  EXPECT_TRUE(passage_text(*store_, "kjv", {}).value().empty());
}

TEST_F(ScriptureTest, PassageTextNumbersAVulgateVersionInItsOwnNumbering) {
  // Psalm 23 of the canon is Psalm 22 in the Vulgate; verses are stored under canonical keys.
  BuiltChapter psalm = test_chapter("PSA", 22, {"Dominus regit me", "In loco pascuae"});
  // Just the canonical chapter is moved to 23; the native chapter stays 22, as the expected texts
  // show.
  for (auto& verse : psalm.verses) verse.chapter = 23;
  install_bible(*store_, test_version("dra", "Douay", "vulgate"),
                {test_book("PSA", "Psalms", {psalm})});

  // Asked for as Psalm 23, the verses come back numbered 22:1 and 22:2, and in verse order.
  auto texts = passage_text(*store_, "dra", {{"PSA", 23, 2}, {"PSA", 23, 1}}).value();
  EXPECT_EQ(texts,
            (std::vector<VerseText>{{"Dominus regit me", 22, 1}, {"In loco pascuae", 22, 2}}));
  // A version that is not installed is read with the canon's numbering.
  EXPECT_TRUE(passage_text(*store_, "gone", {{"PSA", 23, 1}}).value().empty());
}

TEST_F(ScriptureTest, VerseTextsSkipMissingAndEmptyVersesInGivenOrder) {
  auto books = two_book_bible();
  auto& verses = books[1].chapters[0].verses;
  verses.erase(verses.begin() + 2);  // JHN 3:3 missing
  // The erase moved verse 4 to index 2, so this isn't the place of verse 3 any more.
  verses[2].text.clear();            // JHN 3:4 empty
  install_bible(*store_, test_version("kjv", "KJV"), books);

  std::vector<VerseKey> keys;
  // The keys run from 5 down to 1 and the result keeps that order: unlike passage_text,
  // query_verse_texts doesn't sort.
  for (std::int64_t verse = 5; verse >= 1; --verse) keys.push_back({"JHN", 3, verse});
  auto identity = versification_map("kjv");
  auto texts =
      store_->read([&](Connection& c) { return query_verse_texts(c, keys, "kjv", *identity); });
  EXPECT_EQ(texts.value(),
            (std::vector<VerseText>{{"Line 5.", 3, 5}, {"Line 2.", 3, 2}, {"Line 1.", 3, 1}}));
}

TEST_F(ScriptureTest, NativeChapterRowsInterleaveAcrossCanonicalChaptersByNativeVerse) {
  // One native chapter whose verses lie in two canonical chapters, alternately.
  BuiltChapter native = test_chapter("DAN", 3, {"a", "b", "", "d", "e"});
  // Native verses 1, 3 and 5 go to chapter 3 of the canon's numbering, 2 and 4 to chapter 4. Verse
  // 3 has no text, so both queries leave it out.
  for (auto& verse : native.verses) verse.chapter = verse.nativeVerse % 2 ? 3 : 4;
  install_bible(*store_, test_version("x", "X"), {test_book("DAN", "Daniel", {native})});
  std::vector<ChapterRef> chapters{{"DAN", 3}, {"DAN", 4}};

  // Both chapters are read and merged by native verse, so 1, 2, 4 and 5 come out in reading order.
  auto sorted =
      store_->read([&](Connection& c) { return query_native_chapter_rows(c, chapters, "x", 3); });
  EXPECT_EQ(sorted.value(),
            (std::vector<VerseText>{{"a", 3, 1}, {"b", 3, 2}, {"d", 3, 4}, {"e", 3, 5}}));

  // The second query appends to the caller's vector, so the entry already there has to survive.
  std::vector<std::pair<std::int64_t, std::string>> out{{0, "kept"}};
  auto appended = store_->read(
      [&](Connection& c) { return query_native_chapter_verses(c, chapters, "x", 3, out); });
  ASSERT_TRUE(appended);
  // Chapter by chapter, no sort across them.
  EXPECT_EQ(out, (std::vector<std::pair<std::int64_t, std::string>>{
                     {0, "kept"}, {1, "a"}, {5, "e"}, {2, "b"}, {4, "d"}}));
}

TEST(ScriptureRecords, ListedBooksLeaveOutDeuterocanonOnlyWhenAsked) {
  std::vector<VersionBook> books{{"v", "GEN", "Genesis", 0, 50},
                                 {"v", "TOB", "Tobit", 1, 14},
                                 {"v", "XYZ", "Unknown", 2, 1},
                                 {"v", "MAT", "Matthew", 3, 28}};
  auto ids = [](const std::vector<VersionBook>& listed) {
    std::vector<std::string> out;
    for (const auto& book : listed) out.push_back(book.bookId);
    return out;
  };
  // XYZ is unknown to the canon and has no testament, so it doesn't count as deuterocanon and
  // stays listed.
  EXPECT_EQ(ids(listed_books(books, false)), (std::vector<std::string>{"GEN", "XYZ", "MAT"}));
  EXPECT_EQ(ids(listed_books(books, true)), (std::vector<std::string>{"GEN", "TOB", "XYZ", "MAT"}));

  EXPECT_EQ(books[1].testament(), Testament::DC);
  EXPECT_EQ(books[2].testament(), std::nullopt);
  // next_listed_book moves the iterator past the book it returns, so repeated calls walk the list:
  // the second passes over Tobit to XYZ, and the call after the last book gives nothing.
  auto it = books.cbegin();
  EXPECT_EQ(next_listed_book(it, books.cend(), false)->bookId, "GEN");
  EXPECT_EQ(next_listed_book(it, books.cend(), false)->bookId, "XYZ");
  EXPECT_EQ(next_listed_book(it, books.cend(), false)->bookId, "MAT");
  EXPECT_EQ(next_listed_book(it, books.cend(), false), std::nullopt);
}

}  // namespace
}  // namespace corvanel
