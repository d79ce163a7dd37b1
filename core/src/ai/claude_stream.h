// Reads the Claude Code tool's stream-json output, one line at a time, into the events that
// drive the Ask panel and fill a run's result. Pure and stateless.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/json.h"

namespace corvanel {

struct AskStreamEvent {
  struct SessionId {
    std::string id;
    bool operator==(const SessionId&) const = default;
  };
  struct TextDelta {
    std::string text;
    bool operator==(const TextDelta&) const = default;
  };
  struct MessageText {
    std::string text;
    bool operator==(const MessageText&) const = default;
  };
  struct Activity {
    std::string key;
    std::string label;
    bool operator==(const Activity&) const = default;
  };
  struct Result {
    std::optional<double> cost_usd;
    std::string text;
    std::optional<std::string> session_id;
    std::optional<std::string> structured_output;  // compact JSON text
    bool is_error = false;
    bool operator==(const Result&) const = default;
  };

  std::variant<SessionId, TextDelta, MessageText, Activity, Result> value;
  bool operator==(const AskStreamEvent&) const = default;
};

std::vector<AskStreamEvent> parse_claude_stream_line(std::string_view line);

// A one-line text saying what a tool call does; input may be null when the call had none.
std::string claude_tool_progress_text(std::string_view name, const json::Value& input);

// The text blocks of an assistant message's content, joined with nothing between them.
std::string assistant_message_text(const json::Value& content);

}  // namespace corvanel
