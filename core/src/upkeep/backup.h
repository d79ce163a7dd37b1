// The backup archive: a live copy of library.sqlite, the assets tree, the Markdown export and a
// manifest, zipped into a temporary file beside the destination and moved over it in one step.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "scripture/store.h"
#include "util/data_folder.h"
#include "util/error.h"

namespace corvanel {

// What the backup worker and the export get instead of the App.
struct ExportContext {
  DataFolder folder;
  SharedStore store;

  static ExportContext make(const SharedStore& store, const DataFolder& folder) {
    return ExportContext{folder, store};
  }
};

// backup.json: app, createdAt, format, migrations (every built-in one), two-space indentation,
// no newline at the end.
std::string backup_manifest_text(std::string_view created_at);

// "X.zip" -> "X.zip-{uuid}", "X" -> "X.zip-{uuid}": the archive while it is being written.
std::filesystem::path temporary_archive_path(const std::filesystem::path& destination,
                                             std::string_view uuid);

// Called after each entry is written; a failure stops the archive (tests use it to break off
// half way).
using ZipEntryHook = std::function<Status(std::string_view entry_name)>;

// Zips the tree: in each folder the entries sorted by their names' bytes, folders as stored
// entries, a folder's own entries before those of the folders below it (the last-sorted
// sub-folder first). Links and the key file are left out.
Status zip_folder(const std::filesystem::path& source, const std::filesystem::path& archive,
                  const ZipEntryHook& after_entry = {});

struct BackupOptions {
  std::filesystem::path temp_root = std::filesystem::temp_directory_path();
  ZipEntryHook after_entry;
  // Between two steps of the database's copy (copy_database_online).
  std::function<void()> after_copy_step;
  // Moves the finished archive over the destination in one step.
  std::function<Status(const std::filesystem::path& from, const std::filesystem::path& to)> replace;
};

// The backup worker's body, on any thread: builds the archive and moves it onto destination.
// The destination is only touched once the archive is complete; when that last move fails the
// finished archive is kept and named in the error. The result lists the links and junctions
// inside assets, which are not followed and so left out of the archive.
Result<std::vector<std::filesystem::path>> run_backup(const std::filesystem::path& destination,
                                                      const ExportContext& context,
                                                      const BackupOptions& options = {});

// "The backup failed: {error}": the text shown and logged for a failed backup.
std::string backup_failure_text(const CoreError& error);
// "Backup saved to\n{destination}", followed by what was left out, one path a line.
std::string backup_saved_text(const std::filesystem::path& destination,
                              const std::vector<std::filesystem::path>& left_out);

}  // namespace corvanel
