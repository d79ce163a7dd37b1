/*
 * Loads the neighbours of a shown chapter into the cache ahead of need. start_chapter_prefetch
 * picks the candidates on the calling thread, so those lookups are finished before it returns, and
 * hands them to a detached thread that runs prefetch_chapters. The cache's generation number ties
 * each chapter read to its insert.
 */
#include "scripture/chapter_prefetch.h"

#include <system_error>

#include "scripture/positions.h"
#include "util/log.h"
#include "util/thread_guard.h"

namespace corvanel {

std::vector<ReadingPosition> prefetch_candidates(Store& store, const ChapterCache& cache,
                                                 const ReadingPosition& shown,
                                                 bool include_deuterocanon) {
  auto next = neighbour_chapter(store, shown, 1, include_deuterocanon);
  if (!next) return {};
  auto previous = neighbour_chapter(store, shown, -1, include_deuterocanon);
  if (!previous) return {};
  std::vector<ReadingPosition> candidates;
  // Next comes first here, so the thread also reads it first.
  for (auto* neighbour : {&*next, &*previous}) {
    if (!*neighbour || (*neighbour)->is_story()) continue;
    const ReadingPosition& at = **neighbour;
    // contains leaves the usage order alone, where lookup would make the neighbour the newest
    // entry.
    if (cache.contains(chapter_cache_key(at.versionId, at.bookId, at.chapter))) continue;
    candidates.push_back(at);
  }
  return candidates;
}

Result<std::optional<StoredChapter>> read_stored_chapter(Store& store, const ReadingPosition& at) {
  return chapter_html(store, at.versionId, at.bookId, at.chapter);
}

void prefetch_chapters(Store& store, ChapterCache& cache,
                       const std::vector<ReadingPosition>& positions, const ChapterRead& read) {
  for (const ReadingPosition& at : positions) {
    // Read before the chapter: an eviction after this point makes the insert below a no-op.
    std::uint64_t generation = cache.generation(at.versionId);
    auto chapter = read(store, at);
    // One failed read does not cost the other neighbour its turn.
    if (!chapter) {
      log_error_context("Prefetching chapter", chapter.error());
      continue;
    }
    // The result of insert is ignored: a refused chapter is simply read from the store when it is
    // next asked for.
    if (*chapter) cache.insert(std::move(**chapter), generation);
  }
}

bool start_chapter_prefetch(const SharedStore& store, const SharedChapterCache& cache,
                            const ReadingPosition& shown, bool include_deuterocanon) {
  if (!store || !cache) return false;
  auto candidates = prefetch_candidates(*store, *cache, shown, include_deuterocanon);
  if (candidates.empty()) return false;
  try {
    // The closure owns everything it uses, since the detached thread may outlive this call and its
    // arguments.
    start_guarded_thread(std::string(PREFETCH_THREAD_NAME), [store, cache,
                                                             candidates = std::move(candidates)] {
      prefetch_chapters(*store, *cache, candidates);
    }).detach();
  } catch (const std::system_error& error) {
    log_error_context("Starting prefetch thread", error.what());
    return false;
  }
  return true;
}

}  // namespace corvanel
