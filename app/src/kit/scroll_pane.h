// The scroll pane: a child window whose own children scroll up and down inside it, for rows of a
// dialog that may not all fit between its header and its buttons. What the children send their
// parent (commands, notifications, colour requests) goes on to the pane's parent, so a dialog
// handles them as its own; Tab reaches them as if they were the dialog's.
//
// UI thread only. The pane keeps its content height in the window (GWLP_USERDATA, freed on
// WM_NCDESTROY) and its offset in its scroll bar. The owner places the children at their content
// position less scroll_pane_offset; scrolling [scroll bar, wheel, scroll_pane_reveal] moves them.
#pragma once

#include <windows.h>

#include <string_view>

namespace corvanel::win {

inline constexpr std::string_view SCROLL_PANE_CLASS = "CorvanelScrollPane";

HWND create_scroll_pane(HWND parent, int control_id);
// The height of what the pane holds; the scroll bar shows only when that is taller than the pane.
// The offset stays within the new range.
void set_scroll_pane_height(HWND pane, int content_height);
// How far the content is scrolled up, in pixels.
int scroll_pane_offset(HWND pane);
// Scrolls the least that brings the rows top..bottom (client coordinates) into view; when they
// cannot all be shown, their top.
void scroll_pane_reveal(HWND pane, int top, int bottom);
// The width a vertical scroll bar takes in a window.
int scroll_bar_width(HWND window);

}  // namespace corvanel::win
