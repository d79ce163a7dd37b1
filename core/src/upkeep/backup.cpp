#include "upkeep/backup.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "scripture/migrations.h"
#include "upkeep/database_copy.h"
#include "upkeep/folder_tree.h"
#include "upkeep/leftovers.h"
#include "upkeep/markdown_export.h"
#include "util/file.h"
#include "util/file_system.h"
#include "util/json.h"
#include "util/log.h"
#include "util/platform.h"
#include "util/timestamp.h"
#include "util/uuid.h"
#include "util/zip.h"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

CoreError io_error(const std::error_code& ec) {
  return CoreError::io_os(ec.value(), ec.message());
}

CoreError zip_error(const CoreError& error) {
  if (error.is_io()) return error;
  return CoreError::message("Couldn't write the zip file: " + error.format_message());
}

// Removes the work folder whatever the outcome.
struct WorkFolder {
  explicit WorkFolder(fs::path folder) : path(std::move(folder)) {}
  fs::path path;
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  ~WorkFolder() { remove_tree_quietly(path); }
};

Status fill_work_folder(const fs::path& work, const ExportContext& context,
                        const BackupOptions& options, std::vector<fs::path>& left_out) {
  auto copied =
      copy_database_online(*context.store, work / DATABASE_FILE_NAME, options.after_copy_step);
  if (!copied) return copied;
  // An assets folder moved elsewhere and linked back is still the library's: followed here,
  // and only here; links inside it are not.
  fs::path assets = context.folder.path / "assets";
  std::error_code ec;
  bool is_folder = fs::is_directory(assets, ec);
  // Only a missing folder means a library without pictures; one that is there but can't be
  // read (access denied, a link whose target is gone) must not become a backup without them.
  // On Windows the standard library takes a link whose target is gone for nothing at all.
  if (ec && (path_exists(assets) || is_link_or_junction(assets))) {
    return fail(
        CoreError::message(fmt::format("Couldn't read the assets folder {} ({}).",
                                       path_to_utf8(assets), io_error(ec).format_message())));
  }
  if (is_folder) {
    if (auto tree = copy_folder_tree(assets, work / "assets", &left_out); !tree) return tree;
  }
  fs::path export_dir = work / "export";
  if (auto made = create_dir_all_owned(export_dir); !made) return made;
  auto notes = export_notes_markdown(*context.store);
  if (!notes) return fail(std::move(notes.error()));
  if (auto written = write_file(export_dir / "notes.md", *notes); !written) return written;
  auto studies = export_studies_markdown(*context.store);
  if (!studies) return fail(std::move(studies.error()));
  if (auto written = write_file(export_dir / "studies.md", *studies); !written) return written;
  return write_file(work / "backup.json", backup_manifest_text(log_timestamp_now()));
}

}  // namespace

std::string backup_manifest_text(std::string_view created_at) {
  json::OrderedValue manifest;
  manifest["app"] = "Corvanel";
  manifest["createdAt"] = std::string(created_at);
  manifest["format"] = 1;
  manifest["migrations"] = json::OrderedValue::array();
  for (auto identifier : MIGRATIONS) manifest["migrations"].push_back(identifier);
  return json::dump_pretty(manifest);
}

fs::path temporary_archive_path(const fs::path& destination, std::string_view uuid) {
  fs::path path = destination;
  return path.replace_extension(path_from_utf8(fmt::format("zip-{}", uuid)));
}

