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

// Exchanges two entries of the favourites' order; an index past the list is a broken invariant.
void swap_favorite_entries(std::vector<std::string>& ids, std::size_t first, std::size_t second);

}  // namespace corvanel::panels
