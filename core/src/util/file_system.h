// File-system facts beyond std::filesystem: whether an entry is a link or junction (which a
// folder walk must never follow), where a path really leads, and flushing a file to the disk
// before it replaces another.
// Implemented in file_system_win.cpp and file_system_posix.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "util/error.h"

namespace corvanel {

// True for symbolic links and, on Windows, junctions (mount points) and the other reparse points
// that stand for another name. A file kept online by a sync client is a reparse point too, but
// a file: backups copy it and deletions remove it like any other.
bool is_link_or_junction(const std::filesystem::path& path);

// The absolute location of an existing file or folder with every symbolic link and junction on
// the way followed; nothing when it cannot be opened. The standard library's canonical() does
// not follow them on Windows.
std::optional<std::filesystem::path> resolved_location(const std::filesystem::path& path);

// Windows: whether a reparse point with this tag is a link. Name surrogates (symbolic links,
// junctions, WSL links) are; cloud placeholders, deduplicated and compressed files are not.
// A reparse point whose tag can't be read (0) counts as a link: following one is the danger.
constexpr bool is_link_reparse_tag(std::uint32_t tag) {
  constexpr std::uint32_t NAME_SURROGATE_BIT = 0x20000000;
  return tag == 0 || (tag & NAME_SURROGATE_BIT) != 0;
}

// The longest path, in the system's own units (UTF-16 on Windows, bytes elsewhere), that the
// file functions here can both make and remove again, and the longest single name.
std::size_t max_path_length();
inline constexpr std::size_t MAX_NAME_LENGTH = 255;

// Writes the file's data through to the disk.
Status sync_file(const std::filesystem::path& path);

}  // namespace corvanel
