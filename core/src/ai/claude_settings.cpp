/*
 * Converts the assistant's preferences between their stored JSON document and ClaudeSettings, and
 * answers questions about the chosen model. A document may be an object or a plain array; both
 * forms go through read_field, which knows fields by position, so the key table, its switch and
 * the array order must agree. Strict fields reject the whole document when their form is wrong,
 * while tolerant ones fall back to a default. A separate complete flag carries that difference up
 * to the caller, who can then avoid overwriting what could not be read. Writing produces the
 * object form only.
 */
#include "ai/claude_settings.h"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cmath>
#include <set>

#include "scripture/setting_store.h"
#include "util/json.h"
#include "util/log.h"
#include "util/unicode.h"

namespace corvanel {

namespace {

using Value = nlohmann::json;

// Indexed by the numeric value of WorldviewPreset when writing and cast back to it when reading,
// so the order must follow the enumeration. Swapping two texts would silently turn a stored preset
// into another one.
constexpr std::array<std::string_view, 7> PRESET_TEXTS = {
    "lcms", "anglican", "catholic", "orthodox", "baptist", "pentecostal", "neutral"};
// Same order as WorldviewPreset, since preset_label indexes it by the enumerator's value.
constexpr std::array<std::string_view, 7> PRESET_LABELS = {
    "Lutheran (LCMS)", "Anglican",  "Roman Catholic",    "Eastern Orthodox",
    "Baptist",         "Pentecostal / Charismatic", "Neutral / Academic"};
constexpr std::array<std::string_view, 2> PROVIDER_TEXTS = {"claudeCode", "openRouter"};
// A key's position is its case number in read_field and its place in the array form. New keys
// belong at the end together with a new case; inserting one in the middle would shift the meaning
// of stored arrays.
constexpr std::array<std::string_view, 11> FIELD_KEYS = {
    "preset",          "userAdditions", "model",
    "cliPath",         "provider",      "openRouterModel",
    "autoModel",       "claudeSwitchNoteDone", "openRouterSavedModels",
    "openRouterWebSearch", "showCost"};

// An enumeration written as its text, or as a one-member object {"text": null}; anything else
// is none.
template <std::size_t N>
std::optional<std::size_t> tolerant_variant(const Value& value,
                                            const std::array<std::string_view, N>& texts) {
  // Points into value instead of copying: {"baptist": null} yields its key "baptist", which is
  // then matched exactly and case-sensitively, giving 4 for the presets.
  const std::string* text = nullptr;
  if (value.is_string()) {
    text = value.get_ptr<const std::string*>();
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    text = &value.begin().key();
  }
  if (text == nullptr) return std::nullopt;
  for (std::size_t i = 0; i < N; ++i) {
    if (texts[i] == *text) return i;
  }
  return std::nullopt;
}

// An object with the named members (last occurrence counts), or an array of exactly those
// values in order; nullptrs when neither.
template <std::size_t N>
std::optional<std::array<const Value*, N>> record_members(
    const Value& value, const std::array<std::string_view, N>& keys) {
  // The object form needs all N names but ignores extra members, whereas the array form must have
  // exactly N entries. The pointers refer into value and are valid only as long as it lives.
  std::array<const Value*, N> out{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < N; ++i) {
      auto it = value.find(std::string(keys[i]));
      if (it == value.end()) return std::nullopt;
      out[i] = &*it;
    }
    return out;
  }
  if (value.is_array() && value.size() == N) {
    for (std::size_t i = 0; i < N; ++i) out[i] = &value[i];
    return out;
  }
  return std::nullopt;
}

// All or nothing: one candidate with a missing or mistyped member discards the whole decision, so
// a partly filled list never gets through.
std::optional<AutoModelDecision> read_decision(const Value& value) {
  auto members = record_members<4>(value, {"modelId", "modelName", "decidedAt", "candidates"});
  if (!members) return std::nullopt;
  auto [id, name, at, list] = *members;
  if (!id->is_string() || !name->is_string() || !at->is_number() || !list->is_array()) {
    return std::nullopt;
  }
  AutoModelDecision decision{id->get<std::string>(), name->get<std::string>(), at->get<double>(),
                             {}};
  for (const auto& entry : *list) {
    auto fields = record_members<3>(entry, {"id", "name", "estimatedCost"});
    if (!fields) return std::nullopt;
    auto [cid, cname, cost] = *fields;
    if (!cid->is_string() || !cname->is_string() || !cost->is_number()) return std::nullopt;
    decision.candidates.push_back(
        {cid->get<std::string>(), cname->get<std::string>(), cost->get<double>()});
  }
  return decision;
}

// Reads field number index; false when a strict field has the wrong form.
bool read_field(std::size_t index, const Value& v, ClaudeSettings& s, bool& complete) {
  // Both helpers leave the field untouched when the type is wrong; their false travels up and
  // rejects the whole document.
  auto text = [&](std::string& field) {
    if (!v.is_string()) return false;
    field = v.get<std::string>();
    return true;
  };
  auto flag = [&](bool& field) {
    if (!v.is_boolean()) return false;
    field = v.get<bool>();
    return true;
  };
  switch (index) {
    case 0:
      // An unknown preset still returns true, so one unfamiliar text doesn't cost the user the
      // remaining fields. Clearing complete records that the stored choice was replaced.
      if (auto i = tolerant_variant(v, PRESET_TEXTS)) {
        s.preset = static_cast<WorldviewPreset>(*i);
      } else {
        s.preset = WorldviewPreset::Lcms;
        complete = false;
      }
      return true;
    case 1: return text(s.userAdditions);
    case 2: return text(s.model);
    case 3: return text(s.cliPath);
    case 4:
      if (auto i = tolerant_variant(v, PROVIDER_TEXTS)) {
        s.provider = static_cast<AssistantProvider>(*i);
      } else {
        s.provider.reset();
        // An explicit null means no provider was chosen, so nothing is lost. An unknown text or
        // another type did hold something, and that counts as incomplete.
        if (!v.is_null()) complete = false;
      }
      return true;
    case 5: {
      std::string trimmed;
      if (v.is_string()) {
        trimmed = std::string(unicode::trim_white_space(v.get_ref<const std::string&>()));
      } else {
        complete = false;
      }
      // A wrong type leaves trimmed empty, which is_auto_model accepts, so it ends as "auto" just
      // as a blank text does. Other ids are stored without surrounding white space.
      s.openRouterModel = is_auto_model(trimmed) ? std::string(AUTO_MODEL) : trimmed;
      return true;
    }
    case 6:
      // The renewal replaces a damaged decision anyway, so losing it costs the user nothing.
      s.autoModel = v.is_null() ? std::nullopt : read_decision(v);
      return true;
    case 7: return flag(s.claudeSwitchNoteDone);
    case 8:
      if (!v.is_array()) return false;
      // Strict down to the entries: a single one that is not a string rejects the document.
      s.openRouterSavedModels.clear();
      for (const auto& item : v) {
        if (!item.is_string()) return false;
        s.openRouterSavedModels.push_back(item.get<std::string>());
      }
      return true;
    case 9: return flag(s.openRouterWebSearch);
    case 10: return flag(s.showCost);
    default: return false;
  }
}

// Shared by all settings objects of the process, and atomic so that callers on different threads
// can race for the one log line.
std::atomic<bool> FALLBACK_NOTED{false};

}  // namespace