Status zip_folder(const fs::path& source, const fs::path& archive,
                  const ZipEntryHook& after_entry) {
  auto writer =
      ZipWriter::create(archive, ZipWriterOptions{.allow_zip64 = false, .force_zip64 = false});
  if (!writer) return fail(std::move(writer.error()));
  std::vector<fs::path> stack{source};
  std::error_code ec;
  while (!stack.empty()) {
    fs::path folder = std::move(stack.back());
    stack.pop_back();
    std::vector<std::pair<std::string, fs::path>> entries;
    fs::directory_iterator it(folder, ec);
    if (ec) return fail(io_error(ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      entries.emplace_back(path_to_utf8(it->path().filename()), it->path());
    }
    if (ec) return fail(io_error(ec));
    std::sort(entries.begin(), entries.end());
    for (const auto& [file_name, path] : entries) {
      if (is_link_or_junction(path) || is_left_out_of_backups(path.filename())) continue;
      fs::path relative = path.lexically_relative(source);
      if (relative.empty() || *relative.begin() == "..") {
        return fail(CoreError::message("Bad backup path"));
      }
      std::string name;
      for (const auto& part : relative) name += (name.empty() ? "" : "/") + path_to_utf8(part);
      auto status = fs::symlink_status(path, ec);
      if (ec) return fail(io_error(ec));
      Status added;
      if (fs::is_directory(status)) {
        ZipEntryOptions stored;
        stored.method = ZipMethod::Stored;
        added = writer->add_directory(name + "/", stored);
        stack.push_back(path);
      } else {
        auto size = fs::file_size(path, ec);
        if (ec) return fail(io_error(ec));
        ZipEntryOptions deflated;
        deflated.size_hint = size;
        added = writer->add_file(name, path, deflated);
      }
      if (!added) return fail(zip_error(added.error()));
      if (after_entry) {
        if (auto hooked = after_entry(name); !hooked) return hooked;
      }
    }
  }
  if (auto finished = writer->finish(); !finished) return fail(zip_error(finished.error()));
  return {};
}

Result<std::vector<fs::path>> run_backup(const fs::path& destination, const ExportContext& context,
                                         const BackupOptions& options) {
  fs::path work_path = options.temp_root / path_from_utf8("CorvanelBackup-" + new_uuid_v4());
  if (auto made = create_dir_all_owned(work_path); !made) return fail(std::move(made.error()));
  WorkFolder work(work_path);
  std::vector<fs::path> left_out;
  if (auto filled = fill_work_folder(work.path, context, options, left_out); !filled) {
    return fail(std::move(filled.error()));
  }
  if (destination.has_parent_path()) {
    if (auto made = create_dir_all_owned(destination.parent_path()); !made) {
      return fail(std::move(made.error()));
    }
  }
  std::string archive_uuid = new_uuid_v4();
  fs::path temporary = temporary_archive_path(destination, archive_uuid);
  // Should the process end while zipping, the note lets a later start remove the partial
  // archive; without it only that clean-up is lost.
  (void)note_unfinished_backup(context.folder, archive_uuid, temporary);
  Status zipped = zip_folder(work.path, temporary, options.after_entry);
  // On the disk before it replaces the earlier archive, or a power loss could leave neither.
  if (zipped) zipped = sync_file(temporary);
  // A partial archive that can't be removed yet (a scan holds it) keeps its note for that sweep.
  bool left_behind = !zipped && !remove_tree(temporary);
  // One step from the old archive to the new: never a moment without a complete backup there.
  auto replace = options.replace ? options.replace : replace_file;
  Status moved = zipped ? replace(temporary, destination) : zipped;
  if (!left_behind) forget_unfinished_backup(context.folder, archive_uuid);
  if (!zipped) return fail(std::move(zipped.error()));
  if (!moved) {
    return fail(CoreError::message(fmt::format(
        "Couldn't replace {} ({}). The new backup is complete and kept as {}.",
        path_to_utf8(destination), moved.error().format_message(), path_to_utf8(temporary))));
  }
  log_info_owned("Backup written to " + path_to_utf8(destination));
  for (const fs::path& link : left_out) {
    log_message("WARN", "Backup left out the link " + path_to_utf8(link));
  }
  return left_out;
}

std::string backup_failure_text(const CoreError& error) {
  return "The backup failed: " + error.format_message();
}

std::string backup_saved_text(const fs::path& destination, const std::vector<fs::path>& left_out) {
  std::string text = "Backup saved to\n" + path_to_utf8(destination);
  if (left_out.empty()) return text;
  text += "\n\nLeft out, because links and junctions are not followed:";
  for (const fs::path& link : left_out) text += "\n" + path_to_utf8(link);
  return text;
}

}  // namespace corvanel
