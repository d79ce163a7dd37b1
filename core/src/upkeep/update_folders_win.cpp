#include <windows.h>

#include "upkeep/update_folders.h"

namespace corvanel {

// The standard library here does not report junctions as links, so ask for the attribute.
bool is_link_entry(const std::filesystem::path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace corvanel
