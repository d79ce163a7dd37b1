// Where reading starts and how a reading position carries between versions: the start position,
// a version's first location, the same place in another version (or a companion edition) and the
// page's top verse in the version's own numbering. All read-only on the Store.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "canon/chapter_ref.h"
#include "scripture/companion.h"
#include "scripture/reading_position.h"
#include "scripture/scripture.h"
#include "scripture/store.h"
#include "util/error.h"

namespace corvanel {

// Where the version begins: its first book that is not deuterocanonical (else its first book) at
// its first stored chapter (else 1); story 0 of a companion edition. Nothing when the version is
// not installed or lists no books.
Result<std::optional<ReadingPosition>> first_location(Store& store, std::string_view version_id);

// The start version's first location; nothing with no version installed.
Result<std::optional<ReadingPosition>> start_version_location(Store& store);

// The saved "reader.position" while its version is installed (an unreadable value counts as
// none), else the start version's first location; nothing with no version installed. A failed
// read of the saved position is returned, so that nothing opened in its place saves over it.
Result<std::optional<ReadingPosition>> load_start_position(Store& store);

// The location in the target version that corresponds to the current one. Nothing when the target
// is the current version or is not installed.
Result<std::optional<ReadingPosition>> location_in_version(Store& store,
                                                           const ReadingPosition& current,
                                                           std::string_view target_id);

// The page's top verse (canonical "BOOK.C.V" text) as a verse of the current version's chapter;
// nothing for a text that is no verse key or a verse outside the shown chapter number.
Result<std::optional<std::int64_t>> native_top_verse(Store& store, const ReadingPosition& current,
                                                     std::string_view verse_key_text);

// The first story of the edition that retells one of the chapters, else story 0.
Result<ReadingPosition> story_position_for_chapters(Store& store,
                                                    const std::vector<ChapterRef>& chapters,
                                                    std::string_view companion_id);

// The version's books in ordinal order, without the deuterocanonical ones unless asked for.
Result<std::vector<VersionBook>> list_version_books(Store& store, std::string_view version_id,
                                                    bool include_deuterocanon);

// The chapter delta steps away (the next story of a companion edition), across book boundaries
// at the book's first or last stored chapter; nothing past either end.
Result<std::optional<ReadingPosition>> neighbour_chapter(Store& store,
                                                         const ReadingPosition& position,
                                                         std::int64_t delta,
                                                         bool include_deuterocanon);

// A copy of the story's first linked span.
std::optional<CompanionRef> first_story_span(const CompanionSection* story);

}  // namespace corvanel
