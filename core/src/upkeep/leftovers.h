// What a backup, restore or import leaves behind when its process ends half way, and the start-up
// sweep that removes it. Only names of our own making, untouched for a day, are removed; a kept
// library with anything in it is the user's and stays.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "util/data_folder.h"
#include "util/error.h"

namespace corvanel {

// Older than this, nothing of ours is still at work on it.
inline constexpr std::chrono::hours LEFTOVER_AGE{24};

// A temporary backup archive lives beside the user's destination, which start-up can't guess:
// a note in the data folder's cache names it while it is written.
inline constexpr std::string_view UNFINISHED_BACKUP_NOTE_PREFIX = "unfinished-backup-";

// Writes the note for a temporary archive whose name ends in "zip-{uuid}"; the note is named
// by the same UUID.
Status note_unfinished_backup(const DataFolder& folder, std::string_view uuid,
                              const std::filesystem::path& temporary_archive);
void forget_unfinished_backup(const DataFolder& folder, std::string_view uuid);

// Removes, when older than LEFTOVER_AGE: CorvanelBackup-{uuid} and CorvanelRestore-{uuid}
// folders in temp_root; restore-staging-{uuid} folders and empty library-before-restore-
// folders in the data folder; the copies an import had not yet renamed into place
// (".{id}.epub.tmp-{uuid}" in epubs); and each noted temporary archive with its note. Failures are
// ignored: the next start tries again.
void sweep_upkeep_leftovers(const DataFolder& folder, const std::filesystem::path& temp_root,
                            std::filesystem::file_time_type now);

}  // namespace corvanel
