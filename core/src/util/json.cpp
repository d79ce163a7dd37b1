#include "util/json.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <iterator>

#include "util/utf8.h"

namespace corvanel::json {

namespace {

// Deeper documents are refused: writing, copying and comparing values recurse per level, and a
// crafted text of nested brackets must not exhaust the stack.
constexpr std::size_t kMaxDepth = 512;

// Walks the text for the parser and remembers how many bytes it has read, which gives the
// position of faults the parser itself does not report (duplicate names, trailing text).
class TrackingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator() = default;
  TrackingIterator(const char* base, const char* p, std::size_t* read)
      : base_(base), p_(p), read_(read) {}

  reference operator*() const {
    *read_ = std::max(*read_, static_cast<std::size_t>(p_ - base_) + 1);
    return *p_;
  }
  TrackingIterator& operator++() {
    ++p_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator old = *this;
    ++p_;
    return old;
  }
  bool operator==(const TrackingIterator& other) const { return p_ == other.p_; }

 private:
  const char* base_ = nullptr;
  const char* p_ = nullptr;
  std::size_t* read_ = nullptr;
};

bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// 1-based line and byte column of the byte at index (index == size: just past the end).
CoreError error_at(std::string_view text, std::size_t index, std::string description) {
  index = std::min(index, text.size());
  std::size_t line = 1 + std::count(text.begin(), text.begin() + index, '\n');
  std::size_t line_start = text.substr(0, index).rfind('\n');
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  return CoreError::invalid_data(std::move(description), line, index - line_start + 1);
}

std::string_view after(std::string_view text, std::string_view mark) {
  std::size_t at = text.find(mark);
  return at == std::string_view::npos ? text : text.substr(at + mark.size());
}

// The library's message without its own prefix and position, with the echoed token cut short:
// it may be a whole long string, and it may hold the very bytes that were not UTF-8.
std::string library_message(std::string_view what) {
  if (what.starts_with("[json.exception.")) what = after(what, "] ");
  if (what.starts_with("parse error")) what = after(what, ": ");
  std::string message(what);
  constexpr std::string_view kLastRead = "; last read: '";
  constexpr std::size_t kKeep = 32;
  std::size_t token = message.find(kLastRead);
  if (token != std::string::npos && message.size() > token + kLastRead.size() + kKeep + 1) {
    std::size_t tail = message.size() - 1 - kKeep;
    message = message.substr(0, token + kLastRead.size()) + "..." + message.substr(tail);
  }
  return utf8::sanitize(message);
}

enum class Duplicates { Reject, LastWins };

// Builds the value from the parser's events, refusing duplicate names and excessive depth.
template <typename J>
class DomBuilder {
 public:
  using number_integer_t = typename J::number_integer_t;
  using number_unsigned_t = typename J::number_unsigned_t;
  using number_float_t = typename J::number_float_t;
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  DomBuilder(std::string_view text, const std::size_t* read, Duplicates duplicates)
      : text_(text), read_(read), duplicates_(duplicates) {}

