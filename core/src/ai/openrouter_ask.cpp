#include "ai/openrouter_ask.h"

#include <exception>

namespace corvanel {

void forward_stream_event(AskEventSink& sink, const AskStreamEvent& event) {
  sink.send({AskEvent::Stream{event}});
}

namespace {

AskEvent answer_end(const ChatRequest& request, AskEventSink& sink, const OpenRouterClient& client) {
  // The panel waits for an end event: whatever escapes still ends the answer as failed.
  try {
    auto result = client.stream_chat(
        request, [&](const AskStreamEvent& event) { forward_stream_event(sink, event); });
    if (result) return {AskEvent::Finished{std::move(*result)}};
    return {AskEvent::Failed{result.error()}};
  } catch (const std::exception& e) {
    return {AskEvent::Failed{ClaudeRunError{ClaudeRunError::Message{e.what()}}}};
  }
}

}  // namespace

void run_openrouter_ask(ChatRequest request, std::shared_ptr<AskEventSink> sink,
                        OpenRouterClient client) {
  sink->send(answer_end(request, *sink, client));
}

}  // namespace corvanel
