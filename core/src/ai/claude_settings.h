// The assistant's preferences (ClaudeSettings) as kept under the setting claude.settings: their
// defaults, the tolerant reader, the byte-exact writer, and the small helpers that interpret them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scripture/store.h"
#include "util/error.h"

namespace corvanel {

inline constexpr std::string_view CLAUDE_SETTINGS_KEY = "claude.settings";
inline constexpr std::string_view AUTO_MODEL = "auto";
// Unix seconds minus this gives the stored decision time (seconds since 2001-01-01 UTC).
inline constexpr double DECISION_EPOCH_OFFSET = 978307200.0;
inline constexpr std::string_view FALLBACK_MODEL_ID = "openai/gpt-5-mini";
inline constexpr std::string_view FALLBACK_MODEL_NAME = "GPT-5 Mini";

// Positions are the order the settings page lists the labels in.
enum class WorldviewPreset : std::uint8_t {
  Lcms,
  Anglican,
  Catholic,
  Orthodox,
  Baptist,
  Pentecostal,
  Neutral
};
std::string_view preset_json_text(WorldviewPreset preset);
std::string_view preset_label(WorldviewPreset preset);

enum class AssistantProvider : std::uint8_t { ClaudeCode, OpenRouter };
std::string_view provider_json_text(AssistantProvider provider);

// Fields keep the stored JSON keys.
struct Candidate {
  std::string id;
  std::string name;
  double estimatedCost = 0;
  bool operator==(const Candidate&) const = default;
};

struct AutoModelDecision {
  std::string modelId;
  std::string modelName;
  double decidedAt = 0;  // seconds since 2001-01-01 UTC
  std::vector<Candidate> candidates;
  bool operator==(const AutoModelDecision&) const = default;
};

struct ClaudeSettings;
struct AskReadiness;
struct DataFolder;

// What a read of the stored document gave. complete is false when a stored document existed
// but could not be read whole (a database error, an invalid document, or a user field that fell
// back to its default): an unattended save would then overwrite what the user had stored.
struct StoredSettings;

// Fields keep the stored JSON keys and stand in their order.
struct ClaudeSettings {
  WorldviewPreset preset = WorldviewPreset::Lcms;
  std::string userAdditions;
  std::string model;
  std::string cliPath;
  std::optional<AssistantProvider> provider;
  std::string openRouterModel = std::string(AUTO_MODEL);
  std::optional<AutoModelDecision> autoModel;
  bool claudeSwitchNoteDone = false;
  std::vector<std::string> openRouterSavedModels;
  bool openRouterWebSearch = false;
  bool showCost = true;

  bool operator==(const ClaudeSettings&) const = default;

  static ClaudeSettings defaults() { return {}; }
  // The stored settings, or fallback when they are missing or unreadable. Never fails, logs
  // nothing.
  static ClaudeSettings load_or(Store& store, ClaudeSettings fallback);
  static ClaudeSettings load(Store& store) { return load_or(store, defaults()); }
  // As load, also telling whether the stored document was read whole.
  static StoredSettings read(Store& store);

  Status save(Store& store) const;
  // The compact document save writes.
  std::string to_json() const;

  // Changes the OpenRouter model and the list of models used before; does not save.
  void set_openrouter_model(std::string_view text);
  // The model id requests use: the fixed id, or the automatic decision's (or the fallback).
  std::string openrouter_model_id() const;
  // Whether Ask AI can answer and with which backend (ask_readiness.h).
  AskReadiness readiness(const DataFolder& folder) const;
  // The same, noting once per process in the log when the fallback stands in for a decision.
  std::string effective_openrouter_model() const;
};

struct StoredSettings {
  ClaudeSettings settings;
  bool complete = true;
};

// Reads a settings document; nullopt when the whole document is invalid. complete as above.
std::optional<ClaudeSettings> parse_claude_settings(std::string_view text, bool* complete = nullptr);

// True for a text that is blank or exactly "auto" once trimmed.
bool is_auto_model(std::string_view text);
std::optional<std::string> trimmed_or_none(std::string_view text);
std::string auto_model_id(const std::optional<AutoModelDecision>& decision);
std::string format_cost_usd(double amount);

}  // namespace corvanel
