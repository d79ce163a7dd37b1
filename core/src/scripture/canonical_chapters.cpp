/*
 * Works out which canonical chapters a reading position shows. In a companion the position names a
 * story, whose chapter spans are expanded. For other versions, or without a record, the chapter is
 * mapped verse by verse through the versification map and the distinct results are collected. The
 * overload without a record looks it up and hands over to the other one.
 */
#include "scripture/canonical_chapters.h"

#include <fmt/format.h>

#include <algorithm>

namespace corvanel {

std::shared_ptr<const VersificationMap> map_for_version(
    const std::optional<VersionRecord>& record) {
  return versification_map(record ? std::string_view(record->versificationScheme) : "kjv");
}

std::vector<ChapterRef> canonical_chapters_of(const VersificationMap& map, std::string_view book,
                                              std::int64_t chapter, std::int64_t n) {
  // A chapter without rules keeps its own book and number, so no verse has to be mapped.
  auto rules = map.by_native.find(fmt::format("{}.{}", book, chapter));
  if (rules == map.by_native.end() || rules->second.empty()) {
    return {ChapterRef{std::string(book), chapter}};
  }
  std::int64_t top = 0;
  for (const Rule& rule : rules->second) top = std::max(top, rule.to);
  std::vector<ChapterRef> chapters;
  const std::int64_t last = std::max<std::int64_t>(n, 1);
  for (std::int64_t v = 1; v <= last; ++v) {
    VerseKey key = map_verse_by_versification(map, book, chapter, v);
    ChapterRef ref{std::move(key.bookId), key.chapter};
    if (std::ranges::find(chapters, ref) == chapters.end()) chapters.push_back(std::move(ref));
    // Stops after one verse past the highest rule end: with rules ending at 3 and n of 200, verses
    // 1 to 4 are mapped.
    if (v > top) break;
  }
  return chapters;
}

std::vector<ChapterRef> expand_companion_spans(const std::vector<CompanionRef>& spans) {
  std::vector<ChapterRef> chapters;
  for (const CompanionRef& span : spans) {
    // Counted rather than compared with chapterEnd, so that no chapter number overflows.
    std::uint64_t extra = 0;
    // Chapters 3 to 5 give extra 2 and so three entries; an end before the start leaves the start
    // alone.
    if (span.chapterEnd > span.chapterStart) {
      extra = static_cast<std::uint64_t>(span.chapterEnd) -
              static_cast<std::uint64_t>(span.chapterStart);
    }
    extra = std::min<std::uint64_t>(extra, MAX_SPAN_CHAPTERS - 1);
    for (std::uint64_t i = 0; i <= extra; ++i) {
      chapters.push_back({span.bookId, span.chapterStart + static_cast<std::int64_t>(i)});
    }
  }
  return chapters;
}

// The pointer refers into stories, so the vector must outlive it.
const CompanionSection* find_story(const std::vector<CompanionSection>& stories, std::int64_t idx) {
  auto it = std::ranges::find(stories, idx, &CompanionSection::idx);
  return it == stories.end() ? nullptr : &*it;
}

Result<std::vector<ChapterRef>> canonical_chapters_for_location(
    Store& store, const std::optional<VersionRecord>& record, const ReadingPosition& position) {
  if (record && record->is_companion()) {
    auto stories = companion_sections(store, position.versionId);
    if (!stories) return fail(std::move(stories.error()));
    const CompanionSection* story = find_story(*stories, position.chapter);
    // An unknown story is no error and yields no chapters.
    if (story == nullptr) return std::vector<ChapterRef>{};
    return expand_companion_spans(story->refs);
  }
  return canonical_chapters_of(*map_for_version(record), position.bookId, position.chapter,
                               CANONICAL_CHAPTER_SCAN_VERSES);
}

Result<std::vector<ChapterRef>> canonical_chapters_for_location(Store& store,
                                                                const ReadingPosition& position) {
  auto record = version(store, position.versionId);
  if (!record) return fail(std::move(record.error()));
  return canonical_chapters_for_location(store, *record, position);
}

}  // namespace corvanel
