/*
 * Builds the texts and small choices of the assistant's settings, setup and status displays from
 * values passed in, keeping no state of its own. Model ids become readable names through
 * model_display_name, which the status line, the model field and the saved list share. Selections
 * are plain numbers, with 1 for OpenRouter, and the functions that fill and read them must agree
 * on that. Two functions change the settings object they are given and report whether they did.
 */
#include "ai/assistant_texts.h"

#include <fmt/format.h>

#include "ai/auto_model.h"
#include "util/platform.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace corvanel {

// emplace does not replace an existing entry, so when an id occurs twice the first name stays.
ModelNameIndex model_name_index_of(const std::vector<OpenRouterModel>& models) {
  ModelNameIndex index;
  for (const auto& model : models) index.emplace(model.id, model.name);
  return index;
}

// Names are looked for in order: the auto entry, the index, then the candidates of the stored auto
// decision, which can still name a model when the index is empty. An id found nowhere is returned
// as it is.
std::string model_display_name(std::string_view id, const ClaudeSettings& settings,
                               const ModelNameIndex& index) {
  if (is_auto_model(id)) return "Auto · " + auto_model_display_name(settings.autoModel);
  if (auto found = index.find(std::string(id)); found != index.end()) return found->second;
  if (settings.autoModel) {
    for (const auto& candidate : settings.autoModel->candidates) {
      if (candidate.id == id) return candidate.name;
    }
  }
  return std::string(id);
}

std::string ask_status_text(const AskReadiness& readiness, const ClaudeSettings& settings,
                            const ModelNameIndex& index) {
  switch (readiness.kind) {
    case AskReadiness::Kind::Ready:
      if (readiness.backend == AssistantProvider::OpenRouter) {
        return fmt::format("Ask AI: OpenRouter ({}) ✓",
                           model_display_name(settings.openRouterModel, settings, index));
      }
      return "Ask AI: Claude Code ✓";
    case AskReadiness::Kind::ClaudeCodeMissing:
      return "Ask AI: Claude Code — CLI not found";
    case AskReadiness::Kind::OpenRouterKeyMissing:
      return "Ask AI: OpenRouter — no API key";
    case AskReadiness::Kind::NotSetUp:
      break;
  }
  return "Ask AI: not set up";
}

std::string openrouter_model_text(const ClaudeSettings& settings, const ModelNameIndex& index) {
  std::string model(unicode::trim_white_space(settings.openRouterModel));
  std::string name = model_display_name(model, settings, index);
  // For the auto entry the brackets hold the id that openrouter_model_id() gives rather than the
  // stored setting.
  if (is_auto_model(model)) return fmt::format("{}  ({})", name, settings.openrouter_model_id());
  // A name equal to the id means no name was found, so the id is shown once instead of twice.
  if (name != model) return fmt::format("{}  ({})", name, model);
  return model;
}

std::string auto_model_note(const std::optional<AutoModelDecision>& decision) {
  std::string note = fmt::format(
      "Auto picks, once a day, the cheaper of the newest OpenAI GPT mini and the newest Claude "
      "Haiku. Now: {}, {}.",
      auto_model_display_name(decision), auto_model_decided_note(decision));
  if (!decision) return note;
  for (const auto& candidate : decision->candidates) {
    // Each candidate starts its own line, and the filled circle marks the one whose id was decided
    // on. Two candidates make a note of three lines.
    note += fmt::format("\r\n{} {}: about {} per typical question",
                        candidate.id == decision->modelId ? "●" : "○", candidate.name,
                        format_cost_usd(candidate.estimatedCost));
  }
  return note;
}

// Rows keep the order of openRouterSavedModels, one for each entry, so a row's position is the
// index remove_saved_model takes.
std::vector<std::string> saved_model_rows(const ClaudeSettings& settings,
                                          const ModelNameIndex& index) {
  std::string_view current = unicode::trim_white_space(settings.openRouterModel);
  std::vector<std::string> rows;
  for (const auto& id : settings.openRouterSavedModels) {
    // Rows without the mark get spaces in its place, to keep the names roughly in line.
    std::string_view mark = id == current ? "✓ " : "    ";
    std::string name = model_display_name(id, settings, index);
    rows.push_back(name != id ? fmt::format("{}{}  ({})", mark, name, id)
                              : fmt::format("{}{}", mark, id));
  }
  return rows;
}

bool use_model_id(ClaudeSettings& settings, std::string_view text) {
  // Blank text is refused before the settings are touched, so the current model stays.
  if (unicode::trim_white_space(text).empty()) return false;
  settings.set_openrouter_model(text);
  return true;
}

