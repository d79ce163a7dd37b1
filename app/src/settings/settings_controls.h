// Control makers and placing helpers for the Settings dialog's pages. Every control is made as
// a child of the dialog, hidden, at a placeholder position: the frame shows the current page's
// list and the page's layout places it. Texts are UTF-8. UI thread only.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string_view>

#include "settings/settings_page.h"

namespace corvanel::settings {

// A rectangle in client pixels.
struct SettingsBox {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const SettingsBox&) const = default;
};

enum class StaticKind {
  Line,          // single line, end ellipsis when cut
  Wrapping,      // wraps
  WrappingMuted  // wraps, drawn in the muted text colour
};
// Statics are drawn without prefix processing.
HWND make_static(SettingsFrame& frame, std::string_view text, StaticKind kind = StaticKind::Line,
                 int id = 0);
// A drop-down list with a vertical scroll bar, its fixed items added.
HWND make_combo(SettingsFrame& frame, int id, std::initializer_list<std::string_view> items = {});
HWND make_check(SettingsFrame& frame, int id, std::string_view text);
HWND make_button(SettingsFrame& frame, int id, std::string_view text);
// An edit with a sunken edge; extra_style e.g. ES_PASSWORD, ES_MULTILINE | ES_WANTRETURN.
HWND make_edit(SettingsFrame& frame, int id, std::string_view cue = {}, DWORD extra_style = 0);
// A track bar without tick marks, range 0 to positions.
HWND make_track_bar(SettingsFrame& frame, int id, int positions);

void place(HWND control, const SettingsBox& box);
void show(HWND control, bool shown);

// Combo and check helpers: a missing selection reads as -1.
int combo_selection(HWND combo);
void combo_select(HWND combo, int position);
void combo_reset(HWND combo);
bool is_checked(HWND button);
void set_checked(HWND button, bool checked);
void set_enabled(HWND control, bool enabled);
// Replaces the text only when it differs (no flicker on timer ticks).
void set_text_if_changed(HWND control, std::string_view text);

}  // namespace corvanel::settings
