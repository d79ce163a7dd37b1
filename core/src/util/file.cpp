#include "util/file.h"

#include <atomic>

#include "util/platform.h"

namespace corvanel {

namespace {

std::atomic<WriteFailureHook> write_failure_hook{nullptr};

}  // namespace

WriteFailureHook set_write_failure_hook(WriteFailureHook hook) {
  return write_failure_hook.exchange(hook);
}

int injected_write_failure(WriteStep step) {
  WriteFailureHook hook = write_failure_hook.load();
  return hook ? hook(step) : 0;
}

Result<std::string> read_file(const std::filesystem::path& path) {
  auto file = File::open_read(path);
  if (!file) return fail(std::move(file.error()));
  std::string bytes;
  char buffer[65536];
  for (std::uint64_t offset = 0;;) {
    auto got = file->read_at(offset, buffer);
    if (!got) return fail(std::move(got.error()));
    if (*got == 0) break;
    bytes.append(buffer, *got);
    offset += *got;
  }
  return bytes;
}

}  // namespace corvanel
