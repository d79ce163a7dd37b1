// The import report: how an imported book fitted the canon, kept as compact JSON in the version
// row's importReport column, summed up in one line for the log and the settings page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "epub/parser.h"
#include "util/error.h"

namespace corvanel {

// Stored with every imported version; a version stored by an older parser is offered a re-import.
inline constexpr std::int64_t PARSER_VERSION = 1;

// One parsed book beside the canon's book of the same id (0s when the canon has none).
struct BookLine {
  std::string bookId;
  std::string nativeName;
  std::uint64_t chapters = 0;
  std::uint64_t canonChapters = 0;
  std::uint64_t verses = 0;
  std::uint64_t canonVerses = 0;

  bool operator==(const BookLine&) const = default;
};

struct ImportReport {
  std::string profile;  // the layout's profile name, or "companion"
  std::uint64_t parserVersion = PARSER_VERSION;
  std::uint64_t booksFound = 0;
  std::vector<BookLine> books;
  std::vector<std::string> missingBooks;
  std::vector<std::string> chapterMismatches;
  double verseCoverage = 0.0;
  bool verseLevel = false;
  std::vector<std::string> frontBackMatter;
  std::vector<std::string> warnings;
  double durationSeconds = 0.0;
  std::string importedAt;  // log time form, UTC

  // One JSON object, keys in their fixed order, no white space; InvalidData when it cannot be
  // written.
  Result<std::string> to_json() const;
  // "66 books, verse coverage 100.0%", plus the missing Protestant-canon books when there are any.
  std::string summary_line() const;
  // Label and value of the five facts the library page shows for a version.
  std::vector<std::pair<std::string, std::string>> detail_rows() const;

  bool operator==(const ImportReport&) const = default;
};

// The report of a Bible import, duration in seconds since the import began.
ImportReport build_import_report(const ParsedBible& parsed, double duration_seconds);

// A report read back from its stored JSON. Every key of the layout must be present once, with a
// value of its kind; keys the layout does not know are skipped. InvalidData otherwise.
Result<ImportReport> read_import_report(std::string_view text);

}  // namespace corvanel
