#include "util/thread_guard.h"

#include <fmt/format.h>

#include <atomic>

#include "util/log.h"
#include "util/stack_trace.h"
#include "util/thread_name.h"

namespace corvanel {

namespace {

std::atomic<FailureHook>& hook_slot() {
  static std::atomic<FailureHook> hook{&log_internal_failure};
  return hook;
}

FailureDescription place_of(std::source_location where) {
  FailureDescription failure;
  failure.file = where.file_name();
  failure.line = where.line();
  failure.column = where.column();
  return failure;
}

}  // namespace

InternalFailure::InternalFailure(std::string message, std::source_location where)
    : std::logic_error(message), description_(place_of(where)) {
  description_.message = std::move(message);
  // Two frames: this constructor and raise_internal_failure.
  description_.stack_trace = capture_stack_trace(2);
}

void raise_internal_failure(std::string message, std::source_location where) {
  throw InternalFailure(std::move(message), where);
}

FailureDescription describe_failure(const std::exception_ptr& failure,
                                    std::source_location where) {
  if (!failure) return place_of(where);
  try {
    std::rethrow_exception(failure);
  } catch (const InternalFailure& raised) {
    return raised.description();
  } catch (const std::exception& e) {
    FailureDescription described = place_of(where);
    described.message = e.what();
    return described;
  } catch (...) {
    return place_of(where);
  }
}

std::string failure_log_text(const FailureDescription& failure) {
  std::string text = fmt::format("Unexpected error: panicked at {}:{}:{}", failure.file,
                                 failure.line, failure.column);
  if (failure.message) text += ":\n" + *failure.message;
  return text;
}

void log_internal_failure(const FailureDescription& failure) {
  try {
    log_message("ERROR", failure_log_text(failure));
    // Skips this function's frame; a trace captured here shows the catch site and its callers.
    log_error(failure.stack_trace.empty() ? capture_stack_trace(1) : failure.stack_trace);
  } catch (...) {
    // Out of memory while reporting: nothing sensible is left to do.
  }
}

FailureHook set_failure_hook(FailureHook hook) { return hook_slot().exchange(hook); }

void report_internal_failure(const FailureDescription& failure) {
  if (FailureHook hook = hook_slot().load()) hook(failure);
}

void set_guarded_thread_name(std::string_view name) { set_current_thread_name(name); }

}  // namespace corvanel
