// Owner-drawn buttons in the palette's colours: push, default, toolbar icon, chip, toggle chip,
// check box and radio button. A kind set on a BUTTON makes it owner-drawn for its whole life;
// its subclass tracks hover and (for the check-like kinds) the checked state, and the parent's
// WM_DRAWITEM handler paints it with draw_owner_drawn_button.
//
// Checked state of ToggleChip, CheckBox and Radio lives in CVChecked and changes only through
// set_button_checked (BM_SETCHECK, sync_button_check_on_click on BN_CLICKED, callers).
// Hover: set on the first WM_MOUSEMOVE, cleared on WM_MOUSELEAVE. WM_NCDESTROY removes all.
// Keyboard: only DefaultPush reports DLGC_DEFPUSHBUTTON; Enter on a focused push-like button
// (Push, DefaultPush, ToolbarIcon, Chip) clicks that button.
#pragma once

#include <windows.h>

#include <array>
#include <optional>

namespace corvanel::win {

enum class ButtonKind : int {
  Push = 1,
  DefaultPush = 2,
  ToolbarIcon = 3,
  Chip = 4,
  ToggleChip = 5,
  CheckBox = 6,
  Radio = 7,
};

inline constexpr wchar_t KIND_PROPERTY[] = L"CVKind";
inline constexpr wchar_t CHECKED_PROPERTY[] = L"CVChecked";
inline constexpr wchar_t HOVER_PROPERTY[] = L"CVHover";
inline constexpr UINT_PTR BUTTON_SUBCLASS_ID = 0x4356;

// The button's kind, nothing when it has none (missing or outside 1–7).
std::optional<ButtonKind> button_kind(HWND button);
constexpr bool is_check_like(ButtonKind kind) {
  return kind == ButtonKind::ToggleChip || kind == ButtonKind::CheckBox ||
         kind == ButtonKind::Radio;
}

void make_owner_drawn_button(HWND button, ButtonKind kind);
void set_button_checked(HWND button, bool checked);
// Call at the start of WM_COMMAND handling, before any command handler reads BM_GETCHECK.
void sync_button_check_on_click(HWND control, UINT notification_code);
void update_button_accessibility(HWND button);
// False when the item is not one of our buttons; the caller then uses DefWindowProcW.
bool draw_owner_drawn_button(const DRAWITEMSTRUCT& item);
LRESULT CALLBACK button_subclass_proc(HWND button, UINT message, WPARAM wparam, LPARAM lparam,
                                      UINT_PTR id, DWORD_PTR data);

// Where the box, its mark and the label of a check box or radio button go, for a button of that
// height at that DPI (0 counts as 96).
struct CheckGeometry {
  RECT box{};
  int box_radius = 0;
  RECT dot{};  // radio buttons
  int dot_radius = 0;
  std::array<POINT, 3> mark{};  // check boxes
  int pen_width = 0;
  int label_left = 0;
};
CheckGeometry check_geometry(ButtonKind kind, int height, int dpi);

}  // namespace corvanel::win
