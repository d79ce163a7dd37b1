/*
 * Writes a note's text inside one Store transaction, so that the look for an existing row and the
 * write that depends on it belong together. Without an id the text goes in under a fresh UUID;
 * with one, the row is updated when it exists and inserted under that same id when it does not.
 */
#include "scripture/note_save.h"

#include "util/uuid.h"

namespace corvanel {

namespace {

constexpr std::string_view INSERT_NOTE =
    "INSERT INTO verse_note(id, bookId, chapter, verseStart, chapterEnd, verseEnd, markdown, "
    "createdAt, updatedAt)\n"
    "             VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";

Status insert_note(Connection& c, const std::string& id, const VerseRange& passage,
                   std::string_view markdown, std::string_view timestamp) {
  return c.run(INSERT_NOTE, id, passage.bookId, passage.chapter, passage.verseStart,
               passage.chapterEnd, passage.verseEnd, markdown, timestamp, timestamp);
}

}  // namespace

Result<std::string> save_note_text(Store& store, const std::optional<std::string>& id,
                                   const VerseRange& passage, std::string_view markdown,
                                   std::string_view timestamp) {
  return store.transaction([&](Connection& c) -> Result<std::string> {
    if (!id) {
      std::string fresh = new_uuid_v4();
      if (auto done = insert_note(c, fresh, passage, markdown, timestamp); !done) {
        return fail(std::move(done.error()));
      }
      return fresh;
    }
    // Only the row's presence matters, so the query selects a constant and one step answers it.
    auto existing = c.query("SELECT 1 FROM verse_note WHERE id = ?", *id);
    if (!existing) return fail(std::move(existing.error()));
    auto found = existing->step();
    if (!found) return fail(std::move(found.error()));
    // The update leaves passage unused: a stored note keeps its place and its createdAt, and only
    // the text and updatedAt change.
    Status done = *found ? c.run("UPDATE verse_note SET markdown = ?, updatedAt = ? WHERE id = ?",
                                 markdown, timestamp, *id)
                         : insert_note(c, *id, passage, markdown, timestamp);
    if (!done) return fail(std::move(done.error()));
    return *id;
  });
}

}  // namespace corvanel
