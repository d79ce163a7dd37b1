/*
 * Saves a Study in three stages whose order matters: image files are copied and the markdown
 * rewritten, then each copy gets its asset row in a write of its own, then one transaction stores
 * the Study with its passages and image links. The asset rows come before the transaction because
 * the links name their ids. Until a copy has its row, a failure has to delete the file here. The
 * check for a conflicting save sits in the last stage, beside the write it protects.
 */
#include "ai/study_save.h"

#include <set>

#include "ai/stored_rows.h"
#include "ai/study_assets.h"
#include "ai/study_passages.h"
#include "ai/workspace.h"
#include "scripture/studies.h"
#include "util/uuid.h"

namespace corvanel {

namespace {

// On a known id the row is updated in place, with createdAt also taken from the new values. The
// order of the columns must match the order of the arguments in store_study.
constexpr std::string_view UPSERT_STUDY_SQL =
    "INSERT INTO study(id, title, question, answerMarkdown, userNotesMarkdown, tags, "
    "sourceSessionId, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO "
    "UPDATE SET title = excluded.title, question = excluded.question, answerMarkdown = "
    "excluded.answerMarkdown, userNotesMarkdown = excluded.userNotesMarkdown, tags = "
    "excluded.tags, sourceSessionId = excluded.sourceSessionId, createdAt = excluded.createdAt, "
    "updatedAt = excluded.updatedAt";

// Read inside the save's transaction, so nothing can slip between the check and the write.
Result<StoredStudyState> stored_state(Connection& c, const std::string& id) {
  auto statement = c.query("SELECT updatedAt FROM study WHERE id = ?", id);
  if (!statement) return fail(std::move(statement.error()));
  auto row = statement->step();
  if (!row) return fail(std::move(row.error()));
  // A missing row is a state and not an error, so a base that says "absent" compares equal to it
  // and lets the Study be written again.
  if (!*row) return StoredStudyState{false, {}};
  auto updated = statement->column_text(0);
  if (!updated) return fail(std::move(updated.error()));
  return StoredStudyState{true, *updated};
}

}  // namespace

Result<StudySaveOutcome> store_study(Store& store, const DataFolder& folder,
                                     const StudySaveFields& fields, const std::string& now) {
  std::string id = fields.studyId ? *fields.studyId : new_uuid_v4();
  std::optional<std::filesystem::path> source;
  if (fields.sourceSessionId) {
    source = session_folder_path(folder.path / "claude-workspace", *fields.sourceSessionId);
  }
  std::filesystem::path assets_folder = folder.path / "assets";
  auto imported_answer = import_study_assets(fields.answer, source, assets_folder);
  if (!imported_answer) return fail(std::move(imported_answer.error()));
  auto imported_notes = import_study_assets(fields.notes, source, assets_folder);
  if (!imported_notes) {
    // The answer's images are already copied at this point and have no rows yet, so they are taken
    // back.
    remove_imported_assets(imported_answer->assets, assets_folder);
    return fail(std::move(imported_notes.error()));
  }
  const AssetImport& answer = *imported_answer;
  const AssetImport& notes = *imported_notes;
  // Every copy in the order its row goes in: a copy left without a row no sweep would find.
  std::vector<Asset> copies = answer.assets;
  copies.insert(copies.end(), notes.assets.begin(), notes.assets.end());
  // recorded is how many copies, counted from the front, already have an asset row. If the second
  // of three inserts fails it is 1: the first file stays and the other two are removed.
  auto failed = [&](std::size_t recorded, CoreError error) -> Result<StudySaveOutcome> {
    remove_imported_assets(std::span(copies).subspan(recorded), assets_folder);
    return fail(std::move(error));
  };

  Study study{id,
              fields.title,
              fields.question,
              answer.markdown,
              notes.markdown,
              tags_json(parse_tags(fields.tags)),
              fields.sourceSessionId,
              fields.createdAt,
              now};
  if (fields.studyId) {
    auto stored = store.read([&](Connection& c) { return study_by_id(c, id); });
    if (!stored) return failed(0, std::move(stored.error()));
    // The stored source replaces the one in the fields. If the row has been deleted, the one in
    // the fields stands.
    if (*stored) study.sourceSessionId = (*stored)->sourceSessionId;
  }

  std::vector<std::string> asset_ids;
  for (const Asset& asset : copies) {
    // Each insert is a separate write, so rows that went in before a failure are not rolled back.
    auto inserted = store.write([&](Connection& c) {
      return c.run(
          "INSERT INTO asset(id, filename, mime, sourceUrl, attribution, createdAt) VALUES (?, "
          "?, ?, ?, ?, ?)",
          asset.id, asset.filename, asset.mime, asset.sourceUrl, asset.attribution,
          asset.createdAt);
    });
    if (!inserted) return failed(asset_ids.size(), std::move(inserted.error()));
    asset_ids.push_back(asset.id);
  }

  std::vector<StudyRef> refs = parse_linked_passages(fields.passages, id, book_name_groups({}, {}));
  std::optional<StoredStudyState> conflict;
  auto written = store.transaction([&](Connection& c) -> Status {
    // A new Study has nothing to compare with, and an edited one without a base overwrites
    // whatever is stored.
    if (fields.studyId && fields.base) {
      auto found = stored_state(c, id);
      if (!found) return fail(std::move(found.error()));
      if (*found != *fields.base) {
        conflict = std::move(*found);
        // Ends the transaction as a success with nothing written; the caller learns of it through
        // conflict, not through an error.
        return {};
      }
    }
    if (auto done = c.run(UPSERT_STUDY_SQL, study.id, study.title, study.question,
                          study.answerMarkdown, study.userNotesMarkdown, study.tags,
                          study.sourceSessionId, study.createdAt, study.updatedAt);
        !done) {
      return done;
    }
    // Passages are replaced as a whole, so one removed in the editor disappears here. This must
    // come before the inserts below.
    if (auto done = c.run("DELETE FROM study_ref WHERE studyId = ?", id); !done) return done;
    std::set<std::string> inserted;
    for (const StudyRef& ref : refs) {
      // Two texts may name the same passage, and the second is skipped by its key.
      if (!inserted.insert(ref.key_text()).second) continue;
      auto done = c.run(
          "INSERT INTO study_ref(studyId, bookId, chapter, verseStart, verseEnd) VALUES (?, ?, ?, "
          "?, ?)",
          id, ref.bookId, ref.chapter, ref.verseStart, ref.verseEnd);
      if (!done) return done;
    }
    // Links are just added: those from earlier saves stay, even if the new text no longer shows
    // the image.
    for (const std::string& asset_id : asset_ids) {
      auto done =
          c.run("INSERT OR IGNORE INTO study_asset(studyId, assetId) VALUES (?, ?)", id, asset_id);
      if (!done) return done;
    }
    return {};
  });
  // No files are removed here, because by now each copy has its asset row.
  if (!written) return fail(std::move(written.error()));
  return StudySaveOutcome{id, std::move(conflict)};
}

}  // namespace corvanel
