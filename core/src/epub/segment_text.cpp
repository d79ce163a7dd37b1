/*
 * Plain byte-wise helpers: parsing yields a number or nullopt, never a partial result, and
 * trimming returns a view into the caller's text, which must outlive it.
 */
#include "epub/segment_text.h"

#include <limits>

namespace corvanel {

std::optional<std::int64_t> parse_decimal(std::string_view text, SignsAllowed signs) {
  bool negative = false;
  if (!text.empty() && signs != SignsAllowed::None) {
    if (text.front() == '+') {
      text.remove_prefix(1);
    } else if (text.front() == '-' && signs == SignsAllowed::PlusOrMinus) {
      negative = true;
      text.remove_prefix(1);
    }
  }
  // A lone "+" or "-" is empty by now and fails like empty text; a second sign, as in "+-5", fails
  // at the digit test.
  if (text.empty()) return std::nullopt;
  // Accumulated as a negative value, whose range reaches one further than the positive one.
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(value, 10, &value) ||
        __builtin_sub_overflow(value, c - '0', &value)) {
      return std::nullopt;
    }
  }
  // The accumulator already has the right sign here, so "-9223372036854775808" parses. The same
  // digits without the minus stop at the next check, because negating them would overflow.
  if (negative) return value;
  if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return -value;
}

std::string_view trim_blanks_and_tabs(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace corvanel
