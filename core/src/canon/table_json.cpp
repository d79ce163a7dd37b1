/*
 * Parses a JSON text in which the names of the outermost object must be unique, while repeats
 * deeper down keep their last value. The parser has to accept the text first; a small scanner then
 * walks the same text again, since the parsed value no longer shows a repeat. A repeat is reported
 * with its line and column, which error_text writes out.
 */
#include "canon/table_json.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace corvanel::table_json {
namespace {

// The scanner below runs only over text the JSON parser has accepted, so it need not diagnose;
// it stays within bounds all the same.
class TopLevelScanner {
 public:
  explicit TopLevelScanner(std::string_view text) : text_(text) {}

  Status check_unique_names() {
    skip_space();
    if (!take('{')) return {};  // not an object: the record readers say so
    std::vector<std::string> seen;
    while (skip_space(), pos_ < text_.size() && text_[pos_] != '}') {
      std::size_t start = pos_;
      skip_string();
      auto name = json::parse_as(text_.substr(start, pos_ - start), json::as_string);
      if (!name) return fail(name.error());
      if (std::ranges::find(seen, *name) != seen.end()) {
        return fail(error_at(pos_ - 1, fmt::format("duplicate field `{}`", *name)));
      }
      seen.push_back(std::move(*name));
      skip_space();
      take(':');
      skip_value();
      skip_space();
      take(',');
    }
    return {};
  }

 private:
  bool take(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  void skip_space() {
    while (pos_ < text_.size() &&
           std::string_view(" \t\r\n").find(text_[pos_]) != std::string_view::npos) {
      ++pos_;
    }
  }
  // A backslash takes the next character with it, so an escaped quote does not end the string.
  // That step may pass the end, hence the clamp.
  void skip_string() {
    ++pos_;  // opening quote
    while (pos_ < text_.size() && text_[pos_] != '"') pos_ += text_[pos_] == '\\' ? 2 : 1;
    pos_ = std::min(pos_ + 1, text_.size());
  }
  // Leaves the comma or brace after the value unconsumed. In "[1,2]," the inner comma lies at
  // depth 1 and is passed, while the last one is at depth 0 and ends the value. Strings are
  // skipped whole so that brackets inside them do not count.
  void skip_value() {
    int depth = 0;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '"') {
        skip_string();
        if (depth == 0) return;
        continue;
      }
      if (depth == 0 && (c == ',' || c == '}')) return;
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      ++pos_;
    }
  }
  CoreError error_at(std::size_t index, std::string description) const {
    std::string_view before = text_.substr(0, index);
    std::size_t line = 1 + std::ranges::count(before, '\n');
    std::size_t line_start = before.rfind('\n');
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    return CoreError::invalid_data(std::move(description), line, index - line_start + 1);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

Result<json::Value> parse_unique_top_level(std::string_view text) {
  auto value = json::parse_last_wins(text);
  if (!value) return fail(value.error());
  if (auto unique = TopLevelScanner(text).check_unique_names(); !unique) {
    return fail(unique.error());
  }
  return value;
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
