// Random (version 4) UUIDs: the identifiers of notes, highlights, studies and temporary files.
#pragma once

#include <string>

namespace corvanel {

// Lower-case and hyphenated, e.g. "3f2b8c1e-...". Falls back to a seeded generator only if the
// system's random source fails.
std::string new_uuid_v4();

}  // namespace corvanel
