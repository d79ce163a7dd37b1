#include "kit/buttons.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <memory>

#include "kit/test_window.h"
#include "kit/theme.h"
#include "kit/win.h"

namespace corvanel::win {
namespace {

using test::Canvas;
using test::TestWindow;

bool checked(HWND button) {
  return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

TEST(ButtonsCheck, CheckedAutoCheckBoxStaysCheckedAfterTheming) {
  TestWindow window;
  HWND box = window.child("BUTTON", "Show verse numbers", BS_AUTOCHECKBOX, 1);
  SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
  theme_control(box);
  EXPECT_EQ(button_kind(box), ButtonKind::CheckBox);
  EXPECT_TRUE(GetPropW(box, CHECKED_PROPERTY));
  EXPECT_TRUE(checked(box));

  // A second pass, or a new kind, neither resets the state nor adds a second subclass.
  set_button_checked(box, false);
  theme_control(box);
  apply_theme_to_window(window.get());
  EXPECT_FALSE(checked(box));
  EXPECT_EQ(button_kind(box), ButtonKind::CheckBox);
  EXPECT_EQ(SendMessageW(box, WM_ERASEBKGND, 0, 0), 1);  // the subclass still answers

  // BM_SETCHECK reaches our state; BM_SETSTYLE cannot take the owner drawing away.
  SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_TRUE(checked(box));
  SendMessageW(box, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  EXPECT_EQ(GetWindowLongPtrW(box, GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
}

TEST(ButtonsCheck, ClickTogglesOnceAndTheHandlerSeesTheNewState) {
  TestWindow window;
  HWND box = window.child("BUTTON", "Bold", BS_AUTOCHECKBOX, 7);
  theme_control(box);
  SendMessageW(box, BM_CLICK, 0, 0);
  ASSERT_EQ(window.commands.size(), 1u);
  EXPECT_EQ(window.commands[0].id, 7);
  EXPECT_EQ(window.commands[0].check_seen, BST_CHECKED);
  EXPECT_TRUE(checked(box));
  SendMessageW(box, BM_CLICK, 0, 0);
  EXPECT_FALSE(checked(box));

  HWND chip = window.child("BUTTON", "Reading: —", 0, 8);
  make_owner_drawn_button(chip, ButtonKind::ToggleChip);
  SendMessageW(chip, BM_CLICK, 0, 0);
  EXPECT_TRUE(checked(chip));
  HWND push = window.child("BUTTON", "OK", 0, 9);
  make_owner_drawn_button(push, ButtonKind::Push);
  SendMessageW(push, BM_CLICK, 0, 0);
  EXPECT_FALSE(GetPropW(push, CHECKED_PROPERTY));
}

TEST(ButtonsCheck, RadioGroupIsARunOfAdjacentRadioSiblings) {
  TestWindow window;
  HWND a = window.child("BUTTON", "A", BS_AUTORADIOBUTTON, 1);
  HWND b = window.child("BUTTON", "B", BS_AUTORADIOBUTTON, 2);
  HWND c = window.child("BUTTON", "C", BS_AUTORADIOBUTTON, 3);
  window.child("STATIC", "separator", 0, 4);
  HWND d = window.child("BUTTON", "D", BS_AUTORADIOBUTTON, 5);
  apply_theme_to_window(window.get());
  set_button_checked(a, true);
  set_button_checked(c, true);
  set_button_checked(d, true);

  SendMessageW(b, BM_CLICK, 0, 0);
  EXPECT_FALSE(checked(a));
  EXPECT_TRUE(checked(b));
  EXPECT_FALSE(checked(c));
  EXPECT_TRUE(checked(d));  // its own group

  SendMessageW(a, BM_CLICK, 0, 0);
  EXPECT_TRUE(checked(a));
  EXPECT_FALSE(checked(b));
  EXPECT_TRUE(checked(d));
}

TEST(ButtonsCheck, CheckLikeButtonsTellAccessibilityTheirRoleAndState) {
  std::vector<AccessibleProperty> told;
  auto previous = set_accessibility_sink([&](const AccessibleProperty& p) { told.push_back(p); });
  TestWindow window;
  HWND radio = window.child("BUTTON", "One", 0, 1);
  make_owner_drawn_button(radio, ButtonKind::Radio);
  told.clear();
  set_button_checked(radio, true);
  HWND push = window.child("BUTTON", "OK", 0, 2);
  make_owner_drawn_button(push, ButtonKind::Push);
  set_accessibility_sink(previous);

  ASSERT_EQ(told.size(), 2u);  // nothing for the push button
  EXPECT_EQ(told[0].kind, AccessibleProperty::Kind::Role);
  EXPECT_EQ(told[0].value, 0x2D);
  EXPECT_EQ(told[1].kind, AccessibleProperty::Kind::State);
  EXPECT_EQ(told[1].value, 0x100000 | 0x10);
  EXPECT_EQ(told[1].window, radio);
}

TEST(ButtonsGeometry, BoxMarkAndLabelPerDpi) {
  struct Case {
    int dpi, height;
    RECT box;
    int check_radius, radio_radius;
    RECT dot;
    int dot_radius;
    POINT mark[3];
    int pen, label_left;
  };
  const Case cases[] = {
      {96, 20, {0, 2, 16, 18}, 4, 8, {5, 7, 11, 13}, 3, {{4, 10}, {6, 13}, {12, 7}}, 2, 24},
      {0, 20, {0, 2, 16, 18}, 4, 8, {5, 7, 11, 13}, 3, {{4, 10}, {6, 13}, {12, 7}}, 2, 24},
      {144, 30, {0, 3, 24, 27}, 6, 12, {7, 10, 16, 19}, 4, {{6, 15}, {10, 19}, {18, 10}}, 3, 36},
      {192, 16, {0, -8, 32, 24}, 8, 16, {10, 2, 22, 14}, 6, {{8, 8}, {13, 14}, {24, 2}}, 4, 48},
  };
  auto same = [](const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };
  for (const auto& c : cases) {
    CheckGeometry box = check_geometry(ButtonKind::CheckBox, c.height, c.dpi);
    CheckGeometry radio = check_geometry(ButtonKind::Radio, c.height, c.dpi);
    EXPECT_TRUE(same(box.box, c.box)) << c.dpi;
    EXPECT_EQ(box.box_radius, c.check_radius) << c.dpi;
    EXPECT_EQ(radio.box_radius, c.radio_radius) << c.dpi;
    EXPECT_TRUE(same(radio.dot, c.dot)) << c.dpi;
    EXPECT_EQ(radio.dot_radius, c.dot_radius) << c.dpi;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(box.mark[i].x, c.mark[i].x) << c.dpi << " point " << i;
      EXPECT_EQ(box.mark[i].y, c.mark[i].y) << c.dpi << " point " << i;
    }
    EXPECT_EQ(box.pen_width, c.pen) << c.dpi;
    EXPECT_EQ(box.label_left, c.label_left) << c.dpi;
  }
}

// Paints one button as its parent would for WM_DRAWITEM, on a canvas of its size.
struct Painted {
  Canvas canvas{120, 30};
  COLORREF at(int x, int y) const { return canvas.pixel(x, y); }
  bool top_edge(COLORREF colour) const { return canvas.edge_has(60, colour); }
};

std::unique_ptr<Painted> paint(HWND button, UINT state) {
  auto painted = std::make_unique<Painted>();
  Canvas& canvas = painted->canvas;
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_BUTTON;
  item.hwndItem = button;
  item.hDC = canvas.dc();
  item.rcItem = RECT{0, 0, 120, 30};
  item.itemState = state;
  EXPECT_TRUE(draw_owner_drawn_button(item));
  return painted;
}

COLORREF painted_pixel(HWND button, UINT state, int x, int y) {
  return paint(button, state)->at(x, y);
}

TEST(ButtonsPaint, FillsFollowKindAndState) {
  TestWindow window;
  Palette p = current_palette();
  HWND push = window.child("BUTTON", "", 0, 1);
  make_owner_drawn_button(push, ButtonKind::Push);
  HWND def = window.child("BUTTON", "", 0, 2);
  make_owner_drawn_button(def, ButtonKind::DefaultPush);
  HWND box = window.child("BUTTON", "", 0, 3);
  make_owner_drawn_button(box, ButtonKind::CheckBox);
  HWND toggle = window.child("BUTTON", "", 0, 4);
  make_owner_drawn_button(toggle, ButtonKind::ToggleChip);

  EXPECT_EQ(painted_pixel(push, 0, 60, 15), p.control_bg);
  EXPECT_EQ(painted_pixel(push, ODS_SELECTED, 60, 15), p.control_pressed_bg);
  EXPECT_EQ(painted_pixel(push, ODS_DISABLED, 60, 15), p.window_bg);
  EXPECT_TRUE(paint(push, ODS_DISABLED)->top_edge(p.control_border));
  EXPECT_TRUE(paint(push, ODS_FOCUS)->top_edge(p.accent));
  EXPECT_EQ(painted_pixel(def, 0, 60, 15), p.accent);
  EXPECT_EQ(painted_pixel(def, ODS_SELECTED, 60, 15), blend_colors(p.accent, p.window_bg, 0.15f));
  // The default button's focus border shows only with the keyboard cue.
  EXPECT_TRUE(paint(def, ODS_FOCUS)->top_edge(p.text));
  EXPECT_FALSE(paint(def, ODS_FOCUS | ODS_NOFOCUSRECT)->top_edge(p.text));
  EXPECT_EQ(painted_pixel(box, 0, 8, 15), p.control_bg);
  EXPECT_EQ(painted_pixel(box, 0, 100, 15), p.window_bg);
  set_button_checked(box, true);
  EXPECT_EQ(painted_pixel(box, 0, 2, 15), p.accent);
  EXPECT_EQ(painted_pixel(box, ODS_DISABLED, 2, 15), p.disabled_text);
  SetPropW(push, HOVER_PROPERTY, reinterpret_cast<HANDLE>(1));
  EXPECT_EQ(painted_pixel(push, 0, 60, 15), p.control_hover_bg);
  set_button_checked(toggle, true);
  EXPECT_EQ(painted_pixel(toggle, 0, 60, 15), p.accent_tint_bg);

  DRAWITEMSTRUCT not_ours{};
  not_ours.CtlType = ODT_BUTTON;
  not_ours.hwndItem = window.child("BUTTON", "", 0, 5);
  EXPECT_FALSE(draw_owner_drawn_button(not_ours));
  not_ours.CtlType = ODT_LISTBOX;
  not_ours.hwndItem = push;
  EXPECT_FALSE(draw_owner_drawn_button(not_ours));
}

TEST(ButtonsHover, MouseMoveSetsHoverAndLeaveClearsIt) {
  TestWindow window;
  HWND push = window.child("BUTTON", "OK", 0, 1);
  make_owner_drawn_button(push, ButtonKind::Push);
  SendMessageW(push, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_TRUE(GetPropW(push, HOVER_PROPERTY));
  SendMessageW(push, WM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(GetPropW(push, HOVER_PROPERTY));
  EXPECT_EQ(SendMessageW(push, WM_ERASEBKGND, 0, 0), 1);
}

}  // namespace
}  // namespace corvanel::win
