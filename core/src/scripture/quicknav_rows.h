// The rows of the "Go to" box: typed text parsed against the version being read and each
// candidate resolved to an installed version that has its book, in that version's numbering.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scripture/reading_position.h"
#include "scripture/reference.h"
#include "scripture/store.h"

namespace corvanel {

inline constexpr std::size_t QUICKNAV_MAX_ROWS = 5;

// Blank text and store errors give no rows; nothing is reported.
std::vector<ResolvedReference> quicknav_suggestions(Store& store,
                                                    const std::optional<ReadingPosition>& shown,
                                                    std::string_view text);

// The list box's line: the label, then "   — " and the detail when there is one.
std::string quicknav_row_text(const ResolvedReference& row);

// What Enter on a row without a place to open shows.
std::string quicknav_unopenable_message(const ResolvedReference& row);

}  // namespace corvanel
