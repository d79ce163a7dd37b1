// The application log: app.log in the data folder's logs folder, one timestamped line per event,
// opened, appended and closed for each line under one process-wide lock.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace corvanel {

struct LogFileState {
  std::optional<std::filesystem::path> path;
  // Set when a thread failed while writing a line; from then on lines reach only the echo.
  bool broken = false;
};

struct LogFileGuard {
  std::unique_lock<std::mutex> lock;
  LogFileState& state;
  bool was_broken() const { return state.broken; }
};

// Locks LOG_FILE, the log's one piece of state. Start-up sets the path through it once.
LogFileGuard lock_log_file();

// Writes "{timestamp} [{level}] {message}\n". Never fails; a line that cannot be written is lost.
// With CORVANEL_LOG_STDERR present (any value), the line is also written to standard error.
void log_message(std::string_view level, std::string_view message);
void log_error(std::string message);
void log_info_owned(std::string message);
void log_error_context(std::string_view context, const CoreError& error);
void log_error_context(std::string_view context, std::string_view error_text);

}  // namespace corvanel
