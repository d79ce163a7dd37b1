// Which version the reader starts with, which Bible it falls back on, the user's default version
// and whether the first-run welcome is due.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "scripture/scripture.h"
#include "scripture/store.h"
#include "util/error.h"

namespace corvanel {

inline constexpr std::string_view DEFAULT_VERSION_KEY = "library.defaultVersion";
inline constexpr std::string_view LAST_BIBLE_VERSION_KEY = "reader.lastBibleVersion";
inline constexpr std::string_view WELCOME_WEB_WITH_DC_KEY = "welcome.webWithDC";
inline constexpr std::string_view ONBOARDING_DONE_KEY = "onboarding.done";
// Exactly "1" keeps the welcome from ever showing.
inline constexpr std::string_view NO_ONBOARDING_ENV = "CORVANEL_NO_ONBOARDING";

// The installed version named by "library.defaultVersion" (an unreadable setting is ignored),
// else the first installed translation by title, else the first installed version, else nothing.
// Fails only when the versions cannot be listed.
Result<std::optional<VersionRecord>> pick_start_version(Store& store);

// A translation (never a companion edition) for the reader: the last one shown, else the start
// version when it is a translation, else the first translation by title, else nothing. Fails
// only when the versions cannot be listed.
Result<std::optional<VersionRecord>> resolve_reader_versions(Store& store);

// The default version id; nothing when unset, not a JSON string or unreadable.
std::optional<std::string> read_default_version(Store& store);
// Stores id as the default version (a JSON string).
Status save_default_version(Store& store, std::string_view id);

// Whether start-up opens the welcome: not when switched off by the environment, not once it was
// completed, and only while nothing is installed. Unreadable state means no welcome.
bool should_show_onboarding(Store& store);

}  // namespace corvanel
