#include "library/version_write.h"

#include "scripture/verse_terms.h"
#include "util/unicode.h"

namespace corvanel {

namespace {

constexpr std::string_view DELETE_VERSES_SQL = "DELETE FROM verse WHERE versionId = ?";
constexpr std::string_view DELETE_CHAPTERS_SQL = "DELETE FROM chapter WHERE versionId = ?";
constexpr std::string_view DELETE_BOOKS_SQL = "DELETE FROM version_book WHERE versionId = ?";
constexpr std::string_view INSERT_BOOK_SQL =
    "INSERT INTO version_book(versionId, bookId, nativeName, ordinal, chapterCount) VALUES (?, ?, "
    "?, ?, ?)";
constexpr std::string_view INSERT_CHAPTER_SQL =
    "INSERT INTO chapter(versionId, bookId, chapter, html) VALUES (?, ?, ?, ?)";

// Verses are staged in a temporary table and reach verse in one INSERT ... SELECT. A single-row
// insert into verse runs in a statement savepoint of its own (its full-text trigger makes it a
// write to two tables), and the full-text index writes its pending terms to disk at every
// savepoint: row by row, a whole Bible became tens of thousands of tiny index segments, merged
// over and over. In one statement the terms stay in memory and are written in large segments.
constexpr std::string_view CREATE_STAGE_SQL =
    "CREATE TEMP TABLE IF NOT EXISTS import_verse(seq INTEGER PRIMARY KEY, bookId, chapter, verse, "
    "nativeChapter, nativeVerse, text)";
constexpr std::string_view CLEAR_STAGE_SQL = "DELETE FROM temp.import_verse";
constexpr std::string_view STAGE_VERSE_SQL =
    "INSERT INTO temp.import_verse(bookId, chapter, verse, nativeChapter, nativeVerse, text) "
    "VALUES (?, ?, ?, ?, ?, ?)";
// In staging order, so that of two verses at one key the first is kept.
constexpr std::string_view INSERT_VERSE_SQL =
    "INSERT OR IGNORE INTO verse(versionId, bookId, chapter, verse, nativeChapter, nativeVerse, "
    "text) SELECT ?, bookId, chapter, verse, nativeChapter, nativeVerse, text FROM "
    "temp.import_verse ORDER BY seq";

// The three inserts, prepared once for the whole run and re-bound for every row.
struct TextInserts {
  Statement book;
  Statement chapter;
  Statement verse;

  static Result<TextInserts> prepare(Connection& writer) {
    auto book = writer.prepare(INSERT_BOOK_SQL);
    if (!book) return fail(std::move(book.error()));
    auto chapter = writer.prepare(INSERT_CHAPTER_SQL);
    if (!chapter) return fail(std::move(chapter.error()));
    auto verse = writer.prepare(STAGE_VERSE_SQL);
    if (!verse) return fail(std::move(verse.error()));
    return TextInserts{std::move(*book), std::move(*chapter), std::move(*verse)};
  }
};

Status insert_chapter(TextInserts& inserts, std::string_view version_id, const ImportedBook& book,
                      const BuiltChapter& chapter) {
  if (auto done = inserts.chapter.rerun(version_id, book.id, chapter.chapter, chapter.html);
      !done) {
    return done;
  }
  for (const BuiltVerse& v : chapter.verses) {
    auto done =
        inserts.verse.rerun(v.bookId, v.chapter, v.verse, v.nativeChapter, v.nativeVerse, v.text);
    if (!done) return done;
  }
  return {};
}

Status insert_books(Connection& writer, std::string_view version_id,
                    const std::vector<ImportedBook>& books) {
  auto inserts = TextInserts::prepare(writer);
  if (!inserts) return fail(std::move(inserts.error()));
  std::int64_t ordinal = 0;
  for (const ImportedBook& book : books) {
    auto chapter_count = static_cast<std::int64_t>(book.chapters.size());
    auto done = inserts->book.rerun(version_id, book.id, book.nativeName, ordinal++, chapter_count);
    if (!done) return done;
    for (const BuiltChapter& chapter : book.chapters) {
      if (auto stored = insert_chapter(*inserts, version_id, book, chapter); !stored) {
        return stored;
      }
    }
  }
  return {};
}

// Rolled back with the transaction when anything fails; emptied again once the verses are in.
Status insert_staged_books(Connection& writer, std::string_view version_id,
                           const std::vector<ImportedBook>& books) {
  for (auto sql : {CREATE_STAGE_SQL, CLEAR_STAGE_SQL}) {
    if (auto done = writer.exec(sql); !done) return done;
  }
  if (auto done = insert_books(writer, version_id, books); !done) return done;
  if (auto done = writer.run(INSERT_VERSE_SQL, version_id); !done) return done;
  return writer.exec(CLEAR_STAGE_SQL);
}

Status write_version_text(Connection& writer, const VersionRecord& version,
                          const std::vector<ImportedBook>& books) {
  for (auto sql : {DELETE_VERSES_SQL, DELETE_CHAPTERS_SQL, DELETE_BOOKS_SQL}) {
    if (auto done = writer.run(sql, version.id); !done) return done;
  }
  if (auto done = upsert_version(writer, version); !done) return done;
  if (auto done = insert_staged_books(writer, version.id, books); !done) return done;
  return count_verse_terms(writer, version.id);
}

}  // namespace

Status replace_version_text(Store& store, const VersionRecord& version,
                            const std::vector<ImportedBook>& books,
                            const VersionWriteCheck& check) {
  // The statements are released inside the body, before the transaction commits or rolls back.
  auto stored = store.transaction([&](Connection& writer) -> Status {
    if (check) {
      if (auto checked = check(writer); !checked) return checked;
    }
    return write_version_text(writer, version, books);
  });
  // A whole Bible passes through the log; without this it stays that large while readers read.
  if (stored) store.shrink_log();
  return stored;
}

}  // namespace corvanel
