/*
 * Exercises the colour and theming code, from single colours up to painted windows. Plain
 * calculations come first: blending two colours, then palettes built from an accent. The registry
 * tests share a fixture, since they change values of the current user and the process-wide current
 * palette. Apart from the table of theme names, the remaining tests create real windows and read
 * back styles, brushes and painted pixels, taking the expected colours from current_palette().
 */
#include "kit/theme.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include "kit/buttons.h"
#include "kit/test_window.h"
#include "kit/win.h"

namespace corvanel::win {
namespace {

using test::TestWindow;

// Rounding applies to the finished channel, not to the step between the colours. Falling from 255
// to 0 at 0.5 gives 127.5 and so 128; rounding the step of -127.5 to -128 first would give 127.
// The 0.3 case also depends on float arithmetic: 0.3f lies just above 0.3, and in double the
// result would fall short of 178.5 and round to 178.
TEST(ThemeBlend, PerChannelRoundingHalvesAwayFromZero) {
  struct Case {
    COLORREF from, to;
    float fraction;
    COLORREF blended;
  };
  // At fraction 2.0 the channels overshoot before they are limited: red 100 + 100 * 2 = 300
  // becomes 255, green 100 - 100 * 2 = -100 becomes 0, and blue stays 100 because both ends agree.
  const Case cases[] = {
      {RGB(0, 0, 0), RGB(255, 255, 255), 0.5f, RGB(128, 128, 128)},  // 127.5 rounds up
      {RGB(255, 0, 0), RGB(0, 0, 255), 0.5f, RGB(128, 0, 128)},      // 127.5 falling: up too
      {RGB(255, 255, 160), RGB(0, 0, 0), 0.3f, RGB(179, 179, 112)},  // 178.5 exactly
      {RGB(10, 20, 30), RGB(200, 100, 0), 0.0f, RGB(10, 20, 30)},
      {RGB(10, 20, 30), RGB(200, 100, 0), 1.0f, RGB(200, 100, 0)},
      {RGB(100, 100, 100), RGB(200, 0, 100), 2.0f, RGB(255, 0, 100)},  // kept within 0–255
  };
  for (const auto& c : cases) {
    EXPECT_EQ(blend_colors(c.from, c.to, c.fraction), c.blended)
        << std::hex << c.from << " -> " << c.to << " at " << c.fraction;
  }
}

TEST(ThemePalette, AccentAdjustmentsPerMode) {
  struct Case {
    const char* name;
    bool dark;
    COLORREF accent_in;
    COLORREF accent;
    COLORREF on_accent;
  };
  // Lightening by 35 % works out as 0 + 255 * 0.35 = 89.25, 103 + 152 * 0.35 = 156.2 and 192 + 63
  // * 0.35 = 214.05, hence 89, 156, 214.
  const Case cases[] = {
      {"default light", false, DEFAULT_ACCENT, RGB(0, 103, 192), 0xFFFFFF},
      // luminance 0.34 < 0.45: lightened 35 % toward white
      {"default dark", true, DEFAULT_ACCENT, RGB(89, 156, 214), 0xFFFFFF},
      // pale yellow: darkened 30 % in light, kept and given black text in dark
      {"pale light", false, RGB(255, 255, 160), RGB(179, 179, 112), 0xFFFFFF},
      {"pale dark", true, RGB(255, 255, 160), RGB(255, 255, 160), 0x000000},
      {"alpha bits ignored", false, 0xFF000000 | RGB(0, 103, 192), RGB(0, 103, 192), 0xFFFFFF},
  };
  for (const auto& c : cases) {
    Palette p = compute_palette_for_accent(c.dark, c.accent_in);
    EXPECT_EQ(p.accent, c.accent) << c.name;
    EXPECT_EQ(p.on_accent_text, c.on_accent) << c.name;
    EXPECT_EQ(p.is_dark, c.dark) << c.name;
  }
  Palette light = compute_palette_for_accent(false, DEFAULT_ACCENT);
  EXPECT_EQ(light.window_bg, 0xF3F3F3u);
  EXPECT_EQ(light.text, 0x1B1B1Bu);
  // Hovering goes 10 % toward black in light mode and 12 % toward white in dark mode: the light
  // accent 0, 103, 192 becomes 0, 93, 173.
  EXPECT_EQ(light.accent_hover, blend_colors(light.accent, 0, 0.1f));
  EXPECT_EQ(light.accent_tint_bg, blend_colors(0xF3F3F3, light.accent, 0.18f));
  Palette dark = compute_palette_for_accent(true, DEFAULT_ACCENT);
  EXPECT_EQ(dark.window_bg, 0x202020u);
  EXPECT_EQ(dark.raised_bg, 0x4A4A4Au);
  EXPECT_EQ(dark.accent_hover, blend_colors(dark.accent, 0xFFFFFF, 0.12f));
  EXPECT_EQ(dark.accent_tint_bg, blend_colors(0x202020, dark.accent, 0.28f));
}

// Registry values of the current user, restored after each test.
class ThemeRegistry : public ::testing::Test {
 protected:
  static constexpr const wchar_t* DWM_KEY = L"Software\\Microsoft\\Windows\\DWM";
  static constexpr const wchar_t* PERSONALIZE_KEY =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  // The values go before the mode is reset, because set_dark_mode recomputes the current palette
  // from the registry. In the other order a test's accent would stay in the palette that later
  // tests read.
  void TearDown() override {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, DWM_KEY, L"AccentColor");
    RegDeleteKeyValueW(HKEY_CURRENT_USER, PERSONALIZE_KEY, L"AppsUseLightTheme");
    set_dark_mode(false);
  }
  // A failing ASSERT leaves only this helper; the calling test carries on with whatever the
  // registry then holds.
  static void set_dword(const wchar_t* key, const wchar_t* name, DWORD value) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_DWORD, &value, sizeof(value)),
              ERROR_SUCCESS);
  }
};

