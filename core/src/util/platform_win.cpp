/*
 * Meets the core's operating-system needs with Win32 calls, converting between the core's UTF-8
 * text and the UTF-16 they take. Environment reads share read_env and both file writers share
 * write_whole_file. File failures come back as CoreErrors carrying the GetLastError code, which
 * must be read before another call can replace it.
 */
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <vector>

#include "util/platform.h"
#include "util/utf8.h"
#include "util/win_handle.h"

namespace corvanel {

namespace {

// Reads a variable as UTF-16; nullopt when it does not exist.
std::optional<std::wstring> read_env(std::string_view name) {
  std::wstring wide_name = utf8::to_wide(name);
  // A size of 0 does not by itself mean a missing variable, so the error code decides. It is
  // cleared first, or a stale "not found" could be taken for this call's answer.
  SetLastError(ERROR_SUCCESS);
  // With no buffer the call returns the size including the closing NUL, while the second call
  // returns the length without it: for "abc" 4, then 3.
  DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring();
  }
  std::vector<wchar_t> buffer(size);
  DWORD got = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), size);
  // The variable may have been removed by another thread between the two calls.
  if (got == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  return std::wstring(buffer.data(), got);
}

}  // namespace

bool env_present(std::string_view name) { return read_env(name).has_value(); }

std::optional<std::string> env_text(std::string_view name) {
  auto value = read_env(name);
  if (!value) return std::nullopt;
  std::u16string units(value->begin(), value->end());
  // Windows lets a variable hold unpaired surrogates. Such a value counts as absent here, while
  // env_path still passes it on unchanged.
  if (!utf8::is_valid_utf16(units)) return std::nullopt;
  return utf8::from_utf16(units);
}

std::optional<std::filesystem::path> env_path(std::string_view name) {
  auto value = read_env(name);
  if (!value) return std::nullopt;
  return std::filesystem::path(*value);
}

// The C runtime keeps its own copy of the environment beside the process's, so both are written;
// the readers in this file ask the process's.
void set_env(std::string_view name, const std::optional<std::string>& value) {
  std::wstring wide_name = utf8::to_wide(name);
  if (value) {
    std::wstring wide_value = utf8::to_wide(*value);
    // The C runtime removes a variable set to "", so the process environment is written last.
    _wputenv_s(wide_name.c_str(), wide_value.c_str());
    SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str());
  } else {
    _wputenv_s(wide_name.c_str(), L"");
    SetEnvironmentVariableW(wide_name.c_str(), nullptr);
  }
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(utf8::to_wide(text));
}

std::string path_to_utf8(const std::filesystem::path& path) { return utf8::from_wide(path.native()); }

std::string system_error_message(int code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the pointer
  // argument, hence the cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as
  // "%1" alone, as no arguments are supplied for them.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length && buffer) text = utf8::from_wide(std::wstring_view(buffer, length));
  if (buffer) LocalFree(buffer);
  // System messages normally end in a line break, which would split a log line.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) text = "Unknown error";
  return text;
}

bool fill_random_bytes(std::span<unsigned char> out) {
  // A null algorithm handle is accepted only together with the system-preferred flag.
  return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace corvanel

namespace corvanel {

CoreError os_error(int code) {
  return CoreError::io_os(code, system_error_message(code));
}

CoreError last_os_error() {
  return os_error(static_cast<int>(GetLastError()));
}

namespace {

Status write_whole_file(const std::filesystem::path& path, std::string_view bytes, bool flush) {
  // CREATE_ALWAYS empties an existing file at once, so a later failure leaves it partly written.
  // FILE_SHARE_DELETE also lets others rename or delete it while it is open here.
  KernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return fail(last_os_error());
  std::size_t done = 0;
  while (done < bytes.size()) {
    // WriteFile counts in 32 bits, so a request is capped at 1 GiB: 2.5 GiB goes out as 1, 1 and
    // 0.5 when each write completes in full.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD put = 0;
    if (!WriteFile(file.get(), bytes.data() + done, chunk, &put, nullptr)) {
      return fail(last_os_error());
    }
    done += put;
  }
  if (flush) {
    if (int code = injected_write_failure(WriteStep::Flush)) return fail(os_error(code));
    if (!FlushFileBuffers(file.get())) return fail(last_os_error());
  }
  if (!file.close()) return fail(last_os_error());
  if (int code = injected_write_failure(WriteStep::Close)) return fail(os_error(code));
  return {};
}

}  // namespace

Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_whole_file(path, bytes, false);
}

Status write_file_flushed(const std::filesystem::path& path, std::string_view bytes) {
  return write_whole_file(path, bytes, true);
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // WRITE_THROUGH returns only once the move has reached the disk. Copying is not allowed by these
  // flags, so a move to another volume fails.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(last_os_error());
  }
  return {};
}

}  // namespace corvanel
