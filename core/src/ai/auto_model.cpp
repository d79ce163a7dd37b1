/*
 * Picks the cheapest of at most two small OpenRouter models and records it in the settings. The
 * model list is filtered down to one pick per family, the picks are priced for a question of fixed
 * size, and the lowest price wins. Decision times are stored less DECISION_EPOCH_OFFSET, so code
 * that turns one into a date or an age has to add it back. Nothing here saves the settings; after
 * a true result that is left to the caller.
 */
#include "ai/auto_model.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>

#include "util/log.h"
#include "util/unicode.h"

namespace corvanel {

// An excluded word anywhere in the id rules it out before the families are tested:
// "openai/gpt-4o-mini" is GptMini, but "openai/gpt-4o-mini-search-preview" gives none. Letter case
// doesn't matter.
std::optional<ModelFamily> model_family(std::string_view id) {
  std::string lower = unicode::to_lower(id);
  for (std::string_view word : {":", "search", "preview", "online", "audio", "realtime", "codex"}) {
    if (lower.find(word) != std::string::npos) return std::nullopt;
  }
  std::string_view text = lower;
  // The prefix has 11 characters and the suffix 5, so 17 requires at least one between them. In
  // "openai/gpt-mini" both tests share a hyphen, and the length turns it down.
  if (text.starts_with("openai/gpt-") && text.ends_with("-mini") && text.size() >= 17) {
    return ModelFamily::GptMini;
  }
  if (text.starts_with("anthropic/claude-haiku-") ||
      (text.starts_with("anthropic/claude-") && text.substr(17).find("-haiku") != std::string::npos)) {
    return ModelFamily::ClaudeHaiku;
  }
  return std::nullopt;
}

std::optional<double> estimated_cost(const OpenRouterModel& model) {
  if (!model.promptPrice || !model.completionPrice) return std::nullopt;
  double prompt = *model.promptPrice;
  double completion = *model.completionPrice;
  // A price text may read as not-a-number; such a model is treated as unpriced.
  if (!(prompt >= 0) || !(completion >= 0)) return std::nullopt;
  // Prices count per million tokens: 0.15 and 0.60 give (1200 + 900) / 1000000 = 0.0021.
  return (prompt * 8000 + completion * 1500) / 1000000.0;
}

std::optional<OpenRouterModel> newest_in_family(const std::vector<OpenRouterModel>& models,
                                                ModelFamily family) {
  const OpenRouterModel* best = nullptr;
  for (const auto& model : models) {
    if (model_family(model.id) != family || !model.imageInput || !model.contextLength ||
        *model.contextLength < AUTO_MODEL_MIN_CONTEXT || !estimated_cost(model)) {
      continue;
    }
    if (best == nullptr) {
      best = &model;
      continue;
    }
    double created = model.created.value_or(0);
    double best_created = best->created.value_or(0);
    // A model without a date counts as 0. On equal dates the greater id wins, so the order of the
    // list doesn't decide between different ids.
    if (created > best_created || (created == best_created && model.id >= best->id)) {
      best = &model;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

std::vector<Candidate> next_priced_candidate(const std::vector<std::optional<OpenRouterModel>>& picks) {
  std::vector<Candidate> candidates;
  for (const auto& pick : picks) {
    if (!pick) continue;
    if (auto cost = estimated_cost(*pick)) candidates.push_back({pick->id, pick->name, *cost});
  }
  return candidates;
}

bool choose_auto_model(ClaudeSettings& settings, const std::vector<OpenRouterModel>& models,
                       double now_unix) {
  auto candidates = next_priced_candidate({newest_in_family(models, ModelFamily::GptMini),
                                           newest_in_family(models, ModelFamily::ClaudeHaiku)});
  if (candidates.empty()) {
    log_info_owned(fmt::format("Auto model: no candidate qualified ({} models); keeping {}",
                               models.size(), auto_model_id(settings.autoModel)));
    return false;
  }
  double lowest = candidates.front().estimatedCost;
  for (const auto& c : candidates) lowest = std::min(lowest, c.estimatedCost);
  const Candidate* chosen = nullptr;
  for (const auto& c : candidates) {
    // Costs closer than 1e-12 count as equal. Among equals the model already chosen stays, else
    // the first in pick order, so a tie alone doesn't switch models.
    if (std::abs(c.estimatedCost - lowest) >= 1e-12) continue;
    if (chosen == nullptr) chosen = &c;
    if (settings.autoModel && c.id == settings.autoModel->modelId) {
      chosen = &c;
      break;
    }
  }
  // Only a change of model is logged, but the decision below is replaced either way, which renews
  // its date and candidate costs.
  if (!settings.autoModel || settings.autoModel->modelId != chosen->id) {
    std::string listed;
    for (const auto& c : candidates) {
      if (!listed.empty()) listed += ", ";
      listed += fmt::format("{} {}", c.id, format_cost_usd(c.estimatedCost));
    }
    log_info_owned(fmt::format("Auto model: {} ({})", chosen->id, listed));
  }
  AutoModelDecision decision{chosen->id, chosen->name, now_unix - DECISION_EPOCH_OFFSET,
                             candidates};
  settings.autoModel = std::move(decision);
  return true;
}

std::string auto_model_display_name(const std::optional<AutoModelDecision>& decision) {
  return decision ? decision->modelName : std::string(FALLBACK_MODEL_NAME);
}

std::string auto_model_decided_note(const std::optional<AutoModelDecision>& decision) {
  if (!decision) return "built-in default until today's choice is made";
  return "chosen " + format_date_dmy(decision->decidedAt + DECISION_EPOCH_OFFSET);
}

// Counts in years that start on 1 March, which puts the leap day last. For 7 Mar 2026, day 20519
// gives z = 739987, era 5, doe 9502, yoe 26, doy 6 and mp 0, hence day 7, month 3, year 2026.
std::string format_date_dmy(double unix_seconds) {
  static constexpr std::array<const char*, 12> MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  double days_real = std::isnan(unix_seconds) ? 0 : std::floor(unix_seconds / 86400.0);
  // Clamped well inside the range where the civil arithmetic below cannot overflow.
  constexpr double LIMIT = 1e15;
  std::int64_t z = static_cast<std::int64_t>(std::clamp(days_real, -LIMIT, LIMIT)) + 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t year = yoe + era * 400;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February (mp 10 and 11) end the March-based year, so they belong to the next
  // calendar year.
  if (month <= 2) ++year;
  return fmt::format("{} {} {}", day, MONTHS[static_cast<std::size_t>(month - 1)], year);
}

}  // namespace corvanel
