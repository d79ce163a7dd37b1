/*
 * Finds the Claude Code program, works out how it can be started, and runs short commands under a
 * time limit. The search takes the first hit from an environment override, the configured path,
 * fixed install folders, PATH and finally where.exe; a batch shim is then resolved to the program
 * or script it wraps. File, environment and process access goes through LocatorSystem, so the
 * search can run against a substitute. The timed runner reads both output pipes on threads of
 * their own while the caller polls the child.
 */
#include "ai/claude_locator.h"

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

#include "ai/claude_search_path.h"
#include "ai/worker_thread.h"
#include "util/platform.h"
#include "util/regex.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace corvanel {

// Shared between threads and starts as unknown, which differs from missing: no search has stored a
// result yet.
std::atomic<std::uint8_t> CLAUDE_CLI_PRESENCE{CLAUDE_PRESENCE_UNKNOWN};

void store_claude_presence(bool found) {
  // Relaxed order is enough because the value stands alone; no other data is published through it.
  CLAUDE_CLI_PRESENCE.store(found ? CLAUDE_PRESENCE_FOUND : CLAUDE_PRESENCE_MISSING,
                            std::memory_order_relaxed);
}

namespace {

constexpr std::uint64_t WHERE_LIMIT_SECONDS = 10;

class RealLocatorSystem final : public LocatorSystem {
 public:
  std::optional<std::string> env(std::string_view name) const override { return env_text(name); }
  bool is_file(const std::filesystem::path& path) const override {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    // Whatever exists and isn't a folder counts. The error code overload turns a failed query into
    // false instead of an exception.
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
  }
  std::optional<std::string> read_text(const std::filesystem::path& path) const override {
    auto bytes = read_file(path);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  }
  std::optional<std::string> where_claude() const override {
    // The exit code is not looked at. A run that finds nothing leaves no usable lines for
    // from_where_output, while a failed start or a timeout gives none here.
    auto output = run_with_timeout(where_claude_command(), WHERE_LIMIT_SECONDS);
    if (!output) return std::nullopt;
    return std::move(output->stdout_text);
  }
  std::optional<std::filesystem::path> working_folder() const override {
    std::error_code ec;
    auto folder = std::filesystem::current_path(ec);
    if (ec) return std::nullopt;
    return folder;
  }
};

}  // namespace

ProcessCommand where_claude_command() {
  ProcessCommand command;
  command.program = system_program_path("where.exe");
  // where searches its own working folder before PATH: ours may be the Downloads folder an EPUB
  // was opened from, with anything lying beside it.
  command.working_folder = system_program_folder();
  command.args = {"claude"};
  // The search has no use for the OpenRouter key, so the child doesn't inherit it.
  command.remove_env(OPENROUTER_KEY_ENV);
  return command;
}

