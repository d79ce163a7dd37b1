/*
 * Starts the Claude Code command line as a child process, feeds it a prompt and turns its streamed
 * output lines into an answer or a typed error. A run goes from run_claude to drive_claude_run,
 * which builds the command, starts the process, and hands its three pipes to a writer and two
 * reader threads. Output lines pass through a locked line channel back to the calling thread,
 * where ClaudeRunCollector fills the output. ClaudeRun holds the child under a lock, so another
 * thread can cancel at any point of the run. The version check takes a shorter path: the same
 * command builder, but run_with_timeout_ms instead of pipe threads.
 */
#include "ai/claude_runner.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "ai/claude_search_path.h"
#include "ai/worker_thread.h"
#include "util/log.h"
#include "util/platform.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace corvanel {

namespace {

// Counts characters, not bytes, so the cut does not fall inside a multi-byte character: the first
// 2 characters of "aéb" are 3 bytes. Text with fewer characters comes back whole.
std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) utf8::decode_next(text, pos);
  return std::string(text.substr(0, pos));
}

// Inherits the call operator of each lambda given to it, so std::visit picks one by the type of
// the alternative. An alternative that no lambda accepts is a compile error.
template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// An empty detail adds nothing, so no empty brackets appear. "A." with detail "b" gives "A. (b)"
// when parenthesised and "A. b" otherwise.
std::string with_detail(std::string_view text, const std::string& detail, bool parenthesised) {
  std::string out(text);
  if (detail.empty()) return out;
  return out + (parenthesised ? " (" + detail + ")" : " " + detail);
}

// Component by component, so a trailing separator makes no difference while letter case does.
std::vector<std::filesystem::path> components(const std::filesystem::path& dir) {
  // Iterating over a path that ends in a separator yields an empty last element, which the loop
  // below removes.
  std::vector<std::filesystem::path> parts(dir.begin(), dir.end());
  while (!parts.empty() && parts.back().empty()) parts.pop_back();
  return parts;
}

}  // namespace

std::string ClaudeRunError::message() const {
  return std::visit(
      Overloaded{
          [](const CliNotFound&) {
            return fmt::format(
                "The Claude Code CLI wasn't found. Install it ({}) or set its path in Settings ▸ "
                "Assistant. You can also answer with your own models through OpenRouter "
                "(Settings ▸ Assistant).",
                CLAUDE_CODE_PAGE);
          },
          [](const NotSignedIn& e) {
            return with_detail(
                "Claude Code isn't signed in. Open a terminal (PowerShell or Command Prompt), run "
                "`claude`, and sign in, then try again.",
                e.detail, true);
          },
          [](const RateLimited& e) {
            return with_detail("Claude is rate limited right now. Wait a little and press Retry.",
                               e.detail, true);
          },
          [](const ProcessDied& e) {
            return with_detail("The Claude process stopped unexpectedly.", e.detail, false);
          },
          [](const Message& e) { return e.text; },
          [](const Cancelled&) { return std::string("Stopped."); },
      },
      value);
}

std::optional<std::string> claude_child_path(const std::filesystem::path& found,
                                             const std::filesystem::path& program,
                                             const std::vector<std::filesystem::path>& dirs) {
  std::vector<std::filesystem::path> folders = {found.parent_path(), program.parent_path()};
  folders.insert(folders.end(), dirs.begin(), dirs.end());
  std::vector<std::vector<std::filesystem::path>> seen;
  std::string joined;
  for (const auto& folder : folders) {
    if (!is_searchable_dir(folder)) continue;
    auto parts = components(folder);
    if (std::ranges::find(seen, parts) != seen.end()) continue;
    seen.push_back(std::move(parts));
    std::string text = path_to_utf8(folder);
    // A quote inside a name would end a quoted entry early, so the whole list is given up and
    // build_claude_command passes on the present PATH instead.
    if (text.find('"') != std::string::npos) return std::nullopt;
    // Unquoted, a folder such as C:\a;b would be read as two entries.
    if (text.find(PATH_LIST_SEPARATOR) != std::string::npos) text = "\"" + text + "\"";
    if (!joined.empty()) joined += PATH_LIST_SEPARATOR;
    joined += text;
  }
  return joined;
}

