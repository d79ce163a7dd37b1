// The setting store: JSON values under dotted keys in table setting, one row per key. Values are
// returned as stored; each key's owner decides what an unreadable value means.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "scripture/store.h"
#include "util/error.h"
#include "util/sqlite.h"

namespace corvanel {

inline constexpr std::string_view SETTING_READ_SQL = "SELECT value FROM setting WHERE key = ?";
inline constexpr std::string_view SETTING_WRITE_SQL =
    "INSERT INTO setting(key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = "
    "excluded.value";
inline constexpr std::string_view SETTING_CLEAR_SQL = "DELETE FROM setting WHERE key = ?";

// On a connection the caller holds.
Result<std::optional<std::string>> setting_get(Connection& connection, std::string_view key);
Status setting_put(Connection& connection, std::string_view key, std::string_view value);
Status setting_clear(Connection& connection, std::string_view key);

// Each locks one connection for its one statement.
Result<std::optional<std::string>> load_setting(Store& store, std::string_view key);
Status save_setting(Store& store, std::string_view key, std::string_view value);
Status clear_setting(Store& store, std::string_view key);

// Stored as the JSON text "true" or "false"; any other value reads as InvalidData.
Result<std::optional<bool>> load_bool_setting(Store& store, std::string_view key);
Status save_bool_setting(Store& store, std::string_view key, bool value);

// The string held by a text that is one JSON string, white space around it allowed.
Result<std::string> parse_json_string(std::string_view text);

}  // namespace corvanel
