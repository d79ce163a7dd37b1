#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "selftest/selftest_report.h"
#include "util/platform.h"

namespace corvanel {

// Only the tools run the self-test on Linux; the Windows facts stay unknown there.
void gather_process_facts(SystemFacts& facts) {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;
  facts.executable_path = path_to_utf8(self);
  auto size = std::filesystem::file_size(self, error);
  if (!error) facts.executable_size = size;
#if defined(__x86_64__)
  facts.native_arch = 9;
#elif defined(__aarch64__)
  facts.native_arch = 12;
#endif
}

}  // namespace corvanel
