/*
 * These tests raise an internal failure and read back the log it leaves. On a guarded worker the
 * failure ends only that thread, and a later worker still runs; on the UI thread it ends the
 * process with a set exit code. Both point the shared log state at a file of their own before
 * installing the hook.
 */
#include "shell/failure_hook.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "shell_test_support.h"
#include "util/log.h"

namespace corvanel::shell {
namespace {

std::vector<std::string> read_lines(const std::filesystem::path& path) {
  // Binary mode would leave a carriage return in the line, so the exact comparisons below also
  // hold the log to bare newlines.
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(FailureHook, AFailingWorkerLeavesTwoErrorEntriesAndTheProgramRunsOn) {
  testing::TempDir dir;
  std::filesystem::path log_path = dir.path() / "app.log";
  std::optional<std::filesystem::path> previous_log;
  {
    // The guard lives only in this block, so the lock is not held while the worker logs.
    auto guard = lock_log_file();
    previous_log = guard.state.path;
    guard.state.path = log_path;
  }
  install_failure_hook();

  unsigned raise_line = 0;
  std::thread worker = start_guarded_thread("", [&raise_line] {
    // This must stay directly above the raise: the + 1 names the next line, which the log entry
    // has to give as its place.
    raise_line = __LINE__ + 1;
    raise_internal_failure("the chapter cache lost its entry");
  });
  worker.join();
  bool ran_after = false;
  std::thread next = start_guarded_thread("", [&ran_after] { ran_after = true; });
  next.join();
  {
    // The old path returns before the checks, since a failing ASSERT leaves the test early.
    auto guard = lock_log_file();
    guard.state.path = previous_log;
  }

  EXPECT_TRUE(ran_after);
  auto lines = read_lines(log_path);
  // Four lines at least: the entry with its place, the message, the backtrace heading and the
  // first frame.
  ASSERT_GE(lines.size(), 4u);
  const std::string place = "failure_hook_test.cpp:" + std::to_string(raise_line) + ":";
  EXPECT_NE(lines[0].find("[ERROR] Unexpected error: panicked at "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(place), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "the chapter cache lost its entry");
  EXPECT_TRUE(lines[2].ends_with("[ERROR] stack backtrace:")) << lines[2];
  // Frames name their module and an offset that stays valid whatever the load address.
  EXPECT_NE(lines[3].find("#0 app_tests.exe+0x"), std::string::npos) << lines[3];
}

}  // namespace
}  // namespace corvanel::shell

namespace corvanel::shell {
namespace {

TEST(FailureHookDeathTest, AFailureOnTheUiThreadEndsTheProgramAfterLogging) {
  // The death test runs in a new process, which must find the same file.
  const std::filesystem::path log_path =
      std::filesystem::temp_directory_path() / "corvanel-ui-failure-test.log";
  std::filesystem::remove(log_path);
  // The block runs in the child process, so the parent learns of it only through the exit code and
  // the log file.
  EXPECT_EXIT(
      {
        lock_log_file().state.path = log_path;
        install_failure_hook();
        run_on_ui_guarded([] { raise_internal_failure("the window list is in use"); });
      },
      ::testing::ExitedWithCode(UI_FAILURE_EXIT_CODE), "");
  auto lines = read_lines(log_path);
  std::filesystem::remove(log_path);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines[0].find("[ERROR] Unexpected error: panicked at "), std::string::npos);
  EXPECT_EQ(lines[1], "the window list is in use");
  EXPECT_TRUE(lines[2].ends_with("[ERROR] stack backtrace:"));
}

}  // namespace
}  // namespace corvanel::shell
