// One chat request to the OpenRouter API, streamed: the request body and headers, the reading
// of server-sent event lines into answer text, reasoning and cost, and the mapping of every
// failure onto one user text.
//
// A request: Started -> Streaming [chunks] -> Succeeded | Failed | Cancelled. The POST runs on
// thread "openrouter" and hands chunks over a channel; the caller's thread polls it every 50 ms
// and checks the client's cancel flag, which any holder of a copy of the client may set.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/claude_runner.h"
#include "ai/claude_stream.h"
#include "util/http_client.h"
#include "util/json.h"

namespace corvanel {

inline constexpr std::string_view OPENROUTER_API_BASE = "https://openrouter.ai/api/v1/";
inline constexpr std::string_view OPENROUTER_KEYS_PAGE = "https://openrouter.ai/keys";
inline constexpr std::string_view OPENROUTER_CREDITS_PAGE = "https://openrouter.ai/settings/credits";
inline constexpr std::size_t ERROR_BODY_LIMIT = 20000;
// A stream line longer than this ends the request: the longest honest lines (a picture a model
// returns as a data URL) stay far below it, and a peer that never sends a line feed cannot fill
// memory.
inline constexpr std::size_t STREAM_LINE_LIMIT = std::size_t{64} << 20;
inline constexpr std::string_view STREAM_LINE_TOO_LONG_TEXT =
    "OpenRouter sent a stream line longer than 64 MB. The answer was stopped.";

struct ChatContentPart {
  struct Text {
    std::string text;
  };
  struct Image {
    std::string url;  // a data URL
  };
  struct File {
    std::string file_name;
    std::string file_data;  // a data URL
  };
  std::variant<Text, Image, File> value;
};

struct ChatMessage {
  std::string role;  // "system", "user" or "assistant"
  std::vector<ChatContentPart> content;
};

struct ChatRequest {
  std::string api_key;
  std::string model;
  std::vector<ChatMessage> messages;
  bool web_search = false;
};

struct ChatStreamEvent {
  struct TextDelta {
    std::string text;
    bool operator==(const TextDelta&) const = default;
  };
  struct Reasoning {
    bool operator==(const Reasoning&) const = default;
  };
  struct Usage {
    std::optional<double> cost;
    bool operator==(const Usage&) const = default;
  };
  struct Error {
    std::string message;
    std::optional<std::uint16_t> code;
    bool operator==(const Error&) const = default;
  };
  struct Done {
    bool operator==(const Done&) const = default;
  };
  std::variant<TextDelta, Reasoning, Usage, Error, Done> value;
  bool operator==(const ChatStreamEvent&) const = default;
};

struct OpenRouterError {
  struct NoKey {};
  struct NoModel {};
  struct KeyRejected {
    std::string detail;
  };
  struct OutOfCredits {
    std::string detail;
  };
  struct RateLimited {
    std::string detail;
  };
  struct Http {
    std::uint16_t status = 0;
    std::string message;
  };
  struct Network {
    std::string detail;
  };
  std::variant<NoKey, NoModel, KeyRejected, OutOfCredits, RateLimited, Http, Network> value;

  std::string message() const;
};

ClaudeRunError openrouter_error_to_run_error(const OpenRouterError& error);
OpenRouterError openrouter_error_from_status(std::uint16_t status, std::string message);
// The "error.message" of a JSON body, else its first 300 bytes, trimmed.
std::string openrouter_error_from_body(std::string_view body);

json::Value build_chat_body(const ChatRequest& request);
HttpHeaders chat_headers(const std::optional<std::string>& api_key, bool chat);
std::vector<ChatStreamEvent> parse_chat_stream_line(std::string_view line);

using AskEventCallback = std::function<void(const AskStreamEvent&)>;

// What one request gathers from its stream.
struct SseState {
  bool reasoning_announced = false;
  std::string answer;
  std::optional<double> cost;
  bool done = false;
};

// One stream line (bytes up to a line feed): events to the callback, text and cost to state.
std::optional<ClaudeRunError> handle_sse_line(std::string_view line, SseState& state,
                                              const AskEventCallback& on_event);

// Bytes not yet ended by a line feed. Each byte is scanned once, however the stream is cut.
class SseLineBuffer {
 public:
  void append(std::string_view bytes);
  // The next whole line with its line feed; valid until the next append.
  std::optional<std::string_view> next_line();
  std::string_view rest() const { return std::string_view(buffer_).substr(start_); }

 private:
  std::string buffer_;
  std::size_t start_ = 0;  // first byte not yet handed out
  std::size_t scan_ = 0;   // first byte not yet searched for a line feed
};

class OpenRouterClient {
 public:
  explicit OpenRouterClient(std::shared_ptr<HttpClient> http,
                            std::string api_base = std::string(OPENROUTER_API_BASE))
      : http_(std::move(http)),
        cancel_(std::make_shared<std::atomic<bool>>(false)),
        api_base_(std::move(api_base)) {}

  // Blocks until the answer is complete, fails or is cancelled. The cancel flag is never
  // cleared here: a Stop pressed before the worker got this far still counts.
  std::expected<ClaudeRunOutput, ClaudeRunError> stream_chat(const ChatRequest& request,
                                                             const AskEventCallback& on_event) const;

  void cancel() const { cancel_->store(true); }
  bool cancelled() const { return cancel_->load(); }
  const std::shared_ptr<HttpClient>& http() const { return http_; }
  // OPENROUTER_API_BASE, or a local server's address in tests.
  const std::string& api_base() const { return api_base_; }

 private:
  std::shared_ptr<HttpClient> http_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::string api_base_;
};

// Over the registered HTTP client; none when no platform services are registered.
std::optional<OpenRouterClient> openrouter_client();

}  // namespace corvanel
