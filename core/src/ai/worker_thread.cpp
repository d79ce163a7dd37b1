/*
 * Starts guarded, named threads, but throws the error of a failed std::thread start when the name
 * equals the one refused for tests.
 */
#include "ai/worker_thread.h"

#include <mutex>
#include <system_error>

#include "util/thread_guard.h"

namespace corvanel {

namespace {

std::mutex refused_lock;
std::optional<std::string> refused_name;

}  // namespace

std::thread start_worker_thread(std::string name, std::function<void()> body) {
  {
    // Covers just the comparison, so the lock is already free when the new thread starts.
    std::lock_guard guard(refused_lock);
    if (refused_name && *refused_name == name) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                              "thread " + name);
    }
  }
  return start_guarded_thread(std::move(name), std::move(body));
}

void refuse_worker_thread_for_tests(std::optional<std::string> name) {
  std::lock_guard guard(refused_lock);
  refused_name = std::move(name);
}

}  // namespace corvanel
