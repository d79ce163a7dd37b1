// The OpenRouter key's file in a custom data folder, kept out of plain sight: on Windows sealed
// for the current user with the system's data protection, elsewhere readable by its owner only.
// A file written before sealing existed (plain UTF-8) is still read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace corvanel {

// Replaces the file's content with the sealed key.
Status write_key_file(const std::filesystem::path& path, std::string_view key);
// The key as stored (sealed or plain); none when the file is missing or cannot be opened.
std::optional<std::string> read_key_file(const std::filesystem::path& path);

}  // namespace corvanel
