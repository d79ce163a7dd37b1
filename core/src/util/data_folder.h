// Where the user's data lives (library.sqlite, imported books, logs, caches) and the small file
// and text helpers shared by the importer, the AI workspace and the updater.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.h"

namespace corvanel {

inline constexpr std::string_view PRODUCT_FOLDER_NAME = "Corvanel";
inline constexpr std::string_view DATABASE_FILE_NAME = "library.sqlite";

struct DataFolder {
  std::filesystem::path path;

  // Creates the folder and epubs, assets, claude-workspace, logs and cache inside it, in that
  // order; stops at the first failure.
  Status create_subfolders() const;
  std::filesystem::path database_path() const { return path / DATABASE_FILE_NAME; }
  std::filesystem::path logs_dir() const { return path / "logs"; }
  std::filesystem::path log_file() const { return logs_dir() / "app.log"; }
};

// CORVANEL_DATA_DIR (untrimmed, when not blank), else Corvanel under APPDATA, XDG_DATA_HOME,
// HOME/.local/share or the temporary folder. Never fails.
DataFolder resolve_data_folder();

Status create_dir_all_owned(std::filesystem::path path);
// The file name without its last extension (".profile" and ".." are their own stems).
std::string path_file_stem(const std::filesystem::path& path);
// The same for an archive entry path, whose only separator is "/": "OEBPS/GEN.xhtml" gives "GEN".
std::string_view file_stem(std::string_view path);
// Lower-cased, every run of non-alphanumeric characters made one "-", none leading or trailing.
std::string slugify(std::string_view text);
// Readers see the old or the new content: writes a temporary file beside the target, flushes it
// to the disk and renames it over. When any step fails (a full disk, a delayed write error, a
// target held open) the temporary file is removed, the earlier file stays as it was and the
// step's error comes back.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes);
// The same through a temporary file the caller names, for writers whose leftovers are found by
// their names.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                             const std::filesystem::path& temporary);

// The message shown (and the exit code 2 that follows) when start-up cannot create the folder.
std::string data_folder_failure_text(const DataFolder& folder, const CoreError& error);

}  // namespace corvanel
