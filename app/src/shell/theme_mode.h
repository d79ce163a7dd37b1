// Light or dark mode for the process until the window kit's palette takes this over: whether
// Windows prefers dark apps, the mode in force and the dark title bar of one window.
#pragma once

#include <windows.h>

namespace corvanel::shell {

// AppsUseLightTheme of the current user is 0. False when it cannot be read.
bool system_uses_dark_theme();
// Records the mode and asks uxtheme to follow it for menus (ordinals 135 and 136; ignored where
// the system lacks them).
void set_dark_mode(bool dark);
bool dark_mode_enabled();
// The title bar of one top-level window follows the mode in force.
void apply_theme_to_window(HWND window);

}  // namespace corvanel::shell
