/*
 * Reads and writes the stored versions with their books, chapters and verses in an SQL database.
 * The functions that take a Store run a read on it and do their work on the Connection it hands
 * them; those that take a Connection or a Statement can be combined by a caller inside a read of
 * its own. Rows are read by column position, so a SELECT and its row reader have to change
 * together. Verse texts are found by canon numbers and handed back with the version's own. Errors
 * travel up as results, while a missing row gives an empty optional or a shorter list.
 */
#include "scripture/scripture.h"

#include <fmt/format.h>

#include <algorithm>

namespace corvanel {

namespace {

// The fifteen placeholders follow the column list, and upsert_version binds its values in the same
// order. An existing id is updated in place rather than deleted and inserted again, so the row
// itself survives.
constexpr std::string_view UPSERT_VERSION_SQL =
    "INSERT INTO version(id, title, abbrev, language, source, sourceId, license, "
    "versificationScheme, verseLevel, epubPath, contentHash, importedAt, parserVersion, "
    "importReport, kind) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET "
    "title=excluded.title, abbrev=excluded.abbrev, language=excluded.language, "
    "source=excluded.source, sourceId=excluded.sourceId, license=excluded.license, "
    "versificationScheme=excluded.versificationScheme, verseLevel=excluded.verseLevel, "
    "epubPath=excluded.epubPath, contentHash=excluded.contentHash, "
    "importedAt=excluded.importedAt, parserVersion=excluded.parserVersion, "
    "importReport=excluded.importReport, kind=excluded.kind";

constexpr std::string_view VERSION_BOOKS_SQL =
    "SELECT versionId, bookId, nativeName, ordinal, chapterCount FROM version_book WHERE "
    "versionId = ? ORDER BY ordinal";
constexpr std::string_view CHAPTER_NUMBERS_SQL =
    "SELECT chapter FROM chapter WHERE versionId = ? AND bookId = ? ORDER BY chapter";
// A book without chapter rows forms no group and so gets no range. Gaps between the lowest and
// highest chapter do not show here; CHAPTER_NUMBERS_SQL lists the chapters one by one.
constexpr std::string_view CHAPTER_RANGES_SQL =
    "SELECT bookId, min(chapter), max(chapter) FROM chapter WHERE versionId = ? GROUP BY bookId";
constexpr std::string_view CHAPTER_HTML_SQL =
    "SELECT html FROM chapter WHERE versionId = ? AND bookId = ? AND chapter = ?";
constexpr std::string_view VERSE_TEXT_SQL =
    "SELECT text FROM verse WHERE versionId = ? AND bookId = ? AND chapter = ? AND verse = ?";
// The canon chapter and the native chapter are both matched, because one native chapter can be
// spread over several canon chapters, and a canon chapter can hold verses of more than one. The
// test on text drops NULL as well as empty text, since a comparison with NULL is not true in SQL.
constexpr std::string_view NATIVE_CHAPTER_ROWS_SQL =
    "SELECT nativeChapter, nativeVerse, text FROM verse\n"
    "             WHERE versionId = ? AND bookId = ? AND chapter = ? AND nativeChapter = ? AND "
    "text != '' ORDER BY nativeVerse";
constexpr std::string_view NATIVE_CHAPTER_VERSES_SQL =
    "SELECT nativeVerse, text FROM verse WHERE versionId = ? AND bookId = ? AND chapter = ? AND "
    "nativeChapter = ? AND text != '' ORDER BY nativeVerse";

// The tail is pasted into the statement, so values belong in placeholders, as in "WHERE id = ?".
// Sharing VERSION_COLUMNS keeps each of these queries readable by read_version_row.
std::string version_query(std::string_view tail) {
  return fmt::format("SELECT {} FROM version {}", VERSION_COLUMNS, tail);
}

// Reads the current row by position, in VERSION_COLUMNS order.
Result<VersionRecord> read_version_row(Statement& row) {
  VersionRecord record;
  std::int64_t verse_level = 0;
  auto read = read_columns(
      row, record.id, record.title, record.abbrev, record.language, record.source, record.sourceId,
      record.license, record.versificationScheme, verse_level, record.epubPath, record.contentHash,
      record.importedAt, record.parserVersion, record.importReport, record.kind);
  if (!read) return fail(std::move(read.error()));
  record.verseLevel = verse_level != 0;
  return record;
}

// Expects the five columns of VERSION_BOOKS_SQL in their order. The columns are fetched first and
// checked afterwards, so with several bad ones the leftmost is reported.
Result<VersionBook> read_version_book(Statement& row) {
  VersionBook book;
  auto version_id = row.column_text(0);
  auto book_id = row.column_text(1);
  auto name = row.column_text(2);
  auto ordinal = row.column_int64(3);
  auto chapters = row.column_int64(4);
  if (!version_id) return fail(std::move(version_id.error()));
  if (!book_id) return fail(std::move(book_id.error()));
  if (!name) return fail(std::move(name.error()));
  if (!ordinal) return fail(std::move(ordinal.error()));
  if (!chapters) return fail(std::move(chapters.error()));
  return VersionBook{std::move(*version_id), std::move(*book_id), std::move(*name), *ordinal,
                     *chapters};
}

// Belongs to NATIVE_CHAPTER_ROWS_SQL: the chapter in column 0 is the native one, which is what
// VerseText carries.
Result<VerseText> read_native_verse_row(Statement& row) {
  auto chapter = row.column_int64(0);
  auto verse = row.column_int64(1);
  auto text = row.column_text(2);
  if (!chapter) return fail(std::move(chapter.error()));
  if (!verse) return fail(std::move(verse.error()));
  if (!text) return fail(std::move(text.error()));
  return VerseText{std::move(*text), *chapter, *verse};
}

Result<std::pair<std::int64_t, std::string>> read_verse_pair(Statement& row) {
  auto verse = row.column_int64(0);
  auto text = row.column_text(1);
  if (!verse) return fail(std::move(verse.error()));
  if (!text) return fail(std::move(text.error()));
  return std::pair(*verse, std::move(*text));
}

Result<std::vector<VersionRecord>> query_version_list(Connection& reader) {
  auto statement = reader.prepare(version_query("ORDER BY title"));
  if (!statement) return fail(std::move(statement.error()));
  return statement->collect(read_version_row);
}

Result<std::optional<VersionRecord>> query_version_by_id(Connection& reader,
                                                         std::string_view version_id) {
  auto statement = reader.prepare(version_query("WHERE id = ?"));
  if (!statement) return fail(std::move(statement.error()));
  return query_version_row(*statement, version_id);
}

}  // namespace

// An unknown or empty text counts as a Bible, so the conversion cannot fail, and such a text comes
// back from version_kind_text as VERSION_KIND_BIBLE rather than unchanged.
VersionKind version_kind_from_text(std::string_view text) {
  return text == VERSION_KIND_COMPANION ? VersionKind::Companion : VersionKind::Bible;
}

std::string_view version_kind_text(VersionKind kind) {
  return kind == VersionKind::Companion ? VERSION_KIND_COMPANION : VERSION_KIND_BIBLE;
}

// Has no value when the canon cannot place the book; next_listed_book then lists it whatever its
// flag says.
std::optional<Testament> VersionBook::testament() const {
  return global_canon().testament(bookId);
}

Status upsert_version(Connection& writer, const VersionRecord& r) {
  return writer.run(UPSERT_VERSION_SQL, r.id, r.title, r.abbrev, r.language, r.source, r.sourceId,
                    r.license, r.versificationScheme, r.verseLevel, r.epubPath, r.contentHash,
                    r.importedAt, r.parserVersion, r.importReport, r.kind);
}

// The query has to select VERSION_COLUMNS and hold one placeholder for value, whichever column it
// filters. Parameters count from 1 and result columns from 0. There is no reset here, so a
// statement that has run before needs one first.
Result<std::optional<VersionRecord>> query_version_row(Statement& query, std::string_view value) {
  if (auto bound = query.bind_text(1, value); !bound) return fail(std::move(bound.error()));
  return query.next_row(read_version_row);
}

// Runs one prepared statement once per key and keeps the order of the keys. Keys without a row or
// with empty text are left out, so the result can be shorter than keys and must not be matched to
// it by index; a key given twice gives its text twice.
Result<std::vector<VerseText>> query_verse_texts(Connection& reader,
                                                 const std::vector<VerseKey>& keys,
                                                 std::string_view version_id,
                                                 const VersificationMap& map) {
  auto statement = reader.prepare(VERSE_TEXT_SQL);
  if (!statement) return fail(std::move(statement.error()));
  std::vector<VerseText> texts;
  for (const VerseKey& key : keys) {
    // A statement that has been stepped must be reset before new values can be bound.
    statement->reset();
    if (auto bound = statement->bind_all(version_id, key.bookId, key.chapter, key.verse); !bound) {
      return fail(std::move(bound.error()));
    }
    auto text = statement->next_row([](Statement& row) { return row.column_text(0); });
    if (!text) return fail(std::move(text.error()));
    if (!*text || (*text)->empty()) continue;
    VerseKey native = map.to_native(key);
    texts.push_back({std::move(**text), native.chapter, native.verse});
  }
  return texts;
}

// Collects one native chapter from the canon chapters that hold parts of it. Each query is sorted
// only within its own chapter, so the whole is sorted again at the end: parts with native verses
// 5, 6 and 1 to 4 come out as 1 to 6. Equal verse numbers keep the order of chapters.
Result<std::vector<VerseText>> query_native_chapter_rows(Connection& reader,
                                                         const std::vector<ChapterRef>& chapters,
                                                         std::string_view version_id,
                                                         std::int64_t native_chapter) {
  auto statement = reader.prepare(NATIVE_CHAPTER_ROWS_SQL);
  if (!statement) return fail(std::move(statement.error()));
  std::vector<VerseText> rows;
  for (const ChapterRef& ref : chapters) {
    statement->reset();
    auto bound = statement->bind_all(version_id, ref.bookId, ref.chapter, native_chapter);
    if (!bound) return fail(std::move(bound.error()));
    auto found = statement->collect(read_native_verse_row);
    if (!found) return fail(std::move(found.error()));
    std::move(found->begin(), found->end(), std::back_inserter(rows));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const VerseText& a, const VerseText& b) {
    return a.nativeVerse < b.nativeVerse;
  });
  return rows;
}

