// Whether Ask AI can answer, and with which backend, before each question and wherever a window
// shows the assistant's state; with the texts that tell the user what is missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ai/claude_settings.h"
#include "util/data_folder.h"

namespace corvanel {

struct AskReadiness {
  enum class Kind : std::uint8_t { ClaudeCodeMissing, OpenRouterKeyMissing, Ready, NotSetUp };
  Kind kind = Kind::NotSetUp;
  // Ready: the backend; the two Missing kinds: the other backend when it could answer.
  std::optional<AssistantProvider> backend;
  bool operator==(const AskReadiness&) const = default;
};

// The decision table; a chosen provider is never replaced, only an unset one falls over.
AskReadiness decide_readiness(std::optional<AssistantProvider> provider, bool claude_usable,
                              bool key_found);

// The refusal text of a readiness that cannot answer; none for Ready.
std::optional<std::string> ask_setup_error(const AskReadiness& readiness);
// The setup banner's explanation.
std::string ask_setup_hint(const AskReadiness& readiness);

}  // namespace corvanel
