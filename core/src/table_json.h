// Reading the embedded JSON tables into records: parsing with the duplicate-key rule each table
// needs, and typed member readers whose errors name the member ("books[3].chapters: …").
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace corvanel::table_json {

using Value = nlohmann::json;

// A key repeated within one object is an error for objects nested at most strict_depth deep
// (1: the top-level object only); deeper objects keep the last value. Trailing text is an error.
Result<Value> parse(std::string_view text, int strict_depth);
inline constexpr int ALL_OBJECTS = 1 << 20;

CoreError invalid(std::string_view context, std::string_view problem);

Result<const Value*> member(const Value& object, std::string_view context, const char* key);
Result<std::string> text_of(const Value& value, std::string_view context);
// Whole numbers within the signed 64-bit range; 1.0 and 2^63 are refused.
Result<std::int64_t> whole_number_of(const Value& value, std::string_view context);
Result<std::string> text_member(const Value& object, std::string_view context, const char* key);
Result<std::int64_t> number_member(const Value& object, std::string_view context, const char* key);

template <typename T, typename Read>
Result<std::vector<T>> list_of(const Value& value, std::string_view context, Read read) {
  if (!value.is_array()) return fail(invalid(context, "expected an array"));
  std::vector<T> items;
  std::size_t index = 0;
  for (const auto& item : value) {
    auto read_item = read(item, std::string(context) + "[" + std::to_string(index++) + "]");
    if (!read_item) return fail(read_item.error());
    items.push_back(std::move(*read_item));
  }
  return items;
}

// The reader's error text as it goes into a log line: the description, then line and column
// when known.
std::string error_text(const CoreError& error);

}  // namespace corvanel::table_json
