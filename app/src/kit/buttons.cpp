/*
 * Draws buttons in the app's theme and keeps the state that an owner-drawn button no longer keeps
 * itself. make_owner_drawn_button stores the kind as a window property and installs a subclass;
 * hover and check state are further properties on the same window. The subclass updates them and
 * handles Enter and the check messages, while draw_owner_drawn_button reads them and picks a
 * painter by kind. Parents have to pass WM_DRAWITEM to the drawing function and clicks to
 * sync_button_check_on_click. The check setter and that click handler keep screen readers informed
 * through update_button_accessibility.
 */
#include "kit/buttons.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

#include "kit/handles.h"
#include "kit/theme.h"
#include "kit/toolbar_glyphs.h"
#include "kit/win.h"

namespace corvanel::win {
namespace {

constexpr LONG ROLE_CHECK_BUTTON = 0x2C;
constexpr LONG ROLE_RADIO_BUTTON = 0x2D;
constexpr LONG STATE_FOCUSABLE = 0x100000;
constexpr LONG STATE_CHECKED = 0x10;

// Any non-null value would do: GetPropW returns null for a missing property, so a flag is on
// exactly when its property exists.
HANDLE flag_value() {
  return reinterpret_cast<HANDLE>(1);
}

bool has_property(HWND window, const wchar_t* name) {
  return GetPropW(window, name) != nullptr;
}

void set_flag(HWND window, const wchar_t* name, bool on) {
  if (on) {
    SetPropW(window, name, flag_value());
  } else {
    RemovePropW(window, name);
  }
}

// A window without the kind property reads as 0, which falls outside 1 to 7 and gives none. The
// range test also keeps a foreign value from being cast to a kind that does not exist.
std::optional<ButtonKind> kind_from_value(INT_PTR value) {
  if (value < 1 || value > 7) return std::nullopt;
  return static_cast<ButtonKind>(value);
}

// What one paint needs, filled in by draw_owner_drawn_button. The palette is a reference and must
// outlive the struct. hovered is the raw mouse state; hot is the same but false for a disabled
// button.
struct ButtonPaint {
  const Palette& palette;
  HDC dc;
  RECT rect;
  int width;
  int height;
  int dpi;
  HFONT font;
  std::string text;
  bool pressed, disabled, focus_cue, hovered, hot, checked;
  COLORREF label;
};

void paint_push(const ButtonPaint& p) {
  const Palette& c = p.palette;
  // Corner radius of 5 pixels at 96 dpi. The division is in integers: 144 dpi gives 720 / 96 = 7,
  // not 7.5.
  float r = static_cast<float>(p.dpi * 5 / 96);
  // The order sets the precedence: disabled beats pressed, and pressed beats hovered, so a button
  // held down under the mouse shows as pressed.
  COLORREF fill = p.disabled  ? c.window_bg
                  : p.pressed ? c.control_pressed_bg
                  : p.hovered ? c.control_hover_bg
                              : c.control_bg;
  fill_rounded_rect(p.dc, p.rect, r, true, fill, true, p.focus_cue ? c.accent : c.control_border);
  draw_text_in_rect(p.dc, p.text, p.rect, p.label, p.font, DT_CENTER);
}

void paint_default_push(const ButtonPaint& p) {
  const Palette& c = p.palette;
  float r = static_cast<float>(p.dpi * 5 / 96);
  if (p.disabled) {
    fill_rounded_rect(p.dc, p.rect, r, true, c.control_bg, true, c.control_border);
    draw_text_in_rect(p.dc, p.text, p.rect, c.disabled_text, p.font, DT_CENTER);
    return;
  }
  COLORREF fill = p.pressed   ? blend_colors(c.accent, c.window_bg, 0.15f)
                  : p.hovered ? c.accent_hover
                              : c.accent;
  // The fill is already the accent colour, so an accent border would not show; focus gets a border
  // in the text colour, and without focus there is none.
  fill_rounded_rect(p.dc, p.rect, r, true, fill, p.focus_cue, c.text);
  draw_text_in_rect(p.dc, p.text, p.rect, c.on_accent_text, p.font, DT_CENTER);
}

void paint_toolbar_icon(const ButtonPaint& p) {
  const Palette& c = p.palette;
  float r = static_cast<float>(p.dpi * 5 / 96);
  // Stays empty for an idle button, which then shows the background already laid down by the
  // caller. Pressed wins over checked and checked over hot, so a checked icon does not change
  // under the mouse.
  std::optional<COLORREF> fill;
  if (p.pressed) {
    fill = c.control_pressed_bg;
  } else if (p.checked) {
    fill = c.accent_tint_bg;
  } else if (p.hot) {
    fill = c.item_hover_bg;
  }
  if (fill) fill_rounded_rect(p.dc, p.rect, r, true, *fill, false, 0);
  if (p.focus_cue) fill_rounded_rect(p.dc, p.rect, r, false, 0, true, c.accent);
  // Without an icon font the glyph's code point would show as an empty box.
  if (icon_face() == IconFace::None && draw_glyph_stand_in(p.dc, p.rect, p.text, p.label, p.dpi)) {
    return;
  }
  draw_text_in_rect(p.dc, p.text, p.rect, p.label, p.font, DT_CENTER);
}

void paint_chip(const ButtonPaint& p, bool toggle_checked) {
  const Palette& c = p.palette;
  // Half the height makes the ends round: a chip 24 high at 96 dpi gets max(12, 6) = 12. The lower
  // bound matters for very flat chips.
  float r = static_cast<float>(std::max(p.height / 2, p.dpi / 16));
  COLORREF fill;
  COLORREF border;
  COLORREF label;
  if (toggle_checked) {
    fill = c.accent_tint_bg;
    border = p.focus_cue ? c.accent : blend_colors(c.accent_tint_bg, c.accent, 0.5f);
    label = c.text;
  } else {
    fill = p.hovered && !p.disabled ? c.control_hover_bg : c.control_bg;
    border = p.focus_cue ? c.accent : c.control_border;
    label = p.hot ? c.text : p.disabled ? c.disabled_text : c.muted_text;
  }
  fill_rounded_rect(p.dc, p.rect, r, true, fill, true, border);
  // Insets of 10 pixels on the left and 8 on the right at 96 dpi keep the text clear of the
  // rounded ends; longer text is cut with an ellipsis.
  RECT text_rect{p.rect.left + p.dpi * 10 / 96, p.rect.top, p.rect.right - p.dpi / 12,
                 p.rect.bottom};
  draw_text_in_rect(p.dc, p.text, text_rect, label, p.font, DT_END_ELLIPSIS);
}

void paint_check(const ButtonPaint& p, ButtonKind kind) {
  const Palette& c = p.palette;
  CheckGeometry g = check_geometry(kind, p.height, p.dpi);
  if (p.checked) {
    fill_rounded_rect(p.dc, g.box, static_cast<float>(g.box_radius), true,
                      p.disabled ? c.disabled_text : c.accent, false, 0);
    if (kind == ButtonKind::Radio) {
      fill_rounded_rect(p.dc, g.dot, static_cast<float>(g.dot_radius), true, c.on_accent_text,
                        false, 0);
    } else {
      UniquePen pen(CreatePen(PS_SOLID, g.pen_width, c.on_accent_text));
      // Declared after the pen so that it is destroyed first: the pen has to be out of the device
      // context before it is deleted.
      SelectGuard select(p.dc, pen.get());
      Polyline(p.dc, g.mark.data(), static_cast<int>(g.mark.size()));
    }
  } else {
    fill_rounded_rect(p.dc, g.box, static_cast<float>(g.box_radius), true,
                      p.hot ? c.control_hover_bg : c.control_bg, true,
                      p.focus_cue ? c.accent : c.muted_text);
  }
  // The label gets the full height and starts at the offset from check_geometry, so box and text
  // stay aligned at any dpi.
  RECT text_rect{g.label_left, 0, p.width, p.height};
  draw_text_in_rect(p.dc, p.text, text_rect, p.label, p.font, DT_END_ELLIPSIS);
}

// Push-like kinds take Enter themselves when focused; check-like ones leave it to the dialog.
bool presses_on_enter(ButtonKind kind) {
  return kind == ButtonKind::Push || kind == ButtonKind::DefaultPush ||
         kind == ButtonKind::ToolbarIcon || kind == ButtonKind::Chip;
}

// Covers both the key press and the character that TranslateMessage makes of it, since the dialog
// manager asks about each. The message is null when the dialog asks for the general code.
bool is_enter(const MSG* message) {
  if (!message) return false;
  return (message->message == WM_KEYDOWN && message->wParam == VK_RETURN) ||
         (message->message == WM_CHAR && message->wParam == '\r');
}

// An owner-drawn button answers WM_GETDLGCODE as a plain button, so the dialog manager would
// neither know the default button nor let Enter reach a focused one: Enter would confirm the
// dialog even on Cancel.
LRESULT dialog_code(HWND button, WPARAM wparam, LPARAM lparam) {
  LRESULT code = DefSubclassProc(button, WM_GETDLGCODE, wparam, lparam);
  std::optional<ButtonKind> kind = button_kind(button);
  if (!kind || !presses_on_enter(*kind)) return code;
  // Both default-button bits are cleared first, so exactly one of them is set afterwards.
  code &= ~static_cast<LRESULT>(DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON);
  code |=
      DLGC_BUTTON | (*kind == ButtonKind::DefaultPush ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
  // Claims the message for Enter alone; Tab, the arrows and Escape stay with the dialog manager.
  if (is_enter(reinterpret_cast<const MSG*>(lparam))) code |= DLGC_WANTMESSAGE;
  return code;
}

// Enter on a focused push button clicks it, as the mouse would.
void press(HWND button) {
  if (!IsWindowEnabled(button)) return;
  SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
}

}  // namespace

std::optional<ButtonKind> button_kind(HWND button) {
  if (!button) return std::nullopt;
  return kind_from_value(reinterpret_cast<INT_PTR>(GetPropW(button, KIND_PROPERTY)));
}

void make_owner_drawn_button(HWND button, ButtonKind kind) {
  // Read before the style change: an owner-drawn button no longer answers with its check.
  LRESULT check = SendMessageW(button, BM_GETCHECK, 0, 0);
  // Read before the property is written below; afterwards a kind would be found every time and the
  // subclass would never be installed.
  std::optional<ButtonKind> previous = button_kind(button);
  LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE);
  SetWindowLongPtrW(button, GWL_STYLE,
                    (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | BS_OWNERDRAW);
  SetPropW(button, KIND_PROPERTY, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(kind)));
  if (!previous) {
    // The native check is carried over on the first call only. Later calls leave the property
    // alone, as it is then the real state and the native check is gone.
    set_flag(button, CHECKED_PROPERTY, check == BST_CHECKED);
    // Only the first kind installs the subclass, so theming twice never stacks it.
    SetWindowSubclass(button, button_subclass_proc, BUTTON_SUBCLASS_ID, 0);
  }
  InvalidateRect(button, nullptr, TRUE);
  update_button_accessibility(button);
}

// Changes the state without notifying the parent, so code can set a check without setting off its
// click handler.
void set_button_checked(HWND button, bool checked) {
  set_flag(button, CHECKED_PROPERTY, checked);
  InvalidateRect(button, nullptr, FALSE);
  update_button_accessibility(button);
}

// To be called from the parent's WM_COMMAND handling, since an owner-drawn button does not toggle
// itself. Check boxes and toggle chips flip, a radio button is switched on, and other kinds and
// notifications change nothing.
void sync_button_check_on_click(HWND control, UINT notification_code) {
  if (!control || notification_code != BN_CLICKED) return;
  std::optional<ButtonKind> kind = button_kind(control);
  if (kind == ButtonKind::ToggleChip || kind == ButtonKind::CheckBox) {
    set_button_checked(control, !has_property(control, CHECKED_PROPERTY));
    return;
  }
  if (kind != ButtonKind::Radio) return;
  // A radio group is a run of adjacent radio siblings in Z order.
  for (UINT direction : {GW_HWNDPREV, GW_HWNDNEXT}) {
    // Walks outwards until a sibling is not a radio button. In the order radio A, radio B, label,
    // radio C, a click on B clears A and stops at the label, so C keeps its check. A control
    // placed between two radio buttons therefore splits their group.
    for (HWND sibling = GetWindow(control, direction);
         sibling && button_kind(sibling) == ButtonKind::Radio;
         sibling = GetWindow(sibling, direction)) {
      set_button_checked(sibling, false);
    }
  }
  set_button_checked(control, true);
}

// An owner-drawn button would be announced as a plain push button, so role and state are set
// explicitly for the check-like kinds. The event comes last, so a screen reader that asks in
// response gets the new state.
void update_button_accessibility(HWND button) {
  std::optional<ButtonKind> kind = button_kind(button);
  if (!kind || !is_check_like(*kind)) return;
  LONG role = *kind == ButtonKind::Radio ? ROLE_RADIO_BUTTON : ROLE_CHECK_BUTTON;
  LONG state = STATE_FOCUSABLE | (has_property(button, CHECKED_PROPERTY) ? STATE_CHECKED : 0);
  set_accessible_role_and_state(button, role, state);
  NotifyWinEvent(EVENT_OBJECT_STATECHANGE, button, OBJID_CLIENT, CHILDID_SELF);
}

// Computes box, dot and tick for a control of the given height, with integer division throughout.
// At 96 dpi and height 24 the side b is 16 and the top t is 4, so the box spans (0, 4) to (16,
// 20). The dot has e = 6 and spans (5, 9) to (11, 15). The tick runs (4, 12), (6, 15), (12, 9)
// with a pen 2 wide, and the label starts at 24.
CheckGeometry check_geometry(ButtonKind kind, int height, int dpi) {
  dpi = effective_dpi(dpi);
  CheckGeometry g;
  int b = dpi / 6;
  int t = (height - b) / 2;
  g.box = RECT{0, t, b, t + b};
  g.box_radius = kind == ButtonKind::Radio ? b / 2 : dpi / 24;
  int e = dpi / 16;
  g.dot = RECT{(b - e) / 2, t + (b - e) / 2, (e + b) / 2, t + (e + b) / 2};
  g.dot_radius = dpi / 32;
  g.mark = {POINT{b * 26 / 100, t + b * 52 / 100}, POINT{b * 43 / 100, t + b * 69 / 100},
            POINT{b * 75 / 100, t + b * 33 / 100}};
  g.pen_width = std::max(dpi / 48, 2);
  g.label_left = b + dpi / 12;
  return g;
}

// Returns false when nothing was drawn: not a button, a button without a kind, or no memory
// bitmap. The caller can then handle the item otherwise.
bool draw_owner_drawn_button(const DRAWITEMSTRUCT& item) {
  if (item.CtlType != ODT_BUTTON) return false;
  std::optional<ButtonKind> kind = button_kind(item.hwndItem);
  if (!kind) return false;

  Palette palette = current_palette();
  int width = item.rcItem.right - item.rcItem.left;
  int height = item.rcItem.bottom - item.rcItem.top;
  // The rectangle starts at 0, 0 because painting goes to a bitmap of its own; rcItem's offset
  // comes back in at the final copy. dc, hot and label are placeholders, set below before a
  // painter runs.
  ButtonPaint p{.palette = palette,
                .dc = nullptr,
                .rect = RECT{0, 0, width, height},
                .width = width,
                .height = height,
                .dpi = dpi_for_window(item.hwndItem),
                .font = reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0)),
                .text = get_window_text(item.hwndItem),
                .pressed = (item.itemState & ODS_SELECTED) != 0,
                .disabled = (item.itemState & ODS_DISABLED) != 0,
                .focus_cue = (item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT),
                .hovered = has_property(item.hwndItem, HOVER_PROPERTY),
                .hot = false,
                .checked = has_property(item.hwndItem, CHECKED_PROPERTY),
                .label = 0};
  p.hot = p.hovered && !p.disabled;
  p.label = p.disabled ? palette.disabled_text : palette.text;

  // One memory bitmap per paint: with WM_ERASEBKGND suppressed, hover changes never flicker.
  UniqueMemoryDc memory(CreateCompatibleDC(item.hDC));
  // Sizes are raised to at least 1 so that a collapsed button still has a bitmap to paint on; the
  // copy at the end uses the true size.
  UniqueBitmap bitmap(CreateCompatibleBitmap(item.hDC, std::max(width, 1), std::max(height, 1)));
  if (!memory || !bitmap) return false;
  {
    SelectGuard select(memory.get(), bitmap.get());
    p.dc = memory.get();
    RECT all{0, 0, std::max(width, 1), std::max(height, 1)};
    // Rounded shapes leave the corners uncovered, so the window colour goes down first; a new
    // bitmap has no defined content.
    FillRect(p.dc, &all, solid_brush(palette.window_bg));
    switch (*kind) {
      case ButtonKind::Push:
        paint_push(p);
        break;
      case ButtonKind::DefaultPush:
        paint_default_push(p);
        break;
      case ButtonKind::ToolbarIcon:
        paint_toolbar_icon(p);
        break;
      case ButtonKind::Chip:
        paint_chip(p, false);
        break;
      // A toggle chip is a chip whose tinted look depends on the check; a plain chip passes false
      // and ignores that property.
      case ButtonKind::ToggleChip:
        paint_chip(p, p.checked);
        break;
      case ButtonKind::CheckBox:
      case ButtonKind::Radio:
        paint_check(p, *kind);
        break;
    }
    BitBlt(item.hDC, item.rcItem.left, item.rcItem.top, width, height, memory.get(), 0, 0, SRCCOPY);
  }
  return true;
}

