// The most recently shown chapters of one reader pane, kept in memory and shared between the UI
// thread and the chapter prefetch threads.
//
// The mutex guards only the containers: no database read and no JSON work happens under it, so it
// can never be held together with a Store lock.
//
// A version's generation counts its evictions. A prefetch thread reads the generation before it
// reads a chapter and inserts with it; when the version was evicted meanwhile (re-imported or
// removed), the chapter it holds may be the old text and the insert is dropped.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scripture/scripture.h"
#include "util/string_hash.h"

namespace corvanel {

inline constexpr std::uint64_t READER_CHAPTER_CACHE_CAPACITY = 20;

// "{versionId}|{bookId}|{chapter}"; every key of a version starts with "{versionId}|".
std::string chapter_cache_key(std::string_view version_id, std::string_view book_id,
                              std::int64_t chapter);

class ChapterCache {
 public:
  static std::shared_ptr<ChapterCache> create(std::uint64_t capacity);
  explicit ChapterCache(std::uint64_t capacity) : capacity_(capacity) {}
  ChapterCache(const ChapterCache&) = delete;
  ChapterCache& operator=(const ChapterCache&) = delete;

  // A copy of the cached chapter, which becomes the newest; a miss changes nothing.
  std::optional<StoredChapter> lookup(std::string_view key);
  // Stores (or replaces) the chapter as the newest and evicts the oldest beyond the capacity.
  void insert(StoredChapter chapter);
  // As insert, for a chapter read after generation(version) gave loaded_under; false (and
  // nothing stored) when the version was evicted since.
  bool insert(StoredChapter chapter, std::uint64_t loaded_under);
  // Drops every chapter of the version, and only those, and moves the version's generation on.
  void remove_version(std::string_view version_id);
  // 0 until the version is first evicted.
  std::uint64_t generation(std::string_view version_id) const;
  bool contains(std::string_view key) const;

  std::uint64_t capacity() const { return capacity_; }
  // Keys from least to most recently used.
  std::vector<std::string> keys() const;

 private:
  void make_newest(const std::string& key);
  void insert_locked(StoredChapter chapter);

  mutable std::mutex mutex_;
  std::deque<std::string> order_;  // oldest first, no key twice
  StringMap<StoredChapter> entries_;
  StringMap<std::uint64_t> generations_;  // only versions evicted at least once
  const std::uint64_t capacity_;
};

using SharedChapterCache = std::shared_ptr<ChapterCache>;

}  // namespace corvanel