namespace {

// Treats a variable that is set but empty as unset. Joining onto an empty base would produce a
// relative path such as "npm/claude.cmd", looked up in the working folder.
std::optional<std::string> non_empty_env(const LocatorSystem& system, std::string_view name) {
  auto value = system.env(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// Checks the path from the settings. None means the search goes on with the next place, so a stale
// setting doesn't hide an installed tool.
std::optional<std::filesystem::path> configured_candidate(const std::optional<std::string>& cli_path,
                                                          const LocatorSystem& system) {
  if (!cli_path) return std::nullopt;
  std::string_view trimmed = unicode::trim_white_space(*cli_path);
  if (trimmed.empty()) return std::nullopt;
  std::filesystem::path path = path_from_utf8(trimmed);
  // A bare name or relative path would be looked up in whatever folder the program started in.
  if (!path.is_absolute()) return std::nullopt;
  if (lowercase_extension(path)) {
    if (is_runnable_file(path, system)) return path;
    return std::nullopt;
  }
  // Without an extension both forms are tried in this order: "C:\tools\claude" becomes
  // "C:\tools\claude.exe", then "C:\tools\claude.cmd".
  for (const char* ext : {".exe", ".cmd"}) {
    std::filesystem::path with = path;
    // += appends to the file name, whereas /= would add a folder level.
    with += ext;
    if (is_runnable_file(with, system)) return with;
  }
  return std::nullopt;
}

// Builds the list first and then returns its first runnable entry, so the order of the push_back
// calls is the order of preference. HOME is read only when USERPROFILE is unset or empty.
std::optional<std::filesystem::path> fixed_candidate(const LocatorSystem& system) {
  std::vector<std::filesystem::path> candidates;
  auto home = system.env("USERPROFILE");
  if (!home || home->empty()) home = system.env("HOME");
  if (home && !home->empty()) {
    std::filesystem::path h = path_from_utf8(*home);
    candidates.push_back(h / ".local" / "bin" / "claude.exe");
    candidates.push_back(h / ".claude" / "local" / "claude.exe");
    candidates.push_back(h / ".claude" / "local" / "claude.cmd");
  }
  if (auto appdata = non_empty_env(system, "APPDATA")) {
    candidates.push_back(path_from_utf8(*appdata) / "npm" / "claude.cmd");
  }
  if (auto local = non_empty_env(system, "LOCALAPPDATA")) {
    candidates.push_back(path_from_utf8(*local) / "Programs" / "claude" / "claude.exe");
  }
  for (const auto& candidate : candidates) {
    if (is_runnable_file(candidate, system)) return candidate;
  }
  return std::nullopt;
}

// Compares the text of the normalized paths without touching the disk. Trailing separators are
// cut, so "C:\work\" equals "C:\work", and on Windows letter case is ignored.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto text = [](const std::filesystem::path& path) {
    std::string t = path_to_utf8(path.lexically_normal());
    while (t.size() > 1 && (t.back() == '/' || t.back() == '\\')) t.pop_back();
#ifdef _WIN32
    t = unicode::to_lower(t);
#endif
    return t;
  };
  return text(a) == text(b);
}

// Only absolute paths outside our working folder: the search of the fixed places and of PATH
// skips that folder on purpose, and where must not bring it back.
bool where_line_usable(const std::filesystem::path& path, const LocatorSystem& system) {
  if (!path.is_absolute()) return false;
  auto working = system.working_folder();
  return !working || !same_folder(path.parent_path(), *working);
}

// Splits the output into lines, trimming the carriage return of Windows line ends. The first
// usable .exe wins even when a shim is listed before it: "C:\npm\claude.cmd" followed by
// "C:\bin\claude.exe" gives the latter. Without an .exe the first usable line is taken.
std::optional<std::filesystem::path> from_where_output(std::string_view output,
                                                       const LocatorSystem& system) {
  std::vector<std::filesystem::path> kept;
  std::size_t pos = 0;
  while (pos <= output.size()) {
    std::size_t end = output.find('\n', pos);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = unicode::trim_white_space(output.substr(pos, end - pos));
    // For a last line without a newline this moves pos past the end, which stops the loop.
    pos = end + 1;
    if (line.empty()) continue;
    std::filesystem::path path = path_from_utf8(line);
    if (where_line_usable(path, system) && is_runnable_file(path, system)) {
      kept.push_back(std::move(path));
    }
  }
  for (const auto& path : kept) {
    if (lowercase_extension(path) == "exe") return path;
  }
  if (kept.empty()) return std::nullopt;
  return kept.front();
}

// The shim's folder reference (%~dp0 or %dp0%) followed by a relative .js/.cjs/.mjs/.exe path.
const LazyRegex SHIM_TARGET{R"re((?i)"%~?dp0%?\\([^"%]+?\.(?:js|cjs|mjs|exe))")re"};
// Used when the shim can't be read, isn't valid UTF-8 or names no target of its own.
constexpr std::string_view DEFAULT_SHIM_TARGET = "node_modules\\@anthropic-ai\\claude-code\\cli.js";

// Reads which file the shim starts, relative to the shim's folder. Such a script may name its
// interpreter as well, so matches ending in node.exe are skipped and the last other match wins:
// "%dp0%\node.exe" followed by "%dp0%\lib\cli.js" gives "lib\cli.js".
std::string shim_relative_target(const std::filesystem::path& shim, const LocatorSystem& system) {
  auto text = system.read_text(shim);
  const Regex* pattern = SHIM_TARGET.regex();
  if (!text || !utf8::is_valid(*text) || !pattern) return std::string(DEFAULT_SHIM_TARGET);
  std::optional<std::string> kept;
  pattern->for_each_match(*text, [&](const RegexMatch& match) {
    std::string capture(match.group(1));
    std::string lower = unicode::to_lower(capture);
    if (!lower.ends_with("node.exe")) kept = std::move(capture);
    return true;
  });
  return kept ? *kept : std::string(DEFAULT_SHIM_TARGET);
}

// Adds the pieces one at a time, splitting at both kinds of slash. Empty pieces are dropped, so a
// leading backslash can't act as a root and replace the base folder.
std::filesystem::path append_pieces(std::filesystem::path base, std::string_view relative) {
  std::size_t pos = 0;
  while (pos <= relative.size()) {
    std::size_t end = relative.find_first_of("\\/", pos);
    if (end == std::string_view::npos) end = relative.size();
    if (end > pos) base /= path_from_utf8(relative.substr(pos, end - pos));
    pos = end + 1;
  }
  return base;
}

// Looks for the interpreter beside the shim first, then in PATH, then in the usual install
// folders. An interpreter placed next to the shim thus takes precedence over the one on PATH.
std::optional<std::filesystem::path> find_node(const std::filesystem::path& shim_folder,
                                               const LocatorSystem& system) {
  if (auto beside = shim_folder / "node.exe"; system.is_file(beside)) return beside;
  if (auto path_value = system.env("PATH")) {
    if (auto found = find_in_path_dirs({"node.exe"}, *path_value, system)) return found;
  }
  // For a 32-bit process on 64-bit Windows, ProgramFiles names the 32-bit folder and ProgramW6432
  // the 64-bit one, so both are tried.
  for (const char* var : {"ProgramFiles", "ProgramW6432"}) {
    if (auto base = non_empty_env(system, var)) {
      auto node = path_from_utf8(*base) / "nodejs" / "node.exe";
      if (system.is_file(node)) return node;
    }
  }
  if (auto local = non_empty_env(system, "LOCALAPPDATA")) {
    auto node = path_from_utf8(*local) / "Programs" / "nodejs" / "node.exe";
    if (system.is_file(node)) return node;
  }
  return std::nullopt;
}

// Decides how the found file is to be started. Anything but .cmd or .bat is an Exe. A batch shim
// becomes ShimExe when its target is an .exe, or Node when the target is a script and an
// interpreter was found. It stays a plain Shim when the target is no file or no interpreter turns
// up.
ClaudeCliCommand classify(std::filesystem::path found, const LocatorSystem& system) {
  auto ext = lowercase_extension(found);
  if (ext != "cmd" && ext != "bat") return {std::move(found), ClaudeCliCommand::Exe{}};
  if (!found.has_parent_path()) return {std::move(found), ClaudeCliCommand::Shim{}};
  // A copy taken before found is moved into the result; find_node needs the folder later.
  std::filesystem::path folder = found.parent_path();
  std::filesystem::path target = append_pieces(folder, shim_relative_target(found, system));
  if (!system.is_file(target)) return {std::move(found), ClaudeCliCommand::Shim{}};
  if (lowercase_extension(target) == "exe") {
    return {std::move(found), ClaudeCliCommand::ShimExe{std::move(target)}};
  }
  if (auto node = find_node(folder, system)) {
    return {std::move(found), ClaudeCliCommand::Node{std::move(*node), std::move(target)}};
  }
  return {std::move(found), ClaudeCliCommand::Shim{}};
}

}  // namespace

const LocatorSystem& real_locator_system() {
  // Built on first use, which the language makes thread-safe, and shared afterwards; the class
  // holds no data.
  static const RealLocatorSystem system;
  return system;
}

std::optional<std::string> lowercase_extension(const std::filesystem::path& path) {
  std::string ext = path_to_utf8(path.extension());
  // "claude" has no extension and "claude." only a dot; both give none. "Claude.EXE" gives "exe".
  if (ext.size() <= 1) return std::nullopt;
  return unicode::to_lower(std::string_view(ext).substr(1));
}

bool is_runnable_file(const std::filesystem::path& path, const LocatorSystem& system) {
  // The extension is tested before the disk, so a name without one, such as a shell script called
  // "claude", is turned down at once.
  auto ext = lowercase_extension(path);
  if (!ext || (*ext != "exe" && *ext != "cmd" && *ext != "bat" && *ext != "com")) return false;
  return system.is_file(path);
}

std::optional<std::filesystem::path> find_in_path_dirs(const std::vector<std::string>& names,
                                                       std::string_view path_value,
                                                       const LocatorSystem& system) {
  // Folders form the outer loop: claude.cmd in an earlier folder beats claude.exe in a later one.
  // The order of names matters only within one folder.
  for (const auto& part : split_path_list(path_value)) {
    std::filesystem::path dir = path_from_utf8(part);
    if (!is_searchable_dir(dir)) continue;
    for (const auto& name : names) {
      std::filesystem::path candidate = dir / name;
      if (is_runnable_file(candidate, system)) return candidate;
    }
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> locate_claude_cli(const std::optional<std::string>& cli_path,
                                                       const LocatorSystem& system) {
  // The override is final. "none" reports the tool as absent, and a path that isn't runnable gives
  // none too instead of falling through to the other places.
  if (auto override_value = non_empty_env(system, "CORVANEL_CLAUDE_CLI")) {
    if (*override_value == "none") return std::nullopt;
    std::filesystem::path path = path_from_utf8(*override_value);
    if (is_runnable_file(path, system)) return path;
    return std::nullopt;
  }
  if (auto found = configured_candidate(cli_path, system)) return found;
  if (auto found = fixed_candidate(system)) return found;
  if (auto path_value = system.env("PATH")) {
    if (auto found = find_in_path_dirs({"claude.exe", "claude.cmd", "claude.bat"}, *path_value,
                                       system)) {
      return found;
    }
  }
  // Comes last because it starts a process and may take up to WHERE_LIMIT_SECONDS, while the steps
  // above only look at files and variables.
  if (auto output = system.where_claude()) return from_where_output(*output, system);
  return std::nullopt;
}

std::optional<ClaudeCliCommand> resolve_claude_cli(const std::optional<std::string>& cli_path,
                                                   const LocatorSystem& system) {
  auto found = locate_claude_cli(cli_path, system);
  if (!found) return std::nullopt;
  return classify(std::move(*found), system);
}

// Only locates the tool and records the result; unlike resolve_claude_cli it doesn't open a shim
// to see what it starts.
bool detect_claude_cli(const std::optional<std::string>& cli_path, const LocatorSystem& system) {
  bool found = locate_claude_cli(cli_path, system).has_value();
  store_claude_presence(found);
  return found;
}

// ---- Running with a limit ------------------------------------------------------------------

namespace {

// One pipe read to its end on a thread of its own. The thread owns a share of this state, and
// polls the stop flag between reads, so joining it never waits on a pipe a grandchild holds.
struct PipeDrain {
  Pipe pipe;
  // Written by the reader thread without a lock, so the caller may touch it only after joining
  // that thread.
  std::string bytes;
  // stop goes from the caller to the reader, done from the reader to the caller.
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
};

std::thread start_drain(std::string name, const std::shared_ptr<PipeDrain>& drain) {
  return start_worker_thread(std::move(name), [drain] {
    drain->pipe.read_to_end(drain->bytes, drain->stop);
    drain->pipe.close();
    drain->done.store(true);
  });
}

// After the child ends its output normally reaches end of file at once; only a descendant that
// still holds the pipe keeps it open, and the call must not wait for that.
constexpr auto DRAIN_GRACE = std::chrono::milliseconds(1000);

// Ends both readers and joins them; afterwards the collected bytes belong to the caller alone.
// wait_for_end is true only after a normal exit, when the last output may still be on its way.
// After a kill or an error the output is discarded, so waiting would gain nothing.
void finish_drains(const std::shared_ptr<PipeDrain>& out, const std::shared_ptr<PipeDrain>& err,
                   std::thread& out_thread, std::thread& err_thread, bool wait_for_end) {
  if (wait_for_end) {
    auto deadline = std::chrono::steady_clock::now() + DRAIN_GRACE;
    while ((!out->done.load() || !err->done.load()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Has to come before the joins: a reader whose pipe is still held open leaves its loop only
  // through this flag.
  out->stop.store(true);
  err->stop.store(true);
  // A reader that could not start has no thread to join.
  if (out_thread.joinable()) out_thread.join();
  if (err_thread.joinable()) err_thread.join();
}

// All or nothing: one invalid UTF-8 sequence empties the whole text, so callers don't receive
// broken strings.
std::string as_text(std::string bytes) { return utf8::is_valid(bytes) ? std::move(bytes) : std::string(); }

}  // namespace

// Runs a command without input or window and collects its output. Both pipes are drained while it
// runs, since a child that fills an unread pipe blocks and would look like a timeout. Every path
// after a successful start goes through finish_drains, because destroying a std::thread that is
// still joinable ends the program.
ProcessResult<CommandOutput> run_with_timeout_ms(ProcessCommand command, std::uint64_t limit_ms) {
  command.no_window = true;
  command.stdin_mode = Stdio::Null;
  command.stdout_mode = Stdio::Pipe;
  command.stderr_mode = Stdio::Pipe;
  auto started = Process::start(command);
  if (!started) return std::unexpected(started.error());
  Process child = std::move(*started);

  auto out = std::make_shared<PipeDrain>();
  auto err = std::make_shared<PipeDrain>();
  // The pipes are handed over before the threads start, so a reader finds its pipe in place
  // without locking.
  out->pipe = child.take_stdout();
  err->pipe = child.take_stderr();
  std::thread out_thread;
  std::thread err_thread;
  try {
    out_thread = start_drain("cmd-stdout", out);
    // If this second start throws, the first reader is already running, and the handler has to
    // stop and join it.
    err_thread = start_drain("cmd-stderr", err);
  } catch (const std::system_error& e) {
    // Without both readers the output cannot be collected: end the run as a failed one, so the
    // callers report it and the command does not run on unread.
    child.kill_tree();
    child.wait();
    finish_drains(out, err, out_thread, err_thread, false);
    return std::unexpected(ProcessError{
        ProcessErrorKind::Other, fmt::format("couldn't read the command's output: {}", e.what())});
  }

  auto start = std::chrono::steady_clock::now();
  auto limit = std::chrono::milliseconds(limit_ms);
  std::optional<int> exit_code;
  for (;;) {
    // Three outcomes: an error, no value while the child still runs, or its exit code.
    auto polled = child.try_wait();
    if (!polled) {
      child.kill_tree();
      finish_drains(out, err, out_thread, err_thread, false);
      return std::unexpected(polled.error());
    }
    if (*polled) {
      exit_code = **polled;
      break;
    }
    // Tested after the poll, so a command that ended during the last sleep still counts as
    // finished, and a limit of 0 gets one poll.
    if (std::chrono::steady_clock::now() - start > limit) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!exit_code) {
    // Unlike a bare TerminateProcess, this also ends what the command started.
    child.kill_tree();
    child.wait();
    finish_drains(out, err, out_thread, err_thread, false);
    return std::unexpected(ProcessError{ProcessErrorKind::TimedOut, "timed out"});
  }
  finish_drains(out, err, out_thread, err_thread, true);
  CommandOutput output;
  output.stdout_text = as_text(std::move(out->bytes));
  output.stderr_text = as_text(std::move(err->bytes));
  output.exit_code = *exit_code;
  // A nonzero exit code is still a result with its output, not an error; callers that care check
  // success.
  output.success = *exit_code == 0;
  return output;
}

ProcessResult<CommandOutput> run_with_timeout(ProcessCommand command, std::uint64_t limit_seconds) {
  return run_with_timeout_ms(std::move(command), limit_seconds * 1000);
}

}  // namespace corvanel