TEST_F(ThemeRegistry, AccentComesFromTheRegistryOnlyWhenAPaletteIsComputed) {
  RegDeleteKeyValueW(HKEY_CURRENT_USER, DWM_KEY, L"AccentColor");
  EXPECT_EQ(compute_palette(false).accent, DEFAULT_ACCENT);
  // The top byte is dropped, and red 0x11, green 0x44, blue 0x22 is dark enough for light mode to
  // use the accent unchanged.
  set_dword(DWM_KEY, L"AccentColor", 0xFF224411);
  EXPECT_EQ(compute_palette(false).accent, 0x224411u);
  // Rebuilds the current palette and so picks up the accent just written.
  set_dark_mode(false);
  EXPECT_EQ(current_palette().accent, 0x224411u);
  // A changed accent alone leaves the current palette as it is.
  set_dword(DWM_KEY, L"AccentColor", 0xFF000080);
  EXPECT_EQ(current_palette().accent, 0x224411u);
}

// A missing value counts as light, the same as 1. The answer follows the registry from call to
// call, without set_dark_mode in between.
TEST_F(ThemeRegistry, AppModeIsDarkOnlyWhenAppsUseLightThemeIsZero) {
  RegDeleteKeyValueW(HKEY_CURRENT_USER, PERSONALIZE_KEY, L"AppsUseLightTheme");
  EXPECT_FALSE(system_uses_dark_theme());
  set_dword(PERSONALIZE_KEY, L"AppsUseLightTheme", 0);
  EXPECT_TRUE(system_uses_dark_theme());
  set_dword(PERSONALIZE_KEY, L"AppsUseLightTheme", 1);
  EXPECT_FALSE(system_uses_dark_theme());
}

TEST_F(ThemeRegistry, DarkModeSwitchesThePaletteWhereTheUxthemeCallsAreMissing) {
  // Looks up the same exports by ordinal, so the expectations hold on systems with both, one or
  // neither of them.
  HMODULE uxtheme = LoadLibraryW(L"uxtheme.dll");
  bool has_135 = uxtheme && GetProcAddress(uxtheme, MAKEINTRESOURCEA(135));
  bool has_136 = uxtheme && GetProcAddress(uxtheme, MAKEINTRESOURCEA(136));
  DarkModeCalls calls = set_dark_mode(true);
  EXPECT_EQ(calls.preferred_app_mode, has_135);
  EXPECT_EQ(calls.flush_menu_themes, has_136);
  EXPECT_TRUE(current_palette().is_dark);
  TestWindow window;
  set_dark_title_bar(window.get());  // DWM may refuse; it must not matter
  set_dark_mode(false);
  EXPECT_FALSE(current_palette().is_dark);
  if (uxtheme) FreeLibrary(uxtheme);
}

