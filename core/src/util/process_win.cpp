/*
 * Runs child programs on Windows through CreateProcessW and exchanges bytes with them over
 * anonymous pipes. Process::start builds the command line and environment block, then, under a
 * process-wide lock, creates the stream handles and starts the child suspended, placing it in a
 * job object before it runs. The returned Process owns a State with the process handle, the job,
 * the exit code once known and the parent's pipe ends. Ending the tree goes through the job, or
 * through taskkill when there is none. A moved-from Process has a null state, which only
 * kill_tree, the destructor and moves tolerate.
 */
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "util/platform.h"
#include "util/process.h"
#include "util/utf8.h"
#include "util/win_handle.h"

namespace corvanel {

namespace {

using Handle = KernelHandle;

ProcessError error_from_code(DWORD code) {
  ProcessErrorKind kind = ProcessErrorKind::Other;
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
      code == ERROR_BAD_NETPATH) {
    kind = ProcessErrorKind::NotFound;
  }
  if (code == ERROR_ACCESS_DENIED) kind = ProcessErrorKind::PermissionDenied;
  return ProcessError{kind, system_error_message(static_cast<int>(code))};
}

ProcessError last_error() { return error_from_code(GetLastError()); }

HANDLE native_handle(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

// Folds just a to z, so names that differ in the case of other letters count as different.
std::wstring upper_ascii(std::wstring_view text) {
  std::wstring out(text);
  for (auto& c : out) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
  }
  return out;
}

// The name of "NAME=value"; entries such as "=C:=C:\dir" keep their leading "=" in the name.
std::wstring_view env_entry_name(std::wstring_view entry) {
  // Searching from index 1 skips a leading "=": in "=C:=C:\dir" the separator is found at index 3
  // and the name is "=C:".
  std::size_t eq = entry.find(L'=', 1);
  return entry.substr(0, eq == std::wstring_view::npos ? entry.size() : eq);
}

std::wstring environment_block(const ProcessCommand& command) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // The block is a run of NUL-terminated strings closed by an empty one, so each step jumps over
    // the text and its terminator.
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) entries.emplace_back(p);
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : command.env) {
    std::wstring wide_name = utf8::to_wide(name);
    std::wstring key = upper_ascii(wide_name);
    // Names are compared without case, so an override for "Path" replaces an inherited "PATH=..."
    // instead of adding a second entry. An override without a value only removes.
    std::erase_if(entries, [&](const std::wstring& entry) {
      return upper_ascii(env_entry_name(entry)) == key;
    });
    if (value) entries.push_back(wide_name + L"=" + utf8::to_wide(*value));
  }
  // The system expects the block sorted by name without regard to case.
  std::ranges::stable_sort(entries, [](const std::wstring& a, const std::wstring& b) {
    return upper_ascii(env_entry_name(a)) < upper_ascii(env_entry_name(b));
  });
  std::wstring block;
  for (const auto& entry : entries) {
    block += entry;
    block.push_back(L'\0');
  }
  // Entries A=1 and B=2 give "A=1\0B=2\0\0". With no entries there is no string terminator to
  // build on, so this adds the first of the two NULs that end an empty block.
  if (entries.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// Inheritable handles exist only between their creation and CreateProcessW; one lock keeps two
// starts on different threads from handing each other their pipe ends.
std::mutex& spawn_lock() {
  static std::mutex lock;
  return lock;
}

// Returns an empty handle on failure, which start accepts: the child then runs without a job.
Handle job_for_tree() {
  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return {};
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // Makes the system end the job's processes when its last handle closes, which the destructor
  // relies on.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof(limits))) {
    return {};
  }
  return job;
}

}  // namespace

struct Process::State {
  Handle process;
  Handle job;  // empty when the child could not be put into one; taskkill then ends the tree
  // The open process handle keeps the system from reusing this id, so taskkill cannot hit an
  // unrelated process.
  DWORD pid = 0;
  std::optional<int> exit_code;
  Pipe in, out, err;
};

