#include "ai/worker_thread.h"

#include "util/thread_guard.h"

namespace corvanel {

std::thread start_worker_thread(std::string name, std::function<void()> body) {
  return start_guarded_thread(std::move(name), std::move(body));
}

}  // namespace corvanel