// Messages that break out of the switch go on to the default handler, so the button keeps its own
// mouse and keyboard behaviour; those that return are answered here in full.
LRESULT CALLBACK button_subclass_proc(HWND button, UINT message, WPARAM wparam, LPARAM lparam,
                                      UINT_PTR id, DWORD_PTR) {
  switch (message) {
    // Claims the background as erased. The paint covers the whole button in one copy, and erasing
    // before it would flash.
    case WM_ERASEBKGND:
      return 1;
    case WM_NCDESTROY:
      // The last message the window gets: the subclass and the properties must go now, as Windows
      // expects properties to be removed before the window is gone. The message itself still goes
      // on to the default handler.
      RemoveWindowSubclass(button, button_subclass_proc, id);
      for (const wchar_t* name :
           {KIND_PROPERTY, HOVER_PROPERTY, CHECKED_PROPERTY, MUTED_PROPERTY}) {
        RemovePropW(button, name);
      }
      break;
    // Other code can keep using the standard check messages: for check-like kinds they read and
    // write the property, since the native check is unused once the button is owner-drawn.
    case BM_GETCHECK:
      if (auto kind = button_kind(button); kind && is_check_like(*kind)) {
        return has_property(button, CHECKED_PROPERTY) ? BST_CHECKED : BST_UNCHECKED;
      }
      break;
    case BM_SETCHECK:
      if (auto kind = button_kind(button); kind && is_check_like(*kind)) {
        set_button_checked(button, wparam == BST_CHECKED);
        return 0;
      }
      break;
    case WM_GETDLGCODE:
      return dialog_code(button, wparam, lparam);
    case WM_KEYDOWN:
      // Auto-repeat (bit 30) is not a second press.
      if (wparam == VK_RETURN && (lparam & (1 << 30)) == 0) {
        if (auto kind = button_kind(button); kind && presses_on_enter(*kind)) {
          press(button);
          return 0;
        }
      }
      break;
    case WM_CHAR:
      // The key press has already clicked the button, so the character that follows it is
      // swallowed here.
      if (wparam == '\r') {
        if (auto kind = button_kind(button); kind && presses_on_enter(*kind)) return 0;
      }
      break;
    case BM_SETSTYLE:
      // Dialog code sets BS_DEFPUSHBUTTON on focus changes; the button stays owner-drawn.
      InvalidateRect(button, nullptr, FALSE);
      return 0;
    case WM_MOUSEMOVE:
      // Acts on the first move only. The leave notice is a one-time request, so clearing the flag
      // in WM_MOUSELEAVE lets the next entry ask for it again.
      if (!has_property(button, HOVER_PROPERTY)) {
        set_flag(button, HOVER_PROPERTY, true);
        track_mouse_event(button, TME_LEAVE);
        InvalidateRect(button, nullptr, FALSE);
      }
      break;
    case WM_MOUSELEAVE:
      set_flag(button, HOVER_PROPERTY, false);
      InvalidateRect(button, nullptr, FALSE);
      break;
  }
  return DefSubclassProc(button, message, wparam, lparam);
}

}  // namespace corvanel::win
