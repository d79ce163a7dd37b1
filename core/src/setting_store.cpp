#include "setting_store.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace corvanel {

namespace {

// Until the shared strict reader lands: one JSON value with nothing but white space after it.
Result<nlohmann::json> parse_strict(std::string_view text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    return fail(CoreError::invalid_data(error.what()));
  }
}

}  // namespace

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
  if (!*text) return std::nullopt;
  auto value = parse_strict(**text);
  if (!value) return fail(std::move(value.error()));
  if (!value->is_boolean()) {
    return fail(CoreError::invalid_data(fmt::format("setting {} is not a JSON boolean", key)));
  }
  return std::optional<bool>(value->get<bool>());
}

Status save_bool_setting(Store& store, std::string_view key, bool value) {
  return save_setting(store, key, value ? "true" : "false");
}

Result<std::optional<std::string>> Store::setting_json_string(std::string_view key) {
  auto text = load_setting(*this, key);
  if (!text || !*text) return text;
  auto value = parse_json_string(**text);
  if (!value) return fail(std::move(value.error()));
  return std::optional(std::move(*value));
}

Result<std::string> parse_json_string(std::string_view text) {
  auto value = parse_strict(text);
  if (!value) return fail(std::move(value.error()));
  if (!value->is_string()) return fail(CoreError::invalid_data("expected a JSON string"));
  return value->get<std::string>();
}

}  // namespace corvanel
