#include <windows.h>

#include "util/file_system.h"
#include "util/platform.h"
#include "util/win_handle.h"

namespace corvanel {

bool is_link_or_junction(const std::filesystem::path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

Status sync_file(const std::filesystem::path& path) {
  KernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return fail(last_os_error());
  if (!FlushFileBuffers(file.get())) return fail(last_os_error());
  return {};
}

}  // namespace corvanel