// Appends to out without clearing it; rows follow the order of chapters and are sorted only within
// each one. With no chapters nothing is prepared and out is untouched. After an error out may
// already hold the rows of earlier chapters.
Status query_native_chapter_verses(Connection& reader, const std::vector<ChapterRef>& chapters,
                                   std::string_view version_id, std::int64_t native_chapter,
                                   std::vector<std::pair<std::int64_t, std::string>>& out) {
  if (chapters.empty()) return {};
  auto statement = reader.prepare(NATIVE_CHAPTER_VERSES_SQL);
  if (!statement) return fail(std::move(statement.error()));
  for (const ChapterRef& ref : chapters) {
    statement->reset();
    auto bound = statement->bind_all(version_id, ref.bookId, ref.chapter, native_chapter);
    if (!bound) return fail(std::move(bound.error()));
    auto found = statement->collect(read_verse_pair);
    if (!found) return fail(std::move(found.error()));
    std::move(found->begin(), found->end(), std::back_inserter(out));
  }
  return {};
}

Result<std::vector<VersionRecord>> list_versions(Store& store) {
  return store.read(query_version_list);
}

Result<std::vector<VersionRecord>> list_version_rows(Store& store) {
  return list_versions(store);
}

Result<std::optional<VersionRecord>> version(Store& store, std::string_view version_id) {
  return store.read([&](Connection& reader) { return query_version_by_id(reader, version_id); });
}

