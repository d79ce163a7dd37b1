// The body of thread "openrouter-ask": one streamed OpenRouter answer turned into AskEvents.
#pragma once

#include <memory>

#include "ai/ask_event.h"
#include "ai/openrouter_client.h"

namespace corvanel {

// Sends zero or more Stream events, then exactly one Finished or Failed, and nothing after.
void run_openrouter_ask(ChatRequest request, std::shared_ptr<AskEventSink> sink,
                        OpenRouterClient client);
void forward_stream_event(AskEventSink& sink, const AskStreamEvent& event);

}  // namespace corvanel
