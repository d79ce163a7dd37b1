// The updater's stored preferences and state: the record kept under setting updates.settings,
// read leniently (anything unreadable gives the defaults) and written with a fixed key order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "scripture/store.h"
#include "util/error.h"

namespace corvanel {

inline constexpr std::string_view UPDATE_SETTINGS_KEY = "updates.settings";
// Seconds from 1970-01-01 to 2001-01-01: lastCheck counts from the later date.
inline constexpr double UPDATE_TIME_OFFSET = 978307200.0;

// Fields keep the stored JSON keys' names.
struct UpdateSettings {
  bool autoCheck = true;
  bool autoDownload = true;
  std::optional<std::string> skipped;
  std::optional<double> lastCheck;
  std::optional<std::string> lastResult;
  std::optional<std::string> failedKey;
  std::int64_t failedCount = 0;
  std::optional<std::string> lastRunVersion;

  bool operator==(const UpdateSettings&) const = default;
};

// The stored text's record, or nothing when the text is not a valid record.
std::optional<UpdateSettings> parse_update_settings(std::string_view text);
// Compact JSON in the record's key order; absent fields are left out, a non-finite lastCheck is
// written as null.
std::string update_settings_json(const UpdateSettings& settings);

// The stored record; the default record when none is stored or the text is not a valid record.
// A failed read is returned: the record is still there, and nothing may be written over it.
Result<UpdateSettings> read_update_settings(Store& store);
// Never fails: a failed read gives the default record as well.
UpdateSettings load_update_settings(Store& store);
Status save_update_settings(const UpdateSettings& settings, Store& store);
// Said instead of saving a choice of the user's over a record this run could not read: the
// defaults standing in for it would replace the rest of what the user chose.
inline constexpr std::string_view UPDATE_SETTINGS_NOT_READ =
    "Could not save the setting: the stored update settings could not be read.";
// Stamps the end of a check into the record (the caller saves it). now_unix is Unix seconds.
void record_update_check(UpdateSettings& settings, std::string result, double now_unix);
void record_update_check(UpdateSettings& settings, std::string result);

}  // namespace corvanel
