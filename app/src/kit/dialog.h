// The modal dialog kit: every dialog is a CorvanelDialog window built in code, a Dialog record
// with five handler slots, and Dialog::run_modal's own message loop. No dialog templates.
//
// UI thread only. Created hidden [Dialog::create] -> built (controls, handlers) -> shown and
// modal [run_modal] -> done [end, from a handler, WM_CLOSE, IDOK/IDCANCEL, or WM_QUIT] -> owner
// re-enabled, then the dialog hidden -> owner foregrounded -> window destroyed. A window destroyed
// under a running loop (its owner closed) is done at once [WM_DESTROY]: on_end runs there, while
// the controls still hold what the user left, and the loop returns with the result it had. The
// window holds one reference to the record from creation to WM_NCDESTROY; the builder holds another
// while it runs the dialog.
#pragma once

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/handles.h"

namespace corvanel::win {

inline constexpr wchar_t DIALOG_CLASS[] = L"CorvanelDialog";
// The code an on_command handler gets for WM_HSCROLL / WM_VSCROLL from a control.
inline constexpr WORD SCROLL_NOTIFICATION = 0x7FFF;

// One handler in a slot. The window procedure copies the shared handler before calling it, so a
// handler may replace any slot (its own included) or end the dialog while it runs.
template <class Signature>
class HandlerSlot {
 public:
  using Function = std::function<Signature>;
  HandlerSlot& operator=(Function function) {
    handler_ = function ? std::make_shared<const Function>(std::move(function)) : nullptr;
    return *this;
  }
  std::shared_ptr<const Function> take() const { return handler_; }
  explicit operator bool() const { return handler_ != nullptr; }

 private:
  std::shared_ptr<const Function> handler_;
};

class Dialog;
// The program's own close of the open dialogs (Exit, a restart, a restore; with an owner, only
// the dialogs of that main window). Each one holding unsaved input asks its on_close question
// first (without one, the kit asks with the unsaved input's reason); false as soon as one is kept
// open, with every dialog still open. Then every open dialog ends with IDCANCEL, the others'
// on_close asked first for what it stops.
bool close_open_dialogs(HWND owner = nullptr);

class Dialog {
 public:
  // The hidden window, client size w × h at 96 DPI scaled by the owner's DPI, centred on the
  // owner (or the primary screen) one third down. A window that cannot be created leaves hwnd
  // null; run_modal then returns IDCANCEL at once and leaves the owner alone.
  static std::shared_ptr<Dialog> create(HWND owner, std::string_view title, int width, int height,
                                        bool resizable);
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;
  ~Dialog() = default;

  HandlerSlot<void(Dialog&, int width, int height)> on_layout;
  HandlerSlot<bool(Dialog&, WORD id, WORD code, HWND control)> on_command;
  HandlerSlot<std::optional<LRESULT>(Dialog&, const NMHDR&)> on_notify;
  HandlerSlot<void(Dialog&, UINT_PTR timer_id)> on_timer;
  // False keeps the dialog open (close button, Escape, a Cancel button with id 2).
  HandlerSlot<bool(Dialog&)> on_close;
  // Once, when the modal loop ends however it ended, or when the window is destroyed under the
  // running loop; either way while the controls still exist.
  HandlerSlot<void(Dialog&)> on_end;
  // What closing now would lose, in the user's words, or none. At session end it holds the
  // shutdown with that reason; before the program closes the dialog, on_close is asked first.
  HandlerSlot<std::optional<std::string>(Dialog&)> unsaved_input;

  HWND hwnd = nullptr;
  HWND owner = nullptr;
  UniqueFont font;
  UniqueFont bold_font;
  int min_width = 0;
  int min_height = 0;
  int dpi = 96;
  int result = 0;
  bool done = false;

  // Shows the dialog and runs the modal loop until done; returns the result code.
  int run_modal();
  void end(int code);
  // Dialog font to every child that keeps no font of its own, theme, then relayout.
  void apply_fonts();
  void relayout();
  int scale(int px) const { return px * dpi / 96; }
  // The reason the dialog holds the session's end with, while it does.
  const std::optional<std::string>& session_end_reason() const { return session_end_reason_; }

 private:
  Dialog() = default;
  void restore_owner();
  bool hold_session_end();
  void release_session_end();
  void run_end_handler();
  void end_on_destroy();
  friend LRESULT CALLBACK dialog_wnd_proc(HWND, UINT, WPARAM, LPARAM);
  friend bool close_open_dialogs(HWND owner);
  std::shared_ptr<Dialog> window_ref_;  // the window's reference, dropped on WM_NCDESTROY
  bool owner_disabled_ = false;         // run_modal disabled the owner; end enables it again
  std::optional<std::string> session_end_reason_;
  bool running_ = false;                // run_modal's loop is on the stack
};

LRESULT CALLBACK dialog_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Places the buttons right to left along the bottom edge (hidden ones take no room) and returns
// the top of the row. The last button given sits at the right.
int layout_dialog_button_row(const Dialog& dialog, int width, int height,
                             std::initializer_list<HWND> buttons);

// A push button of the dialog (the default button when is_default).
HWND create_dialog_button(const Dialog& dialog, std::string_view text, int id, bool is_default);

}  // namespace corvanel::win
