// The parsed command line: files to import at start and the self-test switches. The line is
// split by the Windows quoting rules from the UTF-16 text the system gives, not from argv.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::shell {

struct LaunchOptions {
  std::vector<std::filesystem::path> files;
  std::optional<std::filesystem::path> out;
  bool selftest = false;
  bool headless = false;
  bool live = false;
};

// The arguments of a command line as the C runtime splits it: the first (the program) ends at
// the first blank unless quoted and knows no escapes; the others follow the backslash and
// double-quote rules. Unpaired surrogates pass through unchanged, so every path stays openable.
std::vector<std::wstring> split_command_line(std::wstring_view line);

// The arguments after the program's own path; compared whole and with case.
LaunchOptions parse_launch_arguments(std::span<const std::wstring> arguments);

// CORVANEL_IMPORT_ON_LAUNCH, when set, valid Unicode and not empty, adds its whole value as a
// path to import.
void add_import_on_launch(LaunchOptions& options);

// A switch variable acts only when its value is exactly "1".
bool env_switch_on(std::string_view name);

inline constexpr std::string_view IMPORT_ON_LAUNCH_ENV = "CORVANEL_IMPORT_ON_LAUNCH";
inline constexpr std::string_view NO_UPDATE_CHECK_ENV = "CORVANEL_NO_UPDATE_CHECK";

}  // namespace corvanel::shell
