// The one place the assistant engine starts its threads: named, and guarded like every thread of
// the program, so an escaped failure is reported and ends only that thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace corvanel {

// Throws std::system_error when the system cannot create a thread, as std::thread does.
std::thread start_worker_thread(std::string name, std::function<void()> body);

// Tests make the start of the thread with this name fail, to see that its caller still ends
// what it began; nullopt lets every thread start again.
void refuse_worker_thread_for_tests(std::optional<std::string> name);

}  // namespace corvanel
