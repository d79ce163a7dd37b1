/*
 * Works out a light or dark palette from the user's accent colour and carries it into title bars,
 * common controls, control-colour answers and edit frames. set_dark_mode stores the palette that
 * the other functions read through current_palette, so a mode change calls it first and
 * apply_theme_to_window afterwards. That call themes the title bar, hands the collected children
 * to theme_control and then invalidates the window. Framed edits take a second path:
 * place_framed_edit records a rectangle, and paint_edit_frames draws from that record.
 */
#include "kit/theme.h"

#include <commctrl.h>
#include <dwmapi.h>
#include <uxtheme.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kit/buttons.h"
#include "kit/handles.h"
#include "kit/win.h"
#include "util/utf8.h"

namespace corvanel::win {
namespace {

constexpr COLORREF WHITE = 0xFFFFFF;
constexpr COLORREF BLACK = 0x000000;

std::optional<Palette>& palette_slot() {
  thread_local std::optional<Palette> palette;
  return palette;
}

std::unordered_map<COLORREF, UniqueBrush>& brush_cache() {
  thread_local std::unordered_map<COLORREF, UniqueBrush> cache;
  return cache;
}

// Insertion order keeps frame painting stable.
std::vector<std::pair<HWND, RECT>>& framed_edits() {
  thread_local std::vector<std::pair<HWND, RECT>> registry;
  return registry;
}

// The pointer goes into the registry's vector, and adding an edit can move that storage, so use it
// at once and don't keep it.
RECT* find_framed_edit(HWND edit) {
  for (auto& [window, rect] : framed_edits()) {
    if (window == edit) return &rect;
  }
  return nullptr;
}

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

LONG_PTR style_of(HWND window) {
  return GetWindowLongPtrW(window, GWL_STYLE);
}

void remove_client_edge(HWND window) {
  LONG_PTR ex_style = GetWindowLongPtrW(window, GWL_EXSTYLE);
  if (!(ex_style & WS_EX_CLIENTEDGE)) return;
  SetWindowLongPtrW(window, GWL_EXSTYLE, ex_style & ~static_cast<LONG_PTR>(WS_EX_CLIENTEDGE));
  // Windows keeps the old frame size after a style change until SWP_FRAMECHANGED makes it
  // recalculate; the other flags leave position, size, z-order and activation alone.
  SetWindowPos(window, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Ordinals 135 and 136 of uxtheme: set the preferred app mode, flush the menu themes.
using SetPreferredAppModeFn = int(WINAPI*)(int mode);
using FlushMenuThemesFn = void(WINAPI*)();
constexpr int APP_MODE_FORCE_DARK = 2;
constexpr int APP_MODE_FORCE_LIGHT = 3;

// A button that already has a kind is skipped, so theming a window twice converts it once. The
// type bits hold a number, not flags: BS_AUTOCHECKBOX is 3, which overlaps BS_DEFPUSHBUTTON (1)
// and BS_CHECKBOX (2), hence the mask and switch.
void theme_button(HWND button) {
  if (button_kind(button)) return;
  switch (style_of(button) & BS_TYPEMASK) {
    case BS_PUSHBUTTON:
      make_owner_drawn_button(button, ButtonKind::Push);
      break;
    case BS_DEFPUSHBUTTON:
      make_owner_drawn_button(button, ButtonKind::DefaultPush);
      break;
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
      make_owner_drawn_button(button, ButtonKind::CheckBox);
      break;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
      make_owner_drawn_button(button, ButtonKind::Radio);
      break;
    default:  // group boxes, three-state and user buttons keep the system look
      break;
  }
}

}  // namespace

COLORREF blend_colors(COLORREF from, COLORREF to, float fraction) {
  // Single precision on purpose: in double, 0.3f lands 178.5 at 178.4999… and rounds down.
  auto channel = [&](int shift) {
    float a = static_cast<float>((from >> shift) & 0xFF);
    float b = static_cast<float>((to >> shift) & 0xFF);
    float value = std::round((b - a) * fraction + a);
    // A NaN fraction, or an infinite one between equal channels, ends up here. std::clamp would
    // pass NaN through and converting it to an integer is undefined, so the channel keeps its
    // starting value.
    if (std::isnan(value)) value = a;
    return static_cast<COLORREF>(std::clamp(value, 0.0f, 255.0f)) << shift;
  };
  return channel(0) | channel(8) | channel(16);
}

// Weighs the channel bytes as stored; the weights add up to 1, so white gives 1. DEFAULT_ACCENT,
// RGB(0, 103, 192), gives (73.7 + 13.9) / 255, about 0.34. The accent thresholds below are on this
// scale.
double luminance(COLORREF colour) {
  return (0.2126 * GetRValue(colour) + 0.7152 * GetGValue(colour) + 0.0722 * GetBValue(colour)) /
         255.0;
}

Palette compute_palette_for_accent(bool dark, COLORREF accent) {
  accent &= 0xFFFFFF;
  if (dark) {
    // A dark accent would sink into the dark background, so it is lightened before the derived
    // colours use it. DEFAULT_ACCENT at 0.34 becomes RGB(89, 156, 214), whose luminance of about
    // 0.57 still gets white text.
    if (luminance(accent) < 0.45) accent = blend_colors(accent, WHITE, 0.35f);
    // The grey literals have three equal bytes, so they read the same as RGB and in COLORREF's
    // blue-green-red order; a tinted literal must be written blue first.
    return Palette{
        .window_bg = 0x202020,
        .control_bg = 0x2B2B2B,
        .control_hover_bg = 0x333333,
        .control_pressed_bg = 0x272727,
        .item_hover_bg = 0x2E2E2E,
        .track_bg = 0x2B2B2B,
        .raised_bg = 0x4A4A4A,
        .control_border = 0x3D3D3D,
        .divider = 0x333333,
        .text = 0xF2F2F2,
        .muted_text = 0xA8A8A8,
        .disabled_text = 0x6B6B6B,
        .accent = accent,
        .accent_hover = blend_colors(accent, WHITE, 0.12f),
        .on_accent_text = luminance(accent) > 0.6 ? BLACK : WHITE,
        .accent_tint_bg = blend_colors(0x202020, accent, 0.28f),
        .is_dark = true,
    };
  }
  // Text on the accent is white in light mode, so a bright accent is darkened first: white itself
  // becomes RGB(179, 179, 179).
  if (luminance(accent) > 0.55) accent = blend_colors(accent, BLACK, 0.3f);
  return Palette{
      .window_bg = 0xF3F3F3,
      .control_bg = 0xFFFFFF,
      .control_hover_bg = 0xF7F7F7,
      .control_pressed_bg = 0xEEEEEE,
      .item_hover_bg = 0xE5E5E5,
      .track_bg = 0xE6E6E6,
      .raised_bg = 0xFFFFFF,
      .control_border = 0xD4D4D4,
      .divider = 0xE0E0E0,
      .text = 0x1B1B1B,
      .muted_text = 0x5F5F5F,
      .disabled_text = 0xA3A3A3,
      .accent = accent,
      .accent_hover = blend_colors(accent, BLACK, 0.1f),
      .on_accent_text = WHITE,
      .accent_tint_bg = blend_colors(0xF3F3F3, accent, 0.18f),
      .is_dark = false,
  };
}

std::optional<COLORREF> read_accent_color() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\DWM", L"AccentColor",
                   RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Stored as 0xAABBGGRR: the low 24 bits are already a COLORREF.
  return static_cast<COLORREF>(value & 0xFFFFFF);
}

Palette compute_palette(bool dark) {
  return compute_palette_for_accent(dark, read_accent_color().value_or(DEFAULT_ACCENT));
}

Palette current_palette() {
  auto& slot = palette_slot();
  if (!slot) slot = compute_palette(false);
  return *slot;
}

DarkModeCalls set_dark_mode(bool dark) {
  // Stored before the library is tried, so the app's own colours switch even where uxtheme offers
  // neither call.
  palette_slot() = compute_palette(dark);
  // Kept loaded for the process: the app mode it sets lives in the library.
  static UniqueLibrary uxtheme(LoadLibraryW(L"uxtheme.dll"));
  DarkModeCalls calls;
  if (!uxtheme) return calls;
  if (auto set_mode = reinterpret_cast<SetPreferredAppModeFn>(
          reinterpret_cast<void*>(GetProcAddress(uxtheme.get(), MAKEINTRESOURCEA(135))))) {
    set_mode(dark ? APP_MODE_FORCE_DARK : APP_MODE_FORCE_LIGHT);
    calls.preferred_app_mode = true;
  }
  if (auto flush = reinterpret_cast<FlushMenuThemesFn>(
          reinterpret_cast<void*>(GetProcAddress(uxtheme.get(), MAKEINTRESOURCEA(136))))) {
    flush();
    calls.flush_menu_themes = true;
  }
  return calls;
}

bool system_uses_dark_theme() {
  DWORD value = 1;
  DWORD size = sizeof(value);
  LSTATUS status = RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  // The value asks about the light theme, so 0 means dark; a missing or unreadable value counts as
  // light.
  return status == ERROR_SUCCESS && value == 0;
}

void set_dark_title_bar(HWND window) {
  Palette palette = current_palette();
  // Older Windows lacks some of these; each failure only leaves that part in its default look.
  const std::pair<DWORD, DWORD> attributes[] = {
      {DWMWA_USE_IMMERSIVE_DARK_MODE_ID, palette.is_dark ? 1u : 0u},
      {DWMWA_CAPTION_COLOR_ID, palette.window_bg},
      {DWMWA_TEXT_COLOR_ID, palette.text},
      {DWMWA_BORDER_COLOR_ID, palette.divider},
  };
  for (const auto& [attribute, value] : attributes) {
    DwmSetWindowAttribute(window, attribute, &value, sizeof(value));
  }
}

void apply_theme_to_window(HWND window) {
  set_dark_title_bar(window);
  // Collect first: theming may create or reorder children while we walk them.
  std::vector<HWND> children;
  EnumChildWindows(window, collect_windows_proc, reinterpret_cast<LPARAM>(&children));
  for (HWND child : children) theme_control(child);
  // RDW_FRAME and RDW_ERASE take effect only along with RDW_INVALIDATE; together they repaint
  // borders and backgrounds that still show the former palette.
  RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
}

// A touched result with an empty theme is a real instruction: a plain edit gets DarkMode_CFD in
// dark mode and, back in light mode, a reset to the default style. Returning an untouched result
// there would leave the dark theme on.
ControlTheme control_theme_for(std::string_view lower_class, bool dark, bool framed_multiline,
                               bool grouped) {
  auto pick = [&](std::optional<std::string> dark_theme, std::optional<std::string> light_theme) {
    return ControlTheme{true, dark ? std::move(dark_theme) : std::move(light_theme), {}};
  };
  if (lower_class == "edit") {
    if (framed_multiline) return pick("DarkMode_Explorer", "Explorer");
    return pick("DarkMode_CFD", std::nullopt);
  }
  if (lower_class == "listbox") return pick("DarkMode_CFD", "Explorer");
  if (lower_class == "combobox") return pick("DarkMode_CFD", std::nullopt);
  if (lower_class == "scrollbar" || lower_class == "systreeview32") {
    return pick("DarkMode_Explorer", "Explorer");
  }
  if (lower_class == "syslistview32") {
    ControlTheme theme = pick(grouped ? "DarkMode_ItemsView" : "DarkMode_Explorer", "Explorer");
    theme.header_theme = dark ? "DarkMode_ItemsView" : "ItemsView";
    return theme;
  }
  if (lower_class == "msctls_trackbar32") return pick("DarkMode_Explorer", std::nullopt);
  return ControlTheme{};
}

void theme_control(HWND control) {
  std::string lower_class = ascii_lower(get_class_name(control));
  if (lower_class == "button") {
    theme_button(control);
    return;
  }
  Palette palette = current_palette();
  bool framed_multiline = lower_class == "edit" && (style_of(control) & ES_MULTILINE) &&
                          find_framed_edit(control) != nullptr;
  // Control messages are numbered per class, so the class test must come first and keep
  // LVM_ISGROUPVIEWENABLED away from other controls.
  bool grouped =
      lower_class == "syslistview32" && SendMessageW(control, LVM_ISGROUPVIEWENABLED, 0, 0) != 0;
  ControlTheme theme = control_theme_for(lower_class, palette.is_dark, framed_multiline, grouped);
  if (!theme.touched) return;
  set_window_theme(control, theme.theme);
  // Tree and list views store their colours instead of asking the parent with WM_CTLCOLOR
  // messages, so each palette change has to be sent to them here.
  if (lower_class == "systreeview32") {
    SendMessageW(control, TVM_SETBKCOLOR, 0, static_cast<LPARAM>(palette.window_bg));
    SendMessageW(control, TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(palette.text));
    SendMessageW(control, TVM_SETLINECOLOR, 0, static_cast<LPARAM>(palette.control_border));
  } else if (lower_class == "syslistview32") {
    remove_client_edge(control);
    SendMessageW(control, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(palette.control_bg));
    SendMessageW(control, LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(palette.control_bg));
    SendMessageW(control, LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(palette.text));
    auto header = reinterpret_cast<HWND>(SendMessageW(control, LVM_GETHEADER, 0, 0));
    if (header) set_window_theme(header, theme.header_theme);
  }
}

void set_window_theme(HWND window, std::optional<std::string_view> theme) {
  if (!theme) {
    SetWindowTheme(window, nullptr, nullptr);
    return;
  }
  SetWindowTheme(window, utf8::to_wide(*theme).c_str(), nullptr);
}

std::string get_class_name(HWND window) {
  wchar_t name[64] = {};
  int length = GetClassNameW(window, name, 64);
  // Failure gives length 0 and an empty name, which matches no class, so theme_control leaves such
  // a window alone.
  return utf8::from_wide(std::wstring_view(name, length > 0 ? static_cast<size_t>(length) : 0));
}

HBRUSH ctl_color(UINT message, HDC dc, HWND control) {
  Palette palette = current_palette();
  COLORREF background;
  COLORREF text = palette.text;
  switch (message) {
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      background = palette.control_bg;
      break;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
      background = palette.window_bg;
      break;
    case WM_CTLCOLORSTATIC:
      // Read-only and disabled edits ask through the static message but keep the edit look.
      if (ascii_lower(get_class_name(control)) == "edit") {
        background = palette.control_bg;
      } else {
        background = palette.window_bg;
        if (GetPropW(control, MUTED_PROPERTY)) text = palette.muted_text;
      }
      break;
    default:
      return nullptr;
  }
  // Windows fills behind characters with the DC's background colour and the rest with the returned
  // brush, so both must use the same colour.
  SetTextColor(dc, text);
  SetBkColor(dc, background);
  return solid_brush(background);
}

HBRUSH solid_brush(COLORREF colour) {
  auto& cache = brush_cache();
  auto it = cache.find(colour);
  if (it == cache.end()) it = cache.emplace(colour, UniqueBrush(CreateSolidBrush(colour))).first;
  return it->second.get();
}

// The 1 is a marker, not a handle: ctl_color only checks that the property is non-null. Nothing is
// repainted here, so the muted colour shows at the next paint.
void mark_muted_text(HWND control) {
  SetPropW(control, MUTED_PROPERTY, reinterpret_cast<HANDLE>(1));
}

void place_framed_edit(HWND edit, int x, int y, int width, int height) {
  remove_client_edge(edit);
  int dpi = dpi_for_window(edit);
  int pad = dpi / 12;
  int inner_height;
  int top;
  if (style_of(edit) & ES_MULTILINE) {
    // At 96 DPI a height of 100 gives 100 - 12 = 88, with 6 above and 6 below; the floor is 16.
    inner_height = std::max(height - dpi / 8, dpi / 6);
    top = dpi / 16;
  } else {
    int font_height = 0;
    WindowDc dc(edit);
    if (dc) {
      auto font = reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0));
      SelectGuard select(dc.get(), font);
      TEXTMETRICW metrics{};
      if (GetTextMetricsW(dc.get(), &metrics)) font_height = metrics.tmHeight;
    }
    // A single-line edit draws its text at the top, so the window is cut to the text height and
    // centred: at 96 DPI, a 16 px font in a height of 32 gives 16 + 2 = 18, placed 7 down.
    inner_height = std::min(font_height + dpi / 48, height);
    top = (height - inner_height) / 2;
  }
  move_window(edit, x + pad, y + top, std::max(width - 2 * pad, scale_for_dpi(10, dpi)),
              inner_height);
  RECT frame{x, y, x + width, y + height};
  if (RECT* existing = find_framed_edit(edit)) {
    *existing = frame;
  } else {
    framed_edits().emplace_back(edit, frame);
    // Registered first, so a multi-line edit gets the framed theme for its scroll bar.
    theme_control(edit);
  }
  InvalidateRect(GetParent(edit), &frame, FALSE);
}

