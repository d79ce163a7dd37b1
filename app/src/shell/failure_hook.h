// The program's failure hook: every internal failure, on any thread, is written to the log as
// two ERROR lines (the failure with its place, then a stack trace) and nothing else; a failure
// on the UI thread then ends the program.
#pragma once

#include <source_location>

#include "util/thread_guard.h"

namespace corvanel::shell {

// The exit code of a program ended by a failure on its UI thread.
inline constexpr int UI_FAILURE_EXIT_CODE = 3;

// Puts log_internal_failure into the hook slot and routes what escapes every guard (terminate,
// an unhandled structured exception) through it. Called once by the entry, after the log file is
// set and before any worker thread exists.
void install_failure_hook();

[[noreturn]] void end_program_after_ui_failure();

// Runs UI-thread work (a window procedure's body, a queued task); a failure is reported and then
// ends the program without the shut-down work.
template <typename Body>
void run_on_ui_guarded(Body&& body, std::source_location where = std::source_location::current()) {
  if (!run_guarded(std::forward<Body>(body), where)) end_program_after_ui_failure();
}

}  // namespace corvanel::shell
