/*
 * Checks the OpenRouter chat client without a network: a fake HTTP client plays back a status and
 * a list of steps, such as chunks, a hold or a failure. The first tests take the pieces singly:
 * request body, headers, event lines and line buffer. The next ones run whole requests through
 * stream_chat, which reports events to a callback while it runs and returns the answer or an
 * error. The last test drives the same client through run_openrouter_ask, which passes the stream
 * events to a sink and closes with one end event. Stopping works from another thread, through the
 * client or a copy of it.
 */
#include "ai/openrouter_client.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "ai/fake_http_client.h"
#include "ai/openrouter_ask.h"

namespace corvanel {
namespace {

using testing::FakeHttpClient;
using Chunk = FakeHttpClient::Chunk;
using namespace std::chrono_literals;

// The defaults make a request that can be sent, with web search off, so a test passes only the key
// or model it is about.
ChatRequest question(std::string key = "sk-secret", std::string model = "m/x") {
  return {std::move(key), std::move(model), {{"user", {{ChatContentPart::Text{"Hi"}}}}}, false};
}

// Returns a marker text for other kinds of error, so a cancelled run shows up as a failed
// comparison and not as an exception from std::get.
std::string message_of(const ClaudeRunError& error) {
  const auto* m = std::get_if<ClaudeRunError::Message>(&error.value);
  return m ? m->text : "<not a message>";
}

struct Recorded {
  std::vector<AskStreamEvent> events;
  // The callback holds a pointer to this object, so the Recorded has to stay in place and alive
  // until stream_chat has returned.
  AskEventCallback callback() {
    return [this](const AskStreamEvent& e) { events.push_back(e); };
  }
};

TEST(OpenRouterClient, ChatBodyShapes) {
  ChatRequest request = question();
  request.messages = {
      {"system", {{ChatContentPart::Text{"S"}}}},
      {"user", {{ChatContentPart::Image{"data:image/png;base64,AA"}}}},
      {"user", {{ChatContentPart::Text{"T"}}, {ChatContentPart::File{"a.pdf", "data:application/pdf;base64,BB"}}}},
  };
  // Comparing the dumped text fixes the shapes as well as the values. A message whose single part
  // is text is sent as a plain string, while an image, or text together with a file, is sent as an
  // array of parts.
  EXPECT_EQ(json::dump(build_chat_body(request)),
            R"({"messages":[{"content":"S","role":"system"},)"
            R"({"content":[{"image_url":{"url":"data:image/png;base64,AA"},"type":"image_url"}],"role":"user"},)"
            R"({"content":[{"text":"T","type":"text"},{"file":{"file_data":"data:application/pdf;base64,BB",)"
            R"("filename":"a.pdf"},"type":"file"}],"role":"user"}],"model":"m/x","stream":true,)"
            R"("usage":{"include":true}})");
  request.web_search = true;
  EXPECT_EQ(build_chat_body(request)["plugins"], json::Value::parse(R"([{"id":"web"}])"));
}

TEST(OpenRouterClient, Headers) {
  // The order counts here: the lists are compared entry by entry, and a later test reads the
  // Authorization header at position 1.
  EXPECT_EQ(chat_headers("k", true), (HttpHeaders{{"X-Title", "Corvanel"},
                                                   {"Authorization", "Bearer k"},
                                                   {"Content-Type", "application/json"},
                                                   {"Accept", "text/event-stream"}}));
  EXPECT_EQ(chat_headers(std::nullopt, false), (HttpHeaders{{"X-Title", "Corvanel"}}));
}

TEST(OpenRouterClient, StreamLines) {
  using E = ChatStreamEvent;
  struct Case {
    const char* line;
    std::vector<E> expected;
  };
  // Comments, other fields, broken JSON and JSON that is not an object give no event and no error.
  // One line can give two events, text before usage, but an error suppresses the choices beside
  // it. A code may be a number or text, so "+429" gives 429, while 65536 and -1 do not fit into 16
  // unsigned bits and are left out. A missing message becomes "Unknown error"; an empty one stays
  // empty.
  const std::vector<Case> cases = {
      {": comment", {}},
      {"data:", {}},
      {"event: x", {}},
      {"data: [DONE]\r\n", {{E::Done{}}}},
      {"data: not json", {}},
      {"data: [1]", {}},
      {R"(data: {"choices":[{"delta":{"content":"a"}}],"usage":{"cost":2}})",
       {{E::TextDelta{"a"}}, {E::Usage{2.0}}}},
      {R"(data: {"choices":[{"delta":{"content":"","reasoning":"r"}}]})", {{E::Reasoning{}}}},
      {R"(data: {"usage":{"cost":"1"}})", {{E::Usage{std::nullopt}}}},
      {R"(data: {"error":{"code":"+429","message":"busy"},"choices":[{"delta":{"content":"a"}}]})",
       {{E::Error{"busy", 429}}}},
      {R"(data: {"error":{"code":65536,"message":""}})", {{E::Error{"", std::nullopt}}}},
      {R"(data: {"error":{"code":-1}})", {{E::Error{"Unknown error", std::nullopt}}}},
      {R"(data: {"error":"boom"})", {{E::Error{"Unknown error", std::nullopt}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_chat_stream_line(c.line), c.expected) << c.line;
}

TEST(OpenRouterClient, LineBufferHandsOutWholeLinesAcrossChunks) {
  SseLineBuffer buffer;
  std::vector<std::string> lines;
  // The cuts fall inside lines on purpose. "da" gives nothing, the second piece completes "data:
  // a" and leaves "da", and the third gives two lines, one of them blank. The final x has no line
  // feed, so it waits in rest() and grows to xyz.
  for (std::string_view piece : {"da", "ta: a\nda", "ta: b\n\nx", "yz"}) {
    buffer.append(piece);
    while (auto line = buffer.next_line()) lines.emplace_back(*line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"data: a\n", "data: b\n", "\n"}));
  EXPECT_EQ(buffer.rest(), "xyz");
}

TEST(OpenRouterClient, StreamSplitMidLineWithReasoningUsageAndFinalLineWithoutLineFeed) {
  // The first cut falls inside the word "choices". Reasoning arrives three times, the last time
  // after text, yet only one Activity is expected. The later usage object without a cost must not
  // wipe out the 0.5, and the last line counts although no line feed ends it.
  auto http = std::make_shared<FakeHttpClient>(
      200, std::vector<FakeHttpClient::Step>{
               Chunk{"data: {\"choices\":[{\"delta\":{\"reasoning\":\"r\"}}]}\ndata: {\"choi"},
               Chunk{"ces\":[{\"delta\":{\"reasoning\":\"r\"}}]}\n: keep-alive\n"},
               Chunk{"data: {\"choices\":[{\"delta\":{\"content\":\"Hel\"}}],\"usage\":{\"cost\":0.5}}\n"},
               Chunk{"data: {\"choices\":[{\"delta\":{\"reasoning\":\"r\",\"content\":\"\"}}]}\n"},
               Chunk{"data: {\"usage\":{}}\ndata: {\"choices\":[{\"delta\":{\"content\":\"lo \\u00e9\"}}]}"}});
  OpenRouterClient client(http);
  Recorded seen;
  // The blanks around the key have to be gone from the Authorization header checked below.
  auto out = client.stream_chat(question(" sk-secret "), seen.callback());
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->text, "Hello \u00e9");
  EXPECT_EQ(out->cost_usd, 0.5);
  const std::vector<AskStreamEvent> expected = {
      {AskStreamEvent::Activity{"reasoning", "Reasoning\u2026"}},
      {AskStreamEvent::TextDelta{"Hel"}},
      {AskStreamEvent::TextDelta{"lo \u00e9"}},
      {AskStreamEvent::Result{0.5, "Hello \u00e9", std::nullopt, std::nullopt, false}}};
  EXPECT_EQ(seen.events, expected);
  auto sent = http->seen();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].url, "https://openrouter.ai/api/v1/chat/completions");
  EXPECT_EQ(sent[0].headers[1].second, "Bearer sk-secret");
}

TEST(OpenRouterClient, DoneEndsAtOnceWhileTheRequestIsStillOpen) {
  // The text after [DONE] is in the same chunk and must be ignored. The hold ends only when the
  // request is stopped, so stream_chat has to stop it by itself; otherwise this test would hang.
  auto http = std::make_shared<FakeHttpClient>(
      200, std::vector<FakeHttpClient::Step>{
               Chunk{"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\ndata: [DONE]\n"
                     "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n"},
               FakeHttpClient::HoldUntilStopped{}});
  OpenRouterClient client(http);
  Recorded seen;
  auto out = client.stream_chat(question(), seen.callback());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->text, "a");
  // These are the text delta and the closing Result.
  EXPECT_EQ(seen.events.size(), 2u);
}

