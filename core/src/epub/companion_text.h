// Text helpers of the companion editions' segmenter: an element's gathered text, and the pattern
// of the passage lines that tie a story to chapters ("Genesis 6-9", "1 Kings 18").
#pragma once

#include <string>

#include "epub/html.h"
#include "util/regex.h"

namespace corvanel {

// Group 1 the book name, group 2 the first chapter, group 3 the last chapter when a range. The
// same pattern as the companion headings' BOOK_CHAPTER_PATTERN, compiled once for both.
extern const LazyRegex& COMPANION_REF_PATTERN;

// The element's text with its descendants', blanks and control characters trimmed at both ends.
std::string element_text(const HtmlDocument& doc, NodeId element);

}  // namespace corvanel
