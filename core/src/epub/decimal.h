// Strict reading of decimal numbers found in book text and ids: ASCII digits only, an optional
// sign where the caller allows one, and nothing that does not fit a signed 64-bit value.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvanel {

enum class SignsAllowed { None, PlusOnly, PlusOrMinus };

std::optional<std::int64_t> parse_decimal(std::string_view text, SignsAllowed signs);

}  // namespace corvanel
