#include "epub/decimal.h"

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
  if (negative) return value;
  if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return -value;
}

}  // namespace corvanel
