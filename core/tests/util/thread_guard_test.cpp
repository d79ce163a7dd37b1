/*
 * Checks that a failure inside a guarded thread or call is caught, described and passed to the
 * failure hook while the rest of the program goes on. Tests that inspect failures install a
 * HookCapture, run the failing code, joining its thread if it has one, then read the collected
 * descriptions; one test leaves the default hook in place and reads the log instead. The collected
 * list is shared by the whole file, so HookCapture empties it at the start.
 */
#include "util/thread_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "log_capture.h"
#include "util/file.h"
#include "util/stack_trace.h"

namespace corvanel {
namespace {

// The hook can be called on a thread other than the test's, so every access to captured takes this
// mutex.
std::mutex captured_mutex;
std::vector<FailureDescription> captured;

void capture_failure(const FailureDescription& failure) {
  std::lock_guard lock(captured_mutex);
  captured.push_back(failure);
}

// Swaps a capturing hook in for the test and puts the previous one back.
class HookCapture {
 public:
  HookCapture() : previous_(set_failure_hook(&capture_failure)) {
    std::lock_guard lock(captured_mutex);
    captured.clear();
  }
  ~HookCapture() { set_failure_hook(previous_); }
  std::vector<FailureDescription> failures() const {
    std::lock_guard lock(captured_mutex);
    return captured;
  }

 private:
  FailureHook previous_;
};

TEST(GuardedThread, AFailureIsReportedWithItsPlaceAndEndsOnlyThatThread) {
  HookCapture hook;
  unsigned raise_line = 0;
  std::thread failing = start_guarded_thread("guard-test", [&raise_line] {
    // The raise must stay on the very next line, or the recorded number is wrong. The test reads
    // raise_line only after join, which orders the read after the write.
    raise_line = __LINE__ + 1;
    raise_internal_failure("index 7 out of range");
  });
  failing.join();

  std::atomic<bool> ran{false};
  std::thread next = start_guarded_thread("", [&ran] { ran = true; });
  next.join();
  EXPECT_TRUE(ran);

  auto failures = hook.failures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(failures[0].file.ends_with("thread_guard_test.cpp")) << failures[0].file;
  EXPECT_EQ(failures[0].line, raise_line);
  EXPECT_EQ(failures[0].message, "index 7 out of range");
  EXPECT_TRUE(failures[0].stack_trace.starts_with("stack backtrace:"));
}

TEST(GuardedThread, ForeignThrowsCarryTheirTextOrNoneAndThePlaceTheThreadWasStarted) {
  HookCapture hook;
  unsigned start_line = __LINE__ + 1;
  std::thread standard = start_guarded_thread("", [] { throw std::out_of_range("vector"); });
  standard.join();
  // An int has no message to take, so the description holds nullopt. Joining the first thread
  // before starting this one fixes the order of the two failures.
  std::thread other = start_guarded_thread("", [] { throw 42; });
  other.join();

  auto failures = hook.failures();
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].message, "vector");
  EXPECT_EQ(failures[0].line, start_line);
  EXPECT_EQ(failures[1].message, std::nullopt);
}

TEST(GuardedThread, RunGuardedSwallowsAndReportsOnlyFailures) {
  HookCapture hook;
  EXPECT_TRUE(run_guarded([] {}));
  EXPECT_FALSE(run_guarded([] { raise_internal_failure("x"); }));
  EXPECT_EQ(hook.failures().size(), 1u);
}

TEST(FailureLog, TheFirstLineNamesThePlaceAndTheMessageFollowsOnItsOwnLine) {
  FailureDescription with_text{"src/a.cpp", 12, 5, "boom", ""};
  EXPECT_EQ(failure_log_text(with_text), "Unexpected error: panicked at src/a.cpp:12:5:\nboom");
  FailureDescription without_text{"src/a.cpp", 12, 5, std::nullopt, ""};
  EXPECT_EQ(failure_log_text(without_text), "Unexpected error: panicked at src/a.cpp:12:5");
}

TEST(FailureLog, TheDefaultHookWritesTheFailureAndAStackTraceAsTwoErrorLines) {
  // No HookCapture here: the default hook must be active for the failure to reach the log.
  testing::LogCapture log;
  std::thread failing = start_guarded_thread("", [] { raise_internal_failure("bad state"); });
  failing.join();

  auto lines = log.lines();
  // Two entries make at least three lines, since the message sits on its own line and the trace
  // adds its frames below the heading.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_TRUE(lines[0].find("[ERROR] Unexpected error: panicked at ") != std::string::npos);
  EXPECT_TRUE(lines[0].ends_with(":")) << lines[0];
  EXPECT_EQ(lines[1], "bad state");
  EXPECT_TRUE(lines[2].ends_with("[ERROR] stack backtrace:")) << lines[2];
}

TEST(StackTrace, ListsFramesOfTheCallingThread) {
  std::string trace = capture_stack_trace();
  EXPECT_TRUE(trace.starts_with("stack backtrace:\n  #0 ")) << trace;
}

}  // namespace
}  // namespace corvanel
