// Matching keys of book names: how "I Samuel", "1st Samuel" and "1 Sam." become comparable.
// Shared by the canon's alias index, the reference parser and the EPUB import's title lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

// Lower-cases (full Unicode mapping), folds diacritics, keeps only runs of alphanumeric
// characters and joins them; a leading ordinal word ("i", "2nd", "third") before a further word
// becomes its number. Text without letters or digits gives the empty key.
std::string normalize_book_name(std::string_view text);

// Replaces the accented Latin letters of a fixed table ("É" → "E", "ß" → "ss", "œ" → "oe").
// Deliberately a table, not a canonical decomposition: Ð, Þ and some capitals stay as they are.
std::string fold_diacritics(std::string_view text);

// 1 to 4 for "i", "1st", "first" … "iv", "4th", "fourth" (exact, lower-case); else nothing.
std::optional<std::int64_t> ordinal_prefix_number(std::string_view word);

}  // namespace corvanel
