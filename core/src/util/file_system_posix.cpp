#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/file_system.h"
#include "util/platform.h"

namespace corvanel {

bool is_link_or_junction(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::optional<std::filesystem::path> resolved_location(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path real = std::filesystem::canonical(path, ec);
  if (ec) return std::nullopt;
  return real;
}

std::size_t max_path_length() {
  return PATH_MAX - 1;
}

Status sync_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return fail(last_os_error());
  if (int code = injected_write_failure(WriteStep::Flush)) {
    ::close(fd);
    return fail(os_error(code));
  }
  if (::fsync(fd) != 0) {
    CoreError error = last_os_error();
    ::close(fd);
    return fail(std::move(error));
  }
  ::close(fd);
  return {};
}

}  // namespace corvanel
