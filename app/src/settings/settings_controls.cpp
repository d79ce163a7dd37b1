/*
 * Makes the dialog's child controls and wraps the Win32 messages that read and set them. The
 * makers share one helper that adds WS_CHILD but not WS_VISIBLE, so a page's layout and the frame
 * decide through place and show where and when a control appears. No state is kept here.
 */
#include "settings/settings_controls.h"

#include <commctrl.h>

#include "kit/dialog.h"
#include "kit/theme.h"
#include "kit/win.h"

namespace corvanel::settings {

namespace {

HWND make(SettingsFrame& frame, DWORD ex_style, std::string_view class_name, std::string_view text,
          DWORD style, int id) {
  return win::create_child_window(ex_style, class_name, text, WS_CHILD | style, frame.hwnd(), id);
}

}  // namespace

HWND make_static(SettingsFrame& frame, std::string_view text, StaticKind kind, int id) {
  // SS_LEFT wraps at the control's width, so only Line needs the no-wrap and ellipsis styles.
  DWORD style = SS_NOPREFIX | (kind == StaticKind::Line ? SS_ENDELLIPSIS | SS_LEFTNOWORDWRAP
                                                         : SS_LEFT);
  HWND control = make(frame, 0, "STATIC", text, style, id);
  if (kind == StaticKind::WrappingMuted) win::mark_muted_text(control);
  return control;
}

HWND make_combo(SettingsFrame& frame, int id, std::initializer_list<std::string_view> items) {
  HWND combo = make(frame, 0, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, id);
  for (std::string_view item : items) win::combo_add_string(combo, item);
  return combo;
}

HWND make_check(SettingsFrame& frame, int id, std::string_view text) {
  return make(frame, 0, "BUTTON", text, BS_AUTOCHECKBOX | WS_TABSTOP, id);
}

HWND make_button(SettingsFrame& frame, int id, std::string_view text) {
  return make(frame, 0, "BUTTON", text, BS_PUSHBUTTON | WS_TABSTOP, id);
}

HWND make_edit(SettingsFrame& frame, int id, std::string_view cue, DWORD extra_style) {
  // A multi-line edit scrolls down as text is typed; a single-line one scrolls sideways, without
  // which typing would stop at the control's width.
  DWORD style = WS_TABSTOP | extra_style |
                ((extra_style & ES_MULTILINE) ? WS_VSCROLL | ES_AUTOVSCROLL : ES_AUTOHSCROLL);
  HWND edit = make(frame, WS_EX_CLIENTEDGE, "EDIT", "", style, id);
  if (!cue.empty()) win::set_cue_banner(edit, cue);
  return edit;
}

HWND make_track_bar(SettingsFrame& frame, int id, int positions) {
  HWND bar = make(frame, 0, "msctls_trackbar32", "", TBS_HORZ | TBS_NOTICKS | WS_TABSTOP, id);
  // Both ends of the range are inclusive: positions 12 gives 13 stops, 0 to 12. FALSE skips the
  // redraw.
  SendMessageW(bar, TBM_SETRANGEMIN, FALSE, 0);
  SendMessageW(bar, TBM_SETRANGEMAX, FALSE, positions);
  return bar;
}

void place(HWND control, const SettingsBox& box) {
  if (control) win::move_window(control, box.x, box.y, box.w, box.h);
}

void show(HWND control, bool shown) {
  // SW_SHOWNA shows the control without activating it.
  if (control) ShowWindow(control, shown ? SW_SHOWNA : SW_HIDE);
}

int combo_selection(HWND combo) {
  return static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
}

void combo_select(HWND combo, int position) {
  // Position -1 clears the selection. CB_SETCURSEL sends no CBN_SELCHANGE, so a refresh from code
  // does not come back as a user's choice.
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
}

void combo_reset(HWND combo) { SendMessageW(combo, CB_RESETCONTENT, 0, 0); }

bool is_checked(HWND button) {
  return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void set_checked(HWND button, bool checked) {
  SendMessageW(button, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void set_enabled(HWND control, bool enabled) {
  if (control) EnableWindow(control, enabled ? TRUE : FALSE);
}

void set_text_if_changed(HWND control, std::string_view text) {
  if (control && win::get_window_text(control) != text) win::set_window_text(control, text);
}

}  // namespace corvanel::settings
