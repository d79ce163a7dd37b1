#include "table_json.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace corvanel::table_json {
namespace {

struct DuplicateKey {
  std::string key;
};

}  // namespace

Result<Value> parse(std::string_view text, int strict_depth) {
  std::vector<std::vector<std::string>> open_objects;
  auto callback = [&](int, Value::parse_event_t event, Value& parsed) {
    if (event == Value::parse_event_t::object_start) open_objects.emplace_back();
    if (event == Value::parse_event_t::object_end) open_objects.pop_back();
    if (event == Value::parse_event_t::key &&
        static_cast<int>(open_objects.size()) <= strict_depth) {
      auto& seen = open_objects.back();
      const auto& key = parsed.get_ref<const std::string&>();
      if (std::ranges::find(seen, key) != seen.end()) throw DuplicateKey{key};
      seen.push_back(key);
    }
    return true;
  };
  try {
    return Value::parse(text.begin(), text.end(), callback);
  } catch (const DuplicateKey& duplicate) {
    return fail(CoreError::invalid_data(fmt::format("duplicate key \"{}\"", duplicate.key)));
  } catch (const Value::exception& e) {
    return fail(CoreError::invalid_data(e.what()));
  }
}

CoreError invalid(std::string_view context, std::string_view problem) {
  return CoreError::invalid_data(fmt::format("{}: {}", context, problem));
}

Result<const Value*> member(const Value& object, std::string_view context, const char* key) {
  if (!object.is_object()) return fail(invalid(context, "expected an object"));
  auto it = object.find(key);
  if (it == object.end()) return fail(invalid(context, fmt::format("missing key \"{}\"", key)));
  return &*it;
}

Result<std::string> text_of(const Value& value, std::string_view context) {
  if (!value.is_string()) return fail(invalid(context, "expected a string"));
  return value.get<std::string>();
}

Result<std::int64_t> whole_number_of(const Value& value, std::string_view context) {
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail(invalid(context, "number out of range"));
    }
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return fail(invalid(context, "expected a whole number"));
}

Result<std::string> text_member(const Value& object, std::string_view context, const char* key) {
  auto value = member(object, context, key);
  if (!value) return fail(value.error());
  return text_of(**value, fmt::format("{}.{}", context, key));
}

Result<std::int64_t> number_member(const Value& object, std::string_view context, const char* key) {
  auto value = member(object, context, key);
  if (!value) return fail(value.error());
  return whole_number_of(**value, fmt::format("{}.{}", context, key));
}

std::string error_text(const CoreError& error) {
  const auto* data = std::get_if<CoreError::InvalidData>(&error.value);
  if (!data) return error.format_message();
  if (data->line && data->column) {
    return fmt::format("{} at line {} column {}", data->description, *data->line, *data->column);
  }
  return data->description;
}

}  // namespace corvanel::table_json
