/*
 * Turns version records into display rows: each record gets the size of its stored copy, its book
 * count from the database, its decoded import report and its two marks. The lookups of the copy
 * and the report answer nothing on failure, so the row survives them, while a failed count ends
 * the whole load.
 */
#include "library/version_details.h"

#include <filesystem>
#include <system_error>

#include "library/ebible_csv.h"
#include "library/import_report.h"
#include "library/stored_copy.h"
#include "util/platform.h"

namespace corvanel {

namespace {

// count(*) yields a row even when nothing matches, so a version without books gives 0 rather than
// an error.
Result<std::int64_t> count_version_books(Store& store, std::string_view version_id) {
  return store.read([&](Connection& reader) -> Result<std::int64_t> {
    auto count = reader.query("SELECT count(*) FROM version_book WHERE versionId = ?", version_id);
    if (!count) return fail(std::move(count.error()));
    return count->single_row([](Statement& row) { return row.column_int64(0); });
  });
}

// An absent report and an unreadable one both come back as nothing, so the caller cannot tell them
// apart.
std::optional<ImportReport> stored_report(const VersionRecord& version) {
  if (!version.importReport) return std::nullopt;
  auto report = read_import_report(*version.importReport);
  if (!report) return std::nullopt;
  return std::move(*report);
}

}  // namespace

std::optional<std::uint64_t> stored_copy_size(const DataFolder& data_folder,
                                              std::string_view epub_path) {
  auto path = stored_copy_path(data_folder, epub_path);
  if (!path) return std::nullopt;
  std::error_code error;
  // The error_code overload reports a missing file through error instead of throwing.
  std::uintmax_t size = std::filesystem::file_size(*path, error);
  if (error) return std::nullopt;
  return static_cast<std::uint64_t>(size);
}

Result<std::vector<VersionDetails>> load_version_details(
    Store& store, const DataFolder& data_folder, const std::vector<VersionRecord>& versions,
    const std::optional<std::string>& default_version_id) {
  std::vector<VersionDetails> rows;
  rows.reserve(versions.size());
  for (const VersionRecord& version : versions) {
    VersionDetails details;
    details.version = version;
    if (version.epubPath) details.epub_size = stored_copy_size(data_folder, *version.epubPath);
    auto books = count_version_books(store, version.id);
    // Leaves at once, dropping the rows already built for earlier versions.
    if (!books) return fail(std::move(books.error()));
    details.book_count = *books;
    details.size_text =
        details.epub_size ? format_byte_size(*details.epub_size) : std::string(NO_SIZE_TEXT);
    // Without a default id no row is marked.
    details.is_default = default_version_id && *default_version_id == version.id;
    details.report = stored_report(version);
    details.reimport_recommended = version.parserVersion < PARSER_VERSION;
    rows.push_back(std::move(details));
  }
  return rows;
}

}  // namespace corvanel
