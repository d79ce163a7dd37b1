#include "upkeep/leftovers.h"

#include <string>

#include "library/stored_copy.h"
#include "upkeep/folder_tree.h"
#include "upkeep/restore.h"
#include "util/file_system.h"
#include "util/platform.h"
#include "util/unicode.h"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t UUID_LENGTH = 36;

// prefix followed by a UUID as new_uuid_v4 writes it, and nothing else.
bool is_prefix_and_uuid(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + UUID_LENGTH) return false;
  std::string_view uuid = name.substr(prefix.size());
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    char c = uuid[i];
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// ".{id}.epub.tmp-{uuid}", the copy an import had not yet renamed into place.
bool is_temporary_epub_copy(std::string_view name) {
  std::size_t mark = name.rfind(TEMPORARY_COPY_MARK);
  return mark != std::string_view::npos && mark > 1 && name.front() == '.' &&
         is_prefix_and_uuid(name.substr(mark), TEMPORARY_COPY_MARK);
}

bool is_stale(const fs::path& path, fs::file_time_type now) {
  std::error_code ec;
  auto written = fs::last_write_time(path, ec);
  return !ec && now - written >= LEFTOVER_AGE;
}

fs::path note_path(const DataFolder& folder, std::string_view uuid) {
  return folder.path / "cache" /
         path_from_utf8(std::string(UNFINISHED_BACKUP_NOTE_PREFIX) + std::string(uuid));
}

// The noted archive goes only when its name is the one this note was written for.
void sweep_noted_archive(const fs::path& note, std::string_view uuid) {
  auto text = read_file(note);
  if (text) {
    fs::path archive = path_from_utf8(unicode::trim_white_space(*text));
    std::error_code ec;
    bool ours = path_to_utf8(archive.filename()).ends_with("zip-" + std::string(uuid));
    if (ours && fs::is_regular_file(fs::symlink_status(archive, ec))) fs::remove(archive, ec);
  }
  std::error_code ignored;
  fs::remove(note, ignored);
}

}  // namespace

Status note_unfinished_backup(const DataFolder& folder, std::string_view uuid,
                              const fs::path& temporary_archive) {
  fs::path note = note_path(folder, uuid);
  if (auto made = create_dir_all_owned(note.parent_path()); !made) return made;
  return write_file(note, path_to_utf8(temporary_archive));
}

void forget_unfinished_backup(const DataFolder& folder, std::string_view uuid) {
  std::error_code ignored;
  fs::remove(note_path(folder, uuid), ignored);
}

void sweep_upkeep_leftovers(const DataFolder& folder, const fs::path& temp_root,
                            fs::file_time_type now) {
  // The name first: the temporary folder is shared with every other program and may hold tens
  // of thousands of entries, and asking each one's age cost 200 ms of the start before the
  // window was shown. Only the few names of our own making are asked.
  auto sweep = [&](const fs::path& where, auto&& ours, auto&& remove) {
    std::error_code ec;
    for (fs::directory_iterator it(where, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& path = it->path();
      std::string name = path_to_utf8(path.filename());
      if (ours(name) && is_stale(path, now)) remove(path, name);
    }
  };
  sweep(
      temp_root,
      [](const std::string& name) {
        return is_prefix_and_uuid(name, "CorvanelBackup-") ||
               is_prefix_and_uuid(name, "CorvanelRestore-");
      },
      [](const fs::path& path, const std::string&) { remove_tree_quietly(path); });
  sweep(
      folder.path,
      [](const std::string& name) {
        return is_prefix_and_uuid(name, RESTORE_STAGING_PREFIX) ||
               name.starts_with("library-before-restore-");
      },
      [](const fs::path& path, const std::string& name) {
        if (is_prefix_and_uuid(name, RESTORE_STAGING_PREFIX)) {
          remove_tree_quietly(path);
          return;
        }
        // One with anything in it is the user's.
        std::error_code ec;
        bool folder = fs::is_directory(fs::symlink_status(path, ec)) && !is_link_or_junction(path);
        if (folder && fs::is_empty(path, ec) && !ec) fs::remove(path, ec);
      });
  sweep(folder.path / path_from_utf8(EPUBS_FOLDER_NAME), is_temporary_epub_copy,
        [](const fs::path& path, const std::string&) {
          std::error_code ec;
          if (fs::is_regular_file(fs::symlink_status(path, ec))) fs::remove(path, ec);
        });
  sweep(
      folder.path / "cache",
      [](const std::string& name) {
        return is_prefix_and_uuid(name, UNFINISHED_BACKUP_NOTE_PREFIX);
      },
      [](const fs::path& path, const std::string& name) {
        sweep_noted_archive(path,
                            std::string_view(name).substr(UNFINISHED_BACKUP_NOTE_PREFIX.size()));
      });
}

}  // namespace corvanel
