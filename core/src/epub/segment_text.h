// Small text helpers the segmenters share: strict reading of the decimal numbers found in book
// text and ids, and trimming and case folding of ASCII-only vocabularies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

enum class SignsAllowed { None, PlusOnly, PlusOrMinus };

// ASCII digits only, an optional sign where allowed, nothing that does not fit 64 bits.
std::optional<std::int64_t> parse_decimal(std::string_view text, SignsAllowed signs);

std::string_view trim_blanks_and_tabs(std::string_view text);
std::string ascii_lower(std::string_view text);

}  // namespace corvanel
