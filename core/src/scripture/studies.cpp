/*
 * Loads studies and their passages into records, and turns passages and tags into forms for
 * display or links. The row readers take columns by position, so each query must select them in
 * the reader's order. load_studies takes the Store's lock itself, while the other loaders work on
 * a connection the caller holds, so several can run under one lock.
 */
#include "scripture/studies.h"

#include <fmt/format.h>

#include "canon/canon.h"
#include "util/json.h"

namespace corvanel {

Result<Study> study_from_row(Statement& row) {
  Study study;
  // Fields are filled in argument order and must match STUDY_COLUMNS. Most are strings, so two
  // swapped columns would compile and load without an error.
  auto read = read_columns<TextCheck::Utf8>(
      row, study.id, study.title, study.question, study.answerMarkdown, study.userNotesMarkdown,
      study.tags, study.sourceSessionId, study.createdAt, study.updatedAt);
  if (!read) return fail(std::move(read.error()));
  return study;
}

Result<StudyRef> study_ref_from_row(Statement& row) {
  StudyRef ref;
  auto read = read_columns(row, ref.studyId, ref.bookId, ref.chapter, ref.verseStart, ref.verseEnd);
  if (!read) return fail(std::move(read.error()));
  return ref;
}

Result<std::vector<Study>> load_studies(Store& store) {
  // updatedAt is held as text, so newest first depends on stamps whose text order is also their
  // time order.
  std::string sql = fmt::format("SELECT {} FROM study ORDER BY updatedAt DESC", STUDY_COLUMNS);
  return store.read([&](Connection& c) -> Result<std::vector<Study>> {
    auto statement = c.prepare(sql);
    if (!statement) return fail(std::move(statement.error()));
    return statement->collect(study_from_row);
  });
}

Result<std::vector<StudyRef>> study_refs(Connection& connection, std::string_view study_id) {
  // SQLite promises no row order without ORDER BY; rowid makes the passages come back the same way
  // each time.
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
  // An unknown id is a success holding nothing; errors are kept for a failed statement or an
  // unreadable row.
  if (studies->empty()) return std::optional<Study>();
  return std::optional<Study>(std::move(studies->front()));
}

std::string StudyRef::key_text() const {
  std::string key = fmt::format("{}.{}", bookId, chapter);
  if (verseStart) key += fmt::format(".{}", *verseStart);
  // An end without a start is still written, so chapter 3 with only end 18 gives "JHN.3-18" and
  // stays distinct from the whole chapter, "JHN.3".
  if (verseEnd && (!verseStart || *verseEnd != *verseStart)) key += fmt::format("-{}", *verseEnd);
  return key;
}

std::string format_passage_label(const StudyRef& ref) {
  std::string book = global_canon().book_name(ref.bookId);
  // Without a start the label names just the chapter, even if an end is set, so two passages with
  // different keys can share a label.
  if (!ref.verseStart) return fmt::format("{} {}", book, ref.chapter);
  if (!ref.verseEnd || *ref.verseEnd == *ref.verseStart) {
    return fmt::format("{} {}:{}", book, ref.chapter, *ref.verseStart);
  }
  return fmt::format("{} {}:{}\u2013{}", book, ref.chapter, *ref.verseStart, *ref.verseEnd);
}

std::vector<std::string> study_tag_list(std::string_view tags) {
  auto value = json::parse_strict(tags);
  if (!value || !value->is_array()) return {};
  std::vector<std::string> list;
  for (const auto& element : *value) {
    // One element that is not a string discards the whole list, including tags already collected:
    // ["faith", 1] gives no tags, not "faith" alone.
    if (!element.is_string()) return {};
    list.push_back(element.get<std::string>());
  }
  return list;
}

}  // namespace corvanel
