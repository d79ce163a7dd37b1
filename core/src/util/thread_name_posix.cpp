#include <pthread.h>

#include <array>

#include "util/thread_name.h"

namespace corvanel {

namespace {
// The kernel's limit, not counting the terminating NUL.
constexpr std::size_t MAX_NAME_BYTES = 15;
}  // namespace

void set_current_thread_name(std::string_view name) {
  std::string cut(name.substr(0, MAX_NAME_BYTES));
  pthread_setname_np(pthread_self(), cut.c_str());
}

std::optional<std::string> current_thread_name() {
  std::array<char, MAX_NAME_BYTES + 1> buffer{};
  if (pthread_getname_np(pthread_self(), buffer.data(), buffer.size()) != 0) return std::nullopt;
  return std::string(buffer.data());
}

}  // namespace corvanel
