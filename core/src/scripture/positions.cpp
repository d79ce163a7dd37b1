/*
 * Works out ReadingPosition values from what the Store holds. At start, a saved position wins
 * while its version is installed; otherwise the start version is picked and first_location finds
 * its beginning. Between versions a place travels through the canonical numbering: from the
 * current version's own numbers to canonical ones, then to the target's. Stories travel through
 * the chapters they are linked to instead. Throughout, an empty optional means that there is no
 * such place, while an error means that a read failed, and the two must stay apart.
 */
#include "scripture/positions.h"

#include <algorithm>

#include "scripture/canonical_chapters.h"
#include "scripture/reference.h"
#include "scripture/scripture.h"
#include "scripture/setting_store.h"
#include "scripture/start_version.h"
#include "canon/versification.h"

namespace corvanel {
namespace {

// Null only for an empty list; when every book is deuterocanonical the first one serves. The
// pointer leads into the caller's vector, which must outlive its use.
const VersionBook* first_start_book(const std::vector<VersionBook>& books) {
  auto it = std::ranges::find_if(
      books, [](const VersionBook& book) { return book.testament() != Testament::DC; });
  if (it != books.end()) return &*it;
  return books.empty() ? nullptr : &books.front();
}

// A saved position, when one is stored and readable. A failed read is returned: the start
// version opened instead would save its place over the stored one.
Result<std::optional<ReadingPosition>> saved_position(Store& store) {
  auto stored = load_setting(store, READER_POSITION_KEY);
  if (!stored) return fail(std::move(stored.error()));
  if (!*stored) return std::optional<ReadingPosition>();
  auto position = parse_reading_position(**stored);
  if (!position) return std::optional<ReadingPosition>();
  return std::optional(std::move(*position));
}

// `from` is empty when the current version is not installed; map_for_version is given the optional
// as it is.
Result<std::optional<ReadingPosition>> bible_to_bible(Store& store, const ReadingPosition& current,
                                                      const std::optional<VersionRecord>& from,
                                                      const VersionRecord& target) {
  // The mapping works on whole verses, so a position without one goes through verse 1: chapter 3
  // is mapped as 3:1, and the verse is dropped again below.
  VerseKey canonical = map_verse_by_versification(*map_for_version(from), current.bookId,
                                                  current.chapter, current.verse.value_or(1));
  VerseKey mapped = map_for_version(target)->to_native(canonical);
  auto books = version_books(store, target.id);
  if (!books) return fail(std::move(books.error()));
  // A target without the book still gets a position with the mapped book and chapter, but no verse
  // to go to.
  bool listed = std::ranges::find(*books, mapped.bookId, &VersionBook::bookId) != books->end();
  std::optional<std::int64_t> verse;
  if (current.verse && listed) verse = mapped.verse;
  return ReadingPosition{target.id, std::move(mapped.bookId), mapped.chapter, verse};
}

// For a story, current.chapter holds the story's index, and its first linked span decides where
// the target opens.
Result<std::optional<ReadingPosition>> from_story(Store& store, const ReadingPosition& current,
                                                  const VersionRecord& target) {
  auto stories = companion_sections(store, current.versionId);
  if (!stories) return fail(std::move(stories.error()));
  auto span = first_story_span(find_story(*stories, current.chapter));
  // Without a linked span nothing ties the story to a passage, so the target opens at its
  // beginning.
  if (!span) return first_location(store, target.id);
  if (!target.is_companion()) {
    // Verse 1 only completes the key for the mapping; the result names a chapter and no verse.
    VerseKey mapped = map_for_version(target)->to_native({span->bookId, span->chapterStart, 1});
    return ReadingPosition{target.id, std::move(mapped.bookId), mapped.chapter, std::nullopt};
  }
  // From one companion edition to another, only the span's first chapter is looked up: a story
  // linked to chapters 6 to 9 is matched by chapter 6.
  auto position =
      story_position_for_chapters(store, {ChapterRef{span->bookId, span->chapterStart}}, target.id);
  if (!position) return fail(std::move(position.error()));
  return std::optional(std::move(*position));
}

}  // namespace

Result<std::optional<ReadingPosition>> first_location(Store& store, std::string_view version_id) {
  auto record = version(store, version_id);
  if (!record) return fail(std::move(record.error()));
  if (!*record) return std::optional<ReadingPosition>();
  // In a companion edition the chapter field counts stories from 0, and the book is the fixed
  // STORY_BOOK_ID.
  if ((*record)->is_companion()) {
    return ReadingPosition{std::string(version_id), std::string(STORY_BOOK_ID), 0, std::nullopt};
  }
  auto books = version_books(store, version_id);
  if (!books) return fail(std::move(books.error()));
  const VersionBook* book = first_start_book(*books);
  if (book == nullptr) return std::optional<ReadingPosition>();
  auto chapters = chapter_numbers(store, version_id, book->bookId);
  if (!chapters) return fail(std::move(chapters.error()));
  std::int64_t chapter = chapters->empty() ? 1 : chapters->front();
  return ReadingPosition{std::string(version_id), book->bookId, chapter, std::nullopt};
}

Result<std::optional<ReadingPosition>> load_start_position(Store& store) {
  auto saved = saved_position(store);
  if (!saved) return fail(std::move(saved.error()));
  if (*saved) {
    // The version may have been removed since the position was saved; then the start version takes
    // over. Book and chapter are not checked here.
    auto record = version(store, (*saved)->versionId);
    if (!record) return fail(std::move(record.error()));
    if (*record) return *saved;
  }
  return start_version_location(store);
}

Result<std::optional<ReadingPosition>> start_version_location(Store& store) {
  auto start = pick_start_version(store);
  if (!start) return fail(std::move(start.error()));
  if (!*start) return std::optional<ReadingPosition>();
  return first_location(store, (*start)->id);
}

Result<std::optional<ReadingPosition>> location_in_version(Store& store,
                                                           const ReadingPosition& current,
                                                           std::string_view target_id) {
  if (target_id == current.versionId) return std::optional<ReadingPosition>();
  auto target = version(store, target_id);
  if (!target) return fail(std::move(target.error()));
  if (!*target) return std::optional<ReadingPosition>();
  auto from = version(store, current.versionId);
  if (!from) return fail(std::move(from.error()));
  // Must come before the test of the target's kind, since from_story deals with both kinds of
  // target. After the next line only the way from a Bible to a companion edition is left.
  if (*from && (*from)->is_companion()) return from_story(store, current, **target);
  if (!(*target)->is_companion()) return bible_to_bible(store, current, *from, **target);
  auto chapters = canonical_chapters_for_location(store, *from, current);
  if (!chapters) return fail(std::move(chapters.error()));
  auto position = story_position_for_chapters(store, *chapters, (*target)->id);
  if (!position) return fail(std::move(position.error()));
  return std::optional(std::move(*position));
}

Result<std::optional<std::int64_t>> native_top_verse(Store& store, const ReadingPosition& current,
                                                     std::string_view verse_key_text) {
  auto key = parse_verse_key(verse_key_text);
  if (!key) return std::optional<std::int64_t>();
  auto record = version(store, current.versionId);
  if (!record) return fail(std::move(record.error()));
  VerseKey native = map_for_version(*record)->to_native(*key);
  // The version may count the verse in another chapter than the canon does. Where canonical
  // Malachi 4:1 is 3:19, it gives 19 while chapter 3 is shown and nothing while chapter 4 is.
  if (native.chapter != current.chapter) return std::optional<std::int64_t>();
  return std::optional(native.verse);
}

Result<ReadingPosition> story_position_for_chapters(Store& store,
                                                    const std::vector<ChapterRef>& chapters,
                                                    std::string_view companion_id) {
  std::int64_t idx = 0;
  // No chapters means no link to search for, so the query is skipped and story 0 stands.
  if (!chapters.empty()) {
    auto stories = companion_sections_for_chapters(store, chapters);
    if (!stories) return fail(std::move(stories.error()));
    // The result can hold stories of several editions; the first one of this edition counts.
    auto story = std::ranges::find(*stories, companion_id, &CompanionSection::versionId);
    if (story != stories->end()) idx = story->idx;
  }
  return ReadingPosition{std::string(companion_id), std::string(STORY_BOOK_ID), idx, std::nullopt};
}

std::optional<CompanionRef> first_story_span(const CompanionSection* story) {
  if (story == nullptr || story->refs.empty()) return std::nullopt;
  return story->refs.front();
}

Result<std::vector<VersionBook>> list_version_books(Store& store, std::string_view version_id,
                                                    bool include_deuterocanon) {
  auto books = version_books(store, version_id);
  if (!books) return fail(books.error());
  return listed_books(*books, include_deuterocanon);
}

Result<std::optional<ReadingPosition>> neighbour_chapter(Store& store,
                                                         const ReadingPosition& position,
                                                         std::int64_t delta,
                                                         bool include_deuterocanon) {
  auto record = version(store, position.versionId);
  if (!record) return fail(record.error());
  // Index plus delta inside [0, size), in signed 64 bits without wrapping on a huge delta.
  auto step = [delta](std::int64_t index, std::size_t size) -> std::optional<std::size_t> {
    std::int64_t to = 0;
    if (__builtin_add_overflow(index, delta, &to) || to < 0 ||
        to >= static_cast<std::int64_t>(size)) {
      return std::nullopt;
    }
    return static_cast<std::size_t>(to);
  };
  if (*record && (*record)->is_companion()) {
    auto stories = companion_sections(store, position.versionId);
    if (!stories) return fail(stories.error());
    // The position's chapter is itself the index into the story list, so no search is needed.
    auto index = step(position.chapter, stories->size());
    if (!index) return std::optional<ReadingPosition>();
    return std::optional<ReadingPosition>(ReadingPosition{
        position.versionId, "STORY", static_cast<std::int64_t>(*index), std::nullopt});
  }
  auto chapters = chapter_numbers(store, position.versionId, position.bookId);
  if (!chapters) return fail(chapters.error());
  auto at = std::find(chapters->begin(), chapters->end(), position.chapter);
  // A chapter that is not stored has no place in the list to step from, so it has no neighbour.
  if (at == chapters->end()) return std::optional<ReadingPosition>();
  // Steps run over the stored list and not over chapter numbers, so gaps are passed over: with 1,
  // 2 and 5 stored, one step on from 2 is 5.
  if (auto index = step(at - chapters->begin(), chapters->size())) {
    return std::optional<ReadingPosition>(
        ReadingPosition{position.versionId, position.bookId, (*chapters)[*index], std::nullopt});
  }
  auto books = list_version_books(store, position.versionId, include_deuterocanon);
  if (!books) return fail(books.error());
  auto book = std::find_if(books->begin(), books->end(),
                           [&](const VersionBook& b) { return b.bookId == position.bookId; });
  // Happens for a deuterocanonical book while those are left out: steps inside it still work
  // above, but it has no neighbouring book.
  if (book == books->end()) return std::optional<ReadingPosition>();
  auto other = step(book - books->begin(), books->size());
  if (!other) return std::optional<ReadingPosition>();
  const std::string& other_id = (*books)[*other].bookId;
  auto other_chapters = chapter_numbers(store, position.versionId, other_id);
  if (!other_chapters) return fail(other_chapters.error());
  if (other_chapters->empty()) return std::optional<ReadingPosition>();
  // A delta of 0 has already returned the chapter itself above, so below 1 means backwards here:
  // that enters the other book at its last chapter, and going forwards enters at its first.
  std::int64_t chapter = delta < 1 ? other_chapters->back() : other_chapters->front();
  return std::optional<ReadingPosition>(
      ReadingPosition{position.versionId, other_id, chapter, std::nullopt});
}

}  // namespace corvanel
