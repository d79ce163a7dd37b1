// Reading ahead: after every chapter the reader shows, the chapters either side of it are read
// on a short-lived "chapter-prefetch" thread into the reader's chapter cache, so that a following
// Previous or Next finds its text in memory.
//
// A prefetch thread runs from its start until its last chapter is handled, detached; nothing
// cancels or waits for it. It holds its own shares of the Store and the cache, touches nothing
// else, and takes each of their locks for one operation at a time.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "scripture/chapter_cache.h"
#include "scripture/reading_position.h"
#include "scripture/scripture.h"
#include "scripture/store.h"

namespace corvanel {

inline constexpr std::string_view PREFETCH_THREAD_NAME = "chapter-prefetch";

// The next and then the previous chapter of the shown one, those that exist, leaving out stories
// and chapters the cache holds. Nothing when either neighbour cannot be looked up.
std::vector<ReadingPosition> prefetch_candidates(Store& store, const ChapterCache& cache,
                                                 const ReadingPosition& shown,
                                                 bool include_deuterocanon);

// The thread's body: reads each chapter and caches it. A chapter that is not stored is skipped;
// one that cannot be read is logged and skipped. A chapter whose version was evicted while it was
// being read is not cached (it may be the text a re-import just replaced).
// read is the database read (chapter_html); tests put a slow read in its place.
using ChapterRead =
    std::function<Result<std::optional<StoredChapter>>(Store&, const ReadingPosition&)>;
Result<std::optional<StoredChapter>> read_stored_chapter(Store& store, const ReadingPosition& at);
void prefetch_chapters(Store& store, ChapterCache& cache,
                       const std::vector<ReadingPosition>& positions,
                       const ChapterRead& read = read_stored_chapter);

// UI thread: starts a prefetch thread for the shown position when a candidate is left. True when
// a thread was started; a thread that cannot be started is logged.
bool start_chapter_prefetch(const SharedStore& store, const SharedChapterCache& cache,
                            const ReadingPosition& shown, bool include_deuterocanon);

}  // namespace corvanel
