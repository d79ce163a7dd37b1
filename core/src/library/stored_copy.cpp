/*
 * Maps a relative path from a version record to a file in the data folder's epubs folder, or to
 * nothing if it would lead elsewhere. The text is judged first, component by component, and only
 * then is the file system asked where links lead.
 */
#include "library/stored_copy.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "util/platform.h"

namespace corvanel {

namespace {

bool is_plain_component(const std::filesystem::path& component) {
  std::string text = path_to_utf8(component);
  // The explicit length 2 makes the NUL part of the searched set; a plain literal would end at it.
  return !text.empty() && text != "." && text != ".." &&
         text.find_first_of(std::string_view(":\0", 2)) == std::string::npos;
}

// Lexically: relative, plain names only, the first one the epubs folder, a file below it.
bool names_file_in_epubs(const std::filesystem::path& relative) {
  if (relative.has_root_name() || relative.has_root_directory()) return false;
  std::size_t count = 0;
  for (const auto& component : relative) {
    if (!is_plain_component(component)) return false;
    if (count++ == 0 && path_to_utf8(component) != EPUBS_FOLDER_NAME) return false;
  }
  // At least two components are needed: "epubs/a.epub" passes, "epubs" alone doesn't.
  return count >= 2;
}

// Comparing whole components keeps "/d/epubs2/a" from counting as below "/d/epubs", as a string
// prefix would.
bool is_strictly_below(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto [outer_end, inner_at] =
      std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return outer_end == outer.end() && inner_at != inner.end();
}

// Links inside the folder could still point elsewhere; what exists is judged by where it leads.
bool resolves_inside(const std::filesystem::path& file, const std::filesystem::path& epubs) {
  std::error_code error;
  if (!std::filesystem::exists(epubs, error)) return true;  // then nothing below it exists either
  auto real_epubs = std::filesystem::canonical(epubs, error);
  if (error) return false;
  // weakly_canonical accepts a path whose last parts don't exist, so a copy not yet written can be
  // checked too.
  auto real_file = std::filesystem::weakly_canonical(file, error);
  if (error) return false;
  return is_strictly_below(real_file, real_epubs);
}

}  // namespace

std::optional<std::filesystem::path> stored_copy_path(const DataFolder& data_folder,
                                                      std::string_view relative) {
  if (relative.find('\0') != std::string_view::npos) return std::nullopt;
  std::filesystem::path relative_path = path_from_utf8(relative);
  if (!names_file_in_epubs(relative_path)) return std::nullopt;
  std::filesystem::path file = data_folder.path / relative_path;
  if (!resolves_inside(file, data_folder.path / path_from_utf8(EPUBS_FOLDER_NAME))) {
    return std::nullopt;
  }
  // The result is the unresolved path, and getting one doesn't mean that the file exists.
  return file;
}

std::string stored_copy_relative_path(std::string_view version_id) {
  return std::string(EPUBS_FOLDER_NAME) + "/" + std::string(version_id) + ".epub";
}

}  // namespace corvanel
