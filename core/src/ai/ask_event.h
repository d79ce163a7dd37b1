// What an answer thread reports to the Ask panel: stream events while it runs, then exactly one
// Finished or Failed. The sink carries the exchange, conversation and window it belongs to.
#pragma once

#include <variant>

#include "ai/claude_runner.h"
#include "ai/claude_stream.h"

namespace corvanel {

struct AskEvent {
  struct Stream {
    AskStreamEvent event;
  };
  struct Failed {
    ClaudeRunError error;
  };
  struct Finished {
    ClaudeRunOutput output;
  };
  std::variant<Stream, Failed, Finished> value;
};

class AskEventSink {
 public:
  virtual ~AskEventSink() = default;
  // Called on the answer thread; implementations queue the event for the UI thread.
  virtual void send(AskEvent event) = 0;
};

}  // namespace corvanel
