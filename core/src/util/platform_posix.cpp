/*
 * Meets the core's operating-system needs with C library and Linux calls, turning file failures
 * into CoreErrors built from errno. Both file writers go through write_whole_file, where an Fd
 * owns the descriptor and closes it on early returns. For a durable replacement,
 * write_file_flushed on a new file comes first and replace_file after it.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/platform.h"
#include "util/utf8.h"

namespace corvanel {

// getenv needs a terminating NUL, which a string_view does not promise, hence the copy.
bool env_present(std::string_view name) { return std::getenv(std::string(name).c_str()); }

std::optional<std::string> env_text(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value || !utf8::is_valid(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> env_path(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::filesystem::path(value);
}

void set_env(std::string_view name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(std::string(name).c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(std::string(name).c_str());
  }
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

std::string path_to_utf8(const std::filesystem::path& path) { return utf8::sanitize(path.native()); }

std::string system_error_message(int code) { return std::strerror(code); }

bool fill_random_bytes(std::span<unsigned char> out) {
  // getrandom may deliver fewer bytes than asked, or be interrupted by a signal, so the loop goes
  // on until the span is full.
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t got = ::getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace corvanel

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace corvanel {

CoreError os_error(int code) {
  return CoreError::io_os(code, system_error_message(code));
}

// Call this straight after the failing call, since later library calls may overwrite errno.
CoreError last_os_error() {
  return os_error(errno);
}

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Closes now and tells whether the system accepted it. Linux releases the descriptor even when
  // the close is interrupted, so that is no failure and is never retried.
  bool close() {
    // The descriptor is given up before the close, so the destructor cannot close the same number
    // again after another thread has been handed it.
    int closing = std::exchange(fd, -1);
    return closing < 0 || ::close(closing) == 0 || errno == EINTR;
  }
};

Status write_whole_file(const std::filesystem::path& path, std::string_view bytes, bool flush) {
  // The open empties an existing file, so a later failure leaves it partly written. The mode
  // counts only for a new file and is narrowed by the umask; O_CLOEXEC keeps the descriptor out of
  // programs started meanwhile.
  Fd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (file.fd < 0) return fail(last_os_error());
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::write(file.fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      // The error is captured before the destructor of file runs, whose close could change errno.
      return fail(last_os_error());
    }
    done += static_cast<std::size_t>(put);
  }
  if (flush) {
    if (int code = injected_write_failure(WriteStep::Flush)) return fail(os_error(code));
    if (::fsync(file.fd) != 0) return fail(last_os_error());
  }
  if (!file.close()) return fail(last_os_error());
  if (int code = injected_write_failure(WriteStep::Close)) return fail(os_error(code));
  return {};
}

}  // namespace

Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_whole_file(path, bytes, false);
}

Status write_file_flushed(const std::filesystem::path& path, std::string_view bytes) {
  return write_whole_file(path, bytes, true);
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // rename swaps the name atomically within one file system and fails across two.
  if (std::rename(from.c_str(), to.c_str()) != 0) return fail(last_os_error());
  return {};
}

}  // namespace corvanel
