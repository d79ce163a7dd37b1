// Runs the Claude Code tool as a child process: builds its command line and environment, keeps
// the shared run state through which a run is cancelled, folds the streamed output into a
// result and turns failures into ClaudeRunError values with the texts users see.
//
// ClaudeRun states: NotStarted -> Running [store_child] -> Finished [take_child];
// any -> Cancelled [cancel] (the tree is ended at once when a child is stored, else by the
// driving thread right after it starts). The driving thread owns everything but cancel, which
// the UI thread may call at any time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ai/claude_locator.h"
#include "ai/claude_stream.h"
#include "util/process.h"

namespace corvanel {

struct ClaudeRunRequest {
  ClaudeCliCommand command;
  std::string prompt;  // written to the child's standard input
  std::filesystem::path working_folder;
  std::string allowed_tools;
  std::vector<std::string> extra_args;
  std::optional<std::string> resume_session_id;
  std::optional<std::string> model;
};

struct ClaudeRunOutput {
  std::optional<double> cost_usd;
  std::string text;
  std::vector<std::string> lines;  // each complete assistant message
  std::optional<std::string> claude_session_id;
  std::optional<std::string> structured_output;
};

struct ClaudeRunError {
  struct CliNotFound {
    bool operator==(const CliNotFound&) const = default;
  };
  struct NotSignedIn {
    std::string detail;
    bool operator==(const NotSignedIn&) const = default;
  };
  struct RateLimited {
    std::string detail;
    bool operator==(const RateLimited&) const = default;
  };
  struct ProcessDied {
    std::string detail;
    bool operator==(const ProcessDied&) const = default;
  };
  struct Message {
    std::string text;
    bool operator==(const Message&) const = default;
  };
  struct Cancelled {
    bool operator==(const Cancelled&) const = default;
  };

  std::variant<CliNotFound, NotSignedIn, RateLimited, ProcessDied, Message, Cancelled> value;
  bool operator==(const ClaudeRunError&) const = default;

  // The text users see.
  std::string message() const;
};

// An output line longer than this ends the run: the longest honest lines (a document or picture
// the tool read, passed back in Base64) stay far below it, and a child that never ends a line
// cannot fill memory.
inline constexpr std::size_t CLAUDE_LINE_LIMIT = std::size_t{64} << 20;
inline constexpr std::string_view CLAUDE_LINE_TOO_LONG_TEXT =
    "Claude Code sent an output line longer than 64 MB. The run was stopped.";
// Only the end of standard error is ever shown (its last 300 characters): no more is kept.
inline constexpr std::size_t CLAUDE_STDERR_KEEP = std::size_t{64} << 10;

inline constexpr std::string_view CLAUDE_CODE_PAGE = "https://www.anthropic.com/claude-code";
inline constexpr std::string_view CLAUDE_ALLOWED_TOOLS = "WebSearch,WebFetch,Read,Write,Bash(curl:*)";

// The child's program, leading arguments and environment; streams and folder are the caller's.
// A Shim command is started through cmd.exe only with allow_shim (the version check).
std::expected<ProcessCommand, ClaudeRunError> build_claude_command(const ClaudeCliCommand& command,
                                                                   bool allow_shim);
std::vector<std::string> claude_cli_args(const ClaudeRunRequest& request);
void command_add_args(ProcessCommand& command, std::vector<std::string> args);

// The child's PATH: the found file's folder, the program's folder, then dirs, each folder once
// and empty or relative ones left out. Nullopt when a folder cannot be written into a PATH value.
std::optional<std::string> claude_child_path(const std::filesystem::path& found,
                                             const std::filesystem::path& program,
                                             const std::vector<std::filesystem::path>& dirs);

// ---- Line channel ---------------------------------------------------------------------------

struct LineChannelState {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::string> lines;
  int senders = 0;
};

// A sending end; the channel closes when the last one is dropped.
class LineSender {
 public:
  explicit LineSender(std::shared_ptr<LineChannelState> state);
  LineSender(const LineSender& other);
  LineSender(LineSender&& other) noexcept = default;
  LineSender& operator=(const LineSender&) = delete;
  LineSender& operator=(LineSender&&) = delete;
  ~LineSender();
  void send(std::string line);

 private:
  std::shared_ptr<LineChannelState> state_;
};

class LineReceiver {
 public:
  enum class Recv { Line, Timeout, Closed };
  explicit LineReceiver(std::shared_ptr<LineChannelState> state) : state_(std::move(state)) {}
  Recv recv_for(std::string& line, std::chrono::milliseconds wait);

 private:
  std::shared_ptr<LineChannelState> state_;
};

std::pair<LineSender, LineReceiver> new_line_channel();

// ---- Run state ------------------------------------------------------------------------------

void kill_process_tree(Process& child);

class ClaudeRun {
 public:
  static std::shared_ptr<ClaudeRun> create() { return std::make_shared<ClaudeRun>(); }

  // UI thread: marks the run stopped and ends a running child with its whole tree.
  void cancel();
  bool is_cancelled();
  // The exit code once the stored child has ended; nullopt without a child or while it runs.
  std::optional<int> try_wait();
  // Stores a freshly started child; when the run was cancelled meanwhile the child is ended
  // and false returned.
  bool store_child(Process child);
  std::optional<Process> take_child();

 private:
  std::mutex lock_;
  std::optional<Process> child_;
  bool cancelled_ = false;
};

using StreamEventCallback = std::function<void(const AskStreamEvent&)>;

struct ClaudeRunCollector {
  bool got_result = false;
  std::optional<ClaudeRunError> error;
  // Records what each event of the line brings into output, then hands the event on.
  void on_line(std::string_view line, ClaudeRunOutput& output,
               const StreamEventCallback& on_event = {});
};

ClaudeRunError classify_claude_failure(std::string_view text);
std::string tail_300_chars(std::string_view text);
std::string exit_code_text(std::int32_t code);

// ---- Driving a run --------------------------------------------------------------------------

struct ClaudeRunEnd {
  int exit_code = 0;
  std::string stderr_text;
};

// The run protocol on the calling thread: start, feed standard input, hand every standard-output
// line to on_line (invalid UTF-8 replaced by U+FFFD), poll, and end the tree when cancelled.
// Errors: Cancelled, CliNotFound when the program cannot be started, the error of
// build_claude_command, or a Message when a pipe thread cannot be started or a line passes
// CLAUDE_LINE_LIMIT. Only the last CLAUDE_STDERR_KEEP bytes of standard error are kept. Whatever
// ends the run, no child and no pipe thread is left behind; an exception from on_line is passed
// on after that.
std::expected<ClaudeRunEnd, ClaudeRunError> drive_claude_run(
    ClaudeRun& run, const ClaudeRunRequest& request, bool allow_shim,
    const std::function<void(std::string_view)>& on_line);

// A whole run collected into its output and judged: an error result, else a run with a result
// or exit code 0 is a success, else the standard-error text is classified. Each parsed event
// goes to on_event as it arrives.
std::expected<ClaudeRunOutput, ClaudeRunError> run_claude(ClaudeRun& run,
                                                          const ClaudeRunRequest& request,
                                                          const StreamEventCallback& on_event = {});

// `claude --version` under a 60 s limit: the printed version, trimmed.
std::expected<std::string, ClaudeRunError> claude_cli_version(const ClaudeCliCommand& command);
std::expected<std::string, ClaudeRunError> claude_cli_version_within(const ClaudeCliCommand& command,
                                                                     std::uint64_t limit_ms);

}  // namespace corvanel
