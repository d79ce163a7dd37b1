// Percent-decoding of URL and file-URL text, shared by the update feed and the assistant's
// workspace links.
#pragma once

#include <string>
#include <string_view>

namespace corvanel {

// "%" followed by two hexadecimal digits becomes that byte; other text stays. The bytes are then
// read as UTF-8, invalid sequences becoming U+FFFD.
std::string percent_decode(std::string_view text);
// The value of one hexadecimal digit of an escape, or -1.
int hex_digit_value(char c);

}  // namespace corvanel
