/*
 * Keeps the process's dark-mode flag and passes it on to Windows, for menus through uxtheme and
 * for title bars through a DWM window attribute. set_dark_mode does not touch title bars, so
 * apply_theme_to_window has to be called for each window after a change.
 */
#include "shell/theme_mode.h"

#include <dwmapi.h>

#include <atomic>

namespace corvanel::shell {

namespace {

std::atomic<bool> dark_mode{false};

// Not in the SDK headers of older systems.
constexpr DWORD DWM_USE_IMMERSIVE_DARK_MODE = 20;

template <typename Function>
Function uxtheme_ordinal(WORD ordinal) {
  // The module is not freed, so the function pointers taken from it stay valid.
  static HMODULE uxtheme = LoadLibraryExW(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // GetProcAddress takes an ordinal in place of a name when it is passed as a pointer-sized
  // number.
  FARPROC found =
      uxtheme ? GetProcAddress(uxtheme, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal)))
              : nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

}  // namespace

bool system_uses_dark_theme() {
  DWORD value = 1;
  DWORD size = sizeof(value);
  LSTATUS status = RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  return status == ERROR_SUCCESS && value == 0;
}

void set_dark_mode(bool dark) {
  dark_mode = dark;
  using SetPreferredAppMode = int(WINAPI*)(int);
  using FlushMenuThemes = void(WINAPI*)();
  if (auto set_mode = uxtheme_ordinal<SetPreferredAppMode>(135)) set_mode(dark ? 2 : 3);
  if (auto flush = uxtheme_ordinal<FlushMenuThemes>(136)) flush();
}

bool dark_mode_enabled() { return dark_mode; }

void apply_theme_to_window(HWND window) {
  BOOL dark = dark_mode ? TRUE : FALSE;
  DwmSetWindowAttribute(window, DWM_USE_IMMERSIVE_DARK_MODE, &dark, sizeof(dark));
}

}  // namespace corvanel::shell
