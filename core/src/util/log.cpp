/*
 * Writes one line at a time to the log file and, when asked, to standard error. The error and info
 * helpers end in log_message, which formats first and takes the lock only for the file part. The
 * path and the broken flag live in one shared state reached through lock_log_file; until a path is
 * set, lines reach only the echo.
 */
#include "util/log.h"

#include <fmt/format.h>

#include <cstdio>
#include <fstream>

#include "util/platform.h"
#include "util/timestamp.h"

namespace corvanel {

namespace {

std::mutex& log_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Never destroyed: a detached worker may still log while the process runs its exit handlers.
LogFileState& log_state() {
  static LogFileState* state = new LogFileState;
  return *state;
}

void append_line(const std::filesystem::path& path, const std::string& line) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  // A failed open loses this line but does not mark the log broken, so the next line tries again.
  if (!out) return;
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

}  // namespace

// The mutex is not recursive: a caller must drop the guard before logging, or log_message would
// lock it twice on one thread.
LogFileGuard lock_log_file() {
  return LogFileGuard{std::unique_lock<std::mutex>(log_mutex()), log_state()};
}

void log_message(std::string_view level, std::string_view message) {
  std::string line;
  try {
    line = fmt::format("{} [{}] {}\n", log_timestamp_now(), level, message);
  } catch (...) {
    return;
  }
  // The echo happens outside the lock, so echoed lines of two threads may interleave.
  if (env_present("CORVANEL_LOG_STDERR")) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  LogFileGuard guard = lock_log_file();
  if (guard.was_broken() || !guard.state.path) return;
  try {
    append_line(*guard.state.path, line);
  } catch (...) {
    guard.state.broken = true;
  }
}

void log_error(std::string message) { log_message("ERROR", message); }

void log_info_owned(std::string message) { log_message("INFO", message); }

void log_error_context(std::string_view context, const CoreError& error) {
  log_error_context(context, error.format_message());
}

void log_error_context(std::string_view context, std::string_view error_text) {
  log_error(fmt::format("{}: {}", context, error_text));
}

}  // namespace corvanel
