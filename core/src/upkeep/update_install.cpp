/*
 * Puts a staged update in the program's place and finds staged updates that an earlier run left.
 * An installation checks the staged program's digest, backs up the library, moves the running
 * program aside and only then brings in the new one, so early failures leave the program file
 * alone. finish_update_at_exit runs it for a ready update, or starts a program that was already
 * installed. find_staged_update supplies the digest that the installation compares again.
 */
#include "upkeep/update_install.h"

#include <fmt/format.h>

#include <array>

#include "upkeep/app_version.h"
#include "upkeep/database_copy.h"
#include "upkeep/feed_url.h"
#include "upkeep/folder_tree.h"
#include "upkeep/update_folders.h"
#include "util/log.h"
#include "util/platform.h"
#include "util/sha256.h"
#include "util/zip.h"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

std::string error_text(const std::error_code& ec) {
  return CoreError::io(ec).format_message();
}

std::unexpected<std::string> failed(std::string text) {
  return std::unexpected(std::move(text));
}

std::expected<void, std::string> back_up_library(const UpdateInstallContext& context) {
  fs::path backups = updates_folder(context.data_folder) / "backups";
  std::error_code ec;
  fs::create_directories(backups, ec);
  if (ec)
    return failed(fmt::format("Couldn't back up the library before updating: {}", error_text(ec)));
  // Named after the running version, the one being replaced: 1.2.0 gives pre-1.2.0.sqlite. A retry
  // from the same version replaces its own earlier copy.
  fs::path backup = backups / ("pre-" + sanitize_file_name(APP_VERSION) + ".sqlite");
  fs::remove(backup, ec);
  auto copied = copy_database_online(*context.store, backup);
  if (!copied) {
    return failed(fmt::format("Couldn't back up the library before updating: {}",
                              copied.error().format_message()));
  }
  // Pruned only after the new copy succeeded, so a failed backup doesn't also cost the copies of
  // other versions.
  prune_pre_update_backups(backups);
  append_update_log(context.data_folder,
                    fmt::format("database backed up to {}", path_to_utf8(backup)));
  return {};
}

}  // namespace

// Both operations report errors by value instead of throwing, which lets the installation undo its
// steps.
UpdateFileOps UpdateFileOps::real() {
  UpdateFileOps ops;
  ops.rename = [](const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
  };
  ops.copy = copy_file_flushed;
  return ops;
}

std::expected<void, std::string> install_downloaded_update(const UpdateInstallContext& context,
                                                           const ReadyUpdate& update) {
  if (!context.program_path) return failed("The program's location is unknown.");
  const fs::path& program = *context.program_path;

  // The stage folder is writable by the user: what gets installed must still be the program
  // that came out of the verified archive.
  auto digest = file_sha256(update.staged_program);
  // An update without a recorded digest is refused just like one whose file can't be read or
  // differs. The whole stage folder goes, so the same files aren't offered again.
  if (update.staged_sha256.empty() || !digest || *digest != update.staged_sha256) {
    remove_tree_quietly(update.stage_folder);
    return failed(
        "The downloaded update was changed after it was checked, so it wasn't installed. It has "
        "been removed; download it again.");
  }

  if (auto backed_up = back_up_library(context); !backed_up) return backed_up;

  fs::path old = old_program_path(program);
  std::error_code ec;
  // A leftover from an earlier update has to make room first. If it can't be deleted, the
  // installation stops with the program still at its own path.
  if (path_exists(old)) {
    fs::remove(old, ec);
    if (ec) return failed(error_text(ec));
  }
  // An error_code is true when it holds an error, so this branch is the failure. Windows lets a
  // running program's file be renamed but not overwritten, which is why it is moved aside.
  if (auto moved = context.files.rename(program, old)) {
    return failed(
        fmt::format("Couldn't rename {} ({}).", path_to_utf8(program), error_text(moved)));
  }
  // A rename can't cross volumes, and the updates folder may be on another one than the program,
  // so a copy is tried next.
  if (auto renamed = context.files.rename(update.staged_program, program)) {
    if (auto copied = context.files.copy(update.staged_program, program); !copied) {
      std::string copy_error = copied.error().format_message();
      // A failed copy may leave a partial file at the program's path; it is cleared before the old
      // program is moved back there.
      fs::remove(program, ec);
      if (auto back = context.files.rename(old, program)) {
        return failed(fmt::format(
            "Couldn't put the new version in place ({}) or restore the old one ({}); it is at {}.",
            copy_error, error_text(back), path_to_utf8(old)));
      }
      return failed(fmt::format(
          "Couldn't put the new version in place ({}); the current version was kept.", copy_error));
    }
  }
  // After a rename there is nothing left here to remove; after a copy this deletes the source.
  fs::remove(update.staged_program, ec);
  append_update_log(context.data_folder, fmt::format("installed {} at {}", update.release.version,
                                                     path_to_utf8(program)));
  return {};
}

