/*
 * Checks that storing a version replaces its row, books, chapters, verses and search index entries
 * in one transaction, or changes nothing. Most tests store text through install_bible or
 * replace_version_text and then compare the tables with plain SQL. The last two add a second
 * thread, one holding the write lock from its own connection and one reading without pause, to
 * check waiting and the size of the write-ahead log.
 */
#include "library/version_write.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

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

class VersionWriteTest : public testing::StoreTest {
 protected:
  // "versionId:BOOK.C.V" of every verse the full-text index finds for the query.
  std::vector<std::string> search(const std::string& words) {
    // Index and verse table share their rowid, so a hit shows up only while its verse row exists.
    // The words are pasted in as a MATCH expression, which lets a test use operators such as AND
    // but rules out single quotes.
    return rows(
        "SELECT v.versionId || ':' || v.bookId || '.' || v.chapter || '.' || v.verse "
        "FROM verse_fts JOIN verse v ON v.rowid = verse_fts.rowid WHERE verse_fts MATCH '" +
        words + "' ORDER BY 1");
  }
  std::string count(const std::string& table, const std::string& version_id) {
    auto n = rows("SELECT count(*) FROM " + table + " WHERE versionId = '" + version_id + "'");
    return n.empty() ? "" : n.front();
  }
};

TEST_F(VersionWriteTest, ReimportReplacesOnlyThatVersionAndItsIndexedText) {
  install_bible(*store_, test_version("old", "Old"), two_book_bible("ancient"));
  install_bible(*store_, test_version("other", "Other"), two_book_bible("ancient"));

  std::vector<ImportedBook> newer{
      test_book("MAT", "Matthew", {test_chapter("MAT", 1, {"renewed genealogy"})})};
  install_bible(*store_, test_version("old", "Old, revised"), newer);

  EXPECT_EQ(version(*store_, "old").value()->title, "Old, revised");
  // MAT:0:1 means first position and one chapter; the rows of the two earlier books must be gone.
  EXPECT_EQ(rows("SELECT bookId || ':' || ordinal || ':' || chapterCount FROM version_book WHERE "
                 "versionId = 'old'"),
            (std::vector<std::string>{"MAT:0:1"}));
  EXPECT_EQ(count("chapter", "old"), "1");
  EXPECT_EQ(count("verse", "old"), "1");
  EXPECT_EQ(search("renewed"), (std::vector<std::string>{"old:MAT.1.1"}));
  // The old text is gone from the index; the other version's copy of it stays.
  EXPECT_EQ(search("ancient AND beginning"), (std::vector<std::string>{"other:GEN.1.1"}));
  EXPECT_EQ(count("verse", "other"), "21");
  EXPECT_EQ(count("version_book", "other"), "2");
}

TEST_F(VersionWriteTest, DuplicateChapterRollsBackAndKeepsTheEarlierTextAndRow) {
  install_bible(*store_, test_version("kjv", "First"), two_book_bible());

  auto books = two_book_bible("second");
  // GEN 1 now occurs twice in one book. A repeated chapter is an error, unlike a repeated verse
  // key, which is dropped quietly.
  books[0].chapters.push_back(test_chapter("GEN", 1, {"again"}));
  auto written = replace_version_text(*store_, test_version("kjv", "Second"), books);

  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().is_database());
  EXPECT_TRUE(written.error().format_message().starts_with("Database error: "))
      << written.error().format_message();
  EXPECT_NE(written.error().format_message().find("UNIQUE constraint failed"), std::string::npos)
      << written.error().format_message();
  // The earlier text had to make way for the new one, so finding its title, 21 verses and 3
  // chapters shows that the removal was undone as well.
  EXPECT_EQ(version(*store_, "kjv").value()->title, "First");
  EXPECT_EQ(count("verse", "kjv"), "21");
  EXPECT_EQ(count("chapter", "kjv"), "3");
  EXPECT_TRUE(search("second").empty());
  EXPECT_EQ(search("loved"), (std::vector<std::string>{"kjv:JHN.3.16"}));
  // The writer is free again and outside any transaction.
  install_bible(*store_, test_version("kjv", "Third"), {});
  EXPECT_EQ(count("verse", "kjv"), "0");
}

