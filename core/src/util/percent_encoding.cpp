/*
 * Turns %XX escapes back into bytes, leniently: a malformed or cut-off escape is copied as it
 * stands, where decode_segment in page_links.cpp refuses it.
 */
#include "util/percent_encoding.h"

#include "util/utf8.h"

namespace corvanel {

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
        hex_digit_value(text[i + 2]) >= 0) {
      bytes.push_back(
          static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  // Sanitizing waits for the whole text, because one character can span several escapes, as in
  // "%C3%A9".
  return utf8::sanitize(bytes);
}

}  // namespace corvanel