Result<std::optional<VersionRecord>> version_by_id(Store& store, std::string_view version_id) {
  return version(store, version_id);
}

Result<std::vector<VersionBook>> version_books(Store& store, std::string_view version_id) {
  return store.read([&](Connection& reader) -> Result<std::vector<VersionBook>> {
    auto statement = reader.query(VERSION_BOOKS_SQL, version_id);
    if (!statement) return fail(std::move(statement.error()));
    return statement->collect(read_version_book);
  });
}

Result<std::vector<std::int64_t>> chapter_numbers(Store& store, std::string_view version_id,
                                                  std::string_view book_id) {
  return store.read([&](Connection& reader) -> Result<std::vector<std::int64_t>> {
    auto statement = reader.query(CHAPTER_NUMBERS_SQL, version_id, book_id);
    if (!statement) return fail(std::move(statement.error()));
    return statement->collect([](Statement& row) { return row.column_int64(0); });
  });
}

Result<StringMap<ChapterRange>> chapter_ranges(Store& store, std::string_view version_id) {
  return store.read([&](Connection& reader) -> Result<StringMap<ChapterRange>> {
    auto statement = reader.query(CHAPTER_RANGES_SQL, version_id);
    if (!statement) return fail(std::move(statement.error()));
    auto rows =
        statement->collect([](Statement& row) -> Result<std::pair<std::string, ChapterRange>> {
          auto book = row.column_text(0);
          if (!book) return fail(std::move(book.error()));
          auto first = row.column_int64(1);
          if (!first) return fail(std::move(first.error()));
          auto last = row.column_int64(2);
          if (!last) return fail(std::move(last.error()));
          return std::pair{std::move(*book), ChapterRange{*first, *last}};
        });
    if (!rows) return fail(std::move(rows.error()));
    StringMap<ChapterRange> ranges;
    // GROUP BY makes each book id occur once, so emplace drops nothing.
    for (auto& [book, range] : *rows) ranges.emplace(std::move(book), range);
    return ranges;
  });
}

