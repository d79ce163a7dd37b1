// The user's own writing as Markdown: every note by canon order and every study by creation
// time, written to a folder by the export command and into each backup archive.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "canon/verse_range.h"
#include "scripture/store.h"
#include "util/error.h"

namespace corvanel {

inline constexpr std::string_view NOTES_EXPORT_FILE_NAME = "Corvanel Notes.md";
inline constexpr std::string_view STUDIES_EXPORT_FILE_NAME = "Corvanel Studies.md";

// "March 7, 2026 at 09:30 UTC" for now, or for a log time stamp "2026-03-07T09:30:00Z".
std::string format_export_date();
std::string format_export_date(std::string_view log_stamp);

// Every verse_note row, in the database's order.
Result<std::vector<std::pair<VerseRange, std::string>>> read_all_note_rows(Connection& connection);

// The two documents; the overloads with a date text make the output reproducible.
Result<std::string> export_notes_markdown(Store& store);
Result<std::string> export_notes_markdown(Store& store, std::string_view export_date);
Result<std::string> export_studies_markdown(Store& store);
Result<std::string> export_studies_markdown(Store& store, std::string_view export_date);

struct ExportedFiles {
  std::filesystem::path notes;
  std::filesystem::path studies;
};

// Asked between the steps of an export; true (the program is closing) ends it.
using ExportStopAsked = std::function<bool()>;

// The export command's work: creates the folder and writes both files into it, each moved over
// the earlier one in one step; the notes file stays written when the studies fail. A stop asked
// ends it with a Cancelled error before the next file or study, every file left whole.
Result<ExportedFiles> write_markdown_export(Store& store, const std::filesystem::path& folder,
                                            const ExportStopAsked& stop_asked = {});

}  // namespace corvanel
