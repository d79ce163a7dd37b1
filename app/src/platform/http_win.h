// The platform's HTTP stack for the core: HttpClient and UrlFetcher over WinHTTP in synchronous
// mode. Every call opens and closes its own session on the calling worker thread and blocks it;
// the caller's cancel flag is looked at only between body reads.
#pragma once

#include <cstdint>
#include <string>

#include "util/http_client.h"
#include "util/url_fetcher.h"

namespace corvanel {

// "Corvanel/1.1.2 (Windows 10.0.{build}; x64)", with the build number read from the registry
// once per process ("0" when it cannot be read).
const std::string& user_agent();
std::string user_agent_for_build(const std::string& build);

// For the assistant's calls: long receive time-out, body streamed to the caller's sink.
class WinHttpClient : public HttpClient {
 public:
  Result<std::uint16_t> request(const std::string& method, const std::string& url,
                                const HttpHeaders& headers, const std::optional<std::string>& body,
                                const HttpBodySink& sink, const std::atomic<bool>& cancel) override;
};

// Downloads collected whole, up to a cap that stops a body too large for memory.
class WinHttpFetcher : public UrlFetcher {
 public:
  static constexpr std::uint64_t DEFAULT_MAX_BODY = DOWNLOAD_SIZE_LIMIT;

  explicit WinHttpFetcher(std::uint64_t max_body = DEFAULT_MAX_BODY) : max_body_(max_body) {}

  Result<std::string> get(const std::string& url, const DownloadProgressCallback& progress,
                          const std::atomic<bool>& cancel) override;
  bool head_ok(const std::string& url) override;

 private:
  std::uint64_t max_body_;
};

}  // namespace corvanel
