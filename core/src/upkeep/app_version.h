// The running program's version and its addresses on the maker's web site, fixed when the program
// is built (the version from the project, the host from a build setting).
#pragma once

#include <string_view>

#include "upkeep/build_config.h"

namespace corvanel {

// The project's version, defined alone in app_version.cpp: a test build of the program that
// reports another version links its own definition ahead of the library, which then never
// supplies this one.
extern const std::string_view APP_VERSION;
inline constexpr std::string_view DEFAULT_UPDATE_FEED_URL =
    "https://" CORVANEL_WEB_HOST "/corvanel/app/latest.json";
inline constexpr std::string_view LICENSE_AGREEMENT_URL =
    "https://" CORVANEL_WEB_HOST "/corvanel/license.txt";
inline constexpr std::string_view USER_GUIDE_URL = "https://" CORVANEL_WEB_HOST "/corvanel/guide/";

}  // namespace corvanel
