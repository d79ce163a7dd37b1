// The canonical chapters behind a shown location: what the chapter view, copying and version
// switching look annotations, studies, stories and verse texts up by.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "canon/chapter_ref.h"
#include "scripture/companion.h"
#include "scripture/reading_position.h"
#include "scripture/scripture.h"
#include "scripture/store.h"
#include "util/error.h"
#include "canon/versification.h"

namespace corvanel {

// How many native verses of a chapter are examined for the canonical chapters they map to.
inline constexpr std::int64_t CANONICAL_CHAPTER_SCAN_VERSES = 200;
// The most chapters one retold span expands to. Far above any book's length; it only stops a
// damaged or crafted span (say 1 to 10^18) from exhausting memory.
inline constexpr std::int64_t MAX_SPAN_CHAPTERS = 1000;

// The map of the version's scheme, or of "kjv" when the version is not installed.
std::shared_ptr<const VersificationMap> map_for_version(const std::optional<VersionRecord>& record);

// The canonical chapters that native verses 1.. of (book, chapter) map to, in first-appearance
// order. A chapter without rules is just itself; otherwise the verses up to the last rule's end
// and the first verse after it are mapped, never more than n (at least 1).
std::vector<ChapterRef> canonical_chapters_of(const VersificationMap& map, std::string_view book,
                                              std::int64_t chapter, std::int64_t n);

// Each span's chapters from chapterStart up to max(chapterStart, chapterEnd), in order; a chapter
// covered by two spans is listed twice.
std::vector<ChapterRef> expand_companion_spans(const std::vector<CompanionRef>& spans);

// A Bible location (or one in a version no longer installed, with the "kjv" map): its chapter's
// canonical chapters. A story: the chapters its spans cover; none for a missing story.
Result<std::vector<ChapterRef>> canonical_chapters_for_location(Store& store,
                                                                const ReadingPosition& position);
// The same with the version's record already read.
Result<std::vector<ChapterRef>> canonical_chapters_for_location(
    Store& store, const std::optional<VersionRecord>& record, const ReadingPosition& position);

// The first story whose idx is the given one, or null.
const CompanionSection* find_story(const std::vector<CompanionSection>& stories, std::int64_t idx);

}  // namespace corvanel
