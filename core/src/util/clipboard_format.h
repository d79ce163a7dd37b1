// The byte layouts the program puts on the Windows clipboard, kept portable so the kit's
// clipboard and the assistant's answer conversions share one builder and native tests cover it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvanel {

// Plain text as CF_UNICODETEXT wants it: CR LF line breaks (a lone CR is kept), UTF-16
// little-endian, one terminating NUL unit.
std::string to_clipboard_text(std::string_view text);

// The "HTML Format" document around a UTF-8 fragment: the version 0.9 header with ten-digit byte
// offsets, then the page wrapped around the fragment. No terminating NUL; the clipboard adds it.
std::string cf_html_document(std::string_view fragment);

inline constexpr std::size_t CF_HTML_HEADER_BYTES = 105;
inline constexpr std::string_view CF_HTML_PREFIX =
    "<html><head><meta charset=\"utf-8\"></head><body><!--StartFragment-->";
inline constexpr std::string_view CF_HTML_SUFFIX = "<!--EndFragment--></body></html>";

}  // namespace corvanel