TEST(OpenRouterClient, FailureTexts) {
  // This makes 2,000 bytes that start with two blanks. The body is cut to 300 bytes first and
  // trimmed afterwards, so the expected text holds 298 of them, from position 2.
  const std::string html = "  <html>" + std::string(1992, 'x');
  // This chunk has 20,035 bytes, so the closing chunk after it is dropped. What remains is not
  // complete JSON, and its first 300 bytes are shown in place of "lost".
  const std::string past_bound = R"({"error":{"message":"lost"},"pad":")" + std::string(20000, 'x');
  // At 19,036 bytes this is still below the bound, so the next chunk is kept whole, the JSON is
  // complete and its message is found.
  const std::string below_bound =
      R"({"error":{"message":"whole"},"pad":")" + std::string(19000, 'x');
  struct Case {
    const char* name;
    std::uint16_t status;
    std::vector<FakeHttpClient::Step> steps;
    std::string expected;
  };
  // The status picks the sentence, and a message from the server is added when it is not empty. In
  // a stream that began with 200, the code in the error event takes the place of the status; an
  // event without a usable code is reported as HTTP 500.
  const std::vector<Case> cases = {
      {"error event with code text",
       200,
       {Chunk{"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n"
              "data: {\"error\":{\"code\":\"429\",\"message\":\"busy\"}}\n"}},
       "OpenRouter is rate limiting this model right now. Wait a little and press Retry, or "
       "choose another model. (busy)"},
      {"error event as a string",
       200,
       {Chunk{"data: {\"error\":\"x\"}\n"}},
       "OpenRouter returned an error (HTTP 500). Unknown error"},
      {"401 with an empty message",
       401,
       {Chunk{"{\"error\":{\"message\":\"\"}}"}},
       "OpenRouter rejected the API key. Check it in Settings \u25B8 Assistant."},
      {"402 with a message",
       402,
       {Chunk{"{\"error\":{\"message\":\"low\"}}"}},
       "Your OpenRouter account is out of credits for this model. Add credits at "
       "https://openrouter.ai/settings/credits or choose a free model. (low)"},
      {"502 html",
       502,
       {Chunk{html.substr(0, 1000)}, Chunk{html.substr(1000)}},
       "OpenRouter returned an error (HTTP 502). " + html.substr(2, 298)},
      // The error body is kept only while it holds fewer than 20,000 bytes; a chunk that
      // starts below the bound is kept whole.
      {"500 body past the bound",
       500,
       {Chunk{past_bound}, Chunk{"\"}"}},
       "OpenRouter returned an error (HTTP 500). " + past_bound.substr(0, 300)},
      {"500 body ending in a chunk begun below the bound",
       500,
       {Chunk{below_bound}, Chunk{std::string(5000, 'y') + "\"}"}},
       "OpenRouter returned an error (HTTP 500). whole"},
      {"network",
       200,
       {FakeHttpClient::Fail{"host not found"}},
       "Couldn't reach OpenRouter. Check your internet connection. (host not found)"},
  };
  for (const auto& c : cases) {
    OpenRouterClient client(std::make_shared<FakeHttpClient>(c.status, c.steps));
    auto out = client.stream_chat(question(), [](const AskStreamEvent&) {});
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(message_of(out.error()), c.expected) << c.name;
    // The key must not turn up in a text that reports a failure.
    EXPECT_EQ(message_of(out.error()).find("sk-secret"), std::string::npos) << c.name;
  }
}