// Turns the located tool into a process with a program, leading arguments and environment; an Exe
// needs no leading arguments. The caller appends the tool's own arguments afterwards and sets
// pipes and working folder. With allow_shim false, a Shim yields an error message instead of a
// command.
std::expected<ProcessCommand, ClaudeRunError> build_claude_command(const ClaudeCliCommand& command,
                                                                   bool allow_shim) {
  ProcessCommand process;
  std::filesystem::path program = command.path;
  if (const auto* shim_exe = std::get_if<ClaudeCliCommand::ShimExe>(&command.kind)) {
    program = shim_exe->target;
  } else if (const auto* node = std::get_if<ClaudeCliCommand::Node>(&command.kind)) {
    program = node->node;
    // The script has to be the first argument: Node.js hands what follows it to the script.
    process.args.push_back(path_to_utf8(node->script));
  } else if (std::holds_alternative<ClaudeCliCommand::Shim>(command.kind)) {
    if (!allow_shim) {
      return std::unexpected(ClaudeRunError{ClaudeRunError::Message{fmt::format(
          "Corvanel can't start Claude Code through {} (its node.exe or cli.js wasn't found). "
          "Install Claude Code with the native installer, or set the path to claude.exe in "
          "Settings ▸ Claude.",
          path_to_utf8(command.path))}});
    }
    program = system_program_path("cmd.exe");
    // /d keeps cmd.exe from running AutoRun commands, and /c makes it end after the shim does.
    process.args = {"/d", "/c", path_to_utf8(command.path)};
    process.cmd_script = true;
  }
  process.program = program;
  // The PATH folder of the tool itself comes first; the list of this process's PATH follows.
  std::filesystem::path path_program =
      std::holds_alternative<ClaudeCliCommand::Shim>(command.kind) ? command.path : program;
  // For a shim, path_program is the shim itself rather than cmd.exe, so the system folder is not
  // moved to the front of PATH.
  if (auto path = claude_child_path(command.path, path_program, claude_child_search_dirs())) {
    process.set_env("PATH", *path);
  } else {
    process.set_env("PATH", env_text("PATH").value_or(""));
  }
  // Claude Code sets this variable for commands it starts; if this process inherited it, the child
  // must not take itself for a nested session.
  process.remove_env("CLAUDECODE");
  // The tool runs web and shell tools: our own secret must not reach it.
  process.remove_env(OPENROUTER_KEY_ENV);
  process.no_window = true;
  return process;
}

// Asks for a non-interactive run (-p) that prints one JSON object per line, which is the form the
// line reader and ClaudeRunCollector depend on. The prompt is not among the arguments;
// drive_claude_run sends it through standard input.
std::vector<std::string> claude_cli_args(const ClaudeRunRequest& request) {
  std::vector<std::string> args = {"-p",
                                   "--output-format",
                                   "stream-json",
                                   "--verbose",
                                   "--include-partial-messages",
                                   "--permission-mode",
                                   "acceptEdits",
                                   "--allowedTools",
                                   request.allowed_tools};
  // An empty id counts as no id; otherwise --resume would be followed by an empty value. The model
  // below is handled the same way.
  if (request.resume_session_id && !request.resume_session_id->empty()) {
    args.push_back("--resume");
    args.push_back(*request.resume_session_id);
  }
  if (request.model && !request.model->empty()) {
    args.push_back("--model");
    args.push_back(*request.model);
  }
  args.insert(args.end(), request.extra_args.begin(), request.extra_args.end());
  return args;
}

// Appends, so a Node.js script or the cmd.exe switches put there by build_claude_command stay in
// front.
void command_add_args(ProcessCommand& command, std::vector<std::string> args) {
  for (auto& arg : args) command.args.push_back(std::move(arg));
}

// ---- Line channel ---------------------------------------------------------------------------

LineSender::LineSender(std::shared_ptr<LineChannelState> state) : state_(std::move(state)) {
  // The count of live senders lets the receiver tell a quiet channel from a finished one, so it
  // changes only under the lock.
  std::lock_guard guard(state_->lock);
  ++state_->senders;
}

