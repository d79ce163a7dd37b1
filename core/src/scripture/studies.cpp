#include "scripture/studies.h"

#include <fmt/format.h>

#include "canon/canon.h"
#include "util/utf8.h"

namespace corvanel {

Result<std::string> row_text(Statement& row, int index) {
  auto text = row.column_text(index);
  if (!text) return text;
  if (!utf8::is_valid(*text)) {
    return fail(CoreError::database(
        DB_LAYER_ERROR, fmt::format("Column {} holds text that is not valid UTF-8", index)));
  }
  return text;
}

Result<std::optional<std::string>> row_optional_text(Statement& row, int index) {
  if (row.column_is_null(index)) return std::nullopt;
  auto text = row_text(row, index);
  if (!text) return fail(std::move(text.error()));
  return std::optional(std::move(*text));
}

Result<Study> study_from_row(Statement& row) {
  Study study;
  std::string* texts[] = {
      &study.id,  &study.title, &study.question, &study.answerMarkdown, &study.userNotesMarkdown,
      &study.tags};
  for (int i = 0; i < 6; ++i) {
    auto text = row_text(row, i);
    if (!text) return fail(std::move(text.error()));
    *texts[i] = std::move(*text);
  }
  auto session = row_optional_text(row, 6);
  if (!session) return fail(std::move(session.error()));
  study.sourceSessionId = std::move(*session);
  auto created = row_text(row, 7);
  if (!created) return fail(std::move(created.error()));
  study.createdAt = std::move(*created);
  auto updated = row_text(row, 8);
  if (!updated) return fail(std::move(updated.error()));
  study.updatedAt = std::move(*updated);
  return study;
}

Result<StudyRef> study_ref_from_row(Statement& row) {
  StudyRef ref;
  auto study = row.column_text(0);
  if (!study) return fail(std::move(study.error()));
  ref.studyId = std::move(*study);
  auto book = row.column_text(1);
  if (!book) return fail(std::move(book.error()));
  ref.bookId = std::move(*book);
  auto chapter = row.column_int64(2);
  if (!chapter) return fail(std::move(chapter.error()));
  ref.chapter = *chapter;
  auto start = row.column_optional_int64(3);
  if (!start) return fail(std::move(start.error()));
  ref.verseStart = *start;
  auto end = row.column_optional_int64(4);
  if (!end) return fail(std::move(end.error()));
  ref.verseEnd = *end;
  return ref;
}

Result<std::vector<Study>> load_studies(Store& store) {
  std::string sql = fmt::format("SELECT {} FROM study ORDER BY updatedAt DESC", STUDY_COLUMNS);
  return store.read([&](Connection& c) -> Result<std::vector<Study>> {
    auto statement = c.prepare(sql);
    if (!statement) return fail(std::move(statement.error()));
    return statement->collect(study_from_row);
  });
}

Result<std::vector<StudyRef>> study_refs(Connection& connection, std::string_view study_id) {
  auto statement = connection.query(
      "SELECT studyId, bookId, chapter, verseStart, verseEnd FROM study_ref WHERE studyId = ? "
      "ORDER BY rowid",
      study_id);
  if (!statement) return fail(std::move(statement.error()));
  return statement->collect(study_ref_from_row);
}

Result<std::vector<StudyRef>> all_study_refs(Connection& connection) {
  auto statement = connection.prepare(
      "SELECT studyId, bookId, chapter, verseStart, verseEnd FROM study_ref ORDER BY rowid");
  if (!statement) return fail(std::move(statement.error()));
  return statement->collect(study_ref_from_row);
}

Result<std::optional<Study>> study_by_id(Connection& connection, std::string_view id) {
  auto statement =
      connection.query(fmt::format("SELECT {} FROM study WHERE id = ?", STUDY_COLUMNS), id);
  if (!statement) return fail(std::move(statement.error()));
  auto studies = statement->collect(study_from_row);
  if (!studies) return fail(std::move(studies.error()));
  if (studies->empty()) return std::optional<Study>();
  return std::optional<Study>(std::move(studies->front()));
}

std::string format_passage_label(const StudyRef& ref) {
  std::string book = global_canon().book_name(ref.bookId);
  if (!ref.verseStart) return fmt::format("{} {}", book, ref.chapter);
  if (!ref.verseEnd || *ref.verseEnd == *ref.verseStart) {
    return fmt::format("{} {}:{}", book, ref.chapter, *ref.verseStart);
  }
  return fmt::format("{} {}:{}\u2013{}", book, ref.chapter, *ref.verseStart, *ref.verseEnd);
}

}  // namespace corvanel
