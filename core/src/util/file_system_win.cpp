#include <windows.h>

#include "util/file_system.h"
#include "util/platform.h"
#include "util/win_handle.h"

namespace corvanel {

bool is_link_or_junction(const std::filesystem::path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return false;
  }
  // The directory entry carries the tag, so nothing is opened (which could make a sync client
  // download a cloud file).
  WIN32_FIND_DATAW entry{};
  HANDLE found =
      FindFirstFileExW(path.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (found == INVALID_HANDLE_VALUE) return true;
  FindClose(found);
  // dwReserved0 holds the tag only while the entry is a reparse point.
  DWORD tag = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? entry.dwReserved0 : 0;
  return is_link_reparse_tag(tag);
}

std::optional<std::filesystem::path> resolved_location(const std::filesystem::path& path) {
  // No access is asked for: only the name is read. Backup semantics open folders too.
  KernelHandle file(CreateFileW(path.c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return std::nullopt;
  constexpr DWORD FLAGS = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  std::wstring name(MAX_PATH, L'\0');
  DWORD length =
      GetFinalPathNameByHandleW(file.get(), name.data(), static_cast<DWORD>(name.size()), FLAGS);
  if (length >= name.size()) {
    // Too small: the answer is the size needed, its NUL included.
    name.resize(length);
    length =
        GetFinalPathNameByHandleW(file.get(), name.data(), static_cast<DWORD>(name.size()), FLAGS);
  }
  if (length == 0 || length >= name.size()) return std::nullopt;
  name.resize(length);
  // The plain forms, as the rest of the program writes paths: \\?\C:\x and \\?\UNC\srv\x.
  if (name.starts_with(L"\\\\?\\UNC\\")) {
    name.replace(0, 8, L"\\\\");
  } else if (name.starts_with(L"\\\\?\\")) {
    name.erase(0, 4);
  }
  return std::filesystem::path(name);
}

// The program does not opt in to longer paths, so MAX_PATH holds (without its NUL). Wine
// makes longer folders but then can't list or remove them through the runtime's functions.
std::size_t max_path_length() {
  return MAX_PATH - 1;
}

Status sync_file(const std::filesystem::path& path) {
  KernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return fail(last_os_error());
  if (int code = injected_write_failure(WriteStep::Flush)) {
    return fail(os_error(code));
  }
  if (!FlushFileBuffers(file.get())) return fail(last_os_error());
  return {};
}

}  // namespace corvanel
