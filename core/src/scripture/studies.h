// Saved studies as stored: the study rows and their passages, read for the export and the
// studies view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scripture/store.h"
#include "util/error.h"
#include "util/sqlite.h"

namespace corvanel {

// Fields keep the names of the study table's columns.
struct Study {
  std::string id;
  std::string title;
  std::string question;
  std::string answerMarkdown;
  std::string userNotesMarkdown;
  std::string tags;  // a JSON array of texts, as stored
  std::optional<std::string> sourceSessionId;
  std::string createdAt;
  std::string updatedAt;
};

// One passage of a study; fields keep the study_ref columns' names.
struct StudyRef {
  std::string studyId;
  std::string bookId;
  std::int64_t chapter = 0;
  std::optional<std::int64_t> verseStart;
  std::optional<std::int64_t> verseEnd;

  // The verse key of [[ref: links: "JHN.3", "JHN.3.16", "JHN.3.16-18"; an end equal to the
  // start is left out.
  std::string key_text() const;
  bool operator==(const StudyRef&) const = default;
};

// The study columns in the order study_from_row reads them.
inline constexpr std::string_view STUDY_COLUMNS =
    "id, title, question, answerMarkdown, userNotesMarkdown, tags, sourceSessionId, createdAt, "
    "updatedAt";
// Rows of STUDY_COLUMNS and of "studyId, bookId, chapter, verseStart, verseEnd", in that order;
// a study fails at the first column that is not (valid UTF-8) text.
Result<Study> study_from_row(Statement& row);
Result<StudyRef> study_ref_from_row(Statement& row);

// Every study, most recently updated first, under one lock of the reading connection.
Result<std::vector<Study>> load_studies(Store& store);
// A study's passages in stored order, on a connection the caller holds.
Result<std::vector<StudyRef>> study_refs(Connection& connection, std::string_view study_id);

// All passages of all studies in stored order, on a connection the caller holds.
Result<std::vector<StudyRef>> all_study_refs(Connection& connection);
// The study with that id, if any, on a connection the caller holds.
Result<std::optional<Study>> study_by_id(Connection& connection, std::string_view id);

// "John 3", "John 3:16", "John 3:16–18" (EN DASH), the book named by the canon.
std::string format_passage_label(const StudyRef& ref);

// A stored tags text (Study::tags) read as a JSON array of texts; any other text gives no tags.
std::vector<std::string> study_tag_list(std::string_view tags);

}  // namespace corvanel
