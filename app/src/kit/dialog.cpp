#include "kit/dialog.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "kit/buttons.h"
#include "kit/theme.h"
#include "kit/win.h"
#include "util/log.h"
#include "util/utf8.h"

namespace corvanel::win {

namespace {

constexpr DWORD FIXED_STYLE = WS_POPUP | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU;
constexpr DWORD RESIZABLE_STYLE = FIXED_STYLE | WS_THICKFRAME | WS_MAXIMIZEBOX;
constexpr DWORD EX_STYLE = WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME;

void register_dialog_class() {
  thread_local bool registered = false;
  if (registered) return;
  registered = register_window_class("CorvanelDialog", dialog_wnd_proc, true,
                                     GetSysColorBrush(COLOR_BTNFACE)) != 0;
}

Dialog* dialog_of(HWND window) {
  return reinterpret_cast<Dialog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// on_close's answer; a missing handler lets the dialog close.
bool may_close(Dialog& dialog) {
  auto handler = dialog.on_close.take();
  return !handler || (*handler)(dialog);
}

void handle_command(Dialog& dialog, WPARAM wparam, LPARAM lparam) {
  auto control = reinterpret_cast<HWND>(lparam);
  WORD id = LOWORD(wparam);
  WORD code = HIWORD(wparam);
  sync_button_check_on_click(control, code);
  if (auto handler = dialog.on_command.take(); handler && (*handler)(dialog, id, code, control)) {
    return;
  }
  if (id == IDOK && code == 0) {
    dialog.end(IDOK);
  } else if (wparam == IDCANCEL) {
    if (may_close(dialog)) dialog.end(IDCANCEL);
  }
}

}  // namespace

std::shared_ptr<Dialog> Dialog::create(HWND owner, std::string_view title, int width, int height,
                                       bool resizable) {
  register_dialog_class();
  std::shared_ptr<Dialog> dialog(new Dialog());
  dialog->owner = owner;
  dialog->dpi = owner ? dpi_for_window(owner) : BASE_DPI;
  int client_w = scale_for_dpi(width, dialog->dpi);
  int client_h = scale_for_dpi(height, dialog->dpi);
  DWORD style = resizable ? RESIZABLE_STYLE : FIXED_STYLE;
  RECT frame{0, 0, client_w, client_h};
  AdjustWindowRectExForDpi(&frame, style, FALSE, EX_STYLE, static_cast<UINT>(dialog->dpi));
  int window_w = frame.right - frame.left;
  int window_h = frame.bottom - frame.top;

  RECT ref{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner) {
    RECT owner_rect{};
    if (GetWindowRect(owner, &owner_rect)) ref = owner_rect;
  }
  int x = std::max(0L, ref.left + (ref.right - ref.left - window_w) / 2);
  int y = std::max(0L, ref.top + (ref.bottom - ref.top - window_h) / 3);

  dialog->hwnd = CreateWindowExW(EX_STYLE, DIALOG_CLASS, utf8::to_wide(title).c_str(), style, x, y,
                                 window_w, window_h, owner, nullptr, module_handle(), nullptr);
  dialog->font = create_ui_font(dialog->dpi, 1.0f, false);
  dialog->bold_font = create_ui_font(dialog->dpi, 1.0f, true);
  dialog->min_width = client_w / 2;
  dialog->min_height = client_h / 2;
  if (!dialog->hwnd) {
    log_error("Could not create the dialog window \"" + std::string(title) + "\"");
    return dialog;
  }
  dialog->window_ref_ = dialog;
  SetWindowLongPtrW(dialog->hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(dialog.get()));
  set_dark_title_bar(dialog->hwnd);
  return dialog;
}

int Dialog::run_modal() {
  if (!hwnd) return IDCANCEL;
  apply_fonts();
  owner_disabled_ = owner && IsWindowEnabled(owner);
  if (owner_disabled_) EnableWindow(owner, FALSE);
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
  if (HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE)) SetFocus(first);

