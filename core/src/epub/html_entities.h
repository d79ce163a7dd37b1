// The HTML named character references ("&amp;", "&notin;", legacy "&amp" without the semicolon)
// and the longest-match lookup the tokenizer needs.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace corvanel::html {

struct NamedReference {
  std::string_view name;  // without the ampersand; ends with ';' unless it is a legacy form
  char32_t first;
  char32_t second;  // 0 when the reference stands for one code point
};

struct NamedReferenceMatch {
  const NamedReference* reference;
  std::size_t length;  // bytes of the input that the name covers
};

// The longest reference name that the input starts with, or nothing.
std::optional<NamedReferenceMatch> match_named_reference(std::string_view input);

// Whether some reference name starts with the given text; lets the tokenizer stop early.
bool is_named_reference_prefix(std::string_view text);

}  // namespace corvanel::html
