// The one place the assistant engine starts its threads: named, and guarded like every thread of
// the program, so an escaped failure is reported and ends only that thread.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace corvanel {

// Throws std::system_error when the system cannot create a thread, as std::thread does.
std::thread start_worker_thread(std::string name, std::function<void()> body);

}  // namespace corvanel