// Goes through the counting constructor, so a copy is a sender of its own. Copies must be possible
// because std::function, which carries the output reader's lambda, accepts only copyable
// callables.
LineSender::LineSender(const LineSender& other) : LineSender(other.state_) {}

LineSender::~LineSender() {
  // A sender whose state has been moved out holds null and must not lower the count a second time.
  if (!state_) return;
  std::lock_guard guard(state_->lock);
  --state_->senders;
  // Wakes a waiting receiver, so it learns of the last sender's end without sitting out its full
  // wait.
  state_->changed.notify_all();
}

// The queue has no size limit, so a slow on_line does not stop the output reader from emptying the
// child's pipe.
void LineSender::send(std::string line) {
  std::lock_guard guard(state_->lock);
  state_->lines.push_back(std::move(line));
  state_->changed.notify_all();
}

// Queued lines come before the closed state: with two lines waiting and no sender left, three
// calls return Line, Line and Closed. The line argument is changed only when Line is returned.
LineReceiver::Recv LineReceiver::recv_for(std::string& line, std::chrono::milliseconds wait) {
  std::unique_lock guard(state_->lock);
  state_->changed.wait_for(guard, wait,
                           [&] { return !state_->lines.empty() || state_->senders == 0; });
  if (!state_->lines.empty()) {
    line = std::move(state_->lines.front());
    state_->lines.pop_front();
    return Recv::Line;
  }
  return state_->senders == 0 ? Recv::Closed : Recv::Timeout;
}

std::pair<LineSender, LineReceiver> new_line_channel() {
  auto state = std::make_shared<LineChannelState>();
  return {LineSender(state), LineReceiver(state)};
}

// ---- Run state ------------------------------------------------------------------------------

void kill_process_tree(Process& child) { child.kill_tree(); }

// Sets the flag under the same lock that store_child takes, so a child is ended either here or
// there, whichever comes second. The child stays in place for the driving thread to take and wait
// for.
void ClaudeRun::cancel() {
  std::lock_guard guard(lock_);
  cancelled_ = true;
  if (child_) kill_process_tree(*child_);
}

bool ClaudeRun::is_cancelled() {
  std::lock_guard guard(lock_);
  return cancelled_;
}

// An empty result means either that no child is stored or that no exit code is available yet.
std::optional<int> ClaudeRun::try_wait() {
  std::lock_guard guard(lock_);
  if (!child_) return std::nullopt;
  auto polled = child_->try_wait();
  if (!polled) return std::nullopt;
  return *polled;
}

// Covers a cancel that arrives after the process was started but before it was stored: the child
// is ended and waited for here, and false tells the caller to stop.
bool ClaudeRun::store_child(Process child) {
  std::lock_guard guard(lock_);
  if (cancelled_) {
    kill_process_tree(child);
    child.wait();
    return false;
  }
  child_ = std::move(child);
  return true;
}

std::optional<Process> ClaudeRun::take_child() {
  std::lock_guard guard(lock_);
  // A moved-from optional still counts as holding a value, so it is exchanged for nullopt; a later
  // cancel() then only sets the flag.
  return std::exchange(child_, std::nullopt);
}

// Folds the events of one line into output and then passes each event on, so the callback runs
// after output has been updated.
void ClaudeRunCollector::on_line(std::string_view line, ClaudeRunOutput& output,
                                 const StreamEventCallback& on_event) {
  for (const auto& event : parse_claude_stream_line(line)) {
    if (const auto* id = std::get_if<AskStreamEvent::SessionId>(&event.value)) {
      output.claude_session_id = id->id;
    } else if (const auto* message = std::get_if<AskStreamEvent::MessageText>(&event.value)) {
      output.lines.push_back(message->text);
    } else if (const auto* result = std::get_if<AskStreamEvent::Result>(&event.value)) {
      // Lets run_claude accept the answer even when the process ends with a nonzero exit code.
      got_result = true;
      if (result->is_error) error = classify_claude_failure(result->text);
      output.text = result->text;
      output.structured_output = result->structured_output;
      output.cost_usd = result->cost_usd;
      // Replaces the id only when the result carries one, so an id from an earlier event survives.
      if (result->session_id) output.claude_session_id = result->session_id;
    }
    if (on_event) on_event(event);
  }
}

