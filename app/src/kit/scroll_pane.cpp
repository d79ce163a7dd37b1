/*
 * Gives a child window a vertical scroll bar and moves the controls inside it to match. The scroll
 * bar's position is the single record of the offset; ScrollPane holds just the content height and
 * leftover wheel movement. Scroll bar, wheel and reveal requests end in scroll_to, which clamps
 * the target, stores it and shifts the children by the difference. Changes of pane size or content
 * height go through update_range, where Windows may pull the offset back and the children are
 * shifted to follow.
 */
#include "kit/scroll_pane.h"

#include <algorithm>

#include "kit/theme.h"
#include "kit/win.h"

namespace corvanel::win {

namespace {

struct ScrollPane {
  int content_height = 0;
  int wheel_rest = 0;  // wheel movement not yet a whole step (precise touch pads send little)
};

// Null for messages that arrive while the window is still being created, and again after
// WM_NCDESTROY, so callers that use the state check it first.
ScrollPane* pane_of(HWND pane) {
  return reinterpret_cast<ScrollPane*>(GetWindowLongPtrW(pane, GWLP_USERDATA));
}

SCROLLINFO scroll_info(HWND pane) {
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_ALL;
  if (!GetScrollInfo(pane, SB_VERT, &info)) {
    // After a failed call every field but cbSize is zero, so callers read offset 0 and not
    // half-filled values.
    info = SCROLLINFO{};
    info.cbSize = sizeof(info);
  }
  return info;
}

// Moves the pane's own children (not theirs) by dy and repaints. ScrollWindowEx would move
// them only while the pane can be drawn, and a hidden dialog is laid out too.
void move_children(HWND pane, int dy) {
  for (HWND child = GetWindow(pane, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT rect{};
    GetWindowRect(child, &rect);
    // GetWindowRect gives screen coordinates, but a child is positioned in its parent's client
    // coordinates. The two points are the rectangle's corners.
    MapWindowPoints(nullptr, pane, reinterpret_cast<POINT*>(&rect), 2);
    // Keeping the z-order matters because the loop walks the siblings in that order.
    SetWindowPos(child, nullptr, rect.left, rect.top + dy, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  RedrawWindow(pane, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

// 20 px at 96 DPI, 30 px at 144.
int line_step(HWND pane) {
  return dpi_for_window(pane) * 20 / 96;
}

void scroll_to(HWND pane, int position) {
  SCROLLINFO info = scroll_info(pane);
  // nMax is inclusive, hence the + 1. Content 500 px high has nMax 499; with a page of 200 the
  // last offset is 300.
  int last = std::max(0, info.nMax + 1 - static_cast<int>(info.nPage));
  position = std::clamp(position, 0, last);
  if (position == info.nPos) return;
  int old = info.nPos;
  info.fMask = SIF_POS;
  info.nPos = position;
  SetScrollInfo(pane, SB_VERT, &info, TRUE);
  // Content moves against the offset: going from 40 to 100 moves the children up by 60.
  move_children(pane, old - position);
}

// Range and page from the content and the client height; moves the children when that changes
// the offset (a taller pane shows more of the end).
void update_range(HWND pane) {
  ScrollPane* state = pane_of(pane);
  if (!state) return;
  // Read before the new range is set, because SetScrollInfo itself clamps the position. With 500
  // px of content at offset 300, growing the pane from 200 to 250 px lowers the offset to 250, and
  // the children move down by 50.
  int old = scroll_info(pane).nPos;
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_RANGE | SIF_PAGE;
  info.nMax = std::max(0, state->content_height - 1);
  info.nPage = static_cast<UINT>(std::max(0L, get_client_rect(pane).bottom));
  SetScrollInfo(pane, SB_VERT, &info, TRUE);
  int now = scroll_info(pane).nPos;
  if (now != old) move_children(pane, old - now);
}

void on_vscroll(HWND pane, WORD request) {
  SCROLLINFO info = scroll_info(pane);
  int page = static_cast<int>(info.nPage);
  switch (request) {
    case SB_LINEUP:
      scroll_to(pane, info.nPos - line_step(pane));
      break;
    case SB_LINEDOWN:
      scroll_to(pane, info.nPos + line_step(pane));
      break;
    case SB_PAGEUP:
      scroll_to(pane, info.nPos - page);
      break;
    case SB_PAGEDOWN:
      scroll_to(pane, info.nPos + page);
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      // nTrackPos holds the full 32-bit position; the one in the WM_VSCROLL message has only 16
      // bits.
      scroll_to(pane, info.nTrackPos);
      break;
    case SB_TOP:
      scroll_to(pane, 0);
      break;
    case SB_BOTTOM:
      // Beyond the last valid offset on purpose; scroll_to clamps it.
      scroll_to(pane, info.nMax);
      break;
    default:
      break;
  }
}

// True when the pane scrolled; a pane with nothing to scroll lets its parent have the wheel.
bool on_wheel(HWND pane, int delta) {
  ScrollPane* state = pane_of(pane);
  SCROLLINFO info = scroll_info(pane);
  if (!state || info.nMax + 1 <= static_cast<int>(info.nPage)) return false;
  // Stays 3 if the system setting cannot be read.
  UINT lines = 3;
  SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
  if (lines == WHEEL_PAGESCROLL) lines = std::max(1U, info.nPage / line_step(pane));
  state->wheel_rest += delta;
  // Division rounds towards zero, so the remainder keeps its sign. Three deltas of 50 add up to
  // 150: one notch is taken and 30 stays for the next message.
  int notches = state->wheel_rest / WHEEL_DELTA;
  state->wheel_rest -= notches * WHEEL_DELTA;
  // A positive delta means the wheel turned away from the user, which scrolls up, so it is
  // subtracted.
  scroll_to(pane, info.nPos - notches * static_cast<int>(lines) * line_step(pane));
  // Also true at either end of the range, so the parent does not start scrolling there.
  return true;
}

LRESULT CALLBACK scroll_pane_proc(HWND pane, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      update_range(pane);
      return 0;
    case WM_VSCROLL:
      // lparam is zero for the pane's own bar; a scroll bar control would pass its handle.
      if (!lparam) {
        on_vscroll(pane, LOWORD(wparam));
        return 0;
      }
      break;
    case WM_MOUSEWHEEL:
      if (on_wheel(pane, GET_WHEEL_DELTA_WPARAM(wparam))) return 0;
      break;
    case WM_ERASEBKGND: {
      RECT client = get_client_rect(pane);
      FillRect(reinterpret_cast<HDC>(wparam), &client, solid_brush(current_palette().window_bg));
      return 1;
    }
    // The children's messages to their parent are the dialog's to answer.
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
      // The parent's result is passed back, since colour requests are answered with a brush.
      if (HWND parent = GetParent(pane)) return SendMessageW(parent, message, wparam, lparam);
      break;
    case WM_NCDESTROY:
      delete pane_of(pane);
      SetWindowLongPtrW(pane, GWLP_USERDATA, 0);
      break;
  }
  return DefWindowProcW(pane, message, wparam, lparam);
}

}  // namespace

HWND create_scroll_pane(HWND parent, int control_id) {
  thread_local bool registered = false;
  if (!registered) {
    registered = register_window_class(SCROLL_PANE_CLASS, scroll_pane_proc, false, nullptr) != 0;
  }
  // A control parent: Tab and the dialog keys reach the rows inside.
  HWND pane =
      create_child_window(WS_EX_CONTROLPARENT, SCROLL_PANE_CLASS, "",
                          WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_VSCROLL, parent, control_id);
  if (!pane) return nullptr;
  SetWindowLongPtrW(pane, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new ScrollPane()));
  set_window_theme(pane, current_palette().is_dark ? "DarkMode_Explorer" : "Explorer");
  // The WM_SIZE sent during creation found no state and did nothing, so the range is set here.
  update_range(pane);
  return pane;
}

void set_scroll_pane_height(HWND pane, int content_height) {
  ScrollPane* state = pane_of(pane);
  if (!state) return;
  // A negative height counts as empty content.
  state->content_height = std::max(0, content_height);
  update_range(pane);
}

int scroll_pane_offset(HWND pane) {
  return scroll_info(pane).nPos;
}

void scroll_pane_reveal(HWND pane, int top, int bottom) {
  int height = get_client_rect(pane).bottom;
  int offset = scroll_pane_offset(pane);
  // Checked first, so rows that stick out at both ends are aligned to their top.
  if (top < 0) {
    scroll_to(pane, offset + top);
  } else if (bottom > height) {
    // In a pane 200 px high, rows from 180 to 260 need 60 px. Rows from 50 to 350 cannot fit, so
    // the smaller value, 50, brings their top to the pane's edge.
    scroll_to(pane, offset + std::min(top, bottom - height));
  }
}

int scroll_bar_width(HWND window) {
  return GetSystemMetricsForDpi(SM_CXVSCROLL, static_cast<UINT>(dpi_for_window(window)));
}

}  // namespace corvanel::win
