#include <windows.h>

#include <algorithm>

#include "util/file.h"
#include "util/platform.h"

namespace corvanel {

namespace {

OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  place.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return place;
}

constexpr DWORD MAX_CHUNK = 1u << 30;

}  // namespace

Result<File> File::open_read(const std::filesystem::path& path) {
  File file;
  file.handle_ = CreateFileW(path.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file.handle_ == INVALID_HANDLE_VALUE) return fail(last_os_error());
  return file;
}

Result<File> File::create(const std::filesystem::path& path) {
  File file;
  file.handle_ = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                             nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file.handle_ == INVALID_HANDLE_VALUE) return fail(last_os_error());
  return file;
}

File::File(File&& other) noexcept : handle_(other.handle_) {
  other.handle_ = INVALID_HANDLE_VALUE;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = other.handle_;
    other.handle_ = INVALID_HANDLE_VALUE;
  }
  return *this;
}

File::~File() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

bool File::is_open() const {
  return handle_ != INVALID_HANDLE_VALUE;
}

Result<std::uint64_t> File::size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle_, &size)) return fail(last_os_error());
  return static_cast<std::uint64_t>(size.QuadPart);
}

// A positioned ReadFile on a synchronous handle moves the handle's file pointer as well, but
// nothing here relies on that pointer, so concurrent readers do not disturb each other.
Result<std::size_t> File::read_at(std::uint64_t offset, std::span<char> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, MAX_CHUNK));
    OVERLAPPED place = at_offset(offset + done);
    DWORD got = 0;
    if (!ReadFile(handle_, out.data() + done, chunk, &got, &place)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return fail(last_os_error());
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

Status File::write_at(std::uint64_t offset, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, MAX_CHUNK));
    OVERLAPPED place = at_offset(offset + done);
    DWORD put = 0;
    if (!WriteFile(handle_, bytes.data() + done, chunk, &put, &place)) return fail(last_os_error());
    done += put;
  }
  return {};
}

Status File::close() {
  if (handle_ == INVALID_HANDLE_VALUE) return {};
  HANDLE handle = handle_;
  handle_ = INVALID_HANDLE_VALUE;
  if (!CloseHandle(handle)) return fail(last_os_error());
  return {};
}

}  // namespace corvanel
