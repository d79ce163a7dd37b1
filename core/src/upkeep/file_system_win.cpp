/*
 * Asks Windows whether a path is a link or junction, and flushes a file's written data to the
 * disk.
 */
#include <windows.h>

#include "upkeep/file_system.h"
#include "util/platform.h"

namespace corvanel {

namespace {

struct OwnedHandle {
  explicit OwnedHandle(HANDLE owned) : handle(owned) {}
  HANDLE handle = INVALID_HANDLE_VALUE;
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

}  // namespace

bool is_link_or_junction(const std::filesystem::path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  // Symbolic links and junctions are both reparse points; a path whose attributes can't be read
  // gives false.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

Status sync_file(const std::filesystem::path& path) {
  // FlushFileBuffers needs write access, and the wide sharing lets the file be opened while others
  // hold it.
  OwnedHandle file(CreateFileW(path.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.handle == INVALID_HANDLE_VALUE) return fail(last_os_error());
  if (!FlushFileBuffers(file.handle)) return fail(last_os_error());
  return {};
}

}  // namespace corvanel