TEST(ThemeControls, ThemeNamesByClassAndMode) {
  struct Case {
    std::string_view klass;
    bool dark, framed, grouped;
    bool touched;
    std::optional<std::string> theme;
  };
  // touched and theme answer different questions: a light unframed edit is touched although it has
  // no theme name, while a static is left alone altogether. Framing gives an edit the Explorer
  // theme instead of the CFD one, and grouping moves a dark list view to DarkMode_ItemsView.
  const Case cases[] = {
      {"edit", true, true, false, true, "DarkMode_Explorer"},
      {"edit", false, true, false, true, "Explorer"},
      {"edit", true, false, false, true, "DarkMode_CFD"},
      {"edit", false, false, false, true, std::nullopt},
      {"listbox", false, false, false, true, "Explorer"},
      {"combobox", true, false, false, true, "DarkMode_CFD"},
      {"combobox", false, false, false, true, std::nullopt},
      {"systreeview32", true, false, false, true, "DarkMode_Explorer"},
      {"syslistview32", true, false, true, true, "DarkMode_ItemsView"},
      {"syslistview32", true, false, false, true, "DarkMode_Explorer"},
      {"syslistview32", false, false, true, true, "Explorer"},
      {"msctls_trackbar32", false, false, false, true, std::nullopt},
      {"static", true, false, false, false, std::nullopt},
      {"corvanelsegmented", true, false, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    ControlTheme theme = control_theme_for(c.klass, c.dark, c.framed, c.grouped);
    EXPECT_EQ(theme.touched, c.touched) << c.klass;
    EXPECT_EQ(theme.theme, c.theme) << c.klass << (c.dark ? " dark" : " light");
  }
  // The column header is themed apart from its list: this ungrouped dark list is
  // DarkMode_Explorer, yet its header is DarkMode_ItemsView.
  EXPECT_EQ(control_theme_for("syslistview32", true, false, false).header_theme,
            "DarkMode_ItemsView");
  EXPECT_EQ(control_theme_for("syslistview32", false, false, false).header_theme, "ItemsView");
}

TEST(ThemeControls, ThemePassGivesButtonsKindsByTypeAndLeavesOthersAlone) {
  TestWindow window;
  HWND push = window.child("BUTTON", "OK", BS_PUSHBUTTON, 1);
  HWND def = window.child("BUTTON", "Save", BS_DEFPUSHBUTTON, 2);
  HWND check = window.child("BUTTON", "Bold", BS_AUTOCHECKBOX, 3);
  HWND radio = window.child("BUTTON", "One", BS_RADIOBUTTON, 4);
  HWND group = window.child("BUTTON", "Group", BS_GROUPBOX, 5);
  HWND three = window.child("BUTTON", "Maybe", BS_AUTO3STATE, 6);
  HWND list = create_list_view(window.get(), 7, 0);
  apply_theme_to_window(window.get());
  EXPECT_EQ(button_kind(push), ButtonKind::Push);
  EXPECT_EQ(button_kind(def), ButtonKind::DefaultPush);
  EXPECT_EQ(button_kind(check), ButtonKind::CheckBox);
  EXPECT_EQ(button_kind(radio), ButtonKind::Radio);
  EXPECT_EQ(button_kind(group), std::nullopt);
  EXPECT_EQ(button_kind(three), std::nullopt);
  // The button type is a number in the low bits of the style, not a flag, so BS_OWNERDRAW
  // overwrites what the button was. button_kind therefore has to know the earlier type from
  // elsewhere than the style.
  EXPECT_EQ(GetWindowLongPtrW(push, GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
  EXPECT_EQ(GetWindowLongPtrW(group, GWL_STYLE) & BS_TYPEMASK, BS_GROUPBOX);
  EXPECT_EQ(GetWindowLongPtrW(list, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
  EXPECT_EQ(static_cast<COLORREF>(SendMessageW(list, LVM_GETBKCOLOR, 0, 0)),
            current_palette().control_bg);
}

TEST(ThemeColours, ControlColourAnswers) {
  TestWindow window;
  HWND read_only = create_multiline_edit(window.get(), "text", 1, true);
  HWND label = window.child("STATIC", "label", 0, 2);
  HWND hint = window.child("STATIC", "hint", 0, 3);
  mark_muted_text(hint);
  Palette p = current_palette();
  // ctl_color returns a brush and also sets colours on the DC, which keeps them from one call to
  // the next. The brushes can be compared as handles because solid_brush gives the same handle for
  // the same colour.
  test::Canvas canvas(4, 4);
  HDC dc = canvas.dc();

  // A read-only edit asks through WM_CTLCOLORSTATIC but keeps the edit background.
  EXPECT_EQ(ctl_color(WM_CTLCOLORSTATIC, dc, read_only), solid_brush(p.control_bg));
  EXPECT_EQ(GetBkColor(dc), p.control_bg);
  EXPECT_EQ(ctl_color(WM_CTLCOLORSTATIC, dc, label), solid_brush(p.window_bg));
  EXPECT_EQ(GetTextColor(dc), p.text);
  ctl_color(WM_CTLCOLORSTATIC, dc, hint);
  EXPECT_EQ(GetTextColor(dc), p.muted_text);
  EXPECT_EQ(ctl_color(WM_CTLCOLOREDIT, dc, read_only), solid_brush(p.control_bg));
  EXPECT_EQ(ctl_color(WM_CTLCOLORDLG, dc, window.get()), solid_brush(p.window_bg));
  EXPECT_EQ(ctl_color(WM_CTLCOLORSCROLLBAR, dc, label), nullptr);
  EXPECT_EQ(solid_brush(0x123456), solid_brush(0x123456));  // cached, not created again
}

TEST(ThemeFramedEdit, EditSitsInsideItsFrameAndTheFrameFollowsFocus) {
  TestWindow window;
  HWND single =
      create_child_window(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | WS_VISIBLE, window.get(), 1);
  HWND multi = create_multiline_edit(window.get(), "", 2, false);
  place_framed_edit(single, 10, 20, 200, 30);
  place_framed_edit(multi, 10, 60, 200, 100);

  auto placed = [&](HWND edit) {
    RECT r;
    GetWindowRect(edit, &r);
    // A RECT is two POINTs in a row, hence the cast and the count of 2; the mapping goes from
    // screen to client coordinates.
    MapWindowPoints(nullptr, window.get(), reinterpret_cast<POINT*>(&r), 2);
    return r;
  };
  EXPECT_EQ(GetWindowLongPtrW(single, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
  RECT s = placed(single);
  EXPECT_EQ(s.left, 18);  // 8 px margin at 96 DPI
  EXPECT_EQ(s.right - s.left, 184);
  EXPECT_LE(s.bottom - s.top, 30);
  EXPECT_EQ(s.top, 20 + (30 - (s.bottom - s.top)) / 2);  // centred in the frame
  RECT m = placed(multi);
  EXPECT_EQ(m.top, 66);             // 6 px from the frame's top
  EXPECT_EQ(m.bottom - m.top, 88);  // 100 - 12
  EXPECT_EQ(framed_edit_rect(multi)->bottom, 160);

  // Moving again updates the one registry entry.
  place_framed_edit(single, 0, 0, 100, 30);
  EXPECT_EQ(framed_edit_rect(single)->right, 100);

  // The painted frame's border is the accent only for the focused edit.
  ShowWindow(window.get(), SW_SHOWNA);
  Palette p = current_palette();
  // Large enough for the lower frame, which ends at x 210 and y 160. The probes below use the
  // middle of each frame's top edge: x 110 at y 60 for the focused edit, x 50 at y 0 for the one
  // just moved.
  test::Canvas canvas(220, 170);
  SetFocus(multi);
  paint_edit_frames(canvas.dc(), window.get());
  EXPECT_TRUE(canvas.edge_has(110, p.accent, 60));
  EXPECT_TRUE(canvas.edge_has(50, p.control_border, 0));
  EXPECT_EQ(canvas.pixel(110, 100), p.control_bg);
  ShowWindow(window.get(), SW_HIDE);
}

}  // namespace
}  // namespace corvanel::win
