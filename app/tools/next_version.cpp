// The version of corvanel_next.exe, a build of the program that reports a version above every
// real one, so the end-to-end update has something newer to install (never shipped).
#include "upkeep/app_version.h"

namespace corvanel {

const std::string_view APP_VERSION = "99.0.0";

}  // namespace corvanel
