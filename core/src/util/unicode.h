// Unicode character properties and case mappings from generated tables (see tools/gen_unicode).
#pragma once

#include <string>
#include <string_view>

namespace corvanel::unicode {

bool is_white_space(char32_t c);  // the White_Space property (U+00A0 included)
bool is_alphabetic(char32_t c);   // the derived Alphabetic property
bool is_numeric(char32_t c);      // general categories Nd, Nl and No
bool is_alphanumeric(char32_t c);

// Full case mappings of UTF-8 text ("ß" upper-cases to "SS").
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

}  // namespace corvanel::unicode
