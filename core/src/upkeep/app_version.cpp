#include "upkeep/app_version.h"

namespace corvanel {

const std::string_view APP_VERSION = CORVANEL_APP_VERSION;

}  // namespace corvanel