  running_ = true;
  MSG message{};
  while (!done) {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      // The outer loop must see the quit too, or the program would keep running.
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE &&
        is_multiline_edit(message.hwnd) && GetAncestor(message.hwnd, GA_ROOT) == hwnd) {
      // A multi-line edit swallows Escape; the dialog should still close on it.
      PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
      continue;
    }
    // A window destroyed while GetMessageW waited leaves this message for the other windows.
    if (!hwnd || is_webview_window(message.hwnd) || !IsDialogMessageW(hwnd, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  running_ = false;
  // end() enabled the owner already; a loop left on WM_QUIT did not pass there.
  if (owner_disabled_) {
    restore_owner();
    if (IsWindow(owner)) SetForegroundWindow(owner);
  }
  run_end_handler();
  if (hwnd) DestroyWindow(hwnd);
  return result;
}

void Dialog::run_end_handler() {
  auto handler = on_end.take();
  on_end = nullptr;
  if (handler) (*handler)(*this);
}

// Destroyed under the running loop, mostly with its owner: left running, the loop would read
// destroyed controls at its end and, stacked under the outer loop, keep the accelerators from
// every window.
void Dialog::end_on_destroy() {
  done = true;
  restore_owner();
  run_end_handler();
  // Wakes a GetMessageW that waited while a sent message destroyed the window.
  PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
}

void Dialog::end(int code) {
  result = code;
  done = true;
  if (!hwnd) return;
  release_session_end();
  // The owner is enabled before the dialog is hidden: Windows hands activation to the next
  // enabled window, which would otherwise be another program's.
  restore_owner();
  ShowWindow(hwnd, SW_HIDE);
  PostMessageW(hwnd, WM_NULL, 0, 0);  // wakes a waiting GetMessageW
}

void Dialog::restore_owner() {
  if (owner_disabled_ && owner) EnableWindow(owner, TRUE);
}

void Dialog::apply_fonts() {
  if (!hwnd) return;
  EnumChildWindows(hwnd, set_font_unless_own_enum_proc, reinterpret_cast<LPARAM>(font.get()));
  apply_theme_to_window(hwnd);
  relayout();
}

void Dialog::relayout() {
  if (!hwnd) return;
  RECT client = get_client_rect(hwnd);
  if (auto handler = on_layout.take()) (*handler)(*this, client.right, client.bottom);
}

LRESULT CALLBACK dialog_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Dialog* raw = dialog_of(window);
  if (!raw) return DefWindowProcW(window, message, wparam, lparam);
  // Held for the whole message: a handler may end the dialog and drop the builder's reference.
  std::shared_ptr<Dialog> keep = raw->window_ref_;
  Dialog& dialog = *raw;
  switch (message) {
    case WM_SIZE:
      dialog.relayout();
      return 0;
    case WM_CLOSE:
      if (may_close(dialog)) dialog.end(IDCANCEL);
      return 0;
    case WM_ERASEBKGND: {
      RECT client = get_client_rect(window);
      FillRect(reinterpret_cast<HDC>(wparam), &client, solid_brush(current_palette().window_bg));
      return 1;
    }
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize = {dialog.min_width, dialog.min_height};
      return 0;
    }
    case WM_NEXTDLGCTL:
      focus_next_dialog_control(window, wparam, lparam);
      return 0;
    case WM_QUERYENDSESSION:
      return dialog.hold_session_end() ? FALSE : TRUE;
    case WM_ENDSESSION:
      // Ended all the same (the user chose to over the reason, or the end was critical): the
      // log says what went with it.
      if (wparam && dialog.session_end_reason()) {
        log_message("WARN",
                    "The session ended over unsaved input: " + *dialog.session_end_reason());
      }
      if (!wparam) dialog.release_session_end();  // the end was called off
      return 0;
    case WM_DRAWITEM:
      if (draw_owner_drawn_button(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam))) return 1;
      break;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
      if (HBRUSH brush =
              ctl_color(message, reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam))) {
        return reinterpret_cast<LRESULT>(brush);
      }
      break;
    case WM_NOTIFY:
      if (auto handler = dialog.on_notify.take()) {
        if (auto answer = (*handler)(dialog, *reinterpret_cast<const NMHDR*>(lparam))) {
          return *answer;
        }
      }
      break;
    case WM_COMMAND:
      handle_command(dialog, wparam, lparam);
      return 0;
    case WM_TIMER:
      if (auto handler = dialog.on_timer.take()) (*handler)(dialog, wparam);
      return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
      if (lparam) {
        auto control = reinterpret_cast<HWND>(lparam);
        if (auto handler = dialog.on_command.take()) {
          (*handler)(dialog, static_cast<WORD>(GetDlgCtrlID(control)), SCROLL_NOTIFICATION,
                     control);
        }
        return 0;
      }
      break;
    case WM_DESTROY:
      if (dialog.running_) dialog.end_on_destroy();
      break;
    case WM_NCDESTROY: {
      LRESULT answer = DefWindowProcW(window, message, wparam, lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      dialog.hwnd = nullptr;
      dialog.window_ref_.reset();
      return answer;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

int layout_dialog_button_row(const Dialog& dialog, int width, int height,
                             std::initializer_list<HWND> buttons) {
  const int dpi = dialog.dpi;
  const int row_h = dpi * 28 / 96;
  const int margin = dpi / 8;
  const int gap = dpi / 12;
  const int top = height - margin - row_h;
  int x = width - margin;
  for (auto it = std::rbegin(buttons); it != std::rend(buttons); ++it) {
    HWND button = *it;
    if (!button || (GetWindowLongPtrW(button, GWL_STYLE) & WS_VISIBLE) == 0) continue;
    int button_w = std::max(measure_window_text(button) + dpi / 4, dpi);
    move_window(button, x - button_w, top, button_w, row_h);
    x -= button_w + gap;
  }
  return top;
}

// ---- Session end and the program's own close --------------------------------------------------

bool Dialog::hold_session_end() {
  std::optional<std::string> reason;
  if (auto handler = unsaved_input.take(); handler && !done) reason = (*handler)(*this);
  if (!reason) {
    release_session_end();
    return false;
  }
  // Windows shows the reason beside the program while the user decides (no box of ours may
  // open now); refusing keeps the text on screen. Without the reason it names the program only.
  if (!ShutdownBlockReasonCreate(hwnd, utf8::to_wide(*reason).c_str())) {
    log_message("WARN", "Could not give Windows the reason the session's end is held: " + *reason);
  }
  session_end_reason_ = std::move(reason);
  return true;
}

void Dialog::release_session_end() {
  if (!session_end_reason_) return;
  session_end_reason_.reset();
  if (hwnd) ShutdownBlockReasonDestroy(hwnd);
}

bool close_open_dialogs(HWND owner) {
  // The open dialogs of this thread (of one main window when owner is set), in Z order.
  struct Walk {
    HWND owner;
    std::vector<Dialog*> found;
  } walk{owner, {}};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM param) -> BOOL {
        auto& walk = *reinterpret_cast<Walk*>(param);
        wchar_t name[32] = {};
        GetClassNameW(window, name, 32);
        Dialog* dialog = std::wstring_view(name) == DIALOG_CLASS ? dialog_of(window) : nullptr;
        bool owned = !walk.owner || GetAncestor(window, GA_ROOTOWNER) == walk.owner;
        if (dialog && !dialog->done && owned) walk.found.push_back(dialog);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&walk));
  // Held: a question's own message loop may let a dialog's window go.
  std::vector<std::shared_ptr<Dialog>> dialogs;
  for (Dialog* dialog : walk.found) dialogs.push_back(dialog->window_ref_);
  std::vector<bool> asked(dialogs.size(), false);
  // Those with something to lose ask first, before any other dialog stops its work.
  for (std::size_t i = 0; i < dialogs.size(); ++i) {
    Dialog& dialog = *dialogs[i];
    auto unsaved = dialog.unsaved_input.take();
    std::optional<std::string> reason;
    if (!dialog.done && unsaved) reason = (*unsaved)(dialog);
    if (!reason) continue;
    // A dialog's own question when it has one (its Cancel asks it too); else the reason.
    bool agreed = dialog.on_close
                      ? may_close(dialog)
                      : message_box(dialog.hwnd, *reason + " Close it anyway?", PRODUCT_NAME,
                                    MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) == IDOK;
    if (!agreed) return false;
    asked[i] = true;
  }
  for (std::size_t i = 0; i < dialogs.size(); ++i) {
    if (!dialogs[i]->done && !asked[i] && !may_close(*dialogs[i])) return false;
  }
  for (const auto& dialog : dialogs) {
    if (!dialog->done) dialog->end(IDCANCEL);
  }
  return true;
}

HWND create_dialog_button(const Dialog& dialog, std::string_view text, int id, bool is_default) {
  DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (is_default ? BS_DEFPUSHBUTTON : 0);
  // apply_fonts themes it into the kit's owner-drawn push or default button.
  return create_child_window(0, "BUTTON", text, style, dialog.hwnd, id);
}

}  // namespace corvanel::win