Pipe::ReadOutcome Pipe::read_some(std::span<char> buffer, int timeout_ms) {
  if (!is_open()) return {Read::Failed, 0};
  HANDLE h = native_handle(native_);
  // Anonymous pipes have no overlapped reads; peeking lets the reader give up after the timeout.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) {
      DWORD code = GetLastError();
      // A broken pipe means the writing side has closed, which is the normal end of the output and
      // not an error.
      return {code == ERROR_BROKEN_PIPE ? Read::Eof : Read::Failed, 0};
    }
    if (available > 0) {
      DWORD got = 0;
      // Asking for no more than is already there keeps ReadFile from blocking: with 100 bytes
      // waiting and a 4096-byte buffer it requests 100.
      DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), available));
      if (!ReadFile(h, buffer.data(), want, &got, nullptr)) {
        return {GetLastError() == ERROR_BROKEN_PIPE ? Read::Eof : Read::Failed, 0};
      }
      return {Read::Data, got};
    }
    if (std::chrono::steady_clock::now() >= deadline) return {Read::Timeout, 0};
    Sleep(5);
  }
}

bool Pipe::write_all(std::string_view bytes) {
  if (!is_open()) return false;
  while (!bytes.empty()) {
    // The cap of 1048576 bytes keeps the size within a DWORD. A text of 3000000 bytes goes out as
    // 1048576, 1048576 and 902848. On failure, earlier chunks may already have been delivered.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD put = 0;
    if (!WriteFile(native_handle(native_), bytes.data(), chunk, &put, nullptr) || put == 0) {
      return false;
    }
    bytes.remove_prefix(put);
  }
  return true;
}

void Pipe::close() {
  if (native_ != -1) CloseHandle(native_handle(std::exchange(native_, -1)));
}

ProcessResult<Process> Process::start(const ProcessCommand& command) {
  if (command.cmd_script) {
    // cmd reads quotes by its own rules; a quote in an argument could end the quoted tail.
    for (const auto& arg : command.args) {
      if (arg.find('"') != std::string::npos) {
        return std::unexpected(ProcessError{ProcessErrorKind::Other,
                                            "An argument for cmd.exe holds a double quote."});
      }
    }
  }
  std::wstring program = command.program.native();
  // Must be a modifiable string, since CreateProcessW may write into the command line it is given.
  std::wstring command_line = utf8::to_wide(
      windows_command_line(path_to_utf8(command.program), command.args, command.cmd_script));
  std::wstring env_block = environment_block(command);

  Handle parent_ends[3];
  Handle child_ends[3];
  Stdio modes[3] = {command.stdin_mode, command.stdout_mode, command.stderr_mode};
  // Held until start returns, so it covers the handles from the moment they become inheritable to
  // the launch.
  std::lock_guard lock(spawn_lock());
  for (int stream = 0; stream < 3; ++stream) {
    if (modes[stream] == Stdio::Pipe) {
      HANDLE read_end = nullptr, write_end = nullptr;
      // Null security attributes make both ends non-inheritable; only the child's end is switched
      // to inheritable further down. The Handle wrappers own the ends from here on, so the error
      // returns need no cleanup of their own.
      if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return std::unexpected(last_error());
      Handle r(read_end), w(write_end);
      parent_ends[stream] = stream == 0 ? std::move(w) : std::move(r);
      child_ends[stream] = stream == 0 ? std::move(r) : std::move(w);
    } else {
      child_ends[stream] = Handle(CreateFileW(
          L"NUL", stream == 0 ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!child_ends[stream]) return std::unexpected(last_error());
    }
    if (!SetHandleInformation(child_ends[stream].get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
      return std::unexpected(last_error());
    }
  }

  // Only these three handles are inherited, whatever else is inheritable in this process.
  HANDLE inherit[3] = {child_ends[0].get(), child_ends[1].get(), child_ends[2].get()};
  SIZE_T attr_size = 0;
  // This first call is expected to fail; its purpose is to store the required buffer size in
  // attr_size.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
  std::vector<unsigned char> attr_buffer(attr_size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buffer.data());
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size)) {
    return std::unexpected(last_error());
  }
  // Declared after attr_buffer and therefore destroyed before it, so the list is deleted while its
  // memory still exists.
  struct AttrGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~AttrGuard() { DeleteProcThreadAttributeList(list); }
  } attr_guard{attrs};
  // The list keeps a pointer to inherit instead of copying it, so the array has to live until
  // CreateProcessW has run.
  if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                 sizeof(inherit), nullptr, nullptr)) {
    return std::unexpected(last_error());
  }

  STARTUPINFOEXW startup{};
  // The size of the extended structure is required here because EXTENDED_STARTUPINFO_PRESENT is
  // set.
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = child_ends[0].get();
  startup.StartupInfo.hStdOutput = child_ends[1].get();
  startup.StartupInfo.hStdError = child_ends[2].get();
  startup.lpAttributeList = attrs;

  // Suspended until it sits in the job, so nothing it starts can escape the tree.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED;
  if (command.no_window) flags |= CREATE_NO_WINDOW;
  std::wstring folder;
  if (command.working_folder) folder = command.working_folder->native();
  PROCESS_INFORMATION info{};
  // Inheritance must be TRUE even with a handle list; the list only narrows what is passed on. A
  // null folder gives the child this process's current directory.
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                      env_block.data(), folder.empty() ? nullptr : folder.c_str(),
                      &startup.StartupInfo, &info)) {
    return std::unexpected(last_error());
  }
  Handle thread(info.hThread);
  auto* state = new State;
  state->process = Handle(info.hProcess);
  state->pid = info.dwProcessId;
  state->job = job_for_tree();
  if (state->job && !AssignProcessToJobObject(state->job.get(), state->process.get())) {
    // An empty job is the sign for kill_tree and the destructor to use their other way of ending
    // the child.
    state->job.reset();
  }
  // Must come after the job assignment: a process the child started earlier would be outside the
  // job.
  ResumeThread(thread.get());
  // While this process held a write end of the child's output, read_some would never see the
  // broken pipe that signals Eof.
  for (int stream = 0; stream < 3; ++stream) child_ends[stream].reset();
  if (modes[0] == Stdio::Pipe) {
    // release hands the raw handle over to the Pipe, so the local wrapper does not close it on
    // return.
    state->in = Pipe(reinterpret_cast<std::intptr_t>(parent_ends[0].release()));
  }
  if (modes[1] == Stdio::Pipe) {
    state->out = Pipe(reinterpret_cast<std::intptr_t>(parent_ends[1].release()));
  }
  if (modes[2] == Stdio::Pipe) {
    state->err = Pipe(reinterpret_cast<std::intptr_t>(parent_ends[2].release()));
  }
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
  // Closing the job (kill-on-close) ends whatever the child left running.
  if (!state_->exit_code && !state_->job) TerminateProcess(state_->process.get(), 1);
  delete state_;
}