bool remove_saved_model(ClaudeSettings& settings, std::size_t index) {
  // Checked first because erasing at or past the end is undefined. Only the list changes: removing
  // the model in use leaves openRouterModel set to it.
  if (index >= settings.openRouterSavedModels.size()) return false;
  settings.openRouterSavedModels.erase(settings.openRouterSavedModels.begin() +
                                       static_cast<std::ptrdiff_t>(index));
  return true;
}

AssistantProvider backend_of_selection(int selection) {
  // Every number other than 1, negative ones included, means Claude Code.
  return selection == 1 ? AssistantProvider::OpenRouter : AssistantProvider::ClaudeCode;
}

// A request to focus the key field wins, then the stored choice. Without either, OpenRouter is
// chosen only when Claude Code is known to be missing and a key exists; while the presence is
// still undecided, a found key alone gives 0.
int backend_selection_at_fill(bool focus_key, std::optional<AssistantProvider> stored,
                              std::uint8_t presence, bool key_found) {
  if (focus_key) return 1;
  if (stored) return *stored == AssistantProvider::OpenRouter ? 1 : 0;
  return presence == CLAUDE_PRESENCE_MISSING && key_found ? 1 : 0;
}

std::string_view provider_note(int selection) {
  if (selection == 1) {
    return "OpenRouter answers with any model you choose, using your API key. Answers are text, "
           "diagrams and maps only (no downloaded images).";
  }
  return "Claude Code can search the web and download images into answers. It needs the Claude "
         "Code CLI, signed in.";
}

std::string claude_probe_text(const std::optional<std::string>& shown_path) {
  if (shown_path) return "Found: " + *shown_path;
  return fmt::format(
      "Not found. Install Claude Code ({}), run `claude` once in a terminal to sign in, then "
      "press Test. Or answer with OpenRouter.",
      CLAUDE_CODE_PRODUCT_PAGE);
}

std::string claude_not_found_test_text() {
  return "Not found. Install Claude Code, run `claude` once in a terminal to sign in, or browse "
         "to claude.exe.";
}

std::string claude_test_text(const std::expected<std::string, ClaudeRunError>& version,
                             std::string_view path) {
  // The version is trimmed so that a line break at its end does not split the message before the
  // path.
  if (version) return fmt::format("OK — {} ({})", unicode::trim_white_space(*version), path);
  return fmt::format("{} ({})", version.error().message(), path);
}

std::string key_status_text(OpenRouterKeySource source) {
  switch (source) {
    case OpenRouterKeySource::SecretStore:
      return "Saved in Windows Credential Manager.";
    case OpenRouterKeySource::KeyFile:
      return "Saved in the protected key file in the data folder.";
    case OpenRouterKeySource::Environment:
      return fmt::format("Taken from the {} environment variable.", OPENROUTER_KEY_ENV);
    case OpenRouterKeySource::None:
      break;
  }
  return "No key yet. Create one at openrouter.ai/keys, paste it here and press Save Key.";
}

std::string key_cue_text(bool key_found) {
  if (key_found) return "Saved — type a new key to replace it";
  return std::string(OPENROUTER_KEY_PREFIX) + "…";
}

std::string openrouter_test_text(const std::expected<KeyTestReply, ClaudeRunError>& reply) {
  if (!reply) return reply.error().message();
  std::string cost;
  if (reply->cost) cost = fmt::format(" (cost {})", format_cost_usd(*reply->cost));
  // The reply is cut to 40 code points, not bytes, so a character of several bytes is not split.
  // The cost part stays empty when the reply carries none.
  return fmt::format("OK — replied “{}”{}", utf8::first_code_points(reply->text, 40), cost);
}

// A found Claude Code decides the text whatever ready says. Any presence other than found or
// missing reads as a search still going on, even when ready is true.
std::string setup_status_text(std::uint8_t presence, bool ready) {
  if (presence == CLAUDE_PRESENCE_FOUND) {
    return "✓  Claude Code is installed. Ask AI will answer with your Claude subscription.";
  }
  if (presence == CLAUDE_PRESENCE_MISSING) {
    return ready ? "✓  Ask AI will answer with OpenRouter."
                 : "✗  Claude Code wasn't found on this PC.";
  }
  return "Looking for Claude Code…";
}

bool setup_offers_shown(std::uint8_t presence, bool ready) {
  // True in just the case where setup_status_text reports Claude Code as not found, so the offers
  // stay hidden during the search.
  return presence == CLAUDE_PRESENCE_MISSING && !ready;
}

}  // namespace corvanel
