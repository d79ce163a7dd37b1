/*
 * Runs one streamed chat completion: stream_chat builds the JSON body and headers, has a detached
 * worker thread post them and reads the response back through a PostChannel. SseLineBuffer cuts
 * the bytes into lines, and handle_sse_line parses each one, updates SseState and calls on_event
 * on the caller's own thread. The two threads share the channel, a stop flag and the HTTP client,
 * so a cancelled caller can return without waiting for the network. Errors reported by OpenRouter
 * become an OpenRouterError first and then a ClaudeRunError that carries its message text.
 */
#include "ai/openrouter_client.h"

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "ai/worker_thread.h"
#include "util/platform_services.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace corvanel {

namespace {

using Value = nlohmann::json;

std::string detail_suffix(const std::string& detail) {
  return detail.empty() ? std::string() : fmt::format(" ({})", detail);
}

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// ---- channel from thread "openrouter" ------------------------------------------------------

struct PostChunk {
  std::uint16_t status;
  std::string bytes;
};
using PostStreamMessage = std::variant<PostChunk, Result<std::uint16_t>>;

// A one-way queue from the posting thread to stream_chat. Both sides hold it by shared_ptr, so it
// lives until the later of them ends, and `lock` guards all other fields. The queue has no size
// bound: send never waits for the receiver.
struct PostChannel {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<PostStreamMessage> queue;
  bool closed = false;         // the sender is gone
  bool receiver_gone = false;  // later messages are dropped

  void send(PostStreamMessage message) {
    std::lock_guard hold(lock);
    // Once the receiver has left, a request that is still running must not go on filling a queue
    // nobody empties.
    if (receiver_gone) return;
    queue.push_back(std::move(message));
    changed.notify_one();
  }
  void close() {
    std::lock_guard hold(lock);
    closed = true;
    changed.notify_one();
  }
  enum class Recv { Message, Timeout, Closed };
  Recv recv_for(PostStreamMessage& out, std::chrono::milliseconds wait) {
    std::unique_lock hold(lock);
    changed.wait_for(hold, wait, [&] { return !queue.empty() || closed; });
    // The queue is looked at before `closed`, so a result sent just before close() is still
    // delivered and Closed is reported only once nothing is left.
    if (!queue.empty()) {
      out = std::move(queue.front());
      queue.pop_front();
      return Recv::Message;
    }
    return closed ? Recv::Closed : Recv::Timeout;
  }
  void drop_receiver() {
    std::lock_guard hold(lock);
    receiver_gone = true;
    queue.clear();
  }
};

// The worker's body. Every piece of the response travels as a PostChunk with its status, and the
// overall result of the request follows as the last message.
void run_openrouter_post(const std::shared_ptr<PostChannel>& channel, const std::string& url,
                         const HttpHeaders& headers, const std::string& body, HttpClient& http,
                         const std::atomic<bool>& stop) {
  // The destructor runs after the final send, so the receiver gets the result first and Closed
  // after it.
  struct CloseOnExit {
    PostChannel& channel;
    ~CloseOnExit() { channel.close(); }
  } close_on_exit{*channel};
  auto send_body_chunk = [&](std::uint16_t status, std::string_view chunk) {
    channel->send(PostChunk{status, std::string(chunk)});
  };
  channel->send(http.request("POST", url, headers, body, send_body_chunk, stop));
}

}  // namespace

// ---- errors --------------------------------------------------------------------------------

