/*
 * Picks the version to open by trying a stored id first and then falling back on the order
 * list_versions gives. A stored id counts only if it matches a listed record, so one that names a
 * removed version is passed over. Settings are read under the reader's lock, so calling these
 * lookups from inside a store.read body would be refused.
 */
#include "scripture/start_version.h"

#include <algorithm>

#include "scripture/setting_store.h"
#include "util/json.h"
#include "util/platform.h"

namespace corvanel {

namespace {

// The version a setting names among versions; a setting that cannot be read names none, since a
// damaged value must not keep the reader from starting.
std::optional<VersionRecord> named_by_setting(Store& store, std::string_view key,
                                              const std::vector<VersionRecord>& versions) {
  auto chosen = store.setting_json_string(key);
  if (!chosen || !*chosen) return std::nullopt;
  auto it = std::ranges::find(versions, **chosen, &VersionRecord::id);
  if (it == versions.end()) return std::nullopt;
  return *it;
}

}  // namespace

Result<std::optional<VersionRecord>> pick_start_version(Store& store) {
  auto versions = list_versions(store);
  if (!versions) return fail(std::move(versions.error()));
  // The user's own choice may be a companion edition; translations are preferred only in the
  // fallback below.
  if (auto chosen = named_by_setting(store, DEFAULT_VERSION_KEY, *versions)) return chosen;
  auto bible = std::ranges::find_if(*versions, [](const auto& v) { return !v.is_companion(); });
  if (bible != versions->end()) return std::optional(std::move(*bible));
  if (!versions->empty()) return std::optional(std::move(versions->front()));
  return std::optional<VersionRecord>();
}

Result<std::optional<VersionRecord>> resolve_reader_versions(Store& store) {
  auto versions = list_versions(store);
  if (!versions) return fail(std::move(versions.error()));
  // Companions go before the setting is looked up, so a last-shown id that names one finds
  // nothing, and the final front() is sure to be a translation.
  std::erase_if(*versions, [](const VersionRecord& v) { return v.is_companion(); });
  if (auto last = named_by_setting(store, LAST_BIBLE_VERSION_KEY, *versions)) return last;
  auto start = pick_start_version(store);
  if (!start) return fail(std::move(start.error()));
  // The start version can be a companion, by the user's default or because nothing else is
  // installed; looking it up in the filtered list keeps it out of the reader.
  if (*start && std::ranges::find(*versions, (*start)->id, &VersionRecord::id) != versions->end()) {
    return start;
  }
  if (versions->empty()) return std::optional<VersionRecord>();
  return std::optional(std::move(versions->front()));
}

std::optional<std::string> read_default_version(Store& store) {
  auto value = store.setting_json_string(DEFAULT_VERSION_KEY);
  if (!value) return std::nullopt;
  return std::move(*value);
}

Status save_default_version(Store& store, std::string_view id) {
  // The id is stored quoted and escaped, because setting_json_string parses it strictly and would
  // fail on bare text.
  return save_setting(store, DEFAULT_VERSION_KEY, json::dump(json::Value(std::string(id))));
}

bool should_show_onboarding(Store& store) {
  if (env_text(NO_ONBOARDING_ENV) == "1") return false;
  auto done = load_bool_setting(store, ONBOARDING_DONE_KEY);
  if (done && *done == true) return false;
  auto versions = list_version_rows(store);
  // A failed listing is not taken for an empty library, so the welcome stays closed.
  return versions && versions->empty();
}

}  // namespace corvanel