// Searches a lowercased copy for known words but keeps the start of the original text for display.
// Sign-in words are tested first, so a text with both "oauth" and "429" becomes NotSignedIn, while
// "Error 429" becomes RateLimited. Text without a known word becomes a Message, which run_claude
// relies on to recognise an unexplained exit.
ClaudeRunError classify_claude_failure(std::string_view text) {
  std::string lower = unicode::to_lower(text);
  auto contains_any = [&](std::initializer_list<std::string_view> words) {
    for (auto word : words) {
      if (lower.find(word) != std::string::npos) return true;
    }
    return false;
  };
  if (contains_any({"/login", "not logged in", "invalid api key", "authentication", "oauth"})) {
    return {ClaudeRunError::NotSignedIn{first_chars(text, 200)}};
  }
  if (contains_any({"rate limit", "usage limit", "429", "overloaded"})) {
    return {ClaudeRunError::RateLimited{first_chars(text, 200)}};
  }
  return {ClaudeRunError::Message{first_chars(text, 400)}};
}

// Counts characters rather than bytes: of 450 characters, the first 150 are dropped.
std::string tail_300_chars(std::string_view text) {
  std::u32string chars = utf8::decode(text);
  if (chars.size() <= 300) return std::string(text);
  return utf8::encode(std::u32string_view(chars).substr(chars.size() - 300));
}

std::string exit_code_text(std::int32_t code) { return std::to_string(code); }

// ---- Driving a run --------------------------------------------------------------------------

