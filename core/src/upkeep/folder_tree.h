// Folder copies and removals shared by backup and restore. Links and junctions are never
// followed, and the assistant's key file never travels with a library.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace corvanel {

// The file in which the assistant keeps its OpenRouter key when the data folder is a custom one.
inline constexpr std::string_view ASSISTANT_KEY_FILE_NAME = "openrouter-key";

// True for names that backups, exports and restores leave out wherever they appear.
bool is_left_out_of_backups(const std::filesystem::path& file_name);

// Creates destination and copies the tree into it, overwriting files; links, junctions and the
// key file are skipped, and the links and junctions go into left_out when it is given (what a
// link leads to may lie anywhere, so it is never copied, but the user hears of it). The first
// failure ends the copy; what was copied stays.
Status copy_folder_tree(const std::filesystem::path& source,
                        const std::filesystem::path& destination,
                        std::vector<std::filesystem::path>* left_out = nullptr);

// Copies one file and flushes the copy to the disk before returning.
Status copy_file_flushed(const std::filesystem::path& source,
                         const std::filesystem::path& destination);

// Removes a file or a whole tree without following a link or junction inside it (the link
// itself goes); the first failure is returned, after removing what it could.
Status remove_tree(const std::filesystem::path& path);
// The same, failures ignored.
void remove_tree_quietly(const std::filesystem::path& path);

// fs::exists without exceptions: a broken link exists too.
bool path_exists(const std::filesystem::path& path);

}  // namespace corvanel
