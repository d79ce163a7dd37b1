// The sidebar's right-click menus (favourites, notes and books in the tree; a chapter of the
// grid) and the modal steps behind them, which tests replace.
//
// UI thread only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::panels {

// Empty members mean the real ones: the menu at the cursor (the chosen id, 0 for none) and the
// small text prompt. A replaced tracker sees the built menu, which is destroyed after it returns.
struct SidebarDialogs {
  std::function<int(HWND owner, HMENU menu)> track_menu;
  std::function<std::optional<std::string>(HWND owner, std::string_view title,
                                           std::string_view prompt, std::string_view initial)>
      prompt;
};
// Returns the set in force before; tests put theirs back.
SidebarDialogs set_sidebar_dialogs(SidebarDialogs dialogs);

// Exchanges two entries of the favourites' order; an index past the list is a broken invariant.
void swap_favorite_entries(std::vector<std::string>& ids, std::size_t first, std::size_t second);

}  // namespace corvanel::panels
