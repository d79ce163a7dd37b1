/*
 * Checks the reading ahead of the chapters next to the one shown. Candidates are worked out first,
 * from the store and from what the cache already holds; a worker then reads them in order and
 * inserts them into the cache, and a start function runs this on a thread only when there is
 * something to fetch. The read step can be replaced, which lets tests fail a read or evict a
 * version in the middle of one. Trouble ends in an empty list or a log line, not in an error for
 * the caller.
 */
#include "scripture/chapter_prefetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "log_capture.h"
#include "reader_library_fixture.h"

namespace corvanel {
namespace {

using Positions = std::vector<ReadingPosition>;

ReadingPosition pos(const std::string& version, const std::string& book, std::int64_t chapter) {
  return {version, book, chapter, std::nullopt};
}

std::string key(const ReadingPosition& position) {
  return chapter_cache_key(position.versionId, position.bookId, position.chapter);
}

// Neighbours come from what is installed, and the fixture leaves gaps: GEN 2 is followed by JHN 3,
// and PSA 9 by PSA 22.
class ChapterPrefetchTest : public testing::ReaderLibraryTest {
 protected:
  void SetUp() override {
    ReaderLibraryTest::SetUp();
    install_kjv();      // GEN 1, GEN 2, JHN 3
    install_vulgate();  // TOB 1 (deuterocanonical), PSA 9, PSA 22
    add_edition("tales", "Bible Tales", "TALES");
    add_story("tales", 0, "", "First");
    add_story("tales", 1, "", "Second");
    add_story("tales", 2, "", "Third");
  }

  Positions candidates(const ReadingPosition& shown, bool deuterocanon = true) {
    return prefetch_candidates(store(), *cache_, shown, deuterocanon);
  }