std::string OpenRouterError::message() const {
  // One overload for each alternative: std::visit does not compile when a new kind of error has no
  // text here.
  struct Texts {
    std::string operator()(const NoKey&) const {
      return fmt::format(
          "No OpenRouter API key. Add one in Settings \u25B8 Assistant (create a key at {}).",
          OPENROUTER_KEYS_PAGE);
    }
    std::string operator()(const NoModel&) const {
      return "No OpenRouter model chosen. Pick one in Settings \u25B8 Assistant or from the model "
             "menu in the Ask panel.";
    }
    std::string operator()(const KeyRejected& e) const {
      return "OpenRouter rejected the API key. Check it in Settings \u25B8 Assistant." +
             detail_suffix(e.detail);
    }
    std::string operator()(const OutOfCredits& e) const {
      return fmt::format(
                 "Your OpenRouter account is out of credits for this model. Add credits at {} or "
                 "choose a free model.",
                 OPENROUTER_CREDITS_PAGE) +
             detail_suffix(e.detail);
    }
    std::string operator()(const RateLimited& e) const {
      return "OpenRouter is rate limiting this model right now. Wait a little and press Retry, or "
             "choose another model." +
             detail_suffix(e.detail);
    }
    std::string operator()(const Http& e) const {
      auto text = fmt::format("OpenRouter returned an error (HTTP {}).", e.status);
      if (!e.message.empty()) text += " " + e.message;
      return text;
    }
    std::string operator()(const Network& e) const {
      return "Couldn't reach OpenRouter. Check your internet connection." + detail_suffix(e.detail);
    }
  };
  return std::visit(Texts{}, value);
}

ClaudeRunError openrouter_error_to_run_error(const OpenRouterError& error) {
  return ClaudeRunError{ClaudeRunError::Message{error.message()}};
}

// Serves both the HTTP status of a failed response and the codes that arrive inside a stream that
// began with success. The message becomes the detail shown after the fixed text.
OpenRouterError openrouter_error_from_status(std::uint16_t status, std::string message) {
  switch (status) {
    case 401:
    case 403: return {OpenRouterError::KeyRejected{std::move(message)}};
    case 402: return {OpenRouterError::OutOfCredits{std::move(message)}};
    case 429: return {OpenRouterError::RateLimited{std::move(message)}};
    default: return {OpenRouterError::Http{status, std::move(message)}};
  }
}

std::string openrouter_error_from_body(std::string_view body) {
  // With exceptions switched off, a body that is not JSON parses to a discarded value. That is no
  // object, so control falls through to the plain text below.
  Value doc = Value::parse(body.begin(), body.end(), nullptr, false);
  if (doc.is_object()) {
    auto error = doc.find("error");
    if (error != doc.end() && error->is_object()) {
      auto message = error->find("message");
      if (message != error->end() && message->is_string()) return message->get<std::string>();
    }
  }
  // The cut at 300 bytes can split a multi-byte character, so sanitizing has to come after it.
  auto head = utf8::sanitize(body.substr(0, 300));
  return std::string(unicode::trim_white_space(head));
}

// ---- request -------------------------------------------------------------------------------

json::Value build_chat_body(const ChatRequest& request) {
  Value messages = Value::array();
  for (const auto& message : request.messages) {
    Value content;
    const auto* only_text = message.content.size() == 1
                                ? std::get_if<ChatContentPart::Text>(&message.content[0].value)
                                : nullptr;
    // A lone text part is sent as a plain string. Several parts, a single image or file, and an
    // empty list become an array of typed parts.
    if (only_text != nullptr) {
      content = only_text->text;
    } else {
      content = Value::array();
      for (const auto& part : message.content) {
        if (const auto* text = std::get_if<ChatContentPart::Text>(&part.value)) {
          content.push_back({{"text", text->text}, {"type", "text"}});
        } else if (const auto* image = std::get_if<ChatContentPart::Image>(&part.value)) {
          content.push_back({{"image_url", {{"url", image->url}}}, {"type", "image_url"}});
        } else if (const auto* file = std::get_if<ChatContentPart::File>(&part.value)) {
          content.push_back(
              {{"file", {{"file_data", file->file_data}, {"filename", file->file_name}}},
               {"type", "file"}});
        }
      }
    }
    messages.push_back({{"content", std::move(content)}, {"role", message.role}});
  }
  Value body = Value::object();
  body["messages"] = std::move(messages);
  body["model"] = request.model;
  // Gives "plugins":[{"id":"web"}]. The array is spelled out because nested braces holding a
  // string pair would otherwise be read as an object.
  if (request.web_search) body["plugins"] = Value::array({Value{{"id", "web"}}});
  body["stream"] = true;
  // Asks for the usage object from which parse_chat_stream_line takes the cost.
  body["usage"] = {{"include", true}};
  return body;
}

