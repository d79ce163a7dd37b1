// The calling thread's stack as text, one frame per line, for the log of an internal failure.
// Implemented in stack_trace_win.cpp and stack_trace_posix.cpp.
#pragma once

#include <string>

namespace corvanel {

// "stack backtrace:" and then "  #N module+0xOFFSET [symbol]" lines, innermost frame first,
// skipping this function's own frames and the given number of its callers'. Never fails: a
// stack that cannot be walked gives the heading with a note.
std::string capture_stack_trace(int skip_frames = 0);

}  // namespace corvanel
