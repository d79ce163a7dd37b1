// Names for the calling thread, so that debuggers and crash reports tell the workers apart.
// Implemented in thread_name_posix.cpp and thread_name_win.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

// Best effort: a system without thread names leaves the thread unnamed. Linux keeps at most 15
// bytes of a name, so longer names are cut there.
void set_current_thread_name(std::string_view name);
// The calling thread's name; nothing when the system cannot tell.
std::optional<std::string> current_thread_name();

}  // namespace corvanel
