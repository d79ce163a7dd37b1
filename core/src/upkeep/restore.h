// Restore from a backup archive, first phase: extract the archive into a temporary folder,
// check it and stage it as restore-pending in the data folder, then start the program again.
// The next start applies it (staged_restore.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "upkeep/backup_database.h"
#include "util/data_folder.h"
#include "util/error.h"

namespace corvanel {

inline constexpr std::string_view RESTORE_PENDING_FOLDER = "restore-pending";
// In restore-pending: a staging already applied or discarded whose database could not be
// removed; every start takes it for nothing staged.
inline constexpr std::string_view DISCARDED_RESTORE_MARKER = "discarded";
// A staging on its way into restore-pending: this prefix and a UUID, in the data folder.
inline constexpr std::string_view RESTORE_STAGING_PREFIX = "restore-staging-";
inline constexpr std::string_view APPLY_RESTORE_ARGUMENT = "--apply-restore";

// Bounds on what an archive may unpack to, so a small crafted file cannot fill the disk.
struct ExtractionLimits {
  std::uint64_t max_entries = 200000;
  std::uint64_t max_entry_size = std::uint64_t{4} << 30;
  std::uint64_t max_total_size = std::uint64_t{32} << 30;
};

// Free space a restore leaves on each volume beyond what it writes.
inline constexpr std::uint64_t RESTORE_DISK_SPACE_MARGIN = std::uint64_t{64} << 20;

struct RestoreOptions {
  std::filesystem::path temp_root = std::filesystem::temp_directory_path();
  ExtractionLimits limits;
  // Instructions the checks of the archive's database may run (backup_database.h).
  std::uint64_t check_step_limit = BACKUP_DATABASE_STEP_LIMIT;
  // The free bytes of the volume holding a folder, or nothing when they can't be read; tests
  // replace it.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_space;
  // Renames a folder; tests replace it to stand for another volume or a staging cut off.
  std::function<Status(const std::filesystem::path& from, const std::filesystem::path& to)>
      rename_folder;
};

// Starts this program again; the application implements it, tests record the call.
class ProgramLauncher {
 public:
  virtual ~ProgramLauncher() = default;
  virtual Status start_again(std::span<const std::string> arguments) = 0;
};

// Extracts and checks the archive and stages it. Nothing in the data folder changes unless every
// check passed; an earlier staged restore is replaced only then.
Status stage_restore(const DataFolder& folder, const std::filesystem::path& archive,
                     const RestoreOptions& options = {});

// stage_restore, then starts the program again with --apply-restore (a failed start is logged
// and otherwise ignored: the next start applies the restore anyway). The caller then closes the
// windows.
Status restore_from_backup(const DataFolder& folder, const std::filesystem::path& archive,
                           ProgramLauncher& launcher, const RestoreOptions& options = {});

// "This backup can't be restored: {error}": the text shown and logged for a failed restore.
std::string restore_failure_text(const CoreError& error);

}  // namespace corvanel
