/*
 * Implements the three job bodies, all of which end in import_epub and return the id of the
 * imported version or an error. They differ in where the EPUB comes from and which metadata goes
 * along: a given path with default options, a fresh download with the catalogue entry's data, or
 * the stored copy with the installed version's data. Progress and the cancel flag are handed down
 * to the fetcher and the importer. For a download, two adapters split a single bar between those
 * stages.
 */
#include "library/library_tasks.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "library/ebible_csv.h"
#include "library/epub_import.h"
#include "library/stored_copy.h"
#include "util/platform.h"
#include "util/uuid.h"

namespace corvanel {

namespace {

// Removes the download's temporary file on every way out of the task, a failed write included.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
  // Copying is disabled because two owners of one path would each delete it, the first while the
  // other may still need the file.
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    // The error_code overload keeps the destructor from throwing; a file that was never created or
    // can't be deleted is ignored.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The random UUID in the name keeps downloads that run at the same time from writing to one file.
// Nothing is created here; only the path is built.
Result<std::filesystem::path> temporary_download_path() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) return fail(CoreError::io(error));
  return folder / path_from_utf8(fmt::format("Corvanel-{}.epub", new_uuid_v4()));
}

// Converts the importer's own error type to the one jobs return, and reduces a successful outcome
// to the version's id.
Result<std::string> imported_id(ImportResult<ImportOutcome> outcome) {
  if (!outcome) return fail(std::move(outcome.error()).into_core_error());
  return std::move(outcome->version.id);
}

// The entry's id serves both as the version's id and as its source id, which is why looking up a
// version by catalogue id finds an installed entry.
ImportOptions download_options(const CatalogEntry& entry) {
  ImportOptions options;
  options.id = entry.id;
  options.title = entry.title;
  options.abbrev = entry.abbrev;
  options.source = entry.source;
  options.source_id = entry.id;
  options.license = entry.license;
  options.versification_scheme = entry.versificationScheme;
  return options;
}

// Unlike a download, the id and source id come from separate fields, so a version whose ids differ
// keeps both.
ImportOptions reimport_options(const VersionRecord& version) {
  ImportOptions options;
  options.id = version.id;
  options.title = version.title;
  options.abbrev = version.abbrev;
  options.source = version.source;
  options.source_id = version.sourceId;
  options.license = version.license;
  options.versification_scheme = version.versificationScheme;
  options.skip_duplicate_check = true;  // the stored copy is installed by definition
  return options;
}

}  // namespace

DownloadProgressCallback download_progress_sink(ProgressCallback progress) {
  return [progress = std::move(progress)](std::uint64_t received,
                                          std::optional<std::uint64_t> total) {
    // A total of zero is treated like an unknown one, which also avoids dividing by zero below.
    if (!total || *total == 0) {
      progress(0.0, "Downloading " + format_byte_size(received));
      return;
    }
    // The cap matters when more bytes arrive than were announced; otherwise the download could
    // push the bar past its half. The percentage text has the same cap. The 128-bit product keeps
    // received × 100 from overflowing. For 29 of 100 bytes the text says 29% and the bar stands at
    // about 0.145.
    double fraction = std::min(static_cast<double>(received) / static_cast<double>(*total), 1.0);
    // Whole percent in integers: the floating product shows 28% for 29 bytes of 100.
    const std::uint64_t percent =
        received >= *total
            ? 100
            : static_cast<std::uint64_t>(static_cast<unsigned __int128>(received) * 100 / *total);
    progress(fraction * 0.5, fmt::format("Downloading {}%", percent));
  };
}

// An import fraction of 0 maps to 0.5, where the download half ended, and 1 maps to 1, so the bar
// doesn't jump back between the stages.
ProgressCallback second_half_progress(ProgressCallback progress) {
  return [progress = std::move(progress)](double fraction, const std::string& message) {
    progress(fraction * 0.5 + 0.5, message);
  };
}

Result<std::string> FileImportTask::run(Library& library, const ProgressCallback& progress,
                                        const std::atomic<bool>& cancel) {
  return imported_id(
      import_epub(library.store(), library.data_folder(), path_, {}, progress, cancel));
}

Result<std::string> CatalogDownloadTask::run(Library& library, const ProgressCallback& progress,
                                             const std::atomic<bool>& cancel) {
  // The id names the version and its stored copy: one that could form a path is refused before
  // anything is fetched or written.
  if (!is_safe_catalog_id(entry_.id)) {
    return fail(CoreError::message(fmt::format(
        "Can't install \"{}\": a catalogue id may only hold letters, digits, \"-\" and \"_\".",
        entry_.id)));
  }
  progress(0.0, "Downloading…");
  auto body = library.fetcher().get(entry_.url, download_progress_sink(progress), cancel);
  if (!body) return fail(std::move(body.error()));
  // A cancel that comes in after the last byte is caught here, before a temporary file is written.
  if (cancel) return fail(CoreError::cancelled());

  auto path = temporary_download_path();
  if (!path) return fail(std::move(path.error()));
  // The guard must exist before the write, so that a partly written file is removed too, and must
  // outlive the import, which reads from this path.
  TemporaryFile download(std::move(*path));
  if (auto written = write_file(download.path(), *body); !written) {
    return fail(std::move(written.error()));
  }
  body->clear();
  body->shrink_to_fit();  // the import reads the file into memory again

  return imported_id(import_epub(library.store(), library.data_folder(), download.path(),
                                 download_options(entry_), second_half_progress(progress), cancel));
}

Result<std::string> ReimportTask::run(Library& library, const ProgressCallback& progress,
                                      const std::atomic<bool>& cancel) {
  // A recorded path takes precedence; a version without one is looked up under the name derived
  // from its id.
  std::string relative = version_.epubPath.value_or(stored_copy_relative_path(version_.id));
  auto source = stored_copy_path(library.data_folder(), relative);
  // The import keeps its copy under the id, so the id must lead into the folder as well.
  auto destination =
      stored_copy_path(library.data_folder(), stored_copy_relative_path(version_.id));
  // Both paths must pass before the import starts, even when the recorded source differs from the
  // id's own path.
  if (!source || !destination) {
    return fail(CoreError::message(fmt::format(
        "There is no stored copy of {} in the library's epubs folder to re-import.", version_.id)));
  }
  return imported_id(import_epub(library.store(), library.data_folder(), *source,
                                 reimport_options(version_), progress, cancel));
}

}  // namespace corvanel
