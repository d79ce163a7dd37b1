/*
 * Fills the process and machine facts from Windows calls and the registry. Each fact is read
 * separately, so one that fails keeps its earlier value and the rest are still gathered.
 */
#include <windows.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "selftest/selftest_report.h"
#include "util/platform.h"
#include "util/utf8.h"

namespace corvanel {
namespace {

std::optional<std::string> read_current_version_value(const wchar_t* name) {
  DWORD bytes = 0;
  constexpr auto KEY = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  // The first call asks only for the size in bytes, and the second fills the buffer. A value that
  // grew in between fails the second call and counts as missing.
  if (RegGetValueW(HKEY_LOCAL_MACHINE, KEY, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
      ERROR_SUCCESS) {
    return {};
  }
  std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
  if (RegGetValueW(HKEY_LOCAL_MACHINE, KEY, name, RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes) !=
      ERROR_SUCCESS) {
    return {};
  }
  return utf8::from_wide(buffer.data());
}

}  // namespace

void gather_process_facts(SystemFacts& facts) {
  std::vector<wchar_t> path(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // Zero means failure, and a length equal to the buffer size means the path was cut short.
  if (length > 0 && length < path.size()) {
    std::filesystem::path self(std::wstring(path.data(), length));
    facts.executable_path = path_to_utf8(self);
    std::error_code error;
    auto size = std::filesystem::file_size(self, error);
    if (!error) facts.executable_size = size;
  }
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  facts.native_arch = info.wProcessorArchitecture;
  // Registry values are read only where the caller hasn't supplied one.
  if (!facts.product_name) facts.product_name = read_current_version_value(L"ProductName");
  if (!facts.display_version) facts.display_version = read_current_version_value(L"DisplayVersion");
  if (!facts.current_build) facts.current_build = read_current_version_value(L"CurrentBuild");
}

}  // namespace corvanel
