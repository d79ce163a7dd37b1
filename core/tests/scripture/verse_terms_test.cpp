#include "scripture/verse_terms.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "scripture/migrations.h"
#include "scripture_fixture.h"

namespace corvanel {
namespace {

using testing::ScriptureStore;

std::int64_t index_count(Store& store, const std::string& match) {
  auto counted = store.read([&](Connection& c) -> Result<std::int64_t> {
    auto statement = c.query("SELECT count(*) FROM verse_fts WHERE verse_fts MATCH ?", match);
    if (!statement) return fail(std::move(statement.error()));
    return statement->single_row([](Statement& row) { return row.column_int64(0); });
  });
  EXPECT_TRUE(counted) << match << ": " << counted.error().format_message();
  return counted.value_or(-1);
}

std::optional<std::vector<std::int64_t>> counted(Store& store, std::vector<IndexedTerm> terms) {
  auto verses = store.read([&](Connection& c) { return indexed_term_verses(c, terms); });
  EXPECT_TRUE(verses) << verses.error().format_message();
  return verses.value_or(std::nullopt);
}

void count_all(ScriptureStore& db) {
  auto done = db.store().write([](Connection& c) { return count_missing_verse_terms(c); });
  ASSERT_TRUE(done) << done.error().format_message();
}

// Every word the index holds, and each of its beginnings, is counted in as many verses as the
// index finds it: across versions, with case, diacritics and ligatures folded as the index folds
// them, words repeated in a verse, words that begin others, and a word longer than the
// beginnings counted.
TEST(VerseTermsTest, CountsAreWhatTheIndexFinds) {
  ScriptureStore db;
  ASSERT_TRUE(db);
  db.add_version("kjv");
  db.add_version("web");
  const char* texts[] = {
      "In the beginning God created the heaven and the earth.",
      "And the earth was without form, and void; THE end.",
      "Render therefore unto C\xC3\xA6sar the things which are Caesar's.",
      "\xC3\x89lie and Elias and \xC3\xA9lite, then thee, they, theirs.",
      "Jerusalem, Jerusalem, Mahershalalhashbaz, Mahershalal; \xCE\xB8\xCE\xB5\xCF\x8C\xCF\x82."};
  int n = 0;
  for (const char* version : {"kjv", "web"}) {
    for (const char* text : texts) db.add_verse(version, "GEN", 1, ++n, text);
  }
  db.add_verse("kjv", "EXO", 1, 1, "the the the");
  count_all(db);

  auto vocabulary = db.store().write([](Connection& c) -> Result<std::vector<std::string>> {
    if (auto made = c.exec("CREATE VIRTUAL TABLE temp.words USING fts5vocab(main, verse_fts, row)");
        !made) {
      return fail(std::move(made.error()));
    }
    auto words = c.prepare("SELECT term FROM temp.words");
    if (!words) return fail(std::move(words.error()));
    return words->collect([](Statement& row) { return row.column_text(0); });
  });
  ASSERT_TRUE(vocabulary) << vocabulary.error().format_message();
  ASSERT_GT(vocabulary->size(), 20u);
  for (const std::string& word : *vocabulary) {
    SCOPED_TRACE(word);
    EXPECT_EQ(counted(db.store(), {{word, false}}),
              std::vector<std::int64_t>{index_count(db.store(), fmt::format("\"{}\"", word))});
    std::size_t characters = 0;
    for (std::size_t end = 1; end <= word.size(); ++end) {
      if (end < word.size() && (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80) continue;
      std::string beginning = word.substr(0, end);
      std::optional<std::vector<std::int64_t>> want;
      if (++characters <= MAX_COUNTED_BEGINNING) {
        want =
            std::vector<std::int64_t>{index_count(db.store(), fmt::format("\"{}\"*", beginning))};
      }
      EXPECT_EQ(counted(db.store(), {{beginning, true}}), want) << beginning;
    }
  }
  EXPECT_EQ(counted(db.store(), {{"the", false}, {"th", true}, {"zzz", false}}),
            (std::vector<std::int64_t>{index_count(db.store(), "\"the\""),
                                       index_count(db.store(), "\"th\"*"), 0}));
}

// The counts answer only while they are current for every version that has verses: a verse
// written by any other means sets them aside until they are counted again, and a removed
// version takes its counts with it.
TEST(VerseTermsTest, CountsAreSetAsideWhileAVersionsVersesChanged) {
  ScriptureStore db;
  ASSERT_TRUE(db);
  db.add_version("kjv");
  db.add_version("web");
  db.add_verse("kjv", "GEN", 1, 1, "the lord");
  db.add_verse("web", "GEN", 1, 1, "the lord god");
  count_all(db);
  EXPECT_EQ(counted(db.store(), {{"lord", false}, {"go", true}}),
            (std::vector<std::int64_t>{2, 1}));

  db.add_verse("web", "GEN", 1, 2, "god");
  EXPECT_EQ(counted(db.store(), {{"lord", false}}), std::nullopt);
  count_all(db);
  EXPECT_EQ(counted(db.store(), {{"go", true}}), std::vector<std::int64_t>{2});

  db.write("UPDATE verse SET text = 'lord' WHERE versionId = 'kjv'");
  EXPECT_EQ(counted(db.store(), {{"the", false}}), std::nullopt);
  count_all(db);
  EXPECT_EQ(counted(db.store(), {{"the", false}}), std::vector<std::int64_t>{1});

  db.write("DELETE FROM version WHERE id = 'web'");
  EXPECT_EQ(counted(db.store(), {{"lord", false}, {"go", true}}),
            (std::vector<std::int64_t>{1, 0}));
  auto left = db.store().read([](Connection& c) -> Result<std::int64_t> {
    auto statement = c.query("SELECT count(*) FROM verse_term WHERE versionId = 'web'");
    if (!statement) return fail(std::move(statement.error()));
    return statement->single_row([](Statement& row) { return row.column_int64(0); });
  });
  EXPECT_EQ(left.value_or(-1), 0);
}

// A library written before the counts were kept has them once it is opened.
TEST(VerseTermsTest, OpeningAnOlderLibraryCountsItsVersions) {
  testing::TempDir root;
  DataFolder folder{root / "data"};
  ASSERT_TRUE(folder.create_subfolders());
  {
    auto older = Connection::open(root / "data" / "library.sqlite");
    ASSERT_TRUE(older);
    auto built_in = built_in_migrations();
    ASSERT_TRUE(run_migrations(*older, std::span(built_in).first(built_in.size() - 1)));
    ASSERT_TRUE(older->run(
        "INSERT INTO version(id, title, abbrev, source) VALUES ('kjv', 'KJV', 'KJV', 'test')"));
    ASSERT_TRUE(
        older->run("INSERT INTO verse(versionId, bookId, chapter, verse, nativeChapter, "
                   "nativeVerse, text) VALUES ('kjv', 'GEN', 1, 1, 1, 1, 'the lord')"));
  }
  auto store = Store::open(folder);
  ASSERT_TRUE(store) << store.error().format_message();
  EXPECT_EQ(counted(**store, {{"lord", false}, {"th", true}}), (std::vector<std::int64_t>{1, 1}));
}

}  // namespace
}  // namespace corvanel
