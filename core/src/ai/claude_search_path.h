// Where the Claude Code tool and the programs it starts are looked for: the user's home folder,
// PATH split as the system splits it, and the process-wide folder list given to its children.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

// ';' on Windows; ':' on POSIX hosts, where the tests run natively.
inline constexpr char PATH_LIST_SEPARATOR =
#ifdef _WIN32
    ';';
#else
    ':';
#endif

// USERPROFILE when set and not empty, else HOME when set and not empty; read on every call.
std::optional<std::filesystem::path> home_folder();

// Splits at separators outside double quotes and removes the quotes; empty entries are kept.
std::vector<std::string> split_path_list(std::string_view value, char separator = PATH_LIST_SEPARATOR);

// The folders of path_value, then {home}/.local/bin, then {appdata}/npm. Entries are not checked
// and may repeat or be empty: consumers drop what they must not search.
std::vector<std::filesystem::path> claude_search_dirs(
    const std::optional<std::string>& path_value, const std::optional<std::filesystem::path>& home,
    const std::optional<std::string>& appdata);

// claude_search_dirs of this process's PATH, home and APPDATA, built once at the first call and
// unchanged afterwards (later changes of the environment do not reach it).
const std::vector<std::filesystem::path>& claude_child_search_dirs();

// Whether a folder from PATH may be searched: an empty or relative entry would make the current
// folder (the workspace the tool writes into) a place programs are started from.
bool is_searchable_dir(const std::filesystem::path& dir);

}  // namespace corvanel
