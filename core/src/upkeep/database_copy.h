// A consistent copy of the live library through SQLite's online backup, taken while the program
// keeps reading and writing it.
#pragma once

#include <filesystem>
#include <functional>

#include "scripture/store.h"
#include "util/error.h"
#include "util/sqlite.h"

namespace corvanel {

// Called between two steps of a copy: a test's moment to use the library while it is copied.
using CopyStepHook = std::function<void()>;

// Copies the Store's database into a new file at destination, 100 pages a step, from one read
// snapshot, through a connection of its own: the copy holds neither of the Store's locks, so no
// read or write of the program waits for it, however large the library. A busy or locked step
// fails the copy.
Status copy_database_online(Store& store, const std::filesystem::path& destination,
                            const CopyStepHook& after_step = {});

}  // namespace corvanel