  SharedChapterCache cache_ = ChapterCache::create(READER_CHAPTER_CACHE_CAPACITY);
};

TEST_F(ChapterPrefetchTest, CandidatesAreTheNextThenThePreviousChapter) {
  struct Case {
    ReadingPosition shown;
    bool deuterocanon;
    Positions expected;
  };
  const Case cases[] = {
      {pos("kjv", "GEN", 2), true, {pos("kjv", "JHN", 3), pos("kjv", "GEN", 1)}},
      {pos("kjv", "GEN", 1), true, {pos("kjv", "GEN", 2)}},  // the first chapter of the first book
      {pos("kjv", "JHN", 3), true, {pos("kjv", "GEN", 2)}},  // the last chapter of the last book
      {pos("dra", "PSA", 9), true, {pos("dra", "PSA", 22), pos("dra", "TOB", 1)}},
      {pos("dra", "PSA", 9), false, {pos("dra", "PSA", 22)}},  // Tobit hidden with the switch off
      {pos("tales", "STORY", 1), true, {}},                   // stories are never read ahead
      {pos("gone", "GEN", 1), true, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(candidates(c.shown, c.deuterocanon), c.expected)
        << c.shown.to_json() << " deuterocanon " << c.deuterocanon;
  }
}

TEST_F(ChapterPrefetchTest, CachedChaptersAreNoCandidates) {
  // The first value() opens the Result and the second the optional, so the test needs this chapter
  // to be in the store.
  cache_->insert(chapter_html(store(), "kjv", "JHN", 3).value().value());
  EXPECT_EQ(candidates(pos("kjv", "GEN", 2)), Positions{pos("kjv", "GEN", 1)});
  cache_->insert(chapter_html(store(), "kjv", "GEN", 1).value().value());
  EXPECT_EQ(candidates(pos("kjv", "GEN", 2)), Positions{});
  // Another version's copy of the chapter does not count.
  EXPECT_EQ(candidates(pos("web", "GEN", 2)), Positions{});
  testing::install_bible(store(), version_record("web", "World English Bible", "WEB"),
                         testing::two_book_bible());
  // The kjv copies of both chapters are cached under keys starting with "kjv|", so they do not
  // hide the web neighbours.
  EXPECT_EQ(candidates(pos("web", "GEN", 2)),
            (Positions{pos("web", "JHN", 3), pos("web", "GEN", 1)}));
}

TEST_F(ChapterPrefetchTest, AFailedNeighbourLookupGivesNoCandidates) {
  // Without this table the neighbour query fails, and the failure must come back as nothing to
  // fetch.
  run("DROP TABLE version_book");
  EXPECT_EQ(candidates(pos("kjv", "GEN", 2)), Positions{});
}

TEST_F(ChapterPrefetchTest, TheWorkerCachesStoredChaptersAndSkipsMissingOnesQuietly) {
  testing::LogCapture log;
  prefetch_chapters(store(), *cache_,
                    {pos("kjv", "JHN", 3), pos("kjv", "GEN", 9), pos("kjv", "GEN", 1)});
  // GEN 9 is not installed and leaves neither a key nor a log line; the other two keep the order
  // of the request.
  EXPECT_EQ(cache_->keys(), (std::vector<std::string>{"kjv|JHN|3", "kjv|GEN|1"}));
  EXPECT_EQ(cache_->lookup("kjv|JHN|3"), chapter_html(store(), "kjv", "JHN", 3).value());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(ChapterPrefetchTest, AFailedReadIsLoggedAndTheNextChapterStillCached) {
  testing::LogCapture log;
  int calls = 0;
  auto failing_first = [&](Store& s,
                           const ReadingPosition& p) -> Result<std::optional<StoredChapter>> {
    if (calls++ == 0) return fail(CoreError::message("disk gone"));
    return read_stored_chapter(s, p);
  };
  prefetch_chapters(store(), *cache_, {pos("kjv", "GEN", 2), pos("kjv", "GEN", 1)}, failing_first);
  EXPECT_EQ(cache_->keys(), std::vector<std::string>{"kjv|GEN|1"});
  auto lines = log.lines();
  // An ASSERT stops the test here when nothing was logged, since lines[0] would read past an empty
  // vector.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("ERROR"), std::string::npos) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("Prefetching chapter: disk gone")) << lines[0];
}

// A re-import replaces the version while a prefetch is reading its old text: the eviction runs
// between the worker's read and its insert, and the old text must not come back.
TEST_F(ChapterPrefetchTest, AChapterReadBeforeItsVersionWasEvictedIsNotCached) {
  auto read_then_replaced = [&](Store& s, const ReadingPosition& p) {
    auto old_text = read_stored_chapter(s, p);
    if (p.bookId == "JHN") cache_->remove_version("kjv");
    return old_text;
  };
  // The generation must be taken afresh before each read. JHN 3 carries the number from before the
  // eviction and is refused; one number for the whole list would get GEN 1 refused too.
  prefetch_chapters(store(), *cache_, {pos("kjv", "JHN", 3), pos("kjv", "GEN", 1)},
                    read_then_replaced);
  EXPECT_EQ(cache_->lookup("kjv|JHN|3"), std::nullopt);
  EXPECT_TRUE(cache_->lookup("kjv|GEN|1")) << "read after the eviction: the new text";
}

TEST_F(ChapterPrefetchTest, AStartedPrefetchFillsTheCacheOnItsOwnThread) {
  SharedStore shared = store_;
  ASSERT_TRUE(start_chapter_prefetch(shared, cache_, pos("kjv", "GEN", 2), true));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The worker thread is not joined here, so the test polls, and the deadline turns a stuck worker
  // into a failed check instead of a hang.
  while (cache_->keys().size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(cache_->contains(key(pos("kjv", "JHN", 3))));
  EXPECT_TRUE(cache_->contains(key(pos("kjv", "GEN", 1))));
  // Both neighbours cached: stepping back and forth starts no thread.
  EXPECT_FALSE(start_chapter_prefetch(shared, cache_, pos("kjv", "GEN", 2), true));
  EXPECT_FALSE(start_chapter_prefetch(shared, cache_, pos("tales", "STORY", 0), true));
}

}  // namespace
}  // namespace corvanel
