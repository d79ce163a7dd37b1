// The automatic OpenRouter model: which listed models belong to the families it picks from,
// the pick per family, the cheapest-candidate choice, and the texts that show the decision.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/claude_settings.h"
#include "ai/openrouter_models.h"

namespace corvanel {

// Tried in this order.
enum class ModelFamily : std::uint8_t { GptMini, ClaudeHaiku };

inline constexpr std::int64_t AUTO_MODEL_MIN_CONTEXT = 64000;

std::optional<ModelFamily> model_family(std::string_view id);
std::optional<OpenRouterModel> newest_in_family(const std::vector<OpenRouterModel>& models,
                                                ModelFamily family);
// The price of a question of 8,000 prompt and 1,500 completion tokens; none without both prices
// as numbers at least zero.
std::optional<double> estimated_cost(const OpenRouterModel& model);
// The picks that have an estimated cost, as candidates, in pick order.
std::vector<Candidate> next_priced_candidate(const std::vector<std::optional<OpenRouterModel>>& picks);

// True when a model qualified: settings.autoModel then holds the new decision.
bool choose_auto_model(ClaudeSettings& settings, const std::vector<OpenRouterModel>& models,
                       double now_unix);

std::string auto_model_display_name(const std::optional<AutoModelDecision>& decision);
std::string auto_model_decided_note(const std::optional<AutoModelDecision>& decision);
// "7 Mar 2026" for a time in Unix seconds, UTC.
std::string format_date_dmy(double unix_seconds);

}  // namespace corvanel