void paint_edit_frames(HDC dc, HWND parent) {
  Palette palette = current_palette();
  HWND focus = GetFocus();
  for (const auto& [edit, frame] : framed_edits()) {
    // Frames are in parent coordinates, so only edits of the window being painted belong on this
    // DC. Entries outlive their edits, and GetParent gives null for a destroyed one, which skips
    // it here.
    if (GetParent(edit) != parent || !IsWindowVisible(edit)) continue;
    float radius = static_cast<float>(dpi_for_window(edit) / 16);
    fill_rounded_rect(dc, frame, radius, true, palette.control_bg, true,
                      focus == edit ? palette.accent : palette.control_border);
  }
}

// The border colour is chosen from GetFocus at paint time, so invalidating is enough; filtering
// the code keeps EN_CHANGE from repainting the frame at each keystroke.
void refresh_edit_frame(HWND edit, UINT notification_code) {
  if (notification_code != EN_SETFOCUS && notification_code != EN_KILLFOCUS) return;
  if (RECT* frame = find_framed_edit(edit)) InvalidateRect(GetParent(edit), frame, FALSE);
}

std::optional<RECT> framed_edit_rect(HWND edit) {
  if (RECT* frame = find_framed_edit(edit)) return *frame;
  return std::nullopt;
}

}  // namespace corvanel::win