  bool null() { return put(J(nullptr)); }
  bool boolean(bool value) { return put(J(value)); }
  bool number_integer(number_integer_t value) { return number(J(value)); }
  bool number_unsigned(number_unsigned_t value) { return number(J(value)); }
  bool number_float(number_float_t value, const string_t&) { return number(J(value)); }
  bool string(string_t& value) { return put(J(std::move(value))); }
  bool binary(binary_t&) { return stop_at_last_byte("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(J::object()); }
  bool start_array(std::size_t) { return open(J::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    J& object = *stack_.back();
    if (duplicates_ == Duplicates::Reject && object.contains(name)) {
      return stop_at_last_byte(fmt::format("duplicate field `{}`", name));
    }
    member_ = &object[std::move(name)];
    return true;
  }

  bool parse_error(std::size_t bytes_read, const std::string&,
                   const nlohmann::json::exception& error) {
    if (!error_)
      error_ = error_at(text_, bytes_read == 0 ? 0 : bytes_read - 1, library_message(error.what()));
    return false;
  }

  J take_root() { return std::move(root_); }
  std::optional<CoreError> take_error() { return std::move(error_); }
  // Index just past the top-level value, once it is complete.
  std::size_t end_of_value() const { return end_; }

 private:
  bool stop_at_last_byte(std::string description) {
    error_ = error_at(text_, *read_ == 0 ? 0 : *read_ - 1, std::move(description));
    return false;
  }

  J* place(J&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    J& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *member_ = std::move(value);
    return member_;
  }

  bool put(J&& value) {
    place(std::move(value));
    if (stack_.empty()) end_ = *read_;
    return true;
  }

  // A number ends where the parser met the first byte after it, which it has already read.
  bool number(J&& value) {
    place(std::move(value));
    if (stack_.empty()) {
      end_ = *read_;
      if (end_ > 0 && !is_digit(text_[end_ - 1])) --end_;
    }
    return true;
  }

  bool open(J&& container) {
    if (stack_.size() >= kMaxDepth) {
      return stop_at_last_byte(fmt::format("nesting deeper than {} levels", kMaxDepth));
    }
    stack_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    if (stack_.empty()) end_ = *read_;
    return true;
  }

  std::string_view text_;
  const std::size_t* read_;
  Duplicates duplicates_;
  J root_;
  std::vector<J*> stack_;
  J* member_ = nullptr;
  std::size_t end_ = 0;
  std::optional<CoreError> error_;
};

template <typename J>
Result<J> parse(std::string_view text, Duplicates duplicates) {
  std::size_t read = 0;
  DomBuilder<J> builder(text, &read, duplicates);
  TrackingIterator first(text.data(), text.data(), &read);
  TrackingIterator last(text.data(), text.data() + text.size(), &read);
  bool ok = false;
  try {
    ok = J::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json,
                      /*strict=*/false);
  } catch (const nlohmann::json::exception& e) {
    return fail(CoreError::invalid_data(library_message(e.what())));
  }
  if (!ok) {
    if (auto error = builder.take_error()) return fail(std::move(*error));
    return fail(CoreError::invalid_data("unreadable JSON"));
  }
  std::size_t end = builder.end_of_value();
  while (end < text.size() && is_json_space(text[end])) ++end;
  if (end < text.size()) return fail(error_at(text, end, "trailing characters"));
  return builder.take_root();
}

template <typename J>
std::string dump_with(const J& value, int indent) {
  return value.dump(indent, ' ', /*ensure_ascii=*/false, J::error_handler_t::replace);
}

std::string path_joined(std::string_view segment, std::string_view path) {
  std::string joined(segment);
  if (!path.empty() && path.front() != '[') joined += '.';
  joined += path;
  return joined;
}

std::string integer_range(auto min, auto max) {
  return fmt::format("an integer from {} to {}", min, max);
}

}  // namespace

Result<Value> parse_strict(std::string_view text) {
  return parse<Value>(text, Duplicates::Reject);
}

Result<OrderedValue> parse_strict_ordered(std::string_view text) {
  return parse<OrderedValue>(text, Duplicates::Reject);
}

Result<Value> parse_last_wins(std::string_view text) {
  return parse<Value>(text, Duplicates::LastWins);
}

std::string dump(const Value& value) {
  return dump_with(value, -1);
}
std::string dump(const OrderedValue& value) {
  return dump_with(value, -1);
}
std::string dump_pretty(const Value& value) {
  return dump_with(value, 2);
}
std::string dump_pretty(const OrderedValue& value) {
  return dump_with(value, 2);
}

double float_number(float value) {
  char buffer[64];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  double result = value;
  std::from_chars(buffer, written.ptr, result);
  return result;
}

std::string describe(const Value& value) {
  switch (value.type()) {
    case Value::value_t::string:
      return "string " + dump(value);
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
      return "integer " + dump(value);
    case Value::value_t::number_float:
      return "floating point " + dump(value);
    case Value::value_t::boolean:
      return value.get<bool>() ? "boolean true" : "boolean false";
    case Value::value_t::object:
      return "object";
    case Value::value_t::array:
      return "array";
    default:
      return "null";
  }
}

CoreError invalid_type(const Value& found, std::string_view expected) {
  return CoreError::invalid_data(
      fmt::format("invalid type: {}, expected {}", describe(found), expected));
}

CoreError missing_field(std::string_view key) {
  return CoreError::invalid_data(fmt::format("missing field `{}`", key));
}

CoreError unknown_variant(std::string_view found, const std::vector<std::string_view>& expected) {
  std::string names;
  for (std::string_view name : expected) {
    if (!names.empty()) names += ", ";
    names += fmt::format("`{}`", name);
  }
  return CoreError::invalid_data(
      fmt::format("unknown variant `{}`, expected one of {}", utf8::sanitize(found), names));
}

CoreError at_path(CoreError error, std::string_view segment) {
  auto* data = std::get_if<CoreError::InvalidData>(&error.value);
  if (data == nullptr) return error;
  std::string& text = data->description;
  constexpr std::string_view kAt = " at `";
  std::size_t at = text.rfind(kAt);
  if (at != std::string::npos && text.ends_with('`')) {
    std::string_view path = std::string_view(text).substr(at + kAt.size());
    path.remove_suffix(1);
    text = text.substr(0, at) + fmt::format("{}{}`", kAt, path_joined(segment, path));
  } else {
    text += fmt::format("{}{}`", kAt, segment);
  }
  return error;
}

Result<std::string> as_string(const Value& value) {
  if (const auto* text = value.get_ptr<const std::string*>()) return *text;
  return fail(invalid_type(value, "a string"));
}

Result<bool> as_bool(const Value& value) {
  if (value.is_boolean()) return value.get<bool>();
  return fail(invalid_type(value, "a boolean"));
}

Result<double> as_double(const Value& value) {
  if (value.is_number()) return value.get<double>();
  return fail(invalid_type(value, "a number"));
}

Status expect_object(const Value& value) {
  if (value.is_object()) return {};
  return fail(invalid_type(value, "an object"));
}

const Value* find_member(const Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

namespace detail {

Result<std::int64_t> as_signed(const Value& value, std::int64_t min, std::int64_t max) {
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (std::cmp_less_equal(v, max) && std::cmp_greater_equal(v, min)) {
      return static_cast<std::int64_t>(v);
    }
  } else if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    if (v >= min && v <= max) return v;
  } else {
    return fail(invalid_type(value, "an integer"));
  }
  return fail(CoreError::invalid_data(
      fmt::format("invalid value: {}, expected {}", describe(value), integer_range(min, max))));
}

Result<std::uint64_t> as_unsigned(const Value& value, std::uint64_t min, std::uint64_t max) {
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (v >= min && v <= max) return v;
  } else if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    if (std::cmp_greater_equal(v, min) && std::cmp_less_equal(v, max)) {
      return static_cast<std::uint64_t>(v);
    }
  } else {
    return fail(invalid_type(value, "an integer"));
  }
  return fail(CoreError::invalid_data(
      fmt::format("invalid value: {}, expected {}", describe(value), integer_range(min, max))));
}

}  // namespace detail

}  // namespace corvanel::json