// A 2xx body that never sends a line feed ends the request at the line limit.
TEST(OpenRouterClient, EndlessStreamLineEndsTheRequest) {
  // The division rounds down, so one more repeat always takes the unfinished line past
  // STREAM_LINE_LIMIT, whatever its value.
  auto http = std::make_shared<FakeHttpClient>(
      200, std::vector<FakeHttpClient::Step>{
               Chunk{"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\ndata: "},
               FakeHttpClient::Repeat{std::string(65536, 'x'), STREAM_LINE_LIMIT / 65536 + 1}});
  OpenRouterClient client(http);
  Recorded seen;
  auto out = client.stream_chat(question(), seen.callback());
  ASSERT_FALSE(out);
  EXPECT_EQ(message_of(out.error()), STREAM_LINE_TOO_LONG_TEXT);
  // Text sent before the failure stays sent, and no Result follows it.
  EXPECT_EQ(seen.events, (std::vector<AskStreamEvent>{{AskStreamEvent::TextDelta{"a"}}}));
}

TEST(OpenRouterClient, BlankKeyOrModelSendsNothing) {
  auto http = std::make_shared<FakeHttpClient>(200, std::vector<FakeHttpClient::Step>{});
  OpenRouterClient client(http);
  // A key of white space counts as missing. Each of the two calls leaves the other value usable,
  // so each refusal has one cause.
  auto no_key = client.stream_chat(question(" \t"), [](const AskStreamEvent&) {});
  ASSERT_FALSE(no_key);
  EXPECT_EQ(message_of(no_key.error()),
            "No OpenRouter API key. Add one in Settings \u25B8 Assistant (create a key at "
            "https://openrouter.ai/keys).");
  auto no_model = client.stream_chat(question("k", "  "), [](const AskStreamEvent&) {});
  ASSERT_FALSE(no_model);
  EXPECT_TRUE(message_of(no_model.error()).starts_with("No OpenRouter model chosen."));
  EXPECT_EQ(http->count(), 0u);
}