// Without a key there is no Authorization header. The content type and the event-stream Accept
// header are added only when `chat` is true.
HttpHeaders chat_headers(const std::optional<std::string>& api_key, bool chat) {
  HttpHeaders headers{{"X-Title", "Corvanel"}};
  if (api_key) headers.emplace_back("Authorization", "Bearer " + *api_key);
  if (chat) {
    headers.emplace_back("Content-Type", "application/json");
    headers.emplace_back("Accept", "text/event-stream");
  }
  return headers;
}

// ---- stream lines --------------------------------------------------------------------------

namespace {

// Reads the code from a JSON integer or a string of digits with an optional plus sign, within 0 to
// 65535. Both 429 and "+429" give 429, while 70000, -1, 429.5 and "429x" give nullopt.
std::optional<std::uint16_t> error_code(const Value& error) {
  if (!error.is_object()) return std::nullopt;
  auto code = error.find("code");
  if (code == error.end()) return std::nullopt;
  if (code->is_number_unsigned() || code->is_number_integer()) {
    if (code->is_number_integer() && code->get<std::int64_t>() < 0) return std::nullopt;
    auto value = code->get<std::uint64_t>();
    if (value < 65536) return static_cast<std::uint16_t>(value);
    return std::nullopt;
  }
  if (!code->is_string()) return std::nullopt;
  std::string_view text = code->get_ref<const std::string&>();
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Tested after each digit, so the value never passes 655359 before the loop ends and a long
    // digit string cannot overflow 32 bits.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

// Turns one line into zero or more events. Blank lines, lines without "data:" and payloads that
// are not a JSON object give none. An error replaces everything else in its chunk, while a text
// delta and a usage event can come from the same one, in that order.
std::vector<ChatStreamEvent> parse_chat_stream_line(std::string_view line) {
  auto trimmed = unicode::trim_white_space(line);
  if (trimmed.size() < 5 || !trimmed.starts_with("data:")) return {};
  auto payload = unicode::trim_white_space(trimmed.substr(5));
  // Has to be tested before parsing: [DONE] is not valid JSON and would be dropped as a
  // non-object.
  if (payload == "[DONE]") return {{ChatStreamEvent::Done{}}};
  Value doc = Value::parse(payload.begin(), payload.end(), nullptr, false);
  if (!doc.is_object()) return {};
  if (auto error = doc.find("error"); error != doc.end()) {
    std::string message = "Unknown error";
    if (error->is_object()) {
      auto text = error->find("message");
      if (text != error->end() && text->is_string()) message = text->get<std::string>();
    }
    return {{ChatStreamEvent::Error{std::move(message), error_code(*error)}}};
  }
  std::vector<ChatStreamEvent> events;
  if (auto choices = doc.find("choices");
      choices != doc.end() && choices->is_array() && !choices->empty() &&
      (*choices)[0].is_object()) {
    const auto& first = (*choices)[0];
    auto delta = first.find("delta");
    if (delta != first.end() && delta->is_object()) {
      auto content = delta->find("content");
      auto reasoning = delta->find("reasoning");
      // Empty content does not count, so {"content":"","reasoning":"x"} falls through and gives
      // Reasoning. When both are filled, only the text is reported.
      if (content != delta->end() && content->is_string() && !content->get_ref<const std::string&>().empty()) {
        events.push_back({ChatStreamEvent::TextDelta{content->get<std::string>()}});
      } else if (reasoning != delta->end() && reasoning->is_string() &&
                 !reasoning->get_ref<const std::string&>().empty()) {
        events.push_back({ChatStreamEvent::Reasoning{}});
      }
    }
  }
  if (auto usage = doc.find("usage"); usage != doc.end() && usage->is_object()) {
    std::optional<double> cost;
    auto value = usage->find("cost");
    if (value != usage->end() && value->is_number()) cost = value->get<double>();
    events.push_back({ChatStreamEvent::Usage{cost}});
  }
  return events;
}

// Applies the events of one line to the state in order. A returned error ends the run, while
// nullopt means reading goes on, or stops if state.done was set.
std::optional<ClaudeRunError> handle_sse_line(std::string_view line, SseState& state,
                                              const AskEventCallback& on_event) {
  // Lines end at a line feed, so no character is split between two lines.
  std::string text = utf8::is_valid(line) ? std::string(line) : utf8::sanitize(line);
  for (auto& event : parse_chat_stream_line(text)) {
    if (auto* delta = std::get_if<ChatStreamEvent::TextDelta>(&event.value)) {
      // The answer takes its copy before the text is moved into the event, otherwise the collected
      // answer would miss this piece.
      state.answer += delta->text;
      on_event({AskStreamEvent::TextDelta{std::move(delta->text)}});
    } else if (std::holds_alternative<ChatStreamEvent::Reasoning>(event.value)) {
      // Announced at most once, and only while no answer text has arrived.
      if (!state.reasoning_announced && state.answer.empty()) {
        state.reasoning_announced = true;
        on_event({AskStreamEvent::Activity{"reasoning", "Reasoning\u2026"}});
      }
    } else if (auto* usage = std::get_if<ChatStreamEvent::Usage>(&event.value)) {
      // A usage object without a cost leaves the cost from an earlier line in place.
      if (usage->cost) state.cost = usage->cost;
    } else if (auto* error = std::get_if<ChatStreamEvent::Error>(&event.value)) {
      // A code of 429 reads as rate limiting even though the HTTP status was 200. A missing or
      // unusable code counts as 500 and gets the general HTTP text.
      return openrouter_error_to_run_error(
          openrouter_error_from_status(error->code.value_or(500), std::move(error->message)));
    } else {
      state.done = true;
    }
  }
  return std::nullopt;
}

// start_ is the first byte not yet handed out and scan_, never below it, is where the search for a
// line feed resumes. With "a\nbc" held and "a" handed out, a failed search leaves them at 2 and 4,
// and this call shifts them to 0 and 2. Views from next_line are invalid afterwards.
void SseLineBuffer::append(std::string_view bytes) {
  // Lines handed out are dropped here, once per chunk, so only the unfinished line is moved.
  if (start_ > 0) {
    buffer_.erase(0, start_);
    scan_ -= start_;
    start_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<std::string_view> SseLineBuffer::next_line() {
  auto end = buffer_.find('\n', scan_);
  if (end == std::string::npos) {
    // Everything so far is known to hold no line feed, so a long line arriving in many chunks is
    // not searched from its start each time.
    scan_ = buffer_.size();
    return std::nullopt;
  }
  // The view includes the line feed and points into buffer_, so it must be used before the next
  // append.
  std::string_view line = std::string_view(buffer_).substr(start_, end + 1 - start_);
  start_ = scan_ = end + 1;
  return line;
}

// ---- the request ---------------------------------------------------------------------------

std::expected<ClaudeRunOutput, ClaudeRunError> OpenRouterClient::stream_chat(
    const ChatRequest& request, const AskEventCallback& on_event) const {
  // The trimmed key is the one that goes into the header, while the model is trimmed only for the
  // test and sent as given. Both checks end the call before a thread is started.
  auto key = unicode::trim_white_space(request.api_key);
  if (key.empty()) return std::unexpected(openrouter_error_to_run_error({OpenRouterError::NoKey{}}));
  if (unicode::trim_white_space(request.model).empty()) {
    return std::unexpected(openrouter_error_to_run_error({OpenRouterError::NoModel{}}));
  }
  auto body = json::dump(build_chat_body(request));
  // api_base_ has to end with a slash, as the path is appended directly.
  auto url = api_base_ + "chat/completions";
  auto headers = chat_headers(std::string(key), true);
  // Belongs to this request alone, so that ending it early leaves cancel_ untouched.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto channel = std::make_shared<PostChannel>();

  // On every way out once the request runs, including the early returns in the loop, this asks the
  // worker to stop and discards what is still queued.
  struct EndRequest {
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<PostChannel> channel;
    ~EndRequest() {
      stop->store(true);
      channel->drop_receiver();
    }
  };
  try {
    // Everything is captured by value and `this` is not captured, because the detached thread may
    // outlive both this call and the client.
    start_worker_thread("openrouter", [channel, url, headers = std::move(headers),
                                       body = std::move(body), http = http_, stop] {
      run_openrouter_post(channel, url, headers, body, *http, *stop);
    }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(
        ClaudeRunError{ClaudeRunError::Message{fmt::format("Couldn't start the request: {}", e.what())}});
  }
  EndRequest end_request{stop, channel};

  SseLineBuffer lines;
  std::string error_body;
  SseState state;
  std::uint16_t status = 0;
  std::optional<CoreError> request_error;
  while (true) {
    if (cancel_->load()) break;
    PostStreamMessage message;
    // The short wait lets the loop look at cancel_ about every 50 ms even while the server sends
    // nothing.
    auto got = channel->recv_for(message, std::chrono::milliseconds(50));
    if (got == PostChannel::Recv::Timeout) continue;
    if (got == PostChannel::Recv::Closed) break;
    if (auto* chunk = std::get_if<PostChunk>(&message)) {
      status = chunk->status;
      if (is_success(status)) {
        lines.append(chunk->bytes);
        while (!state.done) {
          auto line = lines.next_line();
          if (!line) break;
          if (auto error = handle_sse_line(*line, state, on_event)) return std::unexpected(*error);
        }
        // The answer is complete at [DONE], so the loop does not wait for the server to close the
        // connection. The status is already that of this chunk.
        if (state.done) break;
        // Checked after all whole lines were taken out, so it bounds a single unfinished line and
        // not the length of the answer.
        if (lines.rest().size() > STREAM_LINE_LIMIT) {
          return std::unexpected(
              ClaudeRunError{ClaudeRunError::Message{std::string(STREAM_LINE_TOO_LONG_TEXT)}});
        }
      } else if (error_body.size() < ERROR_BODY_LIMIT) {
        // The size is tested before the append, so the kept body can exceed the limit by less than
        // one chunk.
        error_body += chunk->bytes;
      }
      continue;
    }
    auto& done = std::get<Result<std::uint16_t>>(message);
    if (done) {
      status = *done;
    } else {
      request_error = std::move(done.error());
    }
    break;
  }

  // A cancel wins over whatever else ended the loop, even a finished answer.
  if (cancel_->load()) return std::unexpected(ClaudeRunError{ClaudeRunError::Cancelled{}});
  if (request_error) {
    if (request_error->is_cancelled()) {
      return std::unexpected(ClaudeRunError{ClaudeRunError::Cancelled{}});
    }
    return std::unexpected(openrouter_error_to_run_error(
        {OpenRouterError::Network{request_error->format_message()}}));
  }
  if (is_success(status)) {
    // A stream may end without a final line feed. Its last line is still in the buffer then, and
    // its text or cost would be lost if it were not handled here.
    if (!state.done && !lines.rest().empty()) {
      std::string last(lines.rest());
      if (auto error = handle_sse_line(last, state, on_event)) return std::unexpected(*error);
    }
    // Must come before the answer is moved into the output below, or the event would carry an
    // emptied text.
    on_event({AskStreamEvent::Result{state.cost, state.answer, std::nullopt, std::nullopt, false}});
    ClaudeRunOutput output;
    output.cost_usd = state.cost;
    output.text = std::move(state.answer);
    return output;
  }
  // A 402 whose body is {"error":{"message":"Low balance"}} becomes OutOfCredits, and its text
  // ends in " (Low balance)".
  return std::unexpected(openrouter_error_to_run_error(
      openrouter_error_from_status(status, openrouter_error_from_body(error_body))));
}

// Gives nullopt when the platform supplies no HTTP client, as stream_chat dereferences it without
// a check.
std::optional<OpenRouterClient> openrouter_client() {
  auto http = platform_http_client();
  if (!http) return std::nullopt;
  return OpenRouterClient(std::move(http));
}

}  // namespace corvanel
