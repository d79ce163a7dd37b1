/*
 * Checks a bounded cache of chapter HTML whose keys() runs from the least to the most recently
 * used entry. An insert or a successful lookup moves a chapter to the new end, and going over
 * capacity drops the old end. Each version also has a generation that remove_version changes: a
 * loader takes the number, reads the chapter, and has its insert refused if the version was
 * dropped in between. The last test shares one cache between four threads.
 */
#include "scripture/chapter_cache.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace corvanel {
namespace {

// An empty html argument selects the numbered paragraph, so chapter("kjv", 3) holds "<p>3</p>" and
// a test can tell chapters apart by content.
StoredChapter chapter(const std::string& version, std::int64_t n, const std::string& html = "") {
  return {version, "GEN", html.empty() ? "<p>" + std::to_string(n) + "</p>" : html, n};
}

std::string key(const std::string& version, std::int64_t n) {
  return chapter_cache_key(version, "GEN", n);
}

std::vector<std::string> keys_of(const std::string& version, std::int64_t from, std::int64_t to) {
  std::vector<std::string> keys;
  for (std::int64_t n = from; n <= to; ++n) keys.push_back(key(version, n));
  return keys;
}

TEST(ChapterCache, KeysJoinVersionBookAndChapterWithBars) {
  EXPECT_EQ(chapter_cache_key("kjv", "JHN", 3), "kjv|JHN|3");
  EXPECT_EQ(chapter_cache_key("", "PSA", -1), "|PSA|-1");
}

TEST(ChapterCache, TheTwentyFirstChapterEvictsTheOldest) {
  auto cache = ChapterCache::create(READER_CHAPTER_CACHE_CAPACITY);
  for (std::int64_t n = 1; n <= 21; ++n) cache->insert(chapter("kjv", n));
  // keys() is read before the lookups because the hit on chapter 2 would move it to the newest
  // end. Twenty keys, 2 to 21, remain.
  EXPECT_EQ(cache->keys(), keys_of("kjv", 2, 21));
  EXPECT_EQ(cache->lookup(key("kjv", 1)), std::nullopt);
  EXPECT_EQ(cache->lookup(key("kjv", 2)), chapter("kjv", 2));
}

TEST(ChapterCache, ALookupSavesTheOldestFromEviction) {
  auto cache = ChapterCache::create(20);
  for (std::int64_t n = 1; n <= 20; ++n) cache->insert(chapter("kjv", n));
  // The hit makes chapter 1 the newest and leaves chapter 2 as the oldest, so chapter 21 pushes
  // out chapter 2.
  ASSERT_TRUE(cache->lookup(key("kjv", 1)));
  cache->insert(chapter("kjv", 21));
  EXPECT_EQ(cache->lookup(key("kjv", 2)), std::nullopt);
  EXPECT_TRUE(cache->lookup(key("kjv", 1)));
  EXPECT_EQ(cache->keys().size(), 20u);
}

TEST(ChapterCache, InsertingACachedChapterReplacesItAndMakesItNewest) {
  auto cache = ChapterCache::create(20);
  for (std::int64_t n = 1; n <= 3; ++n) cache->insert(chapter("kjv", n));
  cache->insert(chapter("kjv", 1, "<p>new</p>"));
  EXPECT_EQ(cache->keys(), (std::vector<std::string>{key("kjv", 2), key("kjv", 3), key("kjv", 1)}));
  EXPECT_EQ(cache->lookup(key("kjv", 1))->html, "<p>new</p>");
}

TEST(ChapterCache, AMissChangesNothing) {
  auto cache = ChapterCache::create(20);
  for (std::int64_t n = 1; n <= 3; ++n) cache->insert(chapter("kjv", n));
  EXPECT_EQ(cache->lookup(key("kjv", 9)), std::nullopt);
  EXPECT_EQ(cache->lookup("kjv|GEN"), std::nullopt);
  EXPECT_EQ(cache->keys(), keys_of("kjv", 1, 3));
}

TEST(ChapterCache, RemovingAVersionLeavesVersionsThatOnlyShareItsPrefix) {
  auto cache = ChapterCache::create(20);
  for (const char* version : {"ab", "abc", "a", "ab|x"}) {
    cache->insert(chapter(version, 1));
    cache->insert(chapter(version, 2));
  }
  cache->remove_version("ab");
  // "ab|x" holds a bar, so its keys start with "ab|": dropping them costs a re-read, no more.
  EXPECT_EQ(cache->keys(),
            (std::vector<std::string>{key("abc", 1), key("abc", 2), key("a", 1), key("a", 2)}));
  EXPECT_TRUE(cache->lookup(key("abc", 1)));
  EXPECT_EQ(cache->lookup(key("ab", 1)), std::nullopt);
  cache->remove_version("zzz");
  EXPECT_EQ(cache->keys().size(), 4u);
}

TEST(ChapterCache, AnInsertLoadedBeforeItsVersionWasEvictedIsDropped) {
  auto cache = ChapterCache::create(20);
  EXPECT_EQ(cache->generation("kjv"), 0u);
  // Taken before the removal, this number stands for a loader that began reading while the old
  // text was still installed.
  std::uint64_t before = cache->generation("kjv");
  cache->insert(chapter("kjv", 1));
  cache->remove_version("kjv");
  EXPECT_FALSE(cache->insert(chapter("kjv", 2, "<p>old</p>"), before));
  EXPECT_FALSE(cache->contains(key("kjv", 2)));
  EXPECT_TRUE(cache->insert(chapter("web", 2), cache->generation("web"))) << "other versions";
  std::uint64_t after = cache->generation("kjv");
  EXPECT_NE(after, before);
  EXPECT_TRUE(cache->insert(chapter("kjv", 2, "<p>new</p>"), after));
  EXPECT_EQ(cache->lookup(key("kjv", 2))->html, "<p>new</p>");
  cache->insert(chapter("kjv", 3));  // the UI thread's own reads carry no generation
  EXPECT_EQ(cache->keys(), (std::vector<std::string>{key("web", 2), key("kjv", 2), key("kjv", 3)}));
}

TEST(ChapterCache, ACapacityOfZeroKeepsNothing) {
  ChapterCache cache(0);
  cache.insert(chapter("kjv", 1));
  EXPECT_TRUE(cache.keys().empty());
  EXPECT_EQ(cache.lookup(key("kjv", 1)), std::nullopt);
}

TEST(ChapterCache, ThreadsInsertingAndReadingTogetherKeepItConsistent) {
  auto cache = ChapterCache::create(20);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([cache, t] {
      for (std::int64_t n = 0; n < 500; ++n) {
        cache->insert(chapter("v" + std::to_string(t), n % 37));
        // Thread 3 reads v0, so readers and writers meet on the same versions. The 4 * 37 = 148
        // possible keys far exceed the 20 places, which keeps eviction running.
        if (auto hit = cache->lookup(key("v" + std::to_string((t + 1) % 4), n % 37))) {
          EXPECT_EQ(hit->chapter, n % 37);
        }
        if (n % 100 == 0) cache->remove_version("v" + std::to_string(t));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  auto keys = cache->keys();
  EXPECT_LE(keys.size(), 20u);
  // A set drops repeats, so equal sizes show that no key is listed twice; the loop after it shows
  // that listed keys still have their chapter.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());
  for (const auto& k : keys) EXPECT_TRUE(cache->lookup(k)) << k;
}

}  // namespace
}  // namespace corvanel
