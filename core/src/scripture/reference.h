// The reference parser: typed text such as "jn 3:16", "1 King 3:5" or "3:16" becomes a short,
// ranked list of candidate passages. Pure computation over the canon and a book-name context;
// input it cannot read gives fewer candidates, never an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canon/book_name_groups.h"
#include "scripture/reading_position.h"
#include "canon/verse_key.h"

namespace corvanel {

struct ParsedReference {
  std::string book_id;
  std::string book_name;  // the version's name, else the canon's, else the id
  std::int64_t chapter = 1;
  std::optional<std::int64_t> verse;
  // Only after the chapter, and then with an end verse: "Romans 7:1-8:39".
  std::optional<std::int64_t> end_chapter;
  // In end_chapter when there is one, else in chapter and only when greater than verse.
  std::optional<std::int64_t> end_verse;
  // What clamping changed: "Genesis has 50 chapters", or the version's stored chapters when they
  // do not start at 1 ("Esther (Greek) has chapters 10–16").
  std::optional<std::string> note;
  std::int64_t score = 0;                 // 100 is the best
  std::uint8_t chapter_given = 0;         // 0 when chapter 1 stands in for a missing number
  std::uint8_t in_version = 1;            // 0 when the version in view lacks the book

  // "John 3:16-18" or "John 3:16-4:2": hyphen-minus, no blanks around it.
  std::string label() const;
};

// Where a candidate opens, as quick navigation resolved it against the installed versions.
struct ResolvedLocation {
  ReadingPosition position;  // in the chosen version's own numbering
  std::string version_name;
  std::uint8_t flash = 0;          // 1 when a verse was given
  std::uint8_t other_version = 0;  // 1 when the chosen version is not the one being read
};

// One suggestion of quick navigation: the candidate, where it opens (if anywhere) and the line
// shown under its label.
struct ResolvedReference {
  ParsedReference reference;
  std::optional<ResolvedLocation> location;
  std::string label;  // reference.label()
  std::optional<std::string> detail;
  std::uint8_t detail_is_notice = 0;  // 1: a version notice; 0: the parser's note
  std::uint8_t openable = 0;          // 1 when location is present
};

// Candidates best first, at most max_count. Without a book name in the text, only a current
// book gives a candidate ("3:16" in the book being read). A book whose own name ends in the
// number typed after the words ("Psalm 151") comes before every candidate that had to be
// clamped.
std::vector<ParsedReference> parse_references(const BookNameGroups& names, std::string_view text,
                                              const std::optional<std::string>& current_book,
                                              std::size_t max_count);
std::optional<ParsedReference> parse_first_reference(const BookNameGroups& names,
                                                     std::string_view text);

// "JHN.3.16": exactly three dot-separated parts, the last two signed decimal integers.
std::optional<VerseKey> parse_verse_key(std::string_view text);

// An optional '+' or '-', then ASCII digits only (at least one), within signed 64 bits.
std::optional<std::int64_t> parse_signed_decimal(std::string_view text);

// Levenshtein distance over code points.
std::size_t edit_distance(std::string_view a, std::string_view b);
std::size_t edit_distance(std::u32string_view a, std::u32string_view b);

}  // namespace corvanel