std::uint32_t Process::id() const { return state_->pid; }
Pipe Process::take_stdin() { return std::move(state_->in); }
Pipe Process::take_stdout() { return std::move(state_->out); }
Pipe Process::take_stderr() { return std::move(state_->err); }

ProcessResult<std::optional<int>> Process::try_wait() {
  if (state_->exit_code) return state_->exit_code;
  // Waiting before asking for the code matters, because GetExitCodeProcess reports 259 for a
  // running process and a finished one may return that number too.
  DWORD rc = WaitForSingleObject(state_->process.get(), 0);
  if (rc == WAIT_TIMEOUT) return std::optional<int>{};
  if (rc != WAIT_OBJECT_0) return std::unexpected(last_error());
  DWORD code = 0;
  if (!GetExitCodeProcess(state_->process.get(), &code)) return std::unexpected(last_error());
  // Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
  state_->exit_code = static_cast<int>(code);
  return state_->exit_code;
}

std::optional<int> Process::wait() {
  if (state_->exit_code) return state_->exit_code;
  if (WaitForSingleObject(state_->process.get(), INFINITE) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  if (!GetExitCodeProcess(state_->process.get(), &code)) return std::nullopt;
  state_->exit_code = static_cast<int>(code);
  return state_->exit_code;
}

void Process::kill_tree() {
  if (!state_) return;
  if (state_->job) {
    TerminateJobObject(state_->job.get(), 1);
  } else {
    // Runs the command as another child and blocks until it finishes. The lock in start is free
    // again by then, so other starts can proceed.
    if (auto killer = Process::start(taskkill_command(state_->pid))) killer->wait();
  }
  // Ends the child itself even if taskkill could not be started; after a job termination it has
  // nothing left to do.
  TerminateProcess(state_->process.get(), 1);
}

std::filesystem::path system_program_folder() {
  wchar_t buffer[MAX_PATH + 1];
  UINT length = GetSystemDirectoryW(buffer, MAX_PATH + 1);
  // On success the length excludes the terminator; a value above MAX_PATH would be the size
  // needed, and 0 means failure. Both of those fall back to the fixed path.
  return length > 0 && length <= MAX_PATH ? std::filesystem::path(std::wstring(buffer, length))
                                          : std::filesystem::path(L"C:\\Windows\\System32");
}

std::filesystem::path system_program_path(std::string_view file_name) {
  return system_program_folder() / utf8::to_wide(file_name);
}

}  // namespace corvanel
