// The inline chapter:verse segmenter, for editions that mark verses only by numbers in running
// text ("1:1 In the beginning ... 1:2 And the earth ...").
#pragma once

#include "epub/chapter_builder.h"
#include "epub/html.h"
#include "util/regex.h"

namespace corvanel {

// Group 1 the chapter, group 2 the verse.
extern const LazyRegex INLINE_REFERENCE_PATTERN;

// Feeds one document's paragraphs into the book's builder, accepting only numbers that continue
// the book's numbering. True when at least one verse was started in this document.
bool segment_inline_references(const HtmlDocument& doc, ChapterBuilder& builder);

}  // namespace corvanel
