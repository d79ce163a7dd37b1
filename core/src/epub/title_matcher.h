// The book title matcher: turns a table-of-contents label ("Genesis", "The First Book of Moses,
// commonly called Genesis", "II. Kings") into one canon book id, or nothing when the label names
// no book. Reads only the process-wide canon.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/regex.h"

namespace corvanel {

// Tried in this order; the last three keep their blanks.
inline constexpr std::array<std::string_view, 6> TITLE_SEPARATORS = {
    ":", ";", ",", " called ", " Called ", " commonly called "};

// Words that never name a book on their own, lower-case.
inline constexpr std::array<std::string_view, 34> TITLE_STOP_WORDS = {
    "the",    "of",     "book",      "books",   "to",     "a",       "an",   "and",     "saint",
    "st",     "gospel", "according", "epistle", "letter", "general", "paul", "apostle", "prophet",
    "called", "or",     "first",     "second",  "third",  "fourth",  "old",  "new",     "testament",
    "holy",   "bible",  "version",   "king",    "moses",  "chapter", "part"};

// vulgate: the version numbers its books by the Douay–Rheims titles ("1 Kings" is 1SA there).
// A bare roman numeral ("LV", "iv.") names no book, neither as the whole label nor as the piece
// before or after a separator.
std::optional<std::string> match_book_title(std::string_view label, bool vulgate);

// The Douay title (vulgate only), else the alias naming exactly one book.
std::optional<std::string> resolve_book_name(bool vulgate, std::string_view name);

// Whether a name is long enough to trust on its own: a matching key of more than three
// characters, or a canon book's full name ("Job" passes, "Ex" and "Jn" do not).
bool is_plausible_book_name(std::string_view text);

// Every book the alias names; several for an ambiguous alias, none for an unknown one.
std::vector<std::string> books_for_alias(std::string_view name);

// Maximal runs of ASCII letters and digits and of alphabetic or numeric characters from U+00AA.
std::vector<std::string> split_words(std::string_view text);

// "(?i)king james" and "['’]s\b", compiled once on first use.
extern const LazyRegex KING_JAMES_PATTERN;
extern const LazyRegex POSSESSIVE_PATTERN;

// A contents title made ready for comparing with book names: both patterns removed in turn,
// then white space trimmed at the ends ("King James's Holy Bible" → "Holy Bible").
std::string strip_title_patterns(std::string_view title);

}  // namespace corvanel