// The value must be one of the enumerators, because the index is not range-checked. The label and
// provider lookups below rely on the same rule.
std::string_view preset_json_text(WorldviewPreset preset) {
  return PRESET_TEXTS[static_cast<std::size_t>(preset)];
}
std::string_view preset_label(WorldviewPreset preset) {
  return PRESET_LABELS[static_cast<std::size_t>(preset)];
}
std::string_view provider_json_text(AssistantProvider provider) {
  return PROVIDER_TEXTS[static_cast<std::size_t>(provider)];
}

// Invalid JSON, a repeated known key, a top level that is neither object nor array, or a strict
// field of the wrong form gives nullopt. A fallback in a tolerant field still gives settings, with
// complete set to false.
std::optional<ClaudeSettings> parse_claude_settings(std::string_view text, bool* complete_out) {
  bool duplicate = false;
  std::set<std::string> seen;
  // A field given twice at the top level makes the document ambiguous; inside autoModel the
  // last occurrence counts, which the parser's own behaviour gives.
  Value::parser_callback_t watch = [&](int depth, Value::parse_event_t event, Value& parsed) {
    // Depth 1 is a key of the outermost object, so the keys inside autoModel are not counted. The
    // parser keeps only one value per key, which is why repeats must be caught during parsing.
    if (event == Value::parse_event_t::key && depth == 1 && parsed.is_string()) {
      const auto& key = parsed.get_ref<const std::string&>();
      for (auto field : FIELD_KEYS) {
        // Only known keys are checked; a repeated unknown key does no harm because it is never
        // read. The insert fails on the second sight of a key.
        if (field == key && !seen.insert(key).second) duplicate = true;
      }
    }
    return true;
  };
  // The last argument turns exceptions off: a syntax error gives a discarded value, tested next.
  Value doc = Value::parse(text.begin(), text.end(), watch, false);
  if (doc.is_discarded() || duplicate || !(doc.is_object() || doc.is_array())) return std::nullopt;
  ClaudeSettings settings;
  bool complete = true;
  if (doc.is_object()) {
    for (std::size_t i = 0; i < FIELD_KEYS.size(); ++i) {
      auto it = doc.find(std::string(FIELD_KEYS[i]));
      // An absent key keeps its default and does not clear complete, so documents written before a
      // field existed still count as whole.
      if (it != doc.end() && !read_field(i, *it, settings, complete)) return std::nullopt;
    }
  } else {
    // A shorter array leaves the later fields at their defaults; a longer one has values without a
    // known meaning and is refused.
    if (doc.size() > FIELD_KEYS.size()) return std::nullopt;
    for (std::size_t i = 0; i < doc.size(); ++i) {
      if (!read_field(i, doc[i], settings, complete)) return std::nullopt;
    }
  }
  // Written on success only; after nullopt the caller's variable is unchanged.
  if (complete_out != nullptr) *complete_out = complete;
  return settings;
}

