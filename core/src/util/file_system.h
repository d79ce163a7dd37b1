// File-system facts beyond std::filesystem: whether an entry is a link or junction (which a
// folder walk must never follow), and flushing a file to the disk before it replaces another.
// Implemented in file_system_win.cpp and file_system_posix.cpp.
#pragma once

#include <filesystem>

#include "util/error.h"

namespace corvanel {

// True for symbolic links and, on Windows, every other reparse point (junctions, mount points).
bool is_link_or_junction(const std::filesystem::path& path);

// Writes the file's data through to the disk.
Status sync_file(const std::filesystem::path& path);

}  // namespace corvanel
