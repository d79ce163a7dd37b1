// What the Library page and the welcome dialog write in their lists: the cells of an installed
// version and of a catalogue entry, the catalogue filter, and the status of a download as its job
// reports it. Pure text work on values, so the windows only put these strings in their rows.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/catalog.h"
#include "library/library.h"
#include "library/version_details.h"

namespace corvanel {

// The download list shows at most this many rows, however many entries pass the filters.
inline constexpr std::size_t MAX_DOWNLOAD_ROWS = 2000;

inline constexpr std::string_view DEFAULT_MARK = "✓";
inline constexpr std::string_view RETELLING_MARK = " (retelling)";
inline constexpr std::string_view REIMPORT_MARK = "  (re-import recommended)";

// Version, Source, Books, Size, Verses, Default.
std::array<std::string, 6> installed_version_cells(const VersionDetails& details);

// "{abbrev} — {title}"
std::string version_heading(std::string_view abbrev, std::string_view title);

// The text Import Report… shows for a version.
std::string import_report_text(const VersionDetails& details);
// The question Remove… asks first.
std::string removal_question(const VersionRecord& version);

// "Gutenberg", "eBible", or the source unchanged.
std::string catalog_source_label(std::string_view source);

// Position 1 of the source box is "ebible", position 2 "gutenberg"; anything else no filter.
std::optional<std::string> source_filter_for_position(int position);

// lower_search must be lower-cased already; empty passes. Source and language compare exactly.
bool catalog_entry_matches(const CatalogEntry& entry, std::string_view lower_search,
                           const std::optional<std::string>& source,
                           const std::optional<std::string>& language);

// The entries that pass, in their order; search is the box's text as typed.
std::vector<CatalogEntry> filter_catalog_entries(const std::vector<CatalogEntry>& entries,
                                                 std::string_view search,
                                                 const std::optional<std::string>& source,
                                                 const std::optional<std::string>& language);

// Title, Abbrev, Language, Source, Size, Status.
std::array<std::string, 6> download_row_cells(const CatalogEntry& entry, std::string status);

// progress × 100 as a whole number, a tie going to the even neighbour.
long long progress_percent(double progress);

// The Status cell of a catalogue entry: installed, else what its newest job says.
std::string download_status_text(std::string_view entry_id,
                                 const std::optional<ImportJobSnapshot>& job,
                                 const std::vector<std::string>& installed_ids);

// A row of the welcome dialog: "Installed ✓", "Waiting…" without a job, else the job's status
// with the percentage unless the status already carries one.
std::string welcome_status_text(bool installed_or_done,
                                const std::optional<ImportJobSnapshot>& job);

// The distinct languages of a loaded list, sorted by their bytes.
std::vector<std::string> catalog_languages(const std::vector<CatalogEntry>& entries);
// Position in languages of the first entry's language that starts with "English" (at least
// seven bytes long); 0 when there is none.
std::size_t preferred_language_position(const std::vector<CatalogEntry>& entries,
                                        const std::vector<std::string>& languages);

}  // namespace corvanel