TEST(OpenRouterClient, StopDuringSilenceAndStopBeforeStartBothCancel) {
  auto http = std::make_shared<FakeHttpClient>(
      200, std::vector<FakeHttpClient::Step>{Chunk{"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n"},
                                             FakeHttpClient::HoldUntilStopped{}});
  OpenRouterClient client(http);
  // The copies share their stop flag: cancelling this one has to end the call running on client.
  OpenRouterClient panel_copy = client;
  // The delay gives the request time to reach the silent hold. Should the stop come before the
  // request starts, the result is the same, since an early stop is kept.
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    panel_copy.cancel();
  });
  auto out = client.stream_chat(question(), [](const AskStreamEvent&) {});
  // Join before the ASSERT, which leaves the function on failure; destroying a thread that is
  // still joinable ends the whole program.
  stopper.join();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), ClaudeRunError{ClaudeRunError::Cancelled{}});

  // Stop pressed before the worker started: the flag is kept, not cleared by the request.
  OpenRouterClient stopped_early(http);
  // This is a separate client and not a copy, because the flag of client has already been set.
  stopped_early.cancel();
  auto early = stopped_early.stream_chat(question(), [](const AskStreamEvent&) {});
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), ClaudeRunError{ClaudeRunError::Cancelled{}});
}

// Keeps events in the order they arrive. There is no lock, so a test may read the list only after
// run_openrouter_ask has returned.
class CapturingSink : public AskEventSink {
 public:
  void send(AskEvent event) override { events.push_back(std::move(event)); }
  std::vector<AskEvent> events;
  // Counts whatever is not a stream event, so Finished and Failed both count as an end.
  std::size_t ends() const {
    std::size_t n = 0;
    for (const auto& e : events) n += std::holds_alternative<AskEvent::Stream>(e.value) ? 0 : 1;
    return n;
  }
};

TEST(OpenRouterAsk, StreamEventsThenExactlyOneEnd) {
  auto ok = std::make_shared<FakeHttpClient>(
      200, std::vector<FakeHttpClient::Step>{Chunk{
               "data: {\"choices\":[{\"delta\":{\"reasoning\":\"r\"}}]}\n"
               "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}],\"usage\":{\"cost\":0.25}}\n"}});
  auto sink = std::make_shared<CapturingSink>();
  run_openrouter_ask(question(), sink, OpenRouterClient(ok));
  // The four are Activity, TextDelta, Result and Finished. The body closes without [DONE] and
  // still counts as a complete answer.
  ASSERT_EQ(sink->events.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<AskStreamEvent::Activity>(
      std::get<AskEvent::Stream>(sink->events[0].value).event.value));
  EXPECT_TRUE(std::holds_alternative<AskStreamEvent::Result>(
      std::get<AskEvent::Stream>(sink->events[2].value).event.value));
  const auto& finished = std::get<AskEvent::Finished>(sink->events[3].value).output;
  EXPECT_EQ(finished.text, "a");
  EXPECT_EQ(finished.cost_usd, 0.25);

  auto broke = std::make_shared<CapturingSink>();
  run_openrouter_ask(question(), broke,
                     OpenRouterClient(std::make_shared<FakeHttpClient>(
                         402, std::vector<FakeHttpClient::Step>{Chunk{"{}"}})));
  // The request fails before any text, so the failure is the only event.
  ASSERT_EQ(broke->events.size(), 1u);
  EXPECT_TRUE(message_of(std::get<AskEvent::Failed>(broke->events[0].value).error)
                  .starts_with("Your OpenRouter account is out of credits"));

  auto held = std::make_shared<FakeHttpClient>(
      200, std::vector<FakeHttpClient::Step>{Chunk{"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n"},
                                             FakeHttpClient::HoldUntilStopped{}});
  OpenRouterClient client(held);
  auto stopped = std::make_shared<CapturingSink>();
  // The call blocks until it is stopped, so it needs a thread of its own; std::launch::async rules
  // out a deferred start inside get().
  auto running = std::async(std::launch::async, [&] { run_openrouter_ask(question(), stopped, client); });
  while (held->count() == 0) std::this_thread::sleep_for(5ms);
  // The loop above has seen the request arrive, so this stop meets one that is under way.
  client.cancel();
  // Waits for the worker to finish, after which the sink can be read without a race.
  running.get();
  EXPECT_EQ(stopped->ends(), 1u);
  EXPECT_EQ(std::get<AskEvent::Failed>(stopped->events.back().value).error,
            ClaudeRunError{ClaudeRunError::Cancelled{}});
}

}  // namespace
}  // namespace corvanel
