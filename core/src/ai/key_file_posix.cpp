#include "ai/key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/file.h"
#include "util/platform.h"

namespace corvanel {

namespace {

// Owner-only rights from creation on, so the key is never readable by others, not even for a
// moment; on the disk and closed before it replaces the earlier key.
Status write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(last_os_error());
  Status written;
  if (::fchmod(fd, 0600) != 0) written = fail(last_os_error());
  for (std::size_t done = 0; written && done < bytes.size();) {
    auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EINTR) written = fail(last_os_error());
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  if (written) {
    if (int code = injected_write_failure(WriteStep::Flush)) {
      written = fail(os_error(code));
    } else if (::fsync(fd) != 0) {
      written = fail(last_os_error());
    }
  }
  // Linux releases the descriptor even when the close is interrupted.
  if (::close(fd) != 0 && errno != EINTR && written) written = fail(last_os_error());
  if (int code = injected_write_failure(WriteStep::Close); code && written) {
    written = fail(os_error(code));
  }
  return written;
}

}  // namespace

Status write_key_file(const std::filesystem::path& path, std::string_view key) {
  // Written beside the target and renamed over it; whatever fails, the earlier key stays whole
  // and the temporary file goes.
  auto temp = path;
  temp += ".tmp";
  ::unlink(temp.c_str());
  Status written = write_private_file(temp, key);
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = fail(last_os_error());
  if (!written) ::unlink(temp.c_str());
  return written;
}

std::optional<std::string> read_key_file(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace corvanel
