// JSON reading and writing over nlohmann-json: strict parsing (duplicate names, trailing text),
// writing that never fails, and small typed readers for records stored or received as JSON.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/error.h"

namespace corvanel::json {

// Object members sorted by name in ascending byte order: the generic form the pages read by name.
using Value = nlohmann::json;
// Object members kept in insertion order: for records written with a fixed key order.
using OrderedValue = nlohmann::ordered_json;

// ---- Parsing -------------------------------------------------------------------------------
// One JSON value; only white space may follow it. A name given twice in one object, invalid
// syntax or invalid UTF-8 is InvalidData with the 1-based line and byte column of the fault.
Result<Value> parse_strict(std::string_view text);
Result<OrderedValue> parse_strict_ordered(std::string_view text);
// As parse_strict, but a name given twice keeps its last value.
Result<Value> parse_last_wins(std::string_view text);

// ---- Writing -------------------------------------------------------------------------------
// Compact text. Numbers take the shortest form that reads back to the same double, whole
// doubles keep ".0", non-finite numbers become null; non-ASCII text is written as UTF-8 and
// invalid UTF-8 in a string becomes U+FFFD instead of failing.
std::string dump(const Value& value);
std::string dump(const OrderedValue& value);
// Two blanks per level, each member and element on its own line, "key": value.
std::string dump_pretty(const Value& value);
std::string dump_pretty(const OrderedValue& value);

// The double whose shortest form is the float's shortest form, so that a 32-bit value is
// written as 0.68 rather than 0.6800000071525574.
double float_number(float value);

// ---- Typed reading -------------------------------------------------------------------------
// Errors read like "missing field `id`", "invalid type: string \"18\", expected a number" or
// "unknown variant `Sepia`, expected one of `light`, `dark`"; member readers add the path of the
// value (" at `layout.fontSize`", " at `customPresets[1]`").

// Describes a value for an error text: string "abc", integer 5, floating point 1.5, boolean
// true, null, object, array.
std::string describe(const Value& value);
CoreError invalid_type(const Value& found, std::string_view expected);
CoreError missing_field(std::string_view key);
CoreError unknown_variant(std::string_view found, const std::vector<std::string_view>& expected);
// Adds a key ("layout") or an index ("[1]") in front of the error's path.
CoreError at_path(CoreError error, std::string_view segment);

Result<std::string> as_string(const Value& value);
Result<bool> as_bool(const Value& value);
// Integers are accepted: stored numbers may be written with or without a fraction.
Result<double> as_double(const Value& value);
Status expect_object(const Value& value);

namespace detail {
Result<std::int64_t> as_signed(const Value& value, std::int64_t min, std::int64_t max);
Result<std::uint64_t> as_unsigned(const Value& value, std::uint64_t min, std::uint64_t max);
}  // namespace detail

// A JSON integer (no fraction, no exponent) within [min, max].
template <std::integral T>
Result<T> as_integer(const Value& value, T min = std::numeric_limits<T>::min(),
                     T max = std::numeric_limits<T>::max()) {
  if constexpr (std::is_same_v<T, bool>) {
    static_assert(!std::is_same_v<T, bool>, "use as_bool");
  } else if constexpr (std::is_signed_v<T>) {
    auto v = detail::as_signed(value, min, max);
    if (!v) return fail(std::move(v.error()));
    return static_cast<T>(*v);
  } else {
    auto v = detail::as_unsigned(value, min, max);
    if (!v) return fail(std::move(v.error()));
    return static_cast<T>(*v);
  }
}

// The plain reader of T: std::string, bool, double or an integer type.
template <typename T>
Result<T> as(const Value& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return as_string(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return as_bool(value);
  } else if constexpr (std::is_same_v<T, double>) {
    return as_double(value);
  } else {
    static_assert(std::is_integral_v<T>, "no plain JSON reader for this type");
    return as_integer<T>(value);
  }
}

// The elements of an array, each read by read (a callable const Value& -> Result<T>).
template <typename F>
auto as_list(const Value& value, F read)
    -> Result<std::vector<typename std::invoke_result_t<F, const Value&>::value_type>> {
  using T = typename std::invoke_result_t<F, const Value&>::value_type;
  if (!value.is_array()) return fail(invalid_type(value, "an array"));
  std::vector<T> items;
  items.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto item = read(value[i]);
    if (!item) return fail(at_path(std::move(item.error()), "[" + std::to_string(i) + "]"));
    items.push_back(std::move(*item));
  }
  return items;
}

