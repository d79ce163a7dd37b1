// How a reader pane moves, without a window: its back and forward history, where an open lands
// (chapter clamping, the book a version lacks, story index clamping), the recent chapters, the
// reference texts that links carry and the version that opens them, stepping by book or story
// group, the page's verse lists and the settings object the page applies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "canon/verse_key.h"
#include "scripture/reader_settings.h"
#include "scripture/reading_position.h"
#include "scripture/store.h"
#include "util/error.h"
#include "util/json.h"

namespace corvanel {

inline constexpr std::size_t HISTORY_LIMIT = 100;
inline constexpr std::size_t RECENT_LIMIT = 12;
inline constexpr std::string_view READER_RECENT_KEY = "reader.recent";
inline constexpr std::string_view NO_STORIES_MESSAGE = "This companion edition has no stories.";

// History's notion of one place: version, book and chapter; the verse does not count.
bool same_chapter(const ReadingPosition& a, const ReadingPosition& b);

// Back entries oldest first; forward entries are taken from the end.
struct ReaderHistory {
  std::vector<ReadingPosition> back;
  std::vector<ReadingPosition> forward;

  // A recorded move from `shown` to `target`: the shown chapter goes onto the back list (the
  // oldest entry dropped at HISTORY_LIMIT) and the forward list empties. A move within the shown
  // chapter, or from nothing, changes neither list.
  void record_move(const std::optional<ReadingPosition>& shown, const ReadingPosition& target);
  // The entry to open, the shown position going onto the other list; nothing when empty.
  std::optional<ReadingPosition> take_back(const std::optional<ReadingPosition>& shown);
  std::optional<ReadingPosition> take_forward(const std::optional<ReadingPosition>& shown);
};

// Where an open of a requested position lands: the position to show, or a text the page shows
// instead of a chapter.
struct OpenTarget {
  std::variant<ReadingPosition, std::string> value;

  const ReadingPosition* shown() const { return std::get_if<ReadingPosition>(&value); }
  const std::string* message() const { return std::get_if<std::string>(&value); }
};

// Clamps a story index to the stories there are and a chapter to the book's stored chapters,
// tells when the version lacks the book, and remembers a Bible version as
// "reader.lastBibleVersion" (written only when it changes). A database failure is the error.
Result<OpenTarget> resolve_open_target(Store& store, const ReadingPosition& requested);

// The stored recent chapters, newest first; a missing or unreadable list is empty.
std::vector<ReadingPosition> load_recent_positions(Store& store);
// Puts the chapter first in "reader.recent" (one entry per book and chapter, whatever the
// version, no verse, at most RECENT_LIMIT). Stories never enter. Failures are dropped: the list
// is a convenience and must not stop a move; a list whose read failed is left as it is.
void remember_recent_chapter(Store& store, const ReadingPosition& shown);

// A reference as links carry it: "BOOK.C[.V]", a range end after "-" ignored.
struct ReferenceText {
  std::string bookId;  // one of the canon's ids
  std::int64_t chapter = 0;
  std::optional<std::int64_t> verse;
};
// Nothing unless the book is the canon's and the chapter a number; a verse that is no number
// is dropped.
std::optional<ReferenceText> parse_reference_text(std::string_view text);

// The place to open a reference in: the current version (a companion edition's reader Bible in
// its stead), else the first other Bible by title that lists the book, mapped into that
// version's numbering; the verse only when the reference names one. Nothing when no installed
// version lists the book.
Result<std::optional<ReadingPosition>> reference_position(
    Store& store, const std::optional<std::string>& current_version_id,
    const ReferenceText& reference);

// The first chapter of the listed book delta books away (chapter 1 when it stores none), or
// the first story of the story group delta groups away in a companion edition; nothing past
// either end.
Result<std::optional<ReadingPosition>> book_step_target(Store& store,
                                                        const ReadingPosition& position,
                                                        std::int64_t delta,
                                                        bool include_deuterocanon);

// The verse keys of a page message's "refs": every string element that parses, in order,
// duplicates kept; anything else gives none.
std::vector<VerseKey> read_refs_array(const json::Value& body);

// The object the reader page's applySettings takes, from the settings and the theme in force.
json::Value reader_page_settings(const ReaderSettings& settings, ReaderTheme theme);
// The View > Theme names, item i for theme id i.
const std::vector<std::string>& reader_theme_names();

}  // namespace corvanel
