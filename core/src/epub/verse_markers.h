// Tests the segmenters share: which elements are verse-number markers (by publisher layout),
// the reading of a marker's number, and which elements are chapter headings.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "epub/html.h"
#include "util/regex.h"

namespace corvanel {

// A verse number, or a range start-end with end > start.
struct VerseMarker {
  std::int64_t start = 0;  // 1 to 199
  std::optional<std::int64_t> end;

  bool operator==(const VerseMarker&) const = default;
};

extern const LazyRegex VERSE_MARKER_CLASS_PATTERN;
extern const LazyRegex CHAPTER_HEADING_PATTERN;
// Headings such as "1 Kings 3" or "Song of Songs 2-3", for the companion editions' segmenter.
extern const LazyRegex BOOK_CHAPTER_PATTERN;

// Element names that may carry a verse number by their id or class.
inline constexpr std::string_view MARKER_ELEMENT_NAMES[] = {"span",   "sup", "b",
                                                            "strong", "a",   "small"};

// "12", "3-5", "3 – 5"; blanks and no-break spaces around it are ignored.
std::optional<VerseMarker> parse_verse_marker(std::string_view text);

// A marker element whose id or class names a verse (verse-num, v12, vn, versenum, ...).
std::optional<VerseMarker> verse_marker_from_attributes(const HtmlDocument& doc, NodeId element);
// A bare sup that is no footnote reference.
std::optional<VerseMarker> verse_marker_from_sup(const HtmlDocument& doc, NodeId element);
// The eBible layout's span of class "verse".
std::optional<VerseMarker> ebible_verse_marker(const HtmlDocument& doc, NodeId element);
std::optional<VerseMarker> no_verse_marker(const HtmlDocument& doc, NodeId element);

// "I", "IV", "XLII", "cl": a numeral of capitals or of small letters in its canonical spelling,
// 1 to 3999; nothing for anything else ("IIII", "IC", "Iv", "").
std::optional<std::int64_t> roman_numeral_value(std::string_view text);

// "Chapter 5", "PSALM 23", "12." in an h1-h9 or an element (not a sup) whose class or id names a
// chapter. A roman numeral counts only when the element's epub:type marks it as an ordinal or a
// roman numeral, or when it opens an element with the id chapter-N (N must then be its value).
std::optional<std::int64_t> chapter_heading_number(const HtmlDocument& doc, NodeId element);

}  // namespace corvanel