// A closed set of names for an enumeration; names are case-sensitive. Use as a reader:
//   constexpr auto kThemes = json::enumeration<Theme>({{"light", Theme::Light}, ...});
//   json::required(object, "lightTheme", kThemes);
template <typename E, std::size_t N>
struct Enumeration {
  std::array<std::pair<std::string_view, E>, N> names;

  Result<E> operator()(const Value& value) const {
    const auto* text = value.get_ptr<const std::string*>();
    if (text == nullptr) return fail(invalid_type(value, "a string"));
    for (const auto& [name, e] : names) {
      if (name == *text) return e;
    }
    std::vector<std::string_view> expected;
    for (const auto& entry : names) expected.push_back(entry.first);
    return fail(unknown_variant(*text, expected));
  }

  std::string_view name(E e) const {
    for (const auto& [name, value] : names) {
      if (value == e) return name;
    }
    return {};
  }
};

template <typename E, std::size_t N>
constexpr Enumeration<E, N> enumeration(const std::pair<std::string_view, E> (&names)[N]) {
  Enumeration<E, N> result{};
  for (std::size_t i = 0; i < N; ++i) result.names[i] = names[i];
  return result;
}

// One strict JSON text read by read (a callable const Value& -> Result<T>): for example
// parse_as(text, as_string) for a text that must hold exactly one JSON string.
template <typename F>
auto parse_as(std::string_view text, F read) -> std::invoke_result_t<F, const Value&> {
  auto value = parse_strict(text);
  if (!value) return fail(std::move(value.error()));
  return read(*value);
}

// ---- Members of an object record -----------------------------------------------------------
// Keys a record does not list are simply never asked for. read is a callable
// const Value& -> Result<T>: a plain reader (as_string, as<T>), an Enumeration, as_list or a
// nested record's reader.

// The member when present; null when object is not an object.
const Value* find_member(const Value& object, std::string_view key);

template <typename F>
using ReadResult = std::invoke_result_t<F, const Value&>;

// Missing: "missing field `key`".
template <typename F>
ReadResult<F> required(const Value& object, std::string_view key, F read) {
  if (auto ok = expect_object(object); !ok) return fail(std::move(ok.error()));
  const Value* member = find_member(object, key);
  if (member == nullptr) return fail(missing_field(key));
  auto result = read(*member);
  if (!result) return fail(at_path(std::move(result.error()), key));
  return result;
}

// Missing or null: nothing.
template <typename F>
auto optional(const Value& object, std::string_view key, F read)
    -> Result<std::optional<typename ReadResult<F>::value_type>> {
  if (auto ok = expect_object(object); !ok) return fail(std::move(ok.error()));
  const Value* member = find_member(object, key);
  if (member == nullptr || member->is_null()) return std::nullopt;
  auto result = read(*member);
  if (!result) return fail(at_path(std::move(result.error()), key));
  return std::optional{std::move(*result)};
}

// Missing: fallback. Present (null included) it must read as a value.
template <typename F, typename T>
ReadResult<F> with_default(const Value& object, std::string_view key, F read, T fallback) {
  if (auto ok = expect_object(object); !ok) return fail(std::move(ok.error()));
  const Value* member = find_member(object, key);
  if (member == nullptr) return typename ReadResult<F>::value_type(std::move(fallback));
  auto result = read(*member);
  if (!result) return fail(at_path(std::move(result.error()), key));
  return result;
}

template <typename T>
Result<T> required(const Value& object, std::string_view key) {
  return required(object, key, as<T>);
}
template <typename T>
Result<std::optional<T>> optional(const Value& object, std::string_view key) {
  return optional(object, key, as<T>);
}
template <typename T>
Result<T> with_default(const Value& object, std::string_view key, T fallback) {
  return with_default(object, key, as<T>, std::move(fallback));
}

// Reads required members into a record's fields in turn; the first failure is kept and the
// members after it are not asked for.
class MemberReader {
 public:
  explicit MemberReader(const Value& object) : object_(object) {}

  template <typename F, typename T>
  void operator()(std::string_view key, F read, T& field) {
    if (error_) return;
    auto value = required(object_, key, read);
    if (value) {
      field = std::move(*value);
    } else {
      error_ = std::move(value.error());
    }
  }
  template <typename T>
  void operator()(std::string_view key, T& field) {
    (*this)(key, as<T>, field);
  }
  // For a member read some other way (optional, with a default).
  void fail_with(CoreError error) {
    if (!error_) error_ = std::move(error);
  }
  bool ok() const { return !error_; }

  Status status() && {
    if (error_) return fail(std::move(*error_));
    return {};
  }

 private:
  const Value& object_;
  std::optional<CoreError> error_;
};

}  // namespace corvanel::json
