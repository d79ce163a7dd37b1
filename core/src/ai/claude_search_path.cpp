/*
 * Builds the ordered list of folders in which programs are looked for. The environment is read,
 * its PATH value is split with quotes honoured, and the two per-user install folders are appended
 * after the PATH entries. Nothing is filtered while the list is built, so whoever walks it has to
 * apply is_searchable_dir to each folder.
 */
#include "ai/claude_search_path.h"

#include <mutex>

#include "util/platform.h"

namespace corvanel {

std::optional<std::filesystem::path> home_folder() {
  for (const char* name : {"USERPROFILE", "HOME"}) {
    auto value = env_path(name);
    if (value && !value->empty()) return value;
  }
  return std::nullopt;
}

// With ';' as separator, "C:\a;b";C:\c gives C:\a;b and C:\c. An empty value gives one empty
// entry, and an unclosed quote makes the rest one entry.
std::vector<std::string> split_path_list(std::string_view value, char separator) {
  std::vector<std::string> parts;
  std::string current;
  bool quoted = false;
  for (char c : value) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == separator && !quoted) {
      parts.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  parts.push_back(std::move(current));
  return parts;
}

std::vector<std::filesystem::path> claude_search_dirs(
    const std::optional<std::string>& path_value, const std::optional<std::filesystem::path>& home,
    const std::optional<std::string>& appdata) {
  std::vector<std::filesystem::path> dirs;
  if (path_value) {
    for (const auto& part : split_path_list(*path_value)) dirs.push_back(path_from_utf8(part));
  }
  if (home) dirs.push_back(*home / ".local" / "bin");
  if (appdata && !appdata->empty()) dirs.push_back(path_from_utf8(*appdata) / "npm");
  return dirs;
}

const std::vector<std::filesystem::path>& claude_child_search_dirs() {
  // Initialised once even when several threads arrive together, and the returned reference stays
  // valid.
  static const std::vector<std::filesystem::path> dirs =
      claude_search_dirs(env_text("PATH"), home_folder(), env_text("APPDATA"));
  return dirs;
}

bool is_searchable_dir(const std::filesystem::path& dir) {
  return !dir.empty() && dir.is_absolute();
}

}  // namespace corvanel
