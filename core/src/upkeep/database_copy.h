// A consistent copy of a live database through SQLite's online backup, taken while other
// connections keep working.
#pragma once

#include <filesystem>

#include "util/error.h"
#include "util/sqlite.h"

namespace corvanel {

// Copies the main database of a connection the caller holds into a new file at destination,
// 100 pages a step, from one read snapshot. A busy or locked step fails the copy.
Status copy_database_online(Connection& source, const std::filesystem::path& destination);

}  // namespace corvanel