TEST_F(VersionWriteTest, ABookGivenTwiceFailsTheWholeRun) {
  auto books = two_book_bible();
  books.push_back(books.front());
  auto written = replace_version_text(*store_, test_version("kjv", "KJV"), books);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().is_database());
  // The lookup itself succeeds and finds no row, because this version did not exist before the
  // failed run.
  EXPECT_EQ(version(*store_, "kjv").value(), std::nullopt);
  EXPECT_EQ(count("verse", "kjv"), "0");
}

TEST_F(VersionWriteTest, AFailingCheckRunsInsideTheTransactionAndWritesNothing) {
  install_bible(*store_, test_version("kjv", "First"), two_book_bible());
  bool saw_transaction = false;
  auto refuse = [&](Connection& writer) -> Status {
    // With autocommit off a transaction is open, so what the check reads can't be changed by
    // another writer before the text is stored.
    saw_transaction = !writer.autocommit();
    return fail(CoreError::message("taken meanwhile"));
  };
  auto written =
      replace_version_text(*store_, test_version("kjv", "Second"), two_book_bible("x"), refuse);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().format_message(), "taken meanwhile");
  EXPECT_TRUE(saw_transaction);
  EXPECT_EQ(version(*store_, "kjv").value()->title, "First");
  EXPECT_EQ(count("verse", "kjv"), "21");
}

TEST_F(VersionWriteTest, AVerseKeyMetTwiceKeepsItsFirstText) {
  BuiltChapter chapter = test_chapter("PSA", 9, {"first", "second"});
  // The fields are book, chapter, verse, text, native chapter and native verse. This verse was
  // numbered 10:1 in its source but maps to the key 9:1, which the first verse already holds. The
  // expected 1:9:first shows that the native number stays with the first text too.
  chapter.verses.push_back({"PSA", 9, 1, "later copy", 10, 1});
  install_bible(*store_, test_version("v", "V"), {test_book("PSA", "Psalms", {chapter})});

  EXPECT_EQ(rows("SELECT verse || ':' || nativeChapter || ':' || text FROM verse ORDER BY verse"),
            (std::vector<std::string>{"1:9:first", "2:9:second"}));
  EXPECT_TRUE(search("later").empty());
}

TEST_F(VersionWriteTest, EmptyChapterListsAndEmptyBookLists) {
  install_bible(*store_, test_version("v", "V"), two_book_bible());
  install_bible(*store_, test_version("v", "V"),
                {test_book("OBA", "Obadiah", {}), test_book("JUD", "Jude", {})});
  // Positions follow the order of the list, 0 and 1, and a book without chapters still gets its
  // row with a chapter count of 0.
  EXPECT_EQ(version_books(*store_, "v").value(),
            (std::vector<VersionBook>{{"v", "OBA", "Obadiah", 0, 0}, {"v", "JUD", "Jude", 1, 0}}));
  EXPECT_EQ(count("chapter", "v"), "0");

  VersionRecord renamed = test_version("v", "Renamed");
  // An empty book list still updates the version's own row while removing all its text.
  install_bible(*store_, renamed, {});
  EXPECT_EQ(version(*store_, "v").value(), renamed);
  EXPECT_EQ(count("version_book", "v"), "0");
  EXPECT_EQ(rows("SELECT count(*) FROM verse_fts"), (std::vector<std::string>{"0"}));
}

TEST_F(VersionWriteTest, StoresEveryVerseFieldUnchanged) {
  BuiltChapter chapter = test_chapter("DAN", 3, {"x"});
  // Verse 24 and native verse 91 differ, so swapped columns would show in the result.
  chapter.verses[0] = {"DAN", 3, 24, "Then Nebuchadnezzar", 3, 91};
  install_bible(*store_, test_version("dra", "DRA", "vulgate"),
                {test_book("DAN", "Daniel", {chapter})});
  EXPECT_EQ(rows("SELECT versionId || bookId || chapter || '.' || verse || '/' || nativeChapter "
                 "|| '.' || nativeVerse || text FROM verse"),
            (std::vector<std::string>{"draDAN3.24/3.91Then Nebuchadnezzar"}));
}

