#include "upkeep/update_settings.h"

#include <cmath>
#include <set>

#include "scripture/setting_store.h"
#include "util/json.h"
#include "util/timestamp.h"

namespace corvanel {

namespace {

// Reads one key into field, or reports the value as unusable.
bool read_member(std::string_view key, const json::Value& value, UpdateSettings& s) {
  auto text = [&](std::optional<std::string>& field) {
    if (value.is_null()) return true;
    if (!value.is_string()) return false;
    field = value.get<std::string>();
    return true;
  };
  auto flag = [&](bool& field) {
    if (!value.is_boolean()) return false;
    field = value.get<bool>();
    return true;
  };
  if (key == "autoCheck") return flag(s.autoCheck);
  if (key == "autoDownload") return flag(s.autoDownload);
  if (key == "skipped") return text(s.skipped);
  if (key == "lastResult") return text(s.lastResult);
  if (key == "failedKey") return text(s.failedKey);
  if (key == "lastRunVersion") return text(s.lastRunVersion);
  if (key == "lastCheck") {
    if (value.is_null()) return true;
    if (!value.is_number()) return false;
    s.lastCheck = value.get<double>();
    return true;
  }
  if (key == "failedCount") {
    auto count = json::as_integer<std::int64_t>(value);
    if (!count) return false;
    s.failedCount = *count;
    return true;
  }
  return true;  // other keys are skipped
}

}  // namespace

std::optional<UpdateSettings> parse_update_settings(std::string_view text) {
  // parse_strict refuses a key given twice and text after the value.
  auto value = json::parse_strict(text);
  if (!value || !value->is_object()) return std::nullopt;
  UpdateSettings settings;
  for (const auto& [key, member] : value->items()) {
    if (!read_member(key, member, settings)) return std::nullopt;
  }
  return settings;
}

std::string update_settings_json(const UpdateSettings& s) {
  json::OrderedValue out = json::OrderedValue::object();
  out["autoCheck"] = s.autoCheck;
  out["autoDownload"] = s.autoDownload;
  if (s.skipped) out["skipped"] = *s.skipped;
  if (s.lastCheck) {
    out["lastCheck"] = std::isfinite(*s.lastCheck) ? json::OrderedValue(*s.lastCheck) : nullptr;
  }
  if (s.lastResult) out["lastResult"] = *s.lastResult;
  if (s.failedKey) out["failedKey"] = *s.failedKey;
  out["failedCount"] = s.failedCount;
  if (s.lastRunVersion) out["lastRunVersion"] = *s.lastRunVersion;
  return json::dump(out);
}

Result<UpdateSettings> read_update_settings(Store& store) {
  auto text = load_setting(store, UPDATE_SETTINGS_KEY);
  if (!text) return fail(std::move(text.error()));
  if (!*text) return UpdateSettings{};
  return parse_update_settings(**text).value_or(UpdateSettings{});
}

UpdateSettings load_update_settings(Store& store) {
  return read_update_settings(store).value_or(UpdateSettings{});
}

Status save_update_settings(const UpdateSettings& settings, Store& store) {
  return save_setting(store, UPDATE_SETTINGS_KEY, update_settings_json(settings));
}

void record_update_check(UpdateSettings& settings, std::string result, double now_unix) {
  settings.lastCheck = now_unix - UPDATE_TIME_OFFSET;
  settings.lastResult = std::move(result);
}

void record_update_check(UpdateSettings& settings, std::string result) {
  record_update_check(settings, std::move(result), now_unix_seconds());
}

}  // namespace corvanel
