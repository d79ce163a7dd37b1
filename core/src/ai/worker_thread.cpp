#include "ai/worker_thread.h"

#include <exception>

#include "util/log.h"
#include "util/thread_name.h"

namespace corvanel {

std::thread start_worker_thread(std::string name, std::function<void()> body) {
  return std::thread([name = std::move(name), body = std::move(body)] {
    set_current_thread_name(name);
    try {
      body();
    } catch (const std::exception& e) {
      log_error("Thread " + name + " failed: " + e.what());
    } catch (...) {
      log_error("Thread " + name + " failed with an unknown exception");
    }
  });
}

}  // namespace corvanel
