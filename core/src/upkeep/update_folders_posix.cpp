/*
 * Tells whether the path itself is a symbolic link, without following it.
 */
#include <system_error>

#include "upkeep/update_folders.h"

namespace corvanel {

bool is_link_entry(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec));
}

}  // namespace corvanel
