// Child processes: start a program with arguments, working folder, environment and pipes, poll
// it, and end it together with everything it started. Implemented in process_posix.cpp (a
// process group) and process_win.cpp (a Job Object that ends the tree when it closes).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanel {

// Callers tell a missing program and denied access from other failures by the kind.
enum class ProcessErrorKind { NotFound, PermissionDenied, TimedOut, Other };

struct ProcessError {
  ProcessErrorKind kind = ProcessErrorKind::Other;
  std::string message;
};

template <typename T>
using ProcessResult = std::expected<T, ProcessError>;

enum class Stdio { Null, Pipe };

// What to start; nothing is started until Process::start.
struct ProcessCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::optional<std::filesystem::path> working_folder;
  // Changes over the inherited environment, applied in order: a value sets the variable,
  // nullopt removes it. Names compare as the system compares them (without case on Windows).
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  Stdio stdin_mode = Stdio::Null;
  Stdio stdout_mode = Stdio::Null;
  Stdio stderr_mode = Stdio::Null;
  // Windows: CREATE_NO_WINDOW.
  bool no_window = true;
  // Windows: the program is cmd.exe and args hold its switches up to "/c", then a script and
  // the script's arguments. The tail is written for cmd's own parser ("/s /c" and one pair of
  // outer quotes), so the script's path cannot be split or read as further commands.
  bool cmd_script = false;

  void set_env(std::string name, std::string value);
  void remove_env(std::string_view name);
  // The last change made to a variable, if any (compared as the system compares names).
  const std::optional<std::string>* env_change(std::string_view name) const;
};

// One end of a pipe to a child; closed when dropped.
class Pipe {
 public:
  enum class Read { Data, Eof, Timeout, Failed };
  struct ReadOutcome {
    Read status = Read::Failed;
    std::size_t size = 0;
  };

  Pipe() = default;
  explicit Pipe(std::intptr_t native) : native_(native) {}
  Pipe(Pipe&& other) noexcept : native_(std::exchange(other.native_, -1)) {}
  Pipe& operator=(Pipe&& other) noexcept;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() { close(); }

  bool is_open() const { return native_ != -1; }
  // Waits up to timeout_ms for bytes; a reader that polls can be told to stop, so a grandchild
  // that keeps the pipe open never blocks its thread for good.
  ReadOutcome read_some(std::span<char> buffer, int timeout_ms);
  // Appends what is already in the pipe, up to limit bytes, without waiting for more. A reader
  // told to stop still takes what an ended child wrote: its thread may not have run yet.
  void take_waiting(std::string& into, std::size_t limit);
  // Appends everything up to end of file, polling stop between reads. Once stopped, it still
  // takes what is waiting, but not endless output from a descendant that writes on. Only the
  // last keep bytes of into stay, so a child that floods the pipe cannot fill memory.
  void read_to_end(std::string& into, const std::atomic<bool>& stop,
                   std::size_t keep = std::string::npos);
  // False when the reading end went away or the write failed.
  bool write_all(std::string_view bytes);
  void close();

 private:
  std::intptr_t native_ = -1;
};

// A started child. Dropping it ends the child and every process it started that is still
// running (the Job Object closes, or the process group gets SIGKILL), then reaps it. Wine 8
// keeps the Job Object semantics: descendants join the job, and ending or closing it ends them.
// Without a job (assignment refused) kill_tree falls back to taskkill /T from System32.
class Process {
 public:
  static ProcessResult<Process> start(const ProcessCommand& command);

  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  ~Process();

  std::uint32_t id() const;
  // The parent's ends of the pipes asked for; empty pipes otherwise.
  Pipe take_stdin();
  Pipe take_stdout();
  Pipe take_stderr();

  // The exit code once the child has ended, nullopt while it runs.
  ProcessResult<std::optional<int>> try_wait();
  // Blocks until the child ends; nullopt when waiting fails.
  std::optional<int> wait();
  // Ends the child and its descendants; best effort, reports nothing.
  void kill_tree();

  struct State;

 private:
  explicit Process(State* state);
  State* state_ = nullptr;
};

// What kill_tree starts when the child has no job: taskkill from and in the system folder, without
// our secret in its environment. Exposed for tests.
ProcessCommand taskkill_command(std::uint32_t pid);

// The system folder (System32 on Windows). The helpers we start run in it: a program's own folder
// search (where's, the loader's) begins with its working folder, which may be a download folder.
std::filesystem::path system_program_folder();
// The full path of a program in the system folder, so a same-named file in the working folder or
// on PATH is never started in its place.
std::filesystem::path system_program_path(std::string_view file_name);

// The command line CreateProcessW gets: every argument quoted so that CommandLineToArgvW gives
// it back unchanged (a value with quotes and blanks stays one argument). Exposed for tests.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& args,
                                 bool cmd_script);
// One argument quoted by the CommandLineToArgvW rules; always quoted when force is set.
std::string quote_windows_arg(std::string_view arg, bool force = false);

}  // namespace corvanel
