// The rich copy of an Ask answer: the HTML fragment, the clipboard "HTML Format" document and
// an RTF document made by walking the fragment's tags. Pure text work without state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/clipboard_format.h"  // cf_html_document

namespace corvanel {

struct RichCopy {
  std::string plain_text;  // the answer's Markdown as stored
  std::string html;        // the HTML fragment
  std::string cf_html;     // the fragment as a clipboard HTML document
  std::string rtf;
};

// The page's own rendering is used when the conversation page supplied one (even empty);
// otherwise the Markdown is converted here.
RichCopy rich_copy_of_answer(std::string_view markdown,
                             const std::optional<std::string>& page_html);

// Never fails: unknown or unbalanced tags and broken entities still give a document that
// starts with the RTF header and ends with its closing brace.
std::string html_to_rtf(std::string_view fragment);

// Backslash and braces escaped, U+00A0 as "\~", everything outside ASCII as UTF-16 "\uN?".
std::string rtf_escape(std::string_view text);

// The XML entities, nbsp, ndash, mdash, hellip and numeric references; anything else stays.
std::string decode_html_entities(std::string_view text);

// The value of attribute name (an ASCII name, matched without regard to case) in the text of
// one tag, entities decoded.
std::optional<std::string> html_attribute(std::string_view tag, std::string_view name);

}  // namespace corvanel