namespace {

// What the three pipe threads share with the driving thread. Each thread holds a share, so a
// thread that has to be left behind (a descendant outside the tree still holds a pipe) never
// touches freed memory.
struct RunPipes {
  // Each pipe is used and closed by one thread: in by the writer, out and err by their readers.
  Pipe in, out, err;
  // A copy of the request's prompt, because a detached writer can outlive the request.
  std::string prompt;
  // Has no lock: the stderr reader fills it, and the driving thread reads it only after joining
  // that reader.
  std::string stderr_bytes;
  // Polled by the two readers; the writer does not look at it.
  std::atomic<bool> stop{false};
  // Threads that have not finished: raised before a thread starts and lowered as the last step of
  // its body.
  std::atomic<int> running{0};
  std::atomic<bool> line_too_long{false};  // set by the output reader before it stops
};

// One stray byte must not cost the line it sits in: the result line carries the answer and cost.
std::string decoded_line(std::string_view bytes) {
  return utf8::is_valid(bytes) ? std::string(bytes) : utf8::sanitize(bytes);
}

// Splits the child's output into lines and sends them without their line feed. The sender is a
// by-value parameter, so it is gone when this function returns, and that closes the channel.
void read_lines(const std::shared_ptr<RunPipes>& pipes, LineSender sender) {
  std::array<char, 8192> buffer;
  std::string pending;  // bytes after the last line feed
  while (!pipes->stop.load()) {
    // Waits at most 50 ms at a time, so the stop flag is noticed even when the child prints
    // nothing.
    auto outcome = pipes->out.read_some(buffer, 50);
    if (outcome.status == Pipe::Read::Timeout) continue;
    if (outcome.status != Pipe::Read::Data) break;
    // Bytes kept from earlier reads hold no line feed, so the search starts at the new ones. With
    // "ab" pending and "c\nde" read, scan is 2, "abc" is sent and "de" stays pending.
    std::size_t scan = pending.size();
    pending.append(buffer.data(), outcome.size);
    std::size_t start = 0;
    for (std::size_t newline; (newline = pending.find('\n', scan)) != std::string::npos;) {
      sender.send(decoded_line(std::string_view(pending).substr(start, newline - start)));
      start = scan = newline + 1;
    }
    pending.erase(0, start);
    // Complete lines have been removed by now, so only the unfinished line counts against the
    // limit.
    if (pending.size() > CLAUDE_LINE_LIMIT) {
      // Must be set before the sender goes away: the driving thread checks it when it sees the
      // channel closed.
      pipes->line_too_long.store(true);
      pending.clear();
      break;
    }
  }
  // A last line without a line feed still counts; a line over the limit was cleared above and is
  // not sent.
  if (!pending.empty()) sender.send(decoded_line(pending));
  pipes->out.close();
}

// Standard error has its own thread because a child blocks once a pipe that nobody empties is
// full.
void read_stderr(const std::shared_ptr<RunPipes>& pipes) {
  pipes->err.read_to_end(pipes->stderr_bytes, pipes->stop, CLAUDE_STDERR_KEEP);
  pipes->err.close();
}

// The kept tail may begin inside a character: that broken start is dropped, not shown as U+FFFD.
std::string stderr_tail_text(std::string_view bytes) {
  auto continues = [&] {
    // UTF-8 continuation bytes have the form 10xxxxxx, which this mask tests.
    return !bytes.empty() && (static_cast<unsigned char>(bytes[0]) & 0xC0) == 0x80;
  };
  // Below the limit nothing was cut off, so a stray first byte is left to decoded_line. A
  // character has at most 3 continuation bytes: a tail that starts with the last two bytes of "€"
  // loses just those two.
  if (bytes.size() >= CLAUDE_STDERR_KEEP) {
    for (int i = 0; i < 3 && continues(); ++i) bytes.remove_prefix(1);
  }
  return decoded_line(bytes);
}

// Bounds how long a silent child delays the next look at cancellation and exit.
constexpr auto LINE_WAIT = std::chrono::milliseconds(50);
constexpr auto DRAIN_WAIT = std::chrono::milliseconds(200);
constexpr auto EXIT_DRAIN_LIMIT = std::chrono::milliseconds(2000);
constexpr auto POLL_SLEEP = std::chrono::milliseconds(20);
constexpr auto THREAD_GRACE = std::chrono::milliseconds(1000);

// Ends the pipe threads once the tree is gone: the readers stop at their next poll; the writer
// ends when the pipe's last reader is gone, and is left to finish alone if that takes too long.
void finish_pipe_threads(const std::shared_ptr<RunPipes>& pipes, std::vector<std::thread>& threads,
                         std::thread& writer) {
  // Waits up to a second for the threads to finish by themselves, so the readers can reach the end
  // of their pipes before being told to stop.
  auto deadline = std::chrono::steady_clock::now() + THREAD_GRACE;
  while (pipes->running.load() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pipes->stop.store(true);
  for (auto& thread : threads) thread.join();
  if (writer.joinable()) {
    // Only the writer can block beyond the stop flag (a blocking write to a full pipe).
    if (pipes->running.load() == 0) {
      // Both readers are joined by now, so a count of 0 means that the writer has passed its last
      // step and this join is short.
      writer.join();
    } else {
      // The writer's lambda holds its own share of pipes, so it can go on after this function
      // returns.
      writer.detach();
    }
  }
}

}  // namespace

// Runs the tool to its end and blocks meanwhile; on_line is called on the calling thread, in
// output order. An exception from on_line is rethrown only after the child and the threads have
// been dealt with.
std::expected<ClaudeRunEnd, ClaudeRunError> drive_claude_run(
    ClaudeRun& run, const ClaudeRunRequest& request, bool allow_shim,
    const std::function<void(std::string_view)>& on_line) {
  if (run.is_cancelled()) return std::unexpected(ClaudeRunError{ClaudeRunError::Cancelled{}});
  auto built = build_claude_command(request.command, allow_shim);
  if (!built) return std::unexpected(built.error());
  ProcessCommand command = std::move(*built);
  command_add_args(command, claude_cli_args(request));
  command.working_folder = request.working_folder;
  command.stdin_mode = command.stdout_mode = command.stderr_mode = Stdio::Pipe;
  auto started = Process::start(command);
  if (!started) {
    log_error_context("Claude spawn", started.error().message);
    return std::unexpected(ClaudeRunError{ClaudeRunError::CliNotFound{}});
  }
  auto pipes = std::make_shared<RunPipes>();
  // The pipes are taken out before the child moves into run, where another thread may end it.
  pipes->in = started->take_stdin();
  pipes->out = started->take_stdout();
  pipes->err = started->take_stderr();
  pipes->prompt = request.prompt;
  if (!run.store_child(std::move(*started))) {
    return std::unexpected(ClaudeRunError{ClaudeRunError::Cancelled{}});
  }

  auto [sender, receiver] = new_line_channel();
  std::thread writer;
  std::vector<std::thread> readers;
  readers.reserve(2);  // so a started thread is never dropped by a failed push_back
  auto start = [&](const char* name, std::function<void()> body) {
    // Counted before the thread exists, because the body lowers the count when it ends; a failed
    // start takes it back.
    pipes->running.fetch_add(1);
    try {
      return start_worker_thread(name, std::move(body));
    } catch (...) {
      pipes->running.fetch_sub(1);
      throw;
    }
  };
  std::optional<std::string> start_failure;
  try {
    // Writing happens on its own thread: a prompt larger than the pipe's buffer would otherwise
    // block this one while the child waits for its output to be read. Closing the pipe tells the
    // tool that the prompt is complete.
    writer = start("claude-stdin", [pipes] {
      pipes->in.write_all(pipes->prompt);
      pipes->in.close();
      pipes->running.fetch_sub(1);
    });
    // The sender is moved, not copied: one left in this function would keep the count above 0, and
    // the channel would not report Closed.
    readers.push_back(start("claude-stdout", [pipes, sender = std::move(sender)]() mutable {
      read_lines(pipes, std::move(sender));
      pipes->running.fetch_sub(1);
    }));
    readers.push_back(start("claude-stderr", [pipes] {
      read_stderr(pipes);
      pipes->running.fetch_sub(1);
    }));
  } catch (const std::system_error& e) {
    // The loop below is then skipped, and the child is killed with whatever threads did start.
    start_failure = e.what();
  }

  std::optional<int> exit_code;
  std::exception_ptr line_failure;
  std::string line;
  try {
    while (!start_failure && !run.is_cancelled()) {
      auto got = receiver.recv_for(line, LINE_WAIT);
      if (got == LineReceiver::Recv::Line) {
        on_line(line);
        // Waiting lines are handled before the exit code is polled, while cancellation is checked
        // before each one.
        continue;
      }
      // The reader gave up on an endless line: the child is not waited for.
      if (got == LineReceiver::Recv::Closed && pipes->line_too_long.load()) break;
      exit_code = run.try_wait();
      if (exit_code) {
        // Closed would mean that the reader is done and the queue is empty, leaving nothing to
        // drain.
        if (got == LineReceiver::Recv::Timeout) {
          // The child has ended, but its last lines (the answer among them) may still be on
          // their way through the reader thread, which a loaded machine can hold up: wait for
          // the reader to reach the pipe's end, bounded because something the child left
          // running may still hold the pipe open.
          auto deadline = std::chrono::steady_clock::now() + EXIT_DRAIN_LIMIT;
          for (;;) {
            auto next = receiver.recv_for(line, DRAIN_WAIT);
            if (next == LineReceiver::Recv::Line) {
              on_line(line);
              continue;
            }
            // The deadline is checked only after a wait without a line, so lines that keep coming
            // are not cut off; a silent pipe is given up after about ten waits of 200 ms.
            if (next == LineReceiver::Recv::Closed ||
                std::chrono::steady_clock::now() >= deadline) {
              break;
            }
          }
        }
        break;
      }
      // On a closed channel recv_for returns at once, so without this sleep the loop would spin
      // while the child runs on with its output closed.
      if (got == LineReceiver::Recv::Closed) std::this_thread::sleep_for(POLL_SLEEP);
    }
  } catch (...) {
    // Joinable threads must not be dropped, nor the child left running: end them first.
    line_failure = std::current_exception();
  }

  // Taken before the flag is read: a cancel() that reached the child has set the flag by then, and
  // a later one no longer finds a child.
  std::optional<Process> child = run.take_child();
  bool cancelled = run.is_cancelled();
  bool cut_short = start_failure || line_failure || pipes->line_too_long.load();
  if (child) {
    if (cancelled || cut_short) {
      kill_process_tree(*child);
      child->wait();
    }
    // Dropping the child ends whatever it left running, which closes the pipes it held.
    child.reset();
  }
  // The run's output is no longer wanted, so the readers need not use the grace period.
  if (cut_short) pipes->stop.store(true);
  finish_pipe_threads(pipes, readers, writer);
  if (line_failure) std::rethrow_exception(line_failure);
  // Cancellation comes before the other errors, so a run stopped by the user reports "Stopped."
  // and not a side effect of the kill.
  if (cancelled) return std::unexpected(ClaudeRunError{ClaudeRunError::Cancelled{}});
  if (start_failure) {
    log_error_context("Claude run", *start_failure);
    return std::unexpected(ClaudeRunError{ClaudeRunError::Message{fmt::format(
        "Corvanel couldn't follow the Claude Code run ({}). Try again.", *start_failure)}});
  }
  if (pipes->line_too_long.load()) {
    return std::unexpected(
        ClaudeRunError{ClaudeRunError::Message{std::string(CLAUDE_LINE_TOO_LONG_TEXT)}});
  }
  ClaudeRunEnd end;
  end.exit_code = exit_code.value_or(-1);
  end.stderr_text = stderr_tail_text(pipes->stderr_bytes);
  return end;
}

// Judges a run in order: an error from driving it, an error in the result line, then success if
// there was a result or the exit code is 0. What remains is explained from standard error. Shims
// are refused here, unlike in the version check.
std::expected<ClaudeRunOutput, ClaudeRunError> run_claude(ClaudeRun& run,
                                                          const ClaudeRunRequest& request,
                                                          const StreamEventCallback& on_event) {
  ClaudeRunOutput output;
  ClaudeRunCollector collector;
  auto end = drive_claude_run(run, request, false, [&](std::string_view line) {
    collector.on_line(line, output, on_event);
  });
  if (!end) return std::unexpected(end.error());
  if (collector.error) return std::unexpected(*collector.error);
  if (collector.got_result || end->exit_code == 0) return output;
  std::string stderr_text(unicode::trim_white_space(end->stderr_text));
  ClaudeRunError error = classify_claude_failure(stderr_text);
  // No known cause was found, so the exit code and the end of the text are shown: code 3 with
  // "boom" reads "The Claude process stopped unexpectedly. Exit code 3. boom".
  if (std::holds_alternative<ClaudeRunError::Message>(error.value)) {
    return std::unexpected(ClaudeRunError{ClaudeRunError::ProcessDied{fmt::format(
        "Exit code {}. {}", exit_code_text(end->exit_code), tail_300_chars(stderr_text))}});
  }
  return std::unexpected(error);
}

// Runs the tool with --version and returns its trimmed output. A missing or forbidden program
// becomes CliNotFound; other failures, the time limit among them, become ProcessDied with their
// text.
std::expected<std::string, ClaudeRunError> claude_cli_version_within(const ClaudeCliCommand& command,
                                                                     std::uint64_t limit_ms) {
  auto built = build_claude_command(command, true);
  if (!built) return std::unexpected(built.error());
  command_add_args(*built, {"--version"});
  auto output = run_with_timeout_ms(std::move(*built), limit_ms);
  if (!output) {
    auto kind = output.error().kind;
    if (kind == ProcessErrorKind::NotFound || kind == ProcessErrorKind::PermissionDenied) {
      return std::unexpected(ClaudeRunError{ClaudeRunError::CliNotFound{}});
    }
    return std::unexpected(ClaudeRunError{ClaudeRunError::ProcessDied{output.error().message}});
  }
  // Both outputs are joined, so a failing command's explanation is kept whichever one it used.
  std::string text(unicode::trim_white_space(output->stdout_text + output->stderr_text));
  if (!output->success) return std::unexpected(ClaudeRunError{ClaudeRunError::ProcessDied{text}});
  return text;
}

std::expected<std::string, ClaudeRunError> claude_cli_version(const ClaudeCliCommand& command) {
  return claude_cli_version_within(command, 60'000);
}

}  // namespace corvanel