void finish_update_at_exit(UpdaterState& state, const UpdateInstallContext& context,
                           const ProgramStarter& start_program) {
  // Taking the path out of the state means a second call can't start the program again. A relaunch
  // also returns before the install below, so an update already put in place isn't installed
  // twice.
  std::optional<fs::path> relaunch = std::exchange(state.relaunch_path, std::nullopt);
  bool install = state.install_at_exit;
  UpdateStatus status = state.status;
  if (relaunch) {
    if (auto started = start_program(*relaunch)) {
      log_info_owned(fmt::format("Update: started {}", path_to_utf8(*relaunch)));
    } else {
      log_error(fmt::format("Update: couldn't start {}: {}", path_to_utf8(*relaunch),
                            started.error().format_message()));
    }
    return;
  }
  auto* ready = std::get_if<update_status::Ready>(&status);
  if (!install || !ready) return;
  if (auto installed = install_downloaded_update(context, ready->update); !installed) {
    append_update_log(context.data_folder, fmt::format("install failed: {}", installed.error()));
    log_error(fmt::format("The update couldn't be installed. {}", installed.error()));
    // The marker is how the next start learns of the failure; one that can't be written must at
    // least leave its reason in the log.
    fs::path marker = install_failed_marker_path(context.data_folder);
    std::error_code ec;
    fs::create_directories(marker.parent_path(), ec);
    // A folder that couldn't be created becomes the same kind of error as a failed write, so one
    // branch logs both.
    Status written = ec ? fail(CoreError::io(ec)) : write_file(marker, installed.error());
    if (!written) {
      log_error_context(fmt::format("Update: couldn't write {}", path_to_utf8(marker)),
                        written.error());
    }
  }
}

// Tests run from cheap to costly: the files exist, the archive matches the release, the program is
// for x64, and last its bytes equal the archive's. A failure at any point gives nothing.
std::optional<ReadyUpdate> find_staged_update(const fs::path& updates_folder,
                                              const UpdateRelease& release) {
  auto file = release.files.find("x64");
  if (file == release.files.end()) return std::nullopt;
  fs::path stage = updates_folder / sanitize_file_name(release.version);
  fs::path download = download_path_in(stage, file->second.url);
  fs::path staged = stage / STAGED_PROGRAM_NAME;
  std::error_code ec;
  if (!fs::is_regular_file(download, ec) || !fs::is_regular_file(staged, ec)) return std::nullopt;
  // A result here means the archive failed its check.
  if (verify_download(download, file->second)) return std::nullopt;
  if (read_pe_machine(staged) != PE_MACHINE_X64) return std::nullopt;
  // The program must be the archive's own, so its digest can be trusted at installation.
  auto archive = ZipArchive::open_file(download);
  if (!archive) return std::nullopt;
  auto staged_digest = file_sha256(staged);
  if (!staged_digest) return std::nullopt;
  const ZipEntry* program = nullptr;
  for (const ZipEntry& entry : archive->entries()) {
    if (!is_program_entry(entry)) continue;
    // Two program entries leave it unclear which one was staged, so the download isn't reused.
    if (program) return std::nullopt;
    program = &entry;
  }
  if (program) {
    auto stream = archive->open_entry(*program);
    if (!stream) return std::nullopt;
    Sha256 hash;
    // The entry is hashed in pieces of at most 8192 bytes, so the unpacked program is never held
    // in memory whole. A read of 0 bytes marks the end.
    std::array<char, 8192> buffer{};
    while (true) {
      auto got = stream->read(buffer);
      if (!got) return std::nullopt;
      if (*got == 0) break;
      hash.update(buffer.data(), *got);
    }
    if (to_hex(hash.finish()) != *staged_digest) return std::nullopt;
    // The digest travels with the update, and install_downloaded_update compares the file with it
    // again just before installing.
    return ReadyUpdate{release, stage, download, staged, *staged_digest};
  }
  return std::nullopt;
}

}  // namespace corvanel
