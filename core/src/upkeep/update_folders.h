// The updater's places on disk: the updates folder and its clearing, the pre-update database
// copies, the update log, the moved-aside program file and the write probe.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvanel {

// Folder `updates` under LOCALAPPDATA's Corvanel folder when the data folder is the default one,
// else in the data folder. Creates nothing.
std::filesystem::path updates_folder(const std::filesystem::path& data_folder);
std::filesystem::path install_failed_marker_path(const std::filesystem::path& data_folder);
std::filesystem::path update_log_path(const std::filesystem::path& data_folder);

// One event to the application log and to update.log. Never fails; a line that cannot be
// written to update.log is only in the application log.
void append_update_log(const std::filesystem::path& data_folder, std::string_view message);

// Removes everything in the folder but `backups`. Links are removed, never followed.
void clear_updates_folder(const std::filesystem::path& folder);
// Keeps the two newest "pre-*.sqlite" copies in the folder and deletes the others.
void prune_pre_update_backups(const std::filesystem::path& backups_folder);

// The program file's path with ".old" appended to its file name.
std::filesystem::path old_program_path(const std::filesystem::path& program);
// Whether a probe file can be created in the folder; the probe is removed again.
bool folder_is_writable(const std::filesystem::path& folder);

// Every character but ASCII letters, digits, "-" and "." becomes one "_".
std::string sanitize_file_name(std::string_view text);

}  // namespace corvanel
