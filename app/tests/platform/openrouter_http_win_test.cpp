// A streamed OpenRouter answer end to end through the real WinHTTP client and the local server.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ai/openrouter_ask.h"
#include "ai/openrouter_client.h"
#include "http_test_server.h"
#include "platform/http_win.h"

namespace corvanel {
namespace {

// Drives OpenRouterClient over WinHttpClient, with the local server playing the service. The first
// test runs a whole ask, whose events this sink keeps in order of arrival, and then compares the
// streamed pieces with the final answer. The second calls the client directly and checks the text
// made from an error status.
class RecordingSink : public AskEventSink {
 public:
  void send(AskEvent event) override { events.push_back(std::move(event)); }
  std::vector<AskEvent> events;
};

class OpenRouterOverWinHttp : public testing::HttpServerTest {};

TEST_F(OpenRouterOverWinHttp, StreamsAScriptedAnswer) {
  OpenRouterClient client(std::make_shared<WinHttpClient>(), url("/sse/"));
  // The accented letter makes the text go out and come back as UTF-8, beyond plain ASCII.
  ChatRequest request{"sk-local", "test/model", {{"user", {{ChatContentPart::Text{"Hello \u00e9"}}}}},
                      false};
  auto sink = std::make_shared<RecordingSink>();
  run_openrouter_ask(request, sink, client);

  std::string streamed;
  bool reasoning = false;
  for (const auto& event : sink->events) {
    if (const auto* stream = std::get_if<AskEvent::Stream>(&event.value)) {
      if (const auto* delta = std::get_if<AskStreamEvent::TextDelta>(&stream->event.value)) {
        streamed += delta->text;
      }
      reasoning = reasoning || std::holds_alternative<AskStreamEvent::Activity>(stream->event.value);
    }
  }
  ASSERT_FALSE(sink->events.empty());
  // Finished has to be the last event, so it is taken from the back rather than searched for.
  const auto* finished = std::get_if<AskEvent::Finished>(&sink->events.back().value);
  ASSERT_NE(finished, nullptr);
  EXPECT_EQ(finished->output.text, "You said: Hello \u00e9");
  // The deltas joined in order must equal the final text, so none is lost, doubled or swapped.
  EXPECT_EQ(streamed, finished->output.text);
  EXPECT_EQ(finished->output.cost_usd, 0.00042);
  EXPECT_TRUE(reasoning);
}

TEST_F(OpenRouterOverWinHttp, ErrorStatusGivesTheServiceText) {
  // The trailing "?" turns whatever the client appends into a query, so the server still sees the
  // path /status/429.
  OpenRouterClient client(std::make_shared<WinHttpClient>(), url("/status/429?"));
  ChatRequest request{"sk-local", "m", {{"user", {{ChatContentPart::Text{"q"}}}}}, false};
  auto out = client.stream_chat(request, [](const AskStreamEvent&) {});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(),
            "OpenRouter is rate limiting this model right now. Wait a little and press Retry, or "
            "choose another model. (status 429)");
}

}  // namespace
}  // namespace corvanel
