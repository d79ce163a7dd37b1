/*
 * Decides which assistant backend can answer and words what is missing when none can.
 * ClaudeSettings::readiness gathers the facts and decide_readiness turns them into an
 * AskReadiness, from which the two text functions choose a short refusal or a longer hint.
 */
#include "ai/ask_readiness.h"

#include <fmt/format.h>

#include "ai/claude_locator.h"
#include "ai/claude_runner.h"
#include "ai/openrouter_client.h"
#include "ai/openrouter_key.h"

namespace corvanel {

using Kind = AskReadiness::Kind;

// With no provider chosen, Claude Code is tried before OpenRouter. A chosen one that cannot answer
// gives its Missing kind, and backend then carries the other only as a suggestion: ClaudeCode
// chosen, not usable, key found gives ClaudeCodeMissing with OpenRouter.
AskReadiness decide_readiness(std::optional<AssistantProvider> provider, bool claude_usable,
                              bool key_found) {
  if (!provider) {
    if (claude_usable) return {Kind::Ready, AssistantProvider::ClaudeCode};
    if (key_found) return {Kind::Ready, AssistantProvider::OpenRouter};
    return {Kind::NotSetUp, std::nullopt};
  }
  if (*provider == AssistantProvider::ClaudeCode) {
    if (claude_usable) return {Kind::Ready, AssistantProvider::ClaudeCode};
    return {Kind::ClaudeCodeMissing,
            key_found ? std::optional(AssistantProvider::OpenRouter) : std::nullopt};
  }
  if (key_found) return {Kind::Ready, AssistantProvider::OpenRouter};
  return {Kind::OpenRouterKeyMissing,
          claude_usable ? std::optional(AssistantProvider::ClaudeCode) : std::nullopt};
}

// Claude Code counts as usable until the locator says it is missing.
AskReadiness ClaudeSettings::readiness(const DataFolder& folder) const {
  bool claude_usable = CLAUDE_CLI_PRESENCE.load() != CLAUDE_PRESENCE_MISSING;
  // Only whether a key exists matters; the key itself is dropped here.
  bool key_found = openrouter_api_key(folder).has_value();
  return decide_readiness(provider, claude_usable, key_found);
}

std::optional<std::string> ask_setup_error(const AskReadiness& readiness) {
  switch (readiness.kind) {
    case Kind::Ready: return std::nullopt;
    // ASK_NOT_SET_UP_TEXT in ask_controller.h holds the same wording, so change both together.
    case Kind::NotSetUp:
      return "Ask AI isn't set up. Install Claude Code, or add an OpenRouter API key in Settings "
             "\u25B8 Assistant.";
    case Kind::OpenRouterKeyMissing: return OpenRouterError{OpenRouterError::NoKey{}}.message();
    case Kind::ClaudeCodeMissing: return ClaudeRunError{ClaudeRunError::CliNotFound{}}.message();
  }
  return std::nullopt;
}

// A set backend selects the sentence offering a switch. Its claim that a key is saved or Claude
// Code is installed rests on decide_readiness setting backend only when the other assistant can
// answer.
std::string ask_setup_hint(const AskReadiness& readiness) {
  switch (readiness.kind) {
    case Kind::ClaudeCodeMissing:
      return fmt::format(
          "Ask AI is set to answer with Claude Code, but the Claude Code CLI wasn't found.{}",
          readiness.backend ? " You can switch to OpenRouter, which has a key saved."
                            : " Install it, or add an OpenRouter API key.");
    case Kind::OpenRouterKeyMissing:
      return fmt::format("Ask AI is set to answer with OpenRouter, but no API key is saved.{}",
                         readiness.backend ? " You can switch to Claude Code, which is installed."
                                           : " Add a key, or install Claude Code.");
    case Kind::Ready:
    case Kind::NotSetUp: break;
  }
  return "Ask AI needs either Claude Code (for a Claude subscription) or an OpenRouter API key "
         "(pay per use). Reading, search, notes and Studies work without it.";
}

}  // namespace corvanel
