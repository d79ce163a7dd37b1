// An HttpClient that plays a script of body chunks and records each request it was given.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "util/http_client.h"

namespace corvanel::testing {

class FakeHttpClient : public HttpClient {
 public:
  struct Chunk {
    std::string bytes;
  };
  // Blocks until the request's cancel flag is raised, then fails Cancelled.
  struct HoldUntilStopped {};
  struct Fail {
    std::string text;
  };
  // The same chunk again and again: a body too large to script, stopping when cancelled.
  struct Repeat {
    std::string bytes;
    std::size_t times;
  };
  using Step = std::variant<Chunk, HoldUntilStopped, Fail, Repeat>;

  struct Seen {
    std::string method;
    std::string url;
    HttpHeaders headers;
    std::optional<std::string> body;
  };

  FakeHttpClient(std::uint16_t status, std::vector<Step> steps)
      : status_(status), steps_(std::move(steps)) {}

  Result<std::uint16_t> request(const std::string& method, const std::string& url,
                                const HttpHeaders& headers, const std::optional<std::string>& body,
                                const HttpBodySink& sink, const std::atomic<bool>& cancel) override {
    {
      std::lock_guard hold(lock_);
      seen_.push_back({method, url, headers, body});
    }
    if (before_) before_();
    for (const auto& step : steps_) {
      if (cancel.load()) return fail(CoreError::cancelled());
      if (const auto* chunk = std::get_if<Chunk>(&step)) {
        sink(status_, chunk->bytes);
      } else if (const auto* repeat = std::get_if<Repeat>(&step)) {
        for (std::size_t i = 0; i < repeat->times; ++i) {
          if (cancel.load()) return fail(CoreError::cancelled());
          sink(status_, repeat->bytes);
        }
      } else if (std::holds_alternative<HoldUntilStopped>(step)) {
        while (!cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return fail(CoreError::cancelled());
      } else {
        return fail(CoreError::message(std::get<Fail>(step).text));
      }
    }
    return status_;
  }

  std::vector<Seen> seen() {
    std::lock_guard hold(lock_);
    return seen_;
  }
  std::size_t count() { return seen().size(); }
  // Runs at the start of each request, on the requesting thread.
  void before_each(std::function<void()> hook) { before_ = std::move(hook); }

 private:
  std::uint16_t status_;
  std::vector<Step> steps_;
  std::function<void()> before_;
  std::mutex lock_;
  std::vector<Seen> seen_;
};

}  // namespace corvanel::testing
