// Points the log at a file of a temporary folder for one test and hands back its lines.
#pragma once

#include <string>
#include <vector>

#include "test_support.h"
#include "util/log.h"

namespace corvanel::testing {

class LogCapture {
 public:
  LogCapture() {
    auto guard = lock_log_file();
    guard.state.path = dir_ / "app.log";
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture() {
    auto guard = lock_log_file();
    guard.state.path.reset();
  }

  std::vector<std::string> lines() const {
    auto text = read_file(dir_ / "app.log");
    std::vector<std::string> result;
    if (!text) return result;
    std::size_t start = 0;
    for (std::size_t end; (end = text->find('\n', start)) != std::string::npos; start = end + 1) {
      result.push_back(text->substr(start, end - start));
    }
    return result;
  }

 private:
  TempDir dir_{"corvanel-log"};
};

}  // namespace corvanel::testing
