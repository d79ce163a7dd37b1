/*
 * Runs child programs on POSIX systems through posix_spawn and exchanges bytes with them over
 * pipes. Process::start connects the three standard streams to pipes or /dev/null, gives the child
 * its own process group and returns a Process that owns a heap-allocated State. The wait functions
 * only peek at the exit and cache the code there, so the pid stays reserved until the destructor
 * kills the group and reaps the child. A moved-from Process has a null state, on which id, the
 * take functions and the waits must not be called.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "util/platform.h"
#include "util/process.h"

extern char** environ;

namespace corvanel {

namespace {

ProcessError error_from_errno(int code) {
  ProcessErrorKind kind = ProcessErrorKind::Other;
  if (code == ENOENT || code == ENOTDIR) kind = ProcessErrorKind::NotFound;
  if (code == EACCES || code == EPERM) kind = ProcessErrorKind::PermissionDenied;
  return ProcessError{kind, system_error_message(code)};
}

int native_fd(std::intptr_t native) { return static_cast<int>(native); }

// A write to a pipe whose reader has gone must fail with EPIPE, not end this process.
void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

// Applies the overrides in order on top of this process's environment. An override without a value
// removes the variable, and a name listed twice ends up with its last entry.
std::vector<std::string> child_environment(const ProcessCommand& command) {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
  for (const auto& [name, value] : command.env) {
    std::erase_if(entries, [&](const std::string& entry) {
      // The size test keeps the index below in range, and the "=" test spares longer names:
      // overriding PATH drops "PATH=/bin" but keeps "PATH_X=1", whose character at index 4 is "_".
      return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
             entry[name.size()] == '=';
    });
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

// Ties both spawn objects to scope, so the early error returns in start release them too.
struct SpawnGuards {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnGuards() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnGuards() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

struct Process::State {
  pid_t pid = -1;
  std::optional<int> exit_code;
  Pipe in, out, err;
};

Pipe::ReadOutcome Pipe::read_some(std::span<char> buffer, int timeout_ms) {
  if (!is_open()) return {Read::Failed, 0};
  pollfd pfd{native_fd(native_), POLLIN, 0};
  for (;;) {
    // The timeout goes straight to poll: 0 returns at once and a negative value waits without
    // limit. A closed writer also wakes poll, and the read below then reports Eof.
    int ready = poll(&pfd, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return {Read::Failed, 0};
    if (ready == 0) return {Read::Timeout, 0};
    break;
  }
  for (;;) {
    // The buffer must not be empty, because a zero-length read returns 0 and would be taken for
    // Eof.
    ssize_t got = ::read(native_fd(native_), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {Read::Failed, 0};
    if (got == 0) return {Read::Eof, 0};
    return {Read::Data, static_cast<std::size_t>(got)};
  }
}

bool Pipe::write_all(std::string_view bytes) {
  if (!is_open()) return false;
  while (!bytes.empty()) {
    // A pipe may accept only part of the bytes, so the loop drops what was written and goes on. On
    // false, some of the bytes may already have reached the reader.
    ssize_t put = ::write(native_fd(native_), bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

void Pipe::close() {
  // The field becomes -1 before the descriptor is closed, so a second call does nothing and cannot
  // close a reused number.
  if (native_ != -1) ::close(native_fd(std::exchange(native_, -1)));
}

ProcessResult<Process> Process::start(const ProcessCommand& command) {
  ignore_sigpipe();
  SpawnGuards spawn;
  // Parent ends are close-on-exec, so a child started by another thread never inherits them.
  int fds[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  // Resetting each entry to -1 lets this run at any stage, whichever descriptors are open by then.
  auto close_all = [&] {
    for (auto& pair : fds) {
      for (int& fd : pair) {
        if (fd != -1) ::close(fd);
        fd = -1;
      }
    }
  };
  Stdio modes[3] = {command.stdin_mode, command.stdout_mode, command.stderr_mode};
  for (int stream = 0; stream < 3; ++stream) {
    if (modes[stream] == Stdio::Pipe) {
      if (pipe2(fds[stream], O_CLOEXEC) != 0) {
        int code = errno;
        close_all();
        return std::unexpected(error_from_errno(code));
      }
      // Index 0 is the read end and 1 the write end. The child reads its stdin but writes stdout
      // and stderr, so the parent keeps the opposite end of each.
      int child_end = stream == 0 ? fds[stream][0] : fds[stream][1];
      // The duplicate loses the close-on-exec flag, so the child keeps streams 0 to 2 while the
      // original pipe descriptors vanish at exec.
      posix_spawn_file_actions_adddup2(&spawn.actions, child_end, stream);
    } else {
      posix_spawn_file_actions_addopen(&spawn.actions, stream, "/dev/null",
                                       stream == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  if (command.working_folder) {
    // File actions run before the program is executed, so a relative program path is looked up
    // from this folder.
    posix_spawn_file_actions_addchdir_np(&spawn.actions, command.working_folder->c_str());
  }
  // Its own process group, so the whole tree can be ended with one signal.
  sigset_t no_signals, default_signals;
  sigemptyset(&no_signals);
  sigemptyset(&default_signals);
  // An ignored signal stays ignored across exec, so without this the child would inherit the
  // SIGPIPE setting made by ignore_sigpipe.
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setflags(&spawn.attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Zero makes the group id equal to the child's pid, which is why killpg can be given that pid.
  posix_spawnattr_setpgroup(&spawn.attr, 0);
  posix_spawnattr_setsigmask(&spawn.attr, &no_signals);
  posix_spawnattr_setsigdefault(&spawn.attr, &default_signals);

  std::string program = command.program.string();
  std::vector<std::string> args_text;
  args_text.push_back(program);
  args_text.insert(args_text.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  // The pointers refer into args_text, so that vector must be complete before this loop and stay
  // unchanged until the spawn.
  for (auto& a : args_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = child_environment(command);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn returns the error code itself instead of setting errno, and it does not search
  // PATH.
  int code = posix_spawn(&pid, program.c_str(), &spawn.actions, &spawn.attr, argv.data(),
                         envp.data());
  if (code != 0) {
    close_all();
    return std::unexpected(error_from_errno(code));
  }
  auto* state = new State;
  state->pid = pid;
  // Taking the parent's ends out of fds leaves just the child's ends for close_all. Those must be
  // closed here, or reading stdout would never reach Eof while this process still held a write
  // end.
  if (modes[0] == Stdio::Pipe) state->in = Pipe(std::exchange(fds[0][1], -1));
  if (modes[1] == Stdio::Pipe) state->out = Pipe(std::exchange(fds[1][0], -1));
  if (modes[2] == Stdio::Pipe) state->err = Pipe(std::exchange(fds[2][0], -1));
  close_all();  // the child's ends
  return Process(state);
}

Process::Process(State* state) : state_(state) {}

Process::Process(Process&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    this->~Process();
    state_ = std::exchange(other.state_, nullptr);
  }
  return *this;
}

Process::~Process() {
  if (!state_) return;
  // The child is not reaped yet (try_wait only peeks), so its pid and group id cannot have been
  // reused by an unrelated process when the group is signalled here.
  killpg(state_->pid, SIGKILL);
  // Reaches the child directly even if it has moved to another process group.
  kill(state_->pid, SIGKILL);
  while (waitpid(state_->pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  delete state_;
}

std::uint32_t Process::id() const { return static_cast<std::uint32_t>(state_->pid); }
Pipe Process::take_stdin() { return std::move(state_->in); }
Pipe Process::take_stdout() { return std::move(state_->out); }
Pipe Process::take_stderr() { return std::move(state_->err); }

namespace {

// An exit with status 3 gives 3, while death by SIGKILL, signal 9, gives 128 + 9 = 137.
int exit_code_of(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return info.si_status;
  return 128 + info.si_status;  // ended by a signal, as shells report it
}

}  // namespace

ProcessResult<std::optional<int>> Process::try_wait() {
  if (state_->exit_code) return state_->exit_code;
  siginfo_t info{};
  for (;;) {
    // WNOWAIT leaves the zombie in place: the group stays addressable until the destructor.
    int rc = waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return std::unexpected(error_from_errno(errno));
    break;
  }
  // With WNOHANG, waitid also returns 0 when the child is still running. The zeroed info then
  // still has pid 0, and the empty optional means "not finished yet".
  if (info.si_pid == 0) return std::optional<int>{};
  state_->exit_code = exit_code_of(info);
  return state_->exit_code;
}

std::optional<int> Process::wait() {
  if (state_->exit_code) return state_->exit_code;
  siginfo_t info{};
  for (;;) {
    int rc = waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOWAIT);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return std::nullopt;
    break;
  }
  state_->exit_code = exit_code_of(info);
  return state_->exit_code;
}

// Only sends the signals. The child is not reaped here, so wait can still fetch its exit code
// afterwards.
void Process::kill_tree() {
  if (!state_) return;
  killpg(state_->pid, SIGKILL);
  kill(state_->pid, SIGKILL);
}

std::filesystem::path system_program_folder() {
  return "/usr/bin";
}

std::filesystem::path system_program_path(std::string_view file_name) {
  return system_program_folder() / std::string(file_name);
}

}  // namespace corvanel
