// Internal failures: a broken invariant is thrown as (or caught as) an exception, reported once to
// the process-wide failure hook and ends the thread it happened on. Every thread the program
// starts runs its body through start_guarded_thread, so a failing worker ends alone.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace corvanel {

// Where a failure was raised and what it said. A failure that did not come through
// raise_internal_failure carries the place where it was caught.
struct FailureDescription {
  std::string file;
  unsigned line = 0;
  unsigned column = 0;
  // Nothing when the failure carried no text (a thrown value that is not an exception).
  std::optional<std::string> message;
  // Captured where the failure was raised; empty when the hook has to capture it itself.
  std::string stack_trace;
};

// The failure a broken invariant throws; it remembers its place and the stack at that moment.
class InternalFailure : public std::logic_error {
 public:
  InternalFailure(std::string message, std::source_location where);
  const FailureDescription& description() const { return description_; }

 private:
  FailureDescription description_;
};

[[noreturn]] void raise_internal_failure(
    std::string message, std::source_location where = std::source_location::current());

// The exception in flight described as a failure; where is used when it carries no place.
FailureDescription describe_failure(const std::exception_ptr& failure,
                                    std::source_location where);

// "Unexpected error: panicked at {file}:{line}:{column}" and, when there is a message, ":", a
// line break and the message.
std::string failure_log_text(const FailureDescription& failure);

// Writes the failure line and then the stack trace (the description's own, or one captured now)
// as two ERROR lines of the log.
void log_internal_failure(const FailureDescription& failure);

// The hook slot. It starts with log_internal_failure; the program entry installs its own once,
// before any worker thread exists. The hook runs on the failing thread and must not throw.
using FailureHook = void (*)(const FailureDescription&);
FailureHook set_failure_hook(FailureHook hook);
void report_internal_failure(const FailureDescription& failure);

// Runs body; a failure is reported and swallowed. True when body returned normally.
template <typename Body>
bool run_guarded(Body&& body, std::source_location where = std::source_location::current()) {
  try {
    std::forward<Body>(body)();
    return true;
  } catch (...) {
    report_internal_failure(describe_failure(std::current_exception(), where));
    return false;
  }
}

// Used by start_guarded_thread; thread_name.h's setter, kept out of this header's includes.
void set_guarded_thread_name(std::string_view name);

// Starts a thread (named when name is not empty) whose body runs under run_guarded, so a failure
// is logged and ends that thread only. Throws std::system_error when no thread can be started.
template <typename Body>
std::thread start_guarded_thread(std::string name, Body body,
                                 std::source_location where = std::source_location::current()) {
  return std::thread([name = std::move(name), body = std::move(body), where]() mutable {
    run_guarded(
        [&] {
          if (!name.empty()) set_guarded_thread_name(name);
          body();
        },
        where);
  });
}

}  // namespace corvanel
