// What the Assistant settings page and the Set up Ask AI dialog say, decided from the stored
// settings alone: model names, the readiness headline, the rows of "Your models", the auto-model
// note, the status lines of the Claude Code and OpenRouter checks, and the one setting edit that
// has a rule of its own (use_model_id). Pure: the windows hand in what they read.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <map>
#include <vector>

#include "ai/ask_readiness.h"
#include "ai/claude_locator.h"
#include "ai/claude_runner.h"
#include "ai/claude_settings.h"
#include "ai/openrouter_key.h"
#include "ai/openrouter_models.h"

namespace corvanel {

inline constexpr std::string_view CLAUDE_CODE_PRODUCT_PAGE =
    "https://www.anthropic.com/claude-code";
// Every OpenRouter API key begins with these six characters.
inline constexpr std::string_view OPENROUTER_KEY_PREFIX = "sk-or-";

// Model id -> display name, from the model list the Ask side keeps in memory.
using ModelNameIndex = std::map<std::string, std::string>;
ModelNameIndex model_name_index_of(const std::vector<OpenRouterModel>& models);

// "Auto · {name}" for the automatic model; else the listed name, an auto candidate's name, or
// the id itself.
std::string model_display_name(std::string_view id, const ClaudeSettings& settings,
                               const ModelNameIndex& index);
std::string ask_status_text(const AskReadiness& readiness, const ClaudeSettings& settings,
                            const ModelNameIndex& index);
// The line beside "Model:".
std::string openrouter_model_text(const ClaudeSettings& settings, const ModelNameIndex& index);
// The note shown instead of the "Use Auto" button, one line per candidate after the first.
std::string auto_model_note(const std::optional<AutoModelDecision>& decision);
// The rows of "Your models", the current one marked.
std::vector<std::string> saved_model_rows(const ClaudeSettings& settings,
                                          const ModelNameIndex& index);

// Trims; blank changes nothing (false). "auto" selects the automatic model without adding it;
// any other id becomes current and joins the saved list unless already there.
bool use_model_id(ClaudeSettings& settings, std::string_view text);
// Whether the index named an entry (which is then removed).
bool remove_saved_model(ClaudeSettings& settings, std::size_t index);

// The backend list's entry 1 is OpenRouter; anything else counts as Claude Code.
AssistantProvider backend_of_selection(int selection);
// The entry the page opens with: OpenRouter when asked to focus the key, else the stored choice,
// else OpenRouter only when Claude Code is known missing and a key exists.
int backend_selection_at_fill(bool focus_key, std::optional<AssistantProvider> stored,
                              std::uint8_t presence, bool key_found);
std::string_view provider_note(int selection);

// Status line after the page's search: "Found: {path}" or how to install.
std::string claude_probe_text(const std::optional<std::string>& shown_path);
std::string claude_not_found_test_text();
std::string claude_test_text(const std::expected<std::string, ClaudeRunError>& version,
                             std::string_view path);

// The key status tells where the key in force really lives.
std::string key_status_text(OpenRouterKeySource source);
std::string key_cue_text(bool key_found);
std::string openrouter_test_text(const std::expected<KeyTestReply, ClaudeRunError>& reply);

// The Set up Ask AI dialog: its status line, and whether the set-up offers show.
std::string setup_status_text(std::uint8_t presence, bool ready);
bool setup_offers_shown(std::uint8_t presence, bool ready);

}  // namespace corvanel
