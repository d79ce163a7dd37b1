#include "shell/failure_hook.h"

#include <windows.h>

#include <exception>

#include <fmt/format.h>

namespace corvanel::shell {

namespace {

void on_terminate() {
  // The place is unknown here: the failure escaped every guard (a throwing destructor, a
  // noexcept function that threw).
  report_internal_failure(
      describe_failure(std::current_exception(), std::source_location::current()));
  end_program_after_ui_failure();
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* pointers) {
  FailureDescription failure;
  failure.file = "unhandled exception";
  if (pointers && pointers->ExceptionRecord) {
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    failure.message = fmt::format("exception 0x{:08X} at 0x{:x}",
                                  static_cast<unsigned>(record.ExceptionCode),
                                  reinterpret_cast<std::uintptr_t>(record.ExceptionAddress));
  }
  report_internal_failure(failure);
  // Ends the process without the system's crash dialog: the log is the only record.
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void install_failure_hook() {
  set_failure_hook(&log_internal_failure);
  std::set_terminate(&on_terminate);
  SetUnhandledExceptionFilter(&on_unhandled_exception);
}

void end_program_after_ui_failure() {
  // Other threads may hold locks; nothing of the process may run any more.
  TerminateProcess(GetCurrentProcess(), UI_FAILURE_EXIT_CODE);
  std::_Exit(UI_FAILURE_EXIT_CODE);
}

}  // namespace corvanel::shell
