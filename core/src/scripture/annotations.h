// The user's own marks: highlights (a verse range in one of five colours), notes (Markdown on a
// verse range) and favourite chapters; their reads, deletions, the favourite toggle and order,
// and the payload that tells the reader page which verses on screen carry a mark.
//
// Every range is in canonical numbering, so one mark shows in every version holding the verses.
// Reads lock the Store's reader, changes its writer, each for its own statements only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scripture/store.h"
#include "util/error.h"
#include "util/json.h"
#include "util/sqlite.h"
#include "canon/verse_key.h"
#include "canon/verse_range.h"

namespace corvanel {

inline constexpr std::string_view RANGE_COLUMNS =
    "id, bookId, chapter, verseStart, chapterEnd, verseEnd";
inline constexpr std::string_view FAVORITE_COLUMNS =
    "id, bookId, chapter, label, sortOrder, createdAt";

// The five colours in the order of Ctrl+Alt+1 to 5; None (255) for a name not among them.
struct HighlightColor {
  enum Value : std::uint8_t { Yellow = 0, Green = 1, Blue = 2, Pink = 3, Purple = 4, None = 255 };

  // "yellow" … "purple", exact and case-sensitive.
  static Value from_name(std::string_view name);
  // The stored name; empty for None.
  static std::string_view name(Value color);
};

struct Highlight {
  std::string id;
  VerseRange range;
  std::string color;  // as stored, even when not one of the five names
  std::string createdAt;
  std::string updatedAt;
};

struct VerseNote {
  std::string id;
  VerseRange range;
  std::string markdown;
  std::string createdAt;
  std::string updatedAt;
};

struct Favorite {
  std::string id;
  std::string bookId;  // canonical
  std::int64_t chapter = 0;
  std::optional<std::string> label;
  std::int64_t sortOrder = 0;
  std::string createdAt;

  // "John 3", or "Night talk (John 3)" with a label.
  std::string display_title() const;
};

enum class AnnotationKind : std::uint8_t { Highlight = 0, Note = 1 };

struct AnnotationEntry {
  std::string id;
  VerseRange range;
  std::string text;  // a highlight's preview or a note's Markdown
  std::string updatedAt;
  std::string label;
  std::optional<std::string> color;  // highlights only
  AnnotationKind kind = AnnotationKind::Highlight;
  std::string createdAt;  // the annotations window's Date and newest-first order
};

// The two (table, column) pairs whose ranges range_values_in_books reads.
enum class RangeValueSource : std::uint8_t { NoteMarkdown, HighlightColor };

// ---- reads ----
Result<std::optional<Favorite>> favorite_for_chapter(Store& store, std::string_view book_id,
                                                     std::int64_t chapter);
// By sortOrder, then createdAt.
Result<std::vector<Favorite>> list_favorites(Store& store);
// The note with exactly this range.
Result<std::optional<VerseNote>> note_for_range(Store& store, const VerseRange& range);
Result<std::optional<VerseNote>> note_by_id(Store& store, std::string_view id);
// The rows of the books of the list that touch one of its chapters, ordered by chapter and
// verseStart across all books.
Result<std::vector<Highlight>> highlights_in_books(Store& store,
                                                   std::span<const ChapterRef> chapters);
Result<std::vector<VerseNote>> notes_in_books(Store& store, std::span<const ChapterRef> chapters);
Result<std::vector<std::pair<VerseRange, std::string>>> range_values_in_books(
    Store& store, RangeValueSource source, std::span<const std::string> book_ids,
    std::span<const ChapterRef> chapters);

// Every highlight (with a preview of its first four verses in the given version; empty without
// one), then every note, in the database's order; the caller filters and sorts.
Result<std::vector<AnnotationEntry>> all_annotations(Store& store,
                                                     const std::optional<std::string>& version_id);

// {"highlights": [{"color", "end", "id", "label", "start"}…], "notes": [{"end", "id", "label",
// "start"}…]} for the chapters on screen; highlights and notes are two separate reads.
Result<json::Value> chapter_annotations_json(Store& store, std::span<const ChapterRef> chapters);

// ---- changes ----
// An id that matches no row changes nothing and succeeds.
Status delete_highlight(Store& store, std::string_view id);
Status delete_note(Store& store, std::string_view id);
Status delete_favorite(Store& store, std::string_view id);
// An empty label stores NULL.
Status rename_favorite(Store& store, std::string_view id, std::string_view label);
// True when the chapter is a favourite afterwards; a new one goes to the end of the order.
Result<bool> toggle_chapter_favorite(Store& store, std::string_view book_id, std::int64_t chapter);
// sortOrder 0, 1, 2 … in list order; favourites not listed keep theirs.
Status reorder_favorites(Store& store, std::span<const std::string> ids);

// ---- row helpers shared with other readers of these tables ----
// Steps a bound highlight statement and maps each row by column name; a NULL timestamp reads as
// empty text.
Result<std::vector<Highlight>> collect_highlight_rows(Statement& statement);
Result<std::vector<VerseNote>> collect_note_rows(Statement& statement);
// Binds the text to a verse_note statement's one parameter and maps the first row, if any.
Result<std::optional<VerseNote>> query_note_row(Statement& statement, std::string_view text);
// Rows of (bookId, chapter, verseStart, chapterEnd, verseEnd, one text column) read by
// position, with the book ids bound to parameters 1..n.
Result<std::vector<std::pair<VerseRange, std::string>>> query_range_rows(
    Connection& connection, std::string_view sql, std::span<const std::string> book_ids);

// "JHN.3.16": the page's text form of a verse.
std::string verse_key_text(std::string_view book_id, std::int64_t chapter, std::int64_t verse);

}  // namespace corvanel
