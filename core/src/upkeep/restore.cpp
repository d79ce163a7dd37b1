#include "upkeep/restore.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "scripture/migrations.h"
#include "upkeep/backup_database.h"
#include "upkeep/folder_tree.h"
#include "util/file.h"
#include "util/file_system.h"
#include "util/log.h"
#include "util/platform.h"
#include "util/sqlite.h"
#include "util/uuid.h"
#include "util/zip.h"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

CoreError not_a_backup(std::string_view reason) {
  return CoreError::message(fmt::format("This file isn't a Corvanel backup ({}).", reason));
}

CoreError io_error(const std::error_code& ec) {
  return CoreError::io_os(ec.value(), ec.message());
}

// A name as it can be shown: control characters (NUL among them) become U+FFFD.
std::string shown_name(const ZipEntry& entry) {
  std::string shown;
  for (char c : entry.display_name()) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      shown += "\uFFFD";
    } else {
      shown += c;
    }
  }
  return shown;
}

// A path this system can't make, or could make but not remove again, refuses the archive
// before anything is written.
bool fits_file_system(const fs::path& target) {
  if (target.native().size() > max_path_length()) return false;
  for (const fs::path& part : target) {
    if (part.native().size() > MAX_NAME_LENGTH) return false;
  }
  return true;
}

struct PlannedEntry {
  const ZipEntry* entry;
  fs::path target;
};

struct Plan {
  std::vector<PlannedEntry> entries;
  std::uint64_t total = 0;  // declared bytes of every entry
};

// Every entry is checked before anything is written, so a refused archive leaves nothing behind.
Result<Plan> plan_extraction(const ZipArchive& archive, const fs::path& folder,
                             const ExtractionLimits& limits) {
  Plan plan;
  std::uint64_t& total = plan.total;
  for (const ZipEntry& entry : archive.entries()) {
    auto target = safe_entry_path(folder, entry.name);
    if (!target) {
      return fail(not_a_backup(fmt::format("unsafe entry name \"{}\"", shown_name(entry))));
    }
    if (!fits_file_system(*target)) return fail(not_a_backup("an entry's path is too long"));
    if (entry.uncompressed_size > limits.max_entry_size ||
        entry.uncompressed_size > limits.max_total_size - total) {
      return fail(not_a_backup("too large to restore"));
    }
    total += entry.uncompressed_size;
    plan.entries.push_back({&entry, std::move(*target)});
  }
  return plan;
}

Status extract_entry(const ZipArchive& archive, const PlannedEntry& planned) {
  if (planned.entry->is_directory()) return create_dir_all_owned(planned.target);
  if (auto made = create_dir_all_owned(planned.target.parent_path()); !made) return made;
  // The reader stops at the declared size and checks the CRC, so the caps above hold.
  auto stream = archive.open_entry(*planned.entry, planned.entry->uncompressed_size);
  if (!stream) return fail(not_a_backup("damaged zip file"));
  auto out = File::create(planned.target);
  if (!out) return fail(std::move(out.error()));
  std::string buffer(64 * 1024, '\0');
  std::uint64_t offset = 0;
  while (true) {
    auto got = stream->read(buffer);
    if (!got) return fail(not_a_backup("damaged zip file"));
    if (*got == 0) break;
    if (auto put = out->write_at(offset, std::string_view(buffer.data(), *got)); !put) return put;
    offset += *got;
  }
  return out->close();
}

std::string disk_size_text(std::uint64_t bytes) {
  constexpr std::uint64_t MB = 1 << 20;
  if (bytes < 1024 * MB) return fmt::format("{} MB", (bytes + MB - 1) / MB);
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) / (1024.0 * MB));
}

std::optional<std::uint64_t> system_free_space(const fs::path& folder) {
  std::error_code ec;
  auto space = fs::space(folder, ec);
  if (ec) return std::nullopt;
  return space.available;
}

// The extraction fills the temporary folder with the declared content; the data folder takes
// it twice: the staging (a copy when the temporary folder lies on another volume, otherwise a
// rename of what the first check counted) and, at the next start, the copy that replaces the
// library. A volume whose free space can't be read is not refused.
Status ensure_disk_space(std::uint64_t total, const fs::path& temp, const fs::path& data,
                         const RestoreOptions& options) {
  const auto& free_space = options.free_space ? options.free_space : system_free_space;
  const std::pair<const fs::path*, std::uint64_t> needs[] = {{&temp, total}, {&data, 2 * total}};
  for (const auto& [folder, bytes] : needs) {
    std::uint64_t need = bytes + RESTORE_DISK_SPACE_MARGIN;
    auto available = free_space(*folder);
    if (available && *available < need) {
      return fail(CoreError::message(
          fmt::format("Not enough disk space ({} needed in {}, {} free).", disk_size_text(need),
                      path_to_utf8(*folder), disk_size_text(*available))));
    }
  }
  return {};
}

