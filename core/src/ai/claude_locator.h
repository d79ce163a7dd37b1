// Finds the Claude Code command-line tool, decides how it is started (the program itself, the
// program a shim names, Node.js with the shim's script, or the shim through cmd.exe), keeps the
// process-wide answer to whether it is installed, and runs short commands under a time limit.
// Everything here is synchronous and meant for worker threads: a search can wait 10 s for where.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/process.h"

namespace corvanel {

struct ClaudeCliCommand {
  struct Exe {
    bool operator==(const Exe&) const = default;
  };
  struct ShimExe {
    std::filesystem::path target;
    bool operator==(const ShimExe&) const = default;
  };
  struct Node {
    std::filesystem::path node;
    std::filesystem::path script;
    bool operator==(const Node&) const = default;
  };
  struct Shim {
    bool operator==(const Shim&) const = default;
  };

  std::filesystem::path path;  // the file found, always a runnable file
  std::variant<Exe, ShimExe, Node, Shim> kind;
  bool operator==(const ClaudeCliCommand&) const = default;
};

// 0 unknown until the first check ends, 1 found, 2 not found; the last writer wins.
inline constexpr std::uint8_t CLAUDE_PRESENCE_UNKNOWN = 0;
inline constexpr std::uint8_t CLAUDE_PRESENCE_FOUND = 1;
inline constexpr std::uint8_t CLAUDE_PRESENCE_MISSING = 2;
extern std::atomic<std::uint8_t> CLAUDE_CLI_PRESENCE;
void store_claude_presence(bool found);

// What the search reads of the system; tests hand in an environment and file system of their own.
class LocatorSystem {
 public:
  virtual ~LocatorSystem() = default;
  virtual std::optional<std::string> env(std::string_view name) const = 0;
  // The metadata can be read and the path is not a folder.
  virtual bool is_file(const std::filesystem::path& path) const = 0;
  virtual std::optional<std::string> read_text(const std::filesystem::path& path) const = 0;
  // The standard output of `where.exe claude`, or nullopt when it could not be run in time.
  virtual std::optional<std::string> where_claude() const = 0;
  // This process's working folder; nullopt when it cannot be read.
  virtual std::optional<std::filesystem::path> working_folder() const = 0;
};
const LocatorSystem& real_locator_system();
// The `where.exe claude` the real system runs: from and in the system folder, without our secret.
ProcessCommand where_claude_command();

std::optional<std::filesystem::path> locate_claude_cli(const std::optional<std::string>& cli_path,
                                                       const LocatorSystem& system = real_locator_system());
std::optional<ClaudeCliCommand> resolve_claude_cli(const std::optional<std::string>& cli_path,
                                                   const LocatorSystem& system = real_locator_system());
// Searches and stores the answer in CLAUDE_CLI_PRESENCE.
bool detect_claude_cli(const std::optional<std::string>& cli_path,
                       const LocatorSystem& system = real_locator_system());

std::optional<std::string> lowercase_extension(const std::filesystem::path& path);
bool is_runnable_file(const std::filesystem::path& path, const LocatorSystem& system);
// For each searchable folder of path_value in order, each name in order: the first runnable file.
std::optional<std::filesystem::path> find_in_path_dirs(const std::vector<std::string>& names,
                                                       std::string_view path_value,
                                                       const LocatorSystem& system);

struct CommandOutput {
  std::string stdout_text;
  std::string stderr_text;
  bool success = false;
  int exit_code = 0;
};

// Runs the command with no window, standard input from the null device and both outputs piped.
// At the limit the whole tree is ended and ProcessErrorKind::TimedOut ("timed out") returned;
// the call never waits much longer, even when a grandchild keeps the pipes open.
ProcessResult<CommandOutput> run_with_timeout(ProcessCommand command, std::uint64_t limit_seconds);
// The same limit in milliseconds, for tests.
ProcessResult<CommandOutput> run_with_timeout_ms(ProcessCommand command, std::uint64_t limit_ms);

}  // namespace corvanel