Result<std::optional<StoredChapter>> chapter_html(Store& store, std::string_view version_id,
                                                  std::string_view book_id, std::int64_t chapter) {
  auto html = store.read([&](Connection& reader) -> Result<std::optional<std::string>> {
    auto statement = reader.query(CHAPTER_HTML_SQL, version_id, book_id, chapter);
    if (!statement) return fail(std::move(statement.error()));
    return statement->next_row([](Statement& row) { return row.column_text(0); });
  });
  if (!html) return fail(std::move(html.error()));
  // A failed read was returned above; an empty optional here means the chapter is not stored.
  if (!*html) return std::nullopt;
  return StoredChapter{std::string(version_id), std::string(book_id), std::move(**html), chapter};
}

Result<std::vector<VerseText>> passage_text(Store& store, std::string_view version_id,
                                            const std::vector<VerseKey>& keys) {
  // Sorts a copy in canon order, so the texts come back in that order however the caller arranged
  // the keys.
  std::vector<VerseKey> sorted = keys;
  std::stable_sort(sorted.begin(), sorted.end(), [](const VerseKey& a, const VerseKey& b) {
    return canon_sort_key(a) < canon_sort_key(b);
  });
  auto record = version(store, version_id);
  if (!record) return fail(std::move(record.error()));
  // A version without a row falls back to the "kjv" scheme. The view points into record, which
  // stays alive until the function returns.
  auto map = versification_map(*record ? std::string_view((*record)->versificationScheme) : "kjv");
  return store.read(
      [&](Connection& reader) { return query_verse_texts(reader, sorted, version_id, *map); });
}

// Steps it past the book it returns and past those it skips, so the next call goes on from there.
// An empty result means the end was reached. A book without a known testament differs from
// Testament::DC and is listed either way.
std::optional<VersionBook> next_listed_book(VersionBookIterator& it, VersionBookIterator end,
                                            bool show_deuterocanon) {
  while (it != end) {
    const VersionBook& book = *it++;
    if (show_deuterocanon || book.testament() != Testament::DC) return book;
  }
  return std::nullopt;
}

std::vector<VersionBook> listed_books(const std::vector<VersionBook>& books,
                                      bool show_deuterocanon) {
  std::vector<VersionBook> listed;
  auto it = books.begin();
  while (auto book = next_listed_book(it, books.end(), show_deuterocanon)) {
    listed.push_back(std::move(*book));
  }
  return listed;
}

}  // namespace corvanel
