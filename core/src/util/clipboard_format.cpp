#include "util/clipboard_format.h"

#include <fmt/format.h>

#include "util/utf8.h"

namespace corvanel {

std::string to_clipboard_text(std::string_view text) {
  std::string crlf;
  crlf.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // CR LF counts once
    if (c == '\n') crlf.push_back('\r');
    crlf.push_back(c);
  }
  std::u16string units = utf8::to_utf16(crlf);
  std::string bytes;
  bytes.reserve((units.size() + 1) * 2);
  for (char16_t unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  bytes.append(2, '\0');
  return bytes;
}

std::string cf_html_document(std::string_view fragment) {
  // Every offset has ten digits, so the header's length never depends on the fragment.
  const std::size_t start_html = CF_HTML_HEADER_BYTES;
  const std::size_t start_fragment = start_html + CF_HTML_PREFIX.size();
  const std::size_t end_fragment = start_fragment + fragment.size();
  const std::size_t end_html = end_fragment + CF_HTML_SUFFIX.size();
  std::string out = fmt::format(
      "Version:0.9\r\nStartHTML:{:010}\r\nEndHTML:{:010}\r\nStartFragment:{:010}\r\n"
      "EndFragment:{:010}\r\n",
      start_html, end_html, start_fragment, end_fragment);
  out.reserve(end_html);
  out.append(CF_HTML_PREFIX).append(fragment).append(CF_HTML_SUFFIX);
  return out;
}

}  // namespace corvanel
