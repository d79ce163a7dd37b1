#include "util/data_folder.h"

#include <fmt/format.h>

#include "util/platform.h"
#include "util/unicode.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace corvanel {

namespace {

bool is_blank(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (!unicode::is_white_space(utf8::decode_next(text, pos))) return false;
  }
  return true;
}

}  // namespace

DataFolder resolve_data_folder() {
  namespace fs = std::filesystem;
  if (auto value = env_text("CORVANEL_DATA_DIR"); value && !is_blank(*value)) {
    return DataFolder{path_from_utf8(*value)};
  }
  const fs::path product = path_from_utf8(PRODUCT_FOLDER_NAME);
  if (auto appdata = env_path("APPDATA")) return DataFolder{*appdata / product};
  if (auto xdg = env_path("XDG_DATA_HOME")) return DataFolder{*xdg / product};
  if (auto home = env_path("HOME")) return DataFolder{*home / ".local/share" / product};
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  return DataFolder{temp / product};
}

Status DataFolder::create_subfolders() const {
  for (const char* sub : {"", "epubs", "assets", "claude-workspace", "logs", "cache"}) {
    auto status = create_dir_all_owned(*sub ? path / sub : path);
    if (!status) return status;
  }
  return {};
}

Status create_dir_all_owned(std::filesystem::path path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) {
    // create_directories reports an existing folder reached through a trailing separator as an
    // error on some platforms; an existing folder is success. The path may come from an archive,
    // so the check itself must not throw (a name too long for the system).
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) return {};
    return fail(CoreError::io_os(ec.value(), ec.message()));
  }
  return {};
}

std::string path_file_stem(const std::filesystem::path& path) {
  std::filesystem::path file = path.filename();
  // "Bible/" names the folder Bible, as a path ending in a separator still has a last component.
  if (file.empty() && path.has_relative_path()) file = path.parent_path().filename();
  std::string name = path_to_utf8(file);
  if (name.empty() || name == ".") return {};
  if (name == "..") return name;
  return std::string(file_stem(name));
}

std::string_view file_stem(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string slugify(std::string_view text) {
  std::string lower = unicode::to_lower(text);
  std::string slug;
  bool pending_hyphen = false;
  for (std::size_t pos = 0; pos < lower.size();) {
    char32_t c = utf8::decode_next(lower, pos);
    if (unicode::is_alphanumeric(c)) {
      if (pending_hyphen && !slug.empty()) slug.push_back('-');
      pending_hyphen = false;
      utf8::append(slug, c);
    } else {
      pending_hyphen = true;
    }
  }
  return slug;
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path temp = path;
  temp.replace_extension(path_from_utf8(fmt::format("tmp-{}", new_uuid_v4())));
  return write_file_atomically(path, bytes, temp);
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                             const std::filesystem::path& temporary) {
  // Only bytes known to be on the disk replace the earlier file, and a failed rename never falls
  // back to writing the target in place, which could leave it cut short.
  Status done = write_file_flushed(temporary, bytes);
  if (done) done = replace_file(temporary, path);
  if (!done) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
  }
  return done;
}

std::string data_folder_failure_text(const DataFolder& folder, const CoreError& error) {
  return fmt::format("Could not create the data folder {}:\n{}", path_to_utf8(folder.path),
                     error.format_message());
}

}  // namespace corvanel
