#include "platform/windows_version.h"

#include <windows.h>

#include <array>

#include "util/utf8.h"

namespace corvanel {

std::optional<std::string> read_windows_version_value(std::string_view name) {
  std::array<wchar_t, 256> buffer{};
  DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  std::wstring wide_name = utf8::to_wide(name);
  LSTATUS status =
      RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                   wide_name.c_str(), RRF_RT_REG_SZ, nullptr, buffer.data(), &size);
  if (status != ERROR_SUCCESS) return std::nullopt;
  // A value stored with text after an embedded NUL reads only up to it, as other readers see it.
  std::wstring_view text(buffer.data(), size / sizeof(wchar_t));
  if (auto nul = text.find(L'\0'); nul != std::wstring_view::npos) text = text.substr(0, nul);
  return utf8::from_wide(text);
}

}  // namespace corvanel
