// Downloads for the core: the application supplies the implementation over the platform's HTTP
// stack; tests supply fakes. Calls block the calling worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "util/error.h"

namespace corvanel {

// The most a download may bring into memory, over https or from a file URL. The largest
// catalogue book is about 12 MB, the program itself less; this leaves room.
inline constexpr std::uint64_t DOWNLOAD_SIZE_LIMIT = std::uint64_t{256} << 20;

// Bytes received so far and the total when the server announced one.
using DownloadProgressCallback =
    std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

class UrlFetcher {
 public:
  virtual ~UrlFetcher() = default;
  // The whole body of a 2xx answer. Another status fails with "The server answered HTTP {} for
  // {}"; a set cancel flag with CoreError::Cancelled (checked between body reads).
  virtual Result<std::string> get(const std::string& url, const DownloadProgressCallback& progress,
                                  const std::atomic<bool>& cancel) = 0;
  // Whether a HEAD request is answered with a status from 200 to 399; false on any failure.
  virtual bool head_ok(const std::string& url) = 0;
};

}  // namespace corvanel