// Another program (here a connection of its own, which SQLite treats alike) holds the write lock
// for a second: the import's transaction reads first (its rechecks) and must wait its turn, not
// fail with "database is locked".
TEST_F(VersionWriteTest, AWriteOfAnotherProgramIsWaitedForNotFailed) {
  auto other = Connection::open(root_.path() / "library.sqlite");
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->exec("PRAGMA busy_timeout = 5000"));
  std::promise<void> holding;
  std::thread other_program([&] {
    // IMMEDIATE takes the write lock at once instead of at the first write.
    EXPECT_TRUE(other->exec("BEGIN IMMEDIATE"));
    EXPECT_TRUE(other->exec("INSERT INTO setting(key, value) VALUES ('other', 'true')"));
    holding.set_value();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(other->exec("COMMIT"));
  });
  // Without this wait the import could finish before the other connection has its lock, and the
  // test would prove nothing.
  holding.get_future().wait();

  // The read comes first on purpose. In WAL mode a transaction that began as a reader can't become
  // a writer once another connection has committed; SQLite then reports busy at once, whatever the
  // timeout. The import therefore has to get its write lock before this check reads.
  auto reads_first = [](Connection& writer) -> Status {
    return writer.query("SELECT count(*) FROM version")->run();
  };
  auto written = replace_version_text(*store_, test_version("kjv", "K"), two_book_bible(), reads_first);
  // Joined before the assertion, because a failing ASSERT leaves the function and destroying a
  // thread that is still joinable ends the program.
  other_program.join();

  ASSERT_TRUE(written) << written.error().format_message();
  EXPECT_EQ(count("verse", "kjv"), "21");
  EXPECT_EQ(rows("SELECT value FROM setting WHERE key = 'other'"),
            (std::vector<std::string>{"true"}));
}

// Readers that never pause keep SQLite from reusing the log from its start, so without a
// checkpoint of its own after each stored version the log keeps the size of the largest import.
TEST_F(VersionWriteTest, TheLogShrinksAfterAVersionIsStoredWhileAReaderKeepsReading) {
  // Each version gets 5 books of 10 chapters with 100 verses of 400 bytes: 5000 verses and about 2
  // MB of text, far above the 64 KiB allowed for the log at the end.
  std::vector<std::string> texts(100, std::string(400, 'w'));
  std::vector<ImportedBook> big;
  for (const char* book : {"GEN", "EXO", "LEV", "NUM", "DEU"}) {
    std::vector<BuiltChapter> chapters;
    for (int c = 1; c <= 10; ++c) chapters.push_back(test_chapter(book, c, texts));
    big.push_back(test_book(book, book, std::move(chapters)));
  }
  const auto wal = root_.path() / "library.sqlite-wal";
  auto wal_size = [&] {
    // A log file that does not exist counts as size 0 instead of throwing.
    std::error_code ignored;
    auto size = std::filesystem::file_size(wal, ignored);
    return ignored ? std::uintmax_t{0} : size;
  };
  std::atomic<bool> stop{false};
  std::atomic<std::uintmax_t> largest{0};
  std::thread reader([&] {
    while (!stop) {
      EXPECT_TRUE(store_->read([](Connection& c) -> Status {
        return c.query("SELECT count(*) FROM verse")->run();
      }));
      // Only this thread writes the value, so reading and then storing it loses no update. It
      // serves the failure message alone.
      largest = std::max(largest.load(), wal_size());
    }
  });
  for (const char* id : {"one", "two"}) install_bible(*store_, test_version(id, id), big);
  // Measured while the reader is still running, since the log has to be small without waiting for
  // a pause in reading.
  auto after = wal_size();
  // The reader loops until this is set, so joining first would never return.
  stop = true;
  reader.join();

  EXPECT_LT(after, 64u * 1024) << "largest seen while storing: " << largest.load();
  EXPECT_EQ(count("verse", "two"), "5000");
}

}  // namespace
}  // namespace corvanel
