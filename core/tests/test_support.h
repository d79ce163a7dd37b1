// Shared helpers of the core tests: scoped environment changes, temporary folders and failing
// file writes.
#pragma once

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/platform.h"
#include "util/uuid.h"

namespace corvanel::testing {

// Sets or removes variables for one test and puts the old values back afterwards.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) set_env(it->first, it->second);
  }
  ScopedEnv& set(const std::string& name, std::optional<std::string> value) {
    saved_.emplace_back(name, env_present(name) ? env_text(name) : std::nullopt);
    set_env(name, value);
    return *this;
  }
  ScopedEnv& unset(const std::string& name) { return set(name, std::nullopt); }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A fresh folder under the system's temporary folder, removed with everything in it afterwards.
class TempDir {
 public:
  explicit TempDir(const std::string& label = "corvanel-test") {
    path_ = std::filesystem::temp_directory_path() / path_from_utf8(label + "-" + new_uuid_v4());
    std::filesystem::create_directories(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& utf8_name) const {
    return path_ / path_from_utf8(utf8_name);
  }

 private:
  std::filesystem::path path_;
};

// The names in a folder, sorted; none when it cannot be read.
inline std::vector<std::string> entry_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    names.push_back(path_to_utf8(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// While it lives, every flush (or every checked close) of a written file fails with an I/O error,
// as on a full disk or a network share that reports a delayed write error.
class FailingWrites {
 public:
  explicit FailingWrites(WriteStep step)
      : previous_(set_write_failure_hook(step == WriteStep::Flush ? fail_flush : fail_close)) {}
  FailingWrites(const FailingWrites&) = delete;
  FailingWrites& operator=(const FailingWrites&) = delete;
  ~FailingWrites() { set_write_failure_hook(previous_); }

 private:
#ifdef _WIN32
  static constexpr int WRITE_FAULT = 29;  // ERROR_WRITE_FAULT
#else
  static constexpr int WRITE_FAULT = EIO;
#endif
  static int fail_flush(WriteStep step) {
    return step == WriteStep::Flush ? WRITE_FAULT : 0;
  }
  static int fail_close(WriteStep step) {
    return step == WriteStep::Close ? WRITE_FAULT : 0;
  }
  WriteFailureHook previous_;
};

inline constexpr WriteStep FAILING_WRITE_STEPS[] = {WriteStep::Flush, WriteStep::Close};

inline std::filesystem::path source_path(const std::string& relative) {
  return path_from_utf8(std::string(CORVANEL_SOURCE_DIR) + "/" + relative);
}

}  // namespace corvanel::testing
