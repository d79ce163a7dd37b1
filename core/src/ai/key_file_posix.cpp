#include "ai/key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/file.h"
#include "util/platform.h"

namespace corvanel {

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Status write_key_file(const std::filesystem::path& path, std::string_view key) {
  // Written beside the target with owner-only rights from creation on, then renamed over it,
  // so the key is never readable by others, not even for a moment.
  auto temp = path;
  temp += ".tmp";
  ::unlink(temp.c_str());
  {
    Fd out{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0600)};
    if (out.fd < 0) return fail(last_os_error());
    if (::fchmod(out.fd, 0600) != 0) return fail(last_os_error());
    std::size_t done = 0;
    while (done < key.size()) {
      auto n = ::write(out.fd, key.data() + done, key.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        auto error = last_os_error();
        ::unlink(temp.c_str());
        return fail(error);
      }
      done += static_cast<std::size_t>(n);
    }
    if (::fsync(out.fd) != 0) {
      auto error = last_os_error();
      ::unlink(temp.c_str());
      return fail(error);
    }
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    auto error = last_os_error();
    ::unlink(temp.c_str());
    return fail(error);
  }
  return {};
}

std::optional<std::string> read_key_file(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace corvanel
