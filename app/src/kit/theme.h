// The light and dark palettes every owner-drawn surface paints with, the switch of Windows' own
// parts (title bars, menus, common controls) between the two modes, the control-colour answers
// and the rounded frames drawn around edits.
//
// State, per UI thread and created on first use: the current palette (light until set_dark_mode),
// the brush cache (one brush per colour, kept until the thread ends) and the framed-edit
// registry (edit -> frame rectangle; entries are updated, never removed).
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvanel::win {

// Field order is the palette's table order; keep it.
struct Palette {
  COLORREF window_bg;
  COLORREF control_bg;
  COLORREF control_hover_bg;
  COLORREF control_pressed_bg;
  COLORREF item_hover_bg;
  COLORREF track_bg;
  COLORREF raised_bg;
  COLORREF control_border;
  COLORREF divider;
  COLORREF text;
  COLORREF muted_text;
  COLORREF disabled_text;
  COLORREF accent;
  COLORREF accent_hover;
  COLORREF on_accent_text;
  COLORREF accent_tint_bg;
  bool is_dark;
};

// RGB(0, 103, 192), used when Windows has no accent colour for us.
inline constexpr COLORREF DEFAULT_ACCENT = 0xC06700;
inline constexpr wchar_t MUTED_PROPERTY[] = L"CVMuted";

// Per channel round((to - from) × fraction + from), halves away from zero, kept in 0–255.
COLORREF blend_colors(COLORREF from, COLORREF to, float fraction);
// Relative luminance from 0 to 1.
double luminance(COLORREF colour);

Palette compute_palette_for_accent(bool dark, COLORREF accent);
// The user's accent colour, or nothing when the registry has none.
std::optional<COLORREF> read_accent_color();
// Reads the accent now; a palette is computed only at first use and in set_dark_mode.
Palette compute_palette(bool dark);
Palette current_palette();

// Which of the undocumented uxtheme calls could be made (older systems and Wine lack them).
struct DarkModeCalls {
  bool preferred_app_mode = false;
  bool flush_menu_themes = false;
};
// Replaces this thread's palette and switches the process's app mode. Open windows are left to
// the caller (apply_theme_to_window).
DarkModeCalls set_dark_mode(bool dark);
bool system_uses_dark_theme();

// DWM window attributes; the SDK headers here predate them.
inline constexpr DWORD DWMWA_USE_IMMERSIVE_DARK_MODE_ID = 20;
inline constexpr DWORD DWMWA_BORDER_COLOR_ID = 34;
inline constexpr DWORD DWMWA_CAPTION_COLOR_ID = 35;
inline constexpr DWORD DWMWA_TEXT_COLOR_ID = 36;
void set_dark_title_bar(HWND window);

void apply_theme_to_window(HWND window);
void theme_control(HWND control);
// SetWindowTheme with that sub-app name; nothing restores the default visual style.
void set_window_theme(HWND window, std::optional<std::string_view> theme);
std::string get_class_name(HWND window);

// What theme_control does to a control of a class, apart from buttons (which become owner-drawn)
// and the extra colours of tree and list views.
struct ControlTheme {
  bool touched = false;                     // false: the class is left alone
  std::optional<std::string> theme;         // nothing: the default visual style
  std::optional<std::string> header_theme;  // list views' header control
};
// lower_class: the class name in ASCII lower case. framed_multiline: an ES_MULTILINE edit in
// the framed-edit registry. grouped: a list view with group view on.
ControlTheme control_theme_for(std::string_view lower_class, bool dark, bool framed_multiline,
                               bool grouped);

// Sets the DC's colours for a WM_CTLCOLOR* message and returns the background brush, or null
// when the message is left to DefWindowProcW.
HBRUSH ctl_color(UINT message, HDC dc, HWND control);
// A cached brush; callers never delete it.
HBRUSH solid_brush(COLORREF colour);
void mark_muted_text(HWND control);

// Puts an edit inside a rounded frame that occupies the given rectangle of its parent.
void place_framed_edit(HWND edit, int x, int y, int width, int height);
void paint_edit_frames(HDC dc, HWND parent);
// EN_SETFOCUS / EN_KILLFOCUS from a framed edit repaint its frame so the border follows focus.
void refresh_edit_frame(HWND edit, UINT notification_code);
// The frame of a registered edit (for layout code and tests).
std::optional<RECT> framed_edit_rect(HWND edit);

}  // namespace corvanel::win
