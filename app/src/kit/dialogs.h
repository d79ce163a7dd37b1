// The standard dialogs other windows open: a read-only text report with Copy and Save, a
// one-line text prompt, About with its licence viewer, and the Keyboard Shortcuts list.
// Each builds a Dialog, runs it modally and returns. UI thread only.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kit/handles.h"
#include "upkeep/app_version.h"  // LICENSE_AGREEMENT_URL

namespace corvanel::win {

struct ShortcutRow {
  std::string_view group;
  std::string_view action;
  std::string_view shortcut;
};
extern const std::array<ShortcutRow, 24> KEYBOARD_SHORTCUTS;
// The list's group of each row: groups numbered 1, 2, … in order of first appearance.
std::array<int, 24> shortcut_group_ids();

inline constexpr int ABOUT_LICENSES = 102;

// "Consolas" 9 pt at that DPI.
UniqueFont create_monospace_font(int dpi);

void show_text_report(HWND owner, std::string_view title, std::string_view text,
                      std::optional<std::string_view> default_file_name);
// The text as typed when OK is pressed ("" is an answer); nothing on Cancel, Escape or close.
std::optional<std::string> prompt_for_text(HWND owner, std::string_view title,
                                           std::string_view prompt, std::string_view initial_text);

// The program's version as About shows it.
std::string_view program_version();
// About's nine lines; a runtime of nothing reads "not installed".
std::string about_text(std::string_view version, const std::optional<std::string>& runtime,
                       std::string_view data_folder);
// Help > About. data_folder: the App's data folder as text, empty without an App.
void show_about_dialog(HWND main_window, std::string_view data_folder);

// The Markdown list of the shipped libraries and their licences, generated at build time.
std::string_view embedded_licenses();
inline constexpr std::string_view LICENSES_PLACEHOLDER =
    "The license document is missing from this copy of Corvanel.";
// How the licence text is shown. The default is a read-only text dialog; the web view host
// replaces it with its Markdown viewer. Returns the previous viewer.
using LicensesViewer = std::function<void(HWND owner, std::string_view markdown)>;
LicensesViewer set_licenses_viewer(LicensesViewer viewer);
void show_licenses(HWND owner);

void show_keyboard_shortcuts(HWND owner);

}  // namespace corvanel::win
