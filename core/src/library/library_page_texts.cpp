/*
 * Turns library records and job snapshots into display strings without touching the store or the
 * disk. Version data becomes table cells, a report text and a removal question. Catalogue entries
 * pass through a filter and are laid out as rows, with the status cell worked out separately from
 * the entry's job and the installed ids. Both status functions share one formatter for running
 * jobs, which relies on the rounding in progress_percent. The language helpers build the sorted
 * choices first and then look up a starting position in them.
 */
#include "library/library_page_texts.h"

#include <fmt/format.h>

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "library/ebible_csv.h"
#include "util/unicode.h"

namespace corvanel {

namespace {

bool is_companion(const VersionRecord& version) {
  return version.kind == VERSION_KIND_COMPANION;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// With status "Importing" and progress 0.5 this gives "Importing (50%)". The percentage comes from
// the job's bar, not from whatever the status text says.
std::string running_status(const ImportJobSnapshot& job) {
  return fmt::format("{} ({}%)", job.status, progress_percent(job.progress));
}

}  // namespace

std::string version_heading(std::string_view abbrev, std::string_view title) {
  return fmt::format("{} — {}", abbrev, title);
}

// The cell order is fixed by position, so a new column must be added here and wherever the array
// is read. A companion has no book count and shows "stories"; other kinds show "verses" or
// "chapters" by verseLevel.
std::array<std::string, 6> installed_version_cells(const VersionDetails& details) {
  const VersionRecord& v = details.version;
  bool companion = is_companion(v);
  std::string name = version_heading(v.abbrev, v.title);
  // The two marks are independent, so a companion that should be re-imported carries both, the
  // retelling mark first.
  if (companion) name += RETELLING_MARK;
  if (details.reimport_recommended) name += REIMPORT_MARK;
  std::string books = companion ? std::string(NO_SIZE_TEXT) : std::to_string(details.book_count);
  std::string verses = companion ? "stories" : (v.verseLevel ? "verses" : "chapters");
  return {name,   v.source,
          books,  details.size_text.empty() ? std::string(NO_SIZE_TEXT) : details.size_text,
          verses, details.is_default ? std::string(DEFAULT_MARK) : std::string()};
}

// Without a stored report the heading is followed by one explanatory sentence; otherwise come the
// summary line, a blank line and one "label: value" line per detail row.
std::string import_report_text(const VersionDetails& details) {
  std::string text = version_heading(details.version.abbrev, details.version.title) + "\n\n";
  if (!details.report) return text + "No import report is stored for this version.";
  text += details.report->summary_line() + "\n\n";
  for (const auto& [label, value] : details.report->detail_rows()) {
    text += fmt::format("{}: {}\n", label, value);
  }
  return text;
}

std::string removal_question(const VersionRecord& version) {
  return fmt::format("Remove {}? Your highlights, notes, favorites and Studies are kept.",
                     version_heading(version.abbrev, version.title));
}

std::string catalog_source_label(std::string_view source) {
  if (source == "gutenberg") return "Gutenberg";
  if (source == "ebible") return "eBible";
  return std::string(source);
}

// The returned ids are compared exactly with CatalogEntry::source, so they must stay in the
// catalogue's own spelling and not the display labels.
std::optional<std::string> source_filter_for_position(int position) {
  if (position == 1) return "ebible";
  if (position == 2) return "gutenberg";
  return std::nullopt;
}

bool catalog_entry_matches(const CatalogEntry& entry, std::string_view lower_search,
                           const std::optional<std::string>& source,
                           const std::optional<std::string>& language) {
  // One field containing the search text is enough, whereas source and language must both hold as
  // well. Each filter that is unset lets every entry through.
  if (!lower_search.empty()) {
    bool found = false;
    for (const std::string* field : {&entry.title, &entry.abbrev, &entry.id, &entry.language}) {
      if (contains(unicode::to_lower(*field), lower_search)) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  if (source && entry.source != *source) return false;
  if (language && entry.language != *language) return false;
  return true;
}

std::vector<CatalogEntry> filter_catalog_entries(const std::vector<CatalogEntry>& entries,
                                                 std::string_view search,
                                                 const std::optional<std::string>& source,
                                                 const std::optional<std::string>& language) {
  // Lower-casing the search once here meets the precondition of catalog_entry_matches, which
  // lower-cases only the entry's fields.
  std::string lower = unicode::to_lower(search);
  std::vector<CatalogEntry> shown;
  for (const auto& entry : entries) {
    if (catalog_entry_matches(entry, lower, source, language)) shown.push_back(entry);
  }
  return shown;
}

std::array<std::string, 6> download_row_cells(const CatalogEntry& entry, std::string status) {
  // An estimate below 1 counts as unknown and shows the placeholder instead of a zero size.
  std::string size =
      entry.sizeEstimate < 1 ? std::string(NO_SIZE_TEXT) : format_byte_size(entry.sizeEstimate);
  return {entry.title, entry.abbrev,     entry.language, catalog_source_label(entry.source),
          size,        std::move(status)};
}

long long progress_percent(double progress) {
  // nearbyint follows the rounding mode, which is to-nearest-even unless someone changed it.
  int mode = std::fegetround();
  // The caller's rounding mode is switched only when it differs and is put back right after the
  // rounding, so other arithmetic on this thread is unaffected. Under to-nearest, 0.125 gives 12.5
  // and then 12, while 0.375 gives 37.5 and then 38.
  if (mode != FE_TONEAREST) std::fesetround(FE_TONEAREST);
  double rounded = std::nearbyint(progress * 100.0);
  if (mode != FE_TONEAREST) std::fesetround(mode);
  // NaN and infinity become 0, because converting them to an integer is undefined behaviour.
  if (!std::isfinite(rounded)) return 0;
  // The clamp keeps huge values within the range of long long; it does not limit the result to
  // 0–100.
  return static_cast<long long>(std::clamp(rounded, -1e15, 1e15));
}

std::string download_status_text(std::string_view entry_id,
                                 const std::optional<ImportJobSnapshot>& job,
                                 const std::vector<std::string>& installed_ids) {
  // Being installed wins over the job, so a failed or cancelled job for an installed entry doesn't
  // hide that it is there.
  if (std::find(installed_ids.begin(), installed_ids.end(), entry_id) != installed_ids.end()) {
    return "Installed";
  }
  if (!job) return "";
  switch (job->state) {
    // A finished job reads as installed even when installed_ids was collected before it ended.
    case ImportJobState::Done:
      return "Installed";
    case ImportJobState::Failed:
      return fmt::format("Failed — {} (Download to retry)", job->status);
    case ImportJobState::Cancelled:
      return "Cancelled";
    case ImportJobState::Running:
      break;
  }
  return running_status(*job);
}

std::string welcome_status_text(bool installed_or_done,
                                const std::optional<ImportJobSnapshot>& job) {
  if (installed_or_done) return "Installed ✓";
  if (!job) return "Waiting…";
  // A status such as "Downloading 29%" is shown alone, since adding the bar's percentage would put
  // two different numbers in one row. Jobs that have ended show only their status.
  if (job->state != ImportJobState::Running || contains(job->status, "%")) return job->status;
  return running_status(*job);
}

std::vector<std::string> catalog_languages(const std::vector<CatalogEntry>& entries) {
  std::vector<std::string> languages;
  languages.reserve(entries.size());
  for (const auto& entry : entries) languages.push_back(entry.language);
  // std::unique removes only adjacent duplicates, so the sort has to come first.
  std::sort(languages.begin(), languages.end());
  languages.erase(std::unique(languages.begin(), languages.end()), languages.end());
  return languages;
}

std::size_t preferred_language_position(const std::vector<CatalogEntry>& entries,
                                        const std::vector<std::string>& languages) {
  auto english = std::find_if(entries.begin(), entries.end(), [](const CatalogEntry& entry) {
    return entry.language.size() >= 7 && entry.language.starts_with("English");
  });
  // Position 0 is also the answer for an empty list, so a caller must check that languages has an
  // element before indexing with it.
  if (english == entries.end()) return 0;
  auto at = std::find(languages.begin(), languages.end(), english->language);
  return at == languages.end() ? 0 : static_cast<std::size_t>(at - languages.begin());
}

}  // namespace corvanel
