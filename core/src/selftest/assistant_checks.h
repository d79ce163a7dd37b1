// The self-test's assistant rows (groups "Claude" and "OpenRouter"): is Ask AI set up for the
// backend it answers with, and, on request, does that backend really answer.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scripture/store.h"
#include "selftest/check_runner.h"

namespace corvanel {

// What the assistant rows read of the assistant's settings, key and fixed texts, gathered once
// before the rows run (assistant_check_inputs) so the rows themselves are testable alone.
struct AssistantCheckInputs {
  enum class Backend { None, ClaudeCode, OpenRouter };
  // Only called with `live`: the reply and its cost, or the error's user text.
  struct KeyReply {
    std::string text;
    std::optional<std::string> cost_text;  // already formatted, when the service reported one
  };
  using KeyTest = std::function<std::expected<KeyReply, std::string>(const std::string& key)>;
  struct AutoChoice {
    std::string model_id;
    double decided_at = 0;  // seconds since 2001-01-01 00:00 UTC
  };

  Backend chosen = Backend::None;       // the stored provider; None lets the CLI and key decide
  std::optional<std::string> cli_path;  // as stored; blank means search
  std::optional<std::string> openrouter_key;
  std::string openrouter_model = "auto";
  std::optional<AutoChoice> auto_model;
  // The assistant's fixed texts; nothing until they are handed in, which the presets row
  // reports as a SKIP rather than judging texts it was not given.
  struct PromptTexts {
    std::string base_prompt;
    std::string direct_api_section;
    std::vector<std::pair<std::string, std::string>> preset_fragments;  // key, fragment; in order
  };
  std::optional<PromptTexts> prompts;
  std::string missing_key_message =
      "No OpenRouter API key. Add one in Settings \xE2\x96\xB8 Assistant (create a key at "
      "https://openrouter.ai/keys).";
  KeyTest test_key;  // empty: no HTTP client is registered
};

// The assistant's built-in prompt texts, each preset under its stored key.
AssistantCheckInputs::PromptTexts bundled_prompt_texts();

// The settings, key and texts as the rest of the program sees them.
AssistantCheckInputs assistant_check_inputs(Store& store, const std::filesystem::path& data_folder);

// The stored provider when set, else Claude Code when its CLI was found, else OpenRouter when a
// key exists, else none: the rule Ask AI answers by.
AssistantCheckInputs::Backend effective_backend(const AssistantCheckInputs& inputs, bool cli_found);

// "Auto · {model} (…)" for an automatic model, else the stored model.
std::string openrouter_model_detail(const AssistantCheckInputs& inputs);

// Resolves the CLI (recording CLAUDE_CLI_PRESENCE) and appends the Claude and OpenRouter rows.
void assistant_checks(const AssistantCheckInputs& inputs, const std::filesystem::path& data_folder,
                      const SelfTestOptions& options, SelfTestChecks& checks);

}  // namespace corvanel
