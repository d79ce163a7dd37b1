/*
 * Captures at most 64 frames of the calling thread and formats them as text, printing "?" when the
 * symbol lookup fails.
 */
#include <execinfo.h>

#include <array>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "util/stack_trace.h"

namespace corvanel {

std::string capture_stack_trace(int skip_frames) {
  std::array<void*, 64> frames{};
  int count = backtrace(frames.data(), static_cast<int>(frames.size()));
  std::string text = "stack backtrace:";
  // backtrace_symbols already writes "module(symbol+0xOFFSET) [address]".
  std::unique_ptr<char*, decltype(&std::free)> names(backtrace_symbols(frames.data(), count),
                                                     &std::free);
  // Frame 0 is this function. With skip_frames 2 and count 10, first is 3 and frames 3 to 9 print
  // as #0 to #6.
  int first = 1 + (skip_frames > 0 ? skip_frames : 0);
  for (int i = first; i < count; ++i) {
    text += fmt::format("\n  #{} {}", i - first, names ? names.get()[i] : "?");
  }
  if (first >= count) text += "\n  (no frames)";
  return text;
}

}  // namespace corvanel