Status extract_archive(const fs::path& archive_path, const fs::path& folder, const fs::path& data,
                       const RestoreOptions& options) {
  const ExtractionLimits& limits = options.limits;
  if (auto opened = File::open_read(archive_path); !opened) return fail(std::move(opened.error()));
  auto archive = ZipArchive::open_file(archive_path, limits.max_entries);
  if (!archive) {
    bool too_many =
        archive.error().is_message() && archive.error().format_message() == ZIP_TOO_MANY_ENTRIES;
    return fail(not_a_backup(too_many ? "too many entries" : "not a zip file"));
  }
  auto plan = plan_extraction(*archive, folder, limits);
  if (!plan) return fail(std::move(plan.error()));
  if (auto room = ensure_disk_space(plan->total, folder, data, options); !room) return room;
  for (const PlannedEntry& planned : plan->entries) {
    if (auto done = extract_entry(*archive, planned); !done) return done;
  }
  return {};
}

// The archive's database is outside input: nothing of its own (triggers, views, unsafe schema
// functions) may run in our checks, no statement may run unbounded, and it must be sound and
// known to this version before it is migrated and staged.
Status check_database(const fs::path& path, std::uint64_t step_limit) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) {
    return fail(not_a_backup("no library.sqlite"));
  }
  auto db = BackupDatabase::open(path, step_limit);
  if (!db) return fail(not_a_backup("the database can't be opened"));
  // Any failure once the limit was reached means only that.
  auto refused = [&](std::string_view reason) {
    return fail(not_a_backup(db->limit_reached() ? CHECK_TOO_LONG_REASON : reason));
  };
  // Reads only; a damaged file fails here rather than in the reads below.
  auto sound = db->passes_integrity_check();
  if (!sound || !*sound) return refused("database failed its integrity check");
  // Before the schema's objects, as a newer version may well have changed its triggers too.
  auto newer = db->has_unknown_migrations();
  if (!newer) return refused("the database can't be opened");
  if (*newer) return fail(CoreError::message(std::string(NEWER_VERSION_TEXT)));
  auto ours = db->has_only_our_triggers_and_views();
  if (!ours) return refused("the database can't be opened");
  if (!*ours) return refused(FOREIGN_SCHEMA_REASON);
  if (!db->connection().exec("PRAGMA foreign_keys = ON;")) {
    return refused("the database can't be opened");
  }
  if (auto migrated = run_migrations(db->connection()); !migrated) {
    return refused("the database can't be updated: " + migrated.error().format_message());
  }
  // Fold the log back into the file: only library.sqlite is staged.
  db->connection().exec("PRAGMA wal_checkpoint(TRUNCATE);");
  return {};
}

Status rename_folder(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return fail(io_error(ec));
  return {};
}

// restore-pending only ever holds a complete staging, as the next start trusts what it finds
// there: the checked folder reaches a side name in the data folder first (by a rename, or by a
// copy when the temporary folder lies on another volume), and that is renamed into place.
// A staging cut off on the way leaves only the side folder, which start-up sweeps away.
Status move_into_place(const fs::path& temp, const fs::path& data, const RestoreOptions& options) {
  const auto& rename = options.rename_folder ? options.rename_folder : rename_folder;
  fs::path side = data / path_from_utf8(std::string(RESTORE_STAGING_PREFIX) + new_uuid_v4());
  fs::path pending = data / path_from_utf8(RESTORE_PENDING_FOLDER);
  Status staged = rename(temp, side);
  if (!staged) staged = copy_folder_tree(temp, side);
  // The database before the rest: a marker gone before it would bring a discarded staging back.
  if (staged && path_exists(pending)) staged = remove_tree(pending / DATABASE_FILE_NAME);
  if (staged && path_exists(pending)) staged = remove_tree(pending);
  if (staged) staged = rename(side, pending);
  if (!staged) remove_tree_quietly(side);
  return staged;
}

}  // namespace

Status stage_restore(const DataFolder& folder, const fs::path& archive,
                     const RestoreOptions& options) {
  fs::path temp = options.temp_root / path_from_utf8("CorvanelRestore-" + new_uuid_v4());
  if (auto made = create_dir_all_owned(temp); !made) return made;
  Status staged = extract_archive(archive, temp, folder.path, options);
  if (staged) staged = check_database(temp / DATABASE_FILE_NAME, options.check_step_limit);
  // An archive's own file of that name would hide the staging from the next start.
  if (staged) staged = remove_tree(temp / path_from_utf8(DISCARDED_RESTORE_MARKER));
  if (staged) staged = create_dir_all_owned(folder.path);
  if (staged) staged = move_into_place(temp, folder.path, options);
  remove_tree_quietly(temp);
  if (!staged) return staged;
  log_info_owned(fmt::format("Backup {} staged for restore at next launch", path_to_utf8(archive)));
  return {};
}

Status restore_from_backup(const DataFolder& folder, const fs::path& archive,
                           ProgramLauncher& launcher, const RestoreOptions& options) {
  if (auto staged = stage_restore(folder, archive, options); !staged) return staged;
  const std::string arguments[] = {std::string(APPLY_RESTORE_ARGUMENT)};
  if (auto started = launcher.start_again(arguments); !started) {
    log_message("WARN", "Couldn't start Corvanel again after staging a restore: " +
                            started.error().format_message());
  }
  return {};
}

std::string restore_failure_text(const CoreError& error) {
  return "This backup can't be restored: " + error.format_message();
}

}  // namespace corvanel
