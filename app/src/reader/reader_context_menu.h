// The reader's own right-click menu (the page's menu is cancelled and reported as "contextMenu")
// and the modal steps behind it and the copy commands, which tests replace.
//
// UI thread only; the menu exists while it is tracked, inside a task run after the page's
// message event returned.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel::reader {

// Command ids of the reader's context menu.
enum ReaderMenuId : int {
  MENU_OPEN_LINK = 1,
  MENU_COPY_LINK = 2,
  MENU_COPY = 10,
  MENU_COPY_WITH_REFERENCE = 11,
  MENU_COPY_CHAPTER = 12,
  MENU_COPY_VERSE_RANGE = 13,
  MENU_HIGHLIGHT_FIRST = 20,  // 20..24: yellow, green, blue, pink, purple
  MENU_REMOVE_HIGHLIGHT = 30,
  MENU_ADD_NOTE = 31,
  MENU_ASK = 32,
  MENU_FAVORITE = 33,
  MENU_SELECT_ALL = 34,
};

}  // namespace corvanel::reader
