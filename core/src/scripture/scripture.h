// Installed versions and their stored text: the version rows, the books a version lists, chapter
// HTML and plain verse texts read back in a version's own numbering, and the version upsert that
// the import runs inside its transaction.
//
// The operations taking a Store lock its reader for their one query (or, for passage_text, two
// short holds); those taking a Connection run on one the caller already holds. An absent row is
// never an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canon/book_name_groups.h"
#include "canon/canon.h"
#include "canon/chapter_ref.h"
#include "canon/verse_key.h"
#include "canon/versification.h"
#include "scripture/store.h"
#include "util/error.h"
#include "util/sqlite.h"

namespace corvanel {

// Spliced into every version query, in the field order of VersionRecord.
inline constexpr std::string_view VERSION_COLUMNS =
    "id, title, abbrev, language, source, sourceId, license, versificationScheme, verseLevel, "
    "epubPath, contentHash, importedAt, parserVersion, importReport, kind";

// The text of column kind. Any stored text but "companion" means a translation.
enum class VersionKind { Bible, Companion };
inline constexpr std::string_view VERSION_KIND_BIBLE = "bible";
inline constexpr std::string_view VERSION_KIND_COMPANION = "companion";
VersionKind version_kind_from_text(std::string_view text);
std::string_view version_kind_text(VersionKind kind);

// One row of table version.
struct VersionRecord {
  std::string id;
  std::string title;
  std::string abbrev;
  std::string language = "en";
  std::string source;
  std::optional<std::string> sourceId;
  std::optional<std::string> license;
  std::string versificationScheme = "kjv";
  bool verseLevel = true;
  std::optional<std::string> epubPath;
  std::optional<std::string> contentHash;
  std::optional<std::string> importedAt;
  std::int64_t parserVersion = 0;
  std::optional<std::string> importReport;
  std::string kind = std::string(VERSION_KIND_BIBLE);

  VersionKind version_kind() const { return version_kind_from_text(kind); }
  bool is_companion() const { return version_kind() == VersionKind::Companion; }
  bool operator==(const VersionRecord&) const = default;
};

// One row of table version_book.
struct VersionBook {
  std::string versionId;
  std::string bookId;
  std::string nativeName;
  std::int64_t ordinal = 0;
  std::int64_t chapterCount = 0;

  // The book's testament in the process-wide canon; nothing for an id the canon lacks.
  std::optional<Testament> testament() const;
  bool operator==(const VersionBook&) const = default;
};

// One chapter's stored HTML; chapter is in the version's own numbering.
struct StoredChapter {
  std::string versionId;
  std::string bookId;
  std::string html;
  std::int64_t chapter = 0;

  bool operator==(const StoredChapter&) const = default;
};

// One verse as the version shows it: text never empty, numbers in the version's own numbering.
struct VerseText {
  std::string text;
  std::int64_t nativeChapter = 0;
  std::int64_t nativeVerse = 0;

  bool operator==(const VerseText&) const = default;
};

// ---- on a connection the caller holds ----

// Writes the whole record as the version's row. An existing row is updated in place (never
// deleted and inserted again, which would cascade to its books, chapters and verses); absent
// optional fields become NULL.
Status upsert_version(Connection& writer, const VersionRecord& record);

// Binds the one text parameter of a prepared version query (any "SELECT {VERSION_COLUMNS} FROM
// version WHERE … = ?") and maps its first row.
Result<std::optional<VersionRecord>> query_version_row(Statement& query, std::string_view value);

// Texts of the given canonical verses in the given order, numbered through the map; verses
// without a row or with an empty text are left out.
Result<std::vector<VerseText>> query_verse_texts(Connection& reader,
                                                 const std::vector<VerseKey>& keys,
                                                 std::string_view version_id,
                                                 const VersificationMap& map);

// The non-empty verses of one native chapter gathered from the canonical chapters behind it,
// sorted (stably) by native verse.
Result<std::vector<VerseText>> query_native_chapter_rows(Connection& reader,
                                                         const std::vector<ChapterRef>& chapters,
                                                         std::string_view version_id,
                                                         std::int64_t native_chapter);

// Appends (native verse, text) per canonical chapter in turn, each chapter's rows in native
// verse order. On a failure the rows of earlier chapters stay appended.
Status query_native_chapter_verses(Connection& reader, const std::vector<ChapterRef>& chapters,
                                   std::string_view version_id, std::int64_t native_chapter,
                                   std::vector<std::pair<std::int64_t, std::string>>& out);

// ---- on the Store ----

// Ordered by title in binary collation ("Zebra" before "apple").
Result<std::vector<VersionRecord>> list_versions(Store& store);
Result<std::vector<VersionRecord>> list_version_rows(Store& store);  // the same query
Result<std::optional<VersionRecord>> version(Store& store, std::string_view version_id);
Result<std::optional<VersionRecord>> version_by_id(Store& store, std::string_view version_id);
// In the version's ordinal order.
Result<std::vector<VersionBook>> version_books(Store& store, std::string_view version_id);
// Ascending.
Result<std::vector<std::int64_t>> chapter_numbers(Store& store, std::string_view version_id,
                                                  std::string_view book_id);
// Book id → the lowest and highest chapter the version stores, for every book with a chapter, in
// the version's own numbering: what the reference parser bounds a typed chapter by, for a version
// numbered like the canon (as with the chapter counts it replaces).
Result<StringMap<ChapterRange>> chapter_ranges(Store& store, std::string_view version_id);
Result<std::optional<StoredChapter>> chapter_html(Store& store, std::string_view version_id,
                                                  std::string_view book_id, std::int64_t chapter);
// The texts of canonical verses in Bible order, numbered in the version's own numbering (the
// map of its versification scheme; "kjv" when the version is not installed).
Result<std::vector<VerseText>> passage_text(Store& store, std::string_view version_id,
                                            const std::vector<VerseKey>& keys);

// ---- listing books ----

using VersionBookIterator = std::vector<VersionBook>::const_iterator;

// Advances it to the next book to list and returns a copy of it, or nothing at the end. With
// show_deuterocanon off, deuterocanonical books are passed over (books the canon lacks are not).
std::optional<VersionBook> next_listed_book(VersionBookIterator& it, VersionBookIterator end,
                                            bool show_deuterocanon);
std::vector<VersionBook> listed_books(const std::vector<VersionBook>& books,
                                      bool show_deuterocanon);

}  // namespace corvanel
