// The main window's modes beyond its view: the inspector's page, Focus on Answers and full screen.
// The flags live in the window's LayoutState; layout() shows and places the panes they ask for.
#include <windows.h>
// (needs windows.h first)
#include <commctrl.h>

#include "kit/win.h"
#include "shell/main_window.h"

namespace corvanel::shell {

namespace {

// Every frame and box style a normal window has; full screen leaves a bare popup.
constexpr DWORD FRAME_STYLES =
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
static_assert(~FRAME_STYLES == 0x7F30FFFF);

}  // namespace

void MainWindow::select_inspector_segment() {
  SendMessageW(inspector_control_, TCM_SETCURSEL,
               layout_.inspector_mode == InspectorMode::Note ? 1 : 0, 0);
}

void MainWindow::show_inspector(InspectorMode mode) {
  layout_.inspector_visible = true;
  layout_.focus_mode = false;
  layout_.inspector_mode = mode;
  select_inspector_segment();
  layout();
  refresh_menu_state();
}

void MainWindow::toggle_inspector(InspectorMode mode) {
  if (layout_.inspector_visible && layout_.inspector_mode == mode) {
    layout_.inspector_visible = false;
  } else {
    layout_.inspector_visible = true;
    layout_.focus_mode = false;
    layout_.inspector_mode = mode;
  }
  select_inspector_segment();
  layout();
  refresh_menu_state();
  if (!layout_.inspector_visible) return;
  if (mode == InspectorMode::Ask) {
    (void)win::try_set_focus(panes_.ask.control(1304));
  } else if (!panes_.note.preview_mode) {
    (void)win::try_set_focus(panes_.note.control(ids::NOTE_EDITOR));
  }
}

void MainWindow::toggle_answers_focus() {
  layout_.answers_focus = !layout_.answers_focus;
  layout_.view = ViewTab::Read;
  SendMessageW(view_control_, TCM_SETCURSEL, 0, 0);
  layout();
  refresh_menu_state();
}

void MainWindow::toggle_full_screen() {
  if (!full_screen_) {
    saved_style_ = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
    GetWindowRect(window_, &saved_rect_);
    full_screen_ = true;
    SetWindowLongPtrW(window_, GWL_STYLE, (saved_style_ & ~FRAME_STYLES) | WS_POPUP);
    SetMenu(window_, nullptr);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) {
      const RECT& r = monitor.rcMonitor;
      SetWindowPos(window_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_SHOWWINDOW | SWP_FRAMECHANGED);
    }
  } else {
    full_screen_ = false;
    SetWindowLongPtrW(window_, GWL_STYLE, static_cast<LONG_PTR>(saved_style_));
    SetMenu(window_, menu_bar_);
    const RECT& r = saved_rect_;
    SetWindowPos(window_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_FRAMECHANGED | SWP_NOZORDER);
  }
  layout();
  refresh_menu_state();
}

}  // namespace corvanel::shell
