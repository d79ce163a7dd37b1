/*
 * Works out where the updater keeps its files and does the small jobs there. updates_folder picks
 * the root that the failure marker's path builds on, while update.log stays under the data folder
 * itself. Logging, clearing and pruning return nothing, so a caller gets no sign that a file could
 * not be written or removed.
 */
#include "upkeep/update_folders.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "upkeep/folder_tree.h"
#include "util/data_folder.h"
#include "util/log.h"
#include "util/platform.h"
#include "util/timestamp.h"
#include "util/unicode.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

bool has_text(const std::optional<std::string>& value) {
  return value && !unicode::trim_white_space(*value).empty();
}

}  // namespace

fs::path updates_folder(const fs::path& data_folder) {
  // A non-blank override wins even when it names the default folder; a blank one counts as unset.
  if (has_text(env_text("CORVANEL_DATA_DIR"))) return data_folder / "updates";
  if (resolve_data_folder().path == data_folder) {
    auto local = env_path("LOCALAPPDATA");
    if (local && !local->empty()) return *local / path_from_utf8(PRODUCT_FOLDER_NAME) / "updates";
  }
  return data_folder / "updates";
}

fs::path install_failed_marker_path(const fs::path& data_folder) {
  return updates_folder(data_folder) / "install-failed.txt";
}

fs::path update_log_path(const fs::path& data_folder) {
  return data_folder / "logs" / "update.log";
}

void append_update_log(const fs::path& data_folder, std::string_view message) {
  log_message("INFO", std::string("Update: ").append(message));
  std::error_code ec;
  fs::create_directories(data_folder / "logs", ec);
  std::ofstream out(update_log_path(data_folder), std::ios::binary | std::ios::app);
  if (!out) return;
  out << log_timestamp_now() << ' ' << message << '\n';
}

void clear_updates_folder(const fs::path& folder) {
  std::error_code ec;
  // A missing folder sets ec at once and the body never runs; a failed step ends the walk early.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() == "backups") continue;
    remove_tree_quietly(it->path());
  }
}

void prune_pre_update_backups(const fs::path& backups_folder) {
  struct Copy {
    fs::path path;
    fs::file_time_type modified;
  };
  std::vector<Copy> copies;
  std::error_code ec;
  for (fs::directory_iterator it(backups_folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = path_to_utf8(it->path().filename());
    if (!name.starts_with("pre-") || !name.ends_with(".sqlite")) continue;
    std::error_code time_ec;
    auto modified = fs::last_write_time(it->path(), time_ec);
    // A copy whose time can't be read counts as dating from 1970, so it sorts behind recent ones
    // and is deleted first.
    if (time_ec)
      modified = fs::file_time_type::clock::from_sys(std::chrono::system_clock::time_point{});
    copies.push_back({it->path(), modified});
  }
  // Newest first, so the loop below starts at index 2: of copies aged 1, 5 and 9 days, only the
  // last goes.
  std::ranges::stable_sort(copies, std::ranges::greater{}, &Copy::modified);
  for (std::size_t i = 2; i < copies.size(); ++i) fs::remove(copies[i].path, ec);
}

fs::path old_program_path(const fs::path& program) {
  fs::path name = program.filename();
  name += ".old";
  return program.parent_path() / name;
}

bool folder_is_writable(const fs::path& folder) {
  // The fresh UUID keeps the truncating open from emptying a file that already exists.
  fs::path probe = folder / path_from_utf8(".corvanel-write-test-" + new_uuid_v4());
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    if (!out) return false;
  }
  std::error_code ec;
  fs::remove(probe, ec);
  return true;
}

std::string sanitize_file_name(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = utf8::decode_next(text, pos);
    bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.';
    // One underscore per decoded character, not per byte: "1.2 é" becomes "1.2__".
    out.push_back(kept ? static_cast<char>(c) : '_');
  }
  return out;
}

}  // namespace corvanel
