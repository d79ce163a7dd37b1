// The running program's version and the built-in update feed, both fixed when the program is
// built (the version from the project, the feed's host from a build setting).
#pragma once

#include <string_view>

#include "upkeep/build_config.h"

namespace corvanel {

inline constexpr std::string_view APP_VERSION = CORVANEL_APP_VERSION;
inline constexpr std::string_view DEFAULT_UPDATE_FEED_URL =
    "https://" CORVANEL_UPDATE_HOST "/corvanel/app/latest.json";

}  // namespace corvanel
