// Base64 of RFC 4648 (standard alphabet, "=" padding, no line breaks): data URLs of attachments.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace corvanel {

// Empty input gives empty text; the output has 4 * ceil(n / 3) characters.
std::string base64_encode(std::string_view bytes);
// Accepts only the canonical form: padded to a multiple of four, no white space, no characters
// outside the alphabet, and zero bits after the last encoded byte. Anything else is InvalidData.
Result<std::string> base64_decode(std::string_view text);

}  // namespace corvanel
