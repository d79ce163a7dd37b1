/*
 * Keeps a bounded set of chapters in two containers that hold the same keys: entries_ owns the
 * text, order_ records how recently each key was used. Storing and lookup both go through
 * make_newest, and trimming takes keys from the front of order_. A change to one container needs
 * the matching change to the other under the same lock.
 */
#include "scripture/chapter_cache.h"

#include <fmt/format.h>

#include <algorithm>

namespace corvanel {

std::string chapter_cache_key(std::string_view version_id, std::string_view book_id,
                              std::int64_t chapter) {
  return fmt::format("{}|{}|{}", version_id, book_id, chapter);
}

std::shared_ptr<ChapterCache> ChapterCache::create(std::uint64_t capacity) {
  return std::make_shared<ChapterCache>(capacity);
}

std::optional<StoredChapter> ChapterCache::lookup(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto entry = entries_.find(key);
  if (entry == entries_.end()) return std::nullopt;
  StoredChapter copy = entry->second;
  // The key passed on belongs to entries_, not to order_, because make_newest erases from order_
  // while still comparing with it.
  make_newest(entry->first);
  return copy;
}

void ChapterCache::insert(StoredChapter chapter) {
  std::lock_guard lock(mutex_);
  insert_locked(std::move(chapter));
}

bool ChapterCache::insert(StoredChapter chapter, std::uint64_t loaded_under) {
  std::lock_guard lock(mutex_);
  auto generation = generations_.find(chapter.versionId);
  // Check and store happen under one lock, so remove_version cannot slip in between.
  if ((generation == generations_.end() ? 0 : generation->second) != loaded_under) return false;
  insert_locked(std::move(chapter));
  return true;
}

void ChapterCache::insert_locked(StoredChapter chapter) {
  // Built before the chapter is moved from, which may empty its ids.
  std::string key = chapter_cache_key(chapter.versionId, chapter.bookId, chapter.chapter);
  entries_.insert_or_assign(key, std::move(chapter));
  make_newest(key);
  // With capacity 2 and keys A and B, storing C drops A; capacity 0 drops the new chapter at once.
  while (order_.size() > capacity_) {
    entries_.erase(order_.front());
    order_.pop_front();
  }
}

void ChapterCache::remove_version(std::string_view version_id) {
  // The closing bar keeps "kjv" from matching a key such as "kjv2|GEN|1".
  const std::string prefix = fmt::format("{}|", version_id);
  auto of_version = [&](const std::string& key) { return key.starts_with(prefix); };
  std::lock_guard lock(mutex_);
  // Counted even when nothing of the version is cached, since a prefetch may be reading it right
  // now.
  ++generations_[std::string(version_id)];
  std::erase_if(order_, of_version);
  std::erase_if(entries_, [&](const auto& entry) { return of_version(entry.first); });
}

std::uint64_t ChapterCache::generation(std::string_view version_id) const {
  std::lock_guard lock(mutex_);
  auto found = generations_.find(version_id);
  return found == generations_.end() ? 0 : found->second;
}

bool ChapterCache::contains(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return entries_.find(key) != entries_.end();
}

std::vector<std::string> ChapterCache::keys() const {
  std::lock_guard lock(mutex_);
  return {order_.begin(), order_.end()};
}

void ChapterCache::make_newest(const std::string& key) {
  std::erase(order_, key);
  order_.push_back(key);
}

}  // namespace corvanel
