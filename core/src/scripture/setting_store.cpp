/*
 * Reads, writes and deletes single settings, one SQL statement per call. The functions that take a
 * Connection do the SQL; those that take a Store wrap them in store.read or store.write, which
 * picks the connection and holds its lock for that one statement. Above them, values are read as
 * JSON booleans or strings. A body already running under a Store lock must use the Connection
 * forms for that same connection, because a second lock by one thread is refused.
 */
#include "scripture/setting_store.h"

#include "util/json.h"

namespace corvanel {

Result<std::optional<std::string>> setting_get(Connection& connection, std::string_view key) {
  auto statement = connection.prepare(SETTING_READ_SQL);
  if (!statement) return fail(std::move(statement.error()));
  if (auto bound = statement->bind_text(1, key); !bound) return fail(std::move(bound.error()));
  return statement->next_row([](Statement& row) { return row.column_text(0); });
}

Status setting_put(Connection& connection, std::string_view key, std::string_view value) {
  return connection.run(SETTING_WRITE_SQL, key, value);
}

Status setting_clear(Connection& connection, std::string_view key) {
  return connection.run(SETTING_CLEAR_SQL, key);
}

Result<std::optional<std::string>> load_setting(Store& store, std::string_view key) {
  return store.read([&](Connection& connection) { return setting_get(connection, key); });
}

Status save_setting(Store& store, std::string_view key, std::string_view value) {
  return store.write([&](Connection& connection) { return setting_put(connection, key, value); });
}

Status clear_setting(Store& store, std::string_view key) {
  return store.write([&](Connection& connection) { return setting_clear(connection, key); });
}

Result<std::optional<bool>> load_bool_setting(Store& store, std::string_view key) {
  auto text = load_setting(store, key);
  if (!text) return fail(std::move(text.error()));
  // An unset key is a success holding nothing, kept apart from a failed read so that the caller
  // can choose its own default.
  if (!*text) return std::nullopt;
  auto value = json::parse_strict(**text);
  if (!value) return fail(std::move(value.error()));
  auto flag = json::as_bool(*value);
  if (!flag) return fail(std::move(flag.error()));
  return std::optional<bool>(*flag);
}

Status save_bool_setting(Store& store, std::string_view key, bool value) {
  // Both literals are already valid JSON, so load_bool_setting can parse them strictly without a
  // dump here.
  return save_setting(store, key, value ? "true" : "false");
}

Result<std::optional<std::string>> Store::setting_json_string(std::string_view key) {
  auto text = load_setting(*this, key);
  // A failure and an unset key both leave as they came, since text already has the return type;
  // only a stored value is parsed.
  if (!text || !*text) return text;
  auto value = parse_json_string(**text);
  if (!value) return fail(std::move(value.error()));
  return std::optional(std::move(*value));
}

Result<std::string> parse_json_string(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return fail(std::move(value.error()));
  return json::as_string(*value);
}

}  // namespace corvanel