// The outer optional is empty when the setting could not be read, the inner one when nothing is
// stored. The second case counts as complete, since saving then overwrites nothing.
StoredSettings ClaudeSettings::read(Store& store) {
  auto text = load_setting(store, CLAUDE_SETTINGS_KEY);
  if (!text) return {defaults(), false};
  if (!*text) return {defaults(), true};
  bool complete = true;
  auto settings = parse_claude_settings(**text, &complete);
  if (!settings) return {defaults(), false};
  return {std::move(*settings), complete};
}

// Missing, unreadable and invalid all end in the fallback and cannot be told apart here; read is
// the call that distinguishes them.
ClaudeSettings ClaudeSettings::load_or(Store& store, ClaudeSettings fallback) {
  auto text = load_setting(store, CLAUDE_SETTINGS_KEY);
  if (!text || !*text) return fallback;
  auto settings = parse_claude_settings(**text);
  return settings ? std::move(*settings) : std::move(fallback);
}

// Members are written in the order of the assignments, so moving a line changes the stored text.
// An unset provider or autoModel is left out, and reads back as unset because absent keys keep
// their defaults.
std::string ClaudeSettings::to_json() const {
  json::OrderedValue doc = json::OrderedValue::object();
  doc["preset"] = preset_json_text(preset);
  doc["userAdditions"] = userAdditions;
  doc["model"] = model;
  doc["cliPath"] = cliPath;
  if (provider) doc["provider"] = provider_json_text(*provider);
  doc["openRouterModel"] = openRouterModel;
  if (autoModel) {
    json::OrderedValue decision = json::OrderedValue::object();
    decision["modelId"] = autoModel->modelId;
    decision["modelName"] = autoModel->modelName;
    decision["decidedAt"] = autoModel->decidedAt;
    json::OrderedValue list = json::OrderedValue::array();
    for (const auto& c : autoModel->candidates) {
      json::OrderedValue candidate = json::OrderedValue::object();
      candidate["id"] = c.id;
      candidate["name"] = c.name;
      candidate["estimatedCost"] = c.estimatedCost;
      list.push_back(std::move(candidate));
    }
    decision["candidates"] = std::move(list);
    doc["autoModel"] = std::move(decision);
  }
  doc["claudeSwitchNoteDone"] = claudeSwitchNoteDone;
  doc["openRouterSavedModels"] = openRouterSavedModels;
  doc["openRouterWebSearch"] = openRouterWebSearch;
  doc["showCost"] = showCost;
  return json::dump(doc);
}

Status ClaudeSettings::save(Store& store) const {
  return save_setting(store, CLAUDE_SETTINGS_KEY, to_json());
}

// Blank text changes nothing. "auto" becomes the current model but stays out of the list of used
// models; any other id is appended once, so the list keeps the order of first use.
void ClaudeSettings::set_openrouter_model(std::string_view text) {
  auto trimmed = unicode::trim_white_space(text);
  if (trimmed.empty()) return;
  openRouterModel = std::string(trimmed);
  if (trimmed == AUTO_MODEL) return;
  for (const auto& saved : openRouterSavedModels) {
    if (saved == trimmed) return;
  }
  openRouterSavedModels.emplace_back(trimmed);
}

std::string ClaudeSettings::openrouter_model_id() const {
  if (is_auto_model(openRouterModel)) return auto_model_id(autoModel);
  return std::string(unicode::trim_white_space(openRouterModel));
}

// The operand order matters: the exchange runs only when the fallback is really used, so a fixed
// model doesn't use up the single note. It returns the previous value, so just one thread sees
// false and logs.
std::string ClaudeSettings::effective_openrouter_model() const {
  if (is_auto_model(openRouterModel) && !autoModel && !FALLBACK_NOTED.exchange(true)) {
    log_info_owned(
        fmt::format("Auto model: no decision yet, using fallback {}", FALLBACK_MODEL_ID));
  }
  return openrouter_model_id();
}

bool is_auto_model(std::string_view text) {
  auto trimmed = unicode::trim_white_space(text);
  return trimmed.empty() || trimmed == AUTO_MODEL;
}

std::optional<std::string> trimmed_or_none(std::string_view text) {
  auto trimmed = unicode::trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string auto_model_id(const std::optional<AutoModelDecision>& decision) {
  return decision ? decision->modelId : std::string(FALLBACK_MODEL_ID);
}

// For example 0 gives "free", 0.00005 gives "< $0.0001", 0.0123 gives "$0.0123" and 1.5 gives
// "$1.50". The second test keeps tiny costs from being rounded to "$0.0000".
std::string format_cost_usd(double amount) {
  if (amount == 0) return "free";
  if (amount < 0.0001) return "< $0.0001";
  if (amount < 1) return fmt::format("${:.4f}", amount);
  return fmt::format("${:.2f}", amount);
}

}  // namespace corvanel
