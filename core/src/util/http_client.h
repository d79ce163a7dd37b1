// General HTTP requests for the core (the assistant's API calls): the application supplies the
// implementation over the platform's HTTP stack. Calls block the calling worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"

namespace corvanel {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Called with the status and each body chunk (at most 64 KiB) in arrival order: once with an
// empty chunk for a HEAD request, never for an empty body.
using HttpBodySink = std::function<void(std::uint16_t status, std::string_view chunk)>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // The status once the body has ended; any status, 4xx and 5xx included, is a success here.
  // A set cancel flag (checked between body reads) fails with CoreError::Cancelled, any other
  // failure with CoreError::Message.
  virtual Result<std::uint16_t> request(const std::string& method, const std::string& url,
                                        const HttpHeaders& headers,
                                        const std::optional<std::string>& body,
                                        const HttpBodySink& sink,
                                        const std::atomic<bool>& cancel) = 0;
};

}  // namespace corvanel
