// The version the reader starts with when no saved position says otherwise.
#pragma once

#include <optional>

#include "scripture.h"
#include "store.h"
#include "util/error.h"

namespace corvanel {

inline constexpr std::string_view DEFAULT_VERSION_KEY = "library.defaultVersion";

// The installed version named by "library.defaultVersion" (an unreadable setting is ignored),
// else the first installed translation by title, else the first installed version, else nothing.
Result<std::optional<VersionRecord>> pick_start_version(Store& store);

}  // namespace corvanel
