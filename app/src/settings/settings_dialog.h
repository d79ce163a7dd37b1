// The Settings dialog's frame: one modal, resizable dialog "Settings" owned by the main window
// that opened it, with the page switch (100) on top, the registered pages' controls below and
// one Close button (1). Every control stores its setting the moment it changes; nothing waits
// for Close except what a page's close step saves.
//
// UI thread only. Opening: Dialog::create -> page switch -> each page's create, in page order ->
// each page's fill -> handlers and the 500 ms timer -> requested page selected -> modal loop ->
// each page's close (the controls still exist) -> every window's Ask AI panel refreshed ->
// pages and window released. The frame lays out on every resize, page switch and page request.
#pragma once

#include "settings/settings_controls.h"
#include "settings/settings_page.h"

namespace corvanel::settings {

inline constexpr int SETTINGS_SWITCH_ID = 100;
inline constexpr int SETTINGS_TIMER_ID = 1;
inline constexpr UINT SETTINGS_TIMER_MS = 500;
inline constexpr int SETTINGS_WIDTH = 860, SETTINGS_HEIGHT = 680;
inline constexpr int SETTINGS_MIN_WIDTH = 700, SETTINGS_MIN_HEIGHT = 600;

// The frame's measures for a client size at a DPI (the Close row at the kit's button-row top).
SettingsGeometry settings_geometry(int width, int height, int dpi);
// Where the page switch goes.
SettingsBox settings_switch_box(const SettingsGeometry& geometry);

// Builds, runs and tears down the dialog; returns when it is closed. A page that is not
// registered opens the first page instead.
void open_settings_dialog(shell::MainWindow& window, SettingsPage page);

// Settings… (40003), Bible Library… (40004) and Customize… (40360) of every main window.
void install_settings_commands();

// Tests: the dialog open right now (null outside open_settings_dialog) and its page switch.
win::Dialog* open_settings_dialog_window();
// Switches as a click on the segment would (notifying the frame); false for an absent page.
bool switch_settings_page(SettingsPage page);
// A hook run once the dialog is shown and its modal loop runs (tests look and then end it).
using SettingsShownHook = std::function<void(win::Dialog& dialog, SettingsFrame& frame)>;
SettingsShownHook set_settings_shown_hook(SettingsShownHook hook);

}  // namespace corvanel::settings
