#include "epub/title_matcher.h"

#include <algorithm>
#include <cstdint>

#include "canon/book_name.h"
#include "canon/canon.h"
#include "epub/segment_text.h"
#include "epub/verse_markers.h"
#include "util/string_hash.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace corvanel {

const LazyRegex KING_JAMES_PATTERN{"(?i)king james"};
const LazyRegex POSSESSIVE_PATTERN{"['\xE2\x80\x99]s\\b"};

namespace {

std::string remove_matches(const LazyRegex& pattern, std::string text) {
  const Regex* regex = pattern.regex();
  return regex ? regex->replace_all(text, "") : text;
}

// A window of more words than this never names a book ("song of songs of solomon" has five).
constexpr std::size_t MAX_WINDOW_WORDS = 5;
// The longest real book titles have about ten words; windows are tried only over the first
// words, so that a crafted table of contents of long labels cannot make the import crawl.
constexpr std::size_t MAX_TITLE_WORDS = 32;

bool is_word_character(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return c >= 0xAA && (unicode::is_alphabetic(c) || unicode::is_numeric(c));
}

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) utf8::decode_next(text, pos);
  return count;
}

// Matching keys of every canon book's full name, built once.
const StringSet& canon_name_keys() {
  static const StringSet keys = [] {
    StringSet set;
    for (const Book& book : global_canon().books) set.insert(normalize_book_name(book.name));
    return set;
  }();
  return keys;
}

bool is_stop_word(std::string_view word) {
  return std::ranges::find(TITLE_STOP_WORDS, word) != TITLE_STOP_WORDS.end();
}

// "1" to "4" in ASCII digits, or an ordinal word such as "ii" or "third".
std::optional<std::int64_t> ordinal_of(std::string_view word) {
  if (auto number = ordinal_prefix_number(word)) return number;
  auto digits = parse_decimal(word, SignsAllowed::None);
  if (digits && *digits >= 1 && *digits <= 4) return digits;
  return std::nullopt;
}

// "LV", "lv", "LV.": how contents number chapters and parts. Three such numerals are aliases as
// well (Lv, Mc, Ml), and the whole label or a piece of it goes to the alias index unchecked, so
// a psalm's entry "LV" would start Leviticus. Mixed case ("Lv") is an abbreviation, not a
// numeral.
bool is_bare_roman_numeral(std::string_view text) {
  std::string_view numeral = unicode::trim_white_space(text);
  if (numeral.ends_with('.')) numeral.remove_suffix(1);
  return roman_numeral_value(numeral).has_value();
}

std::vector<std::string> candidates_of(const std::string& cleaned) {
  std::vector<std::string> candidates{cleaned};
  for (std::string_view separator : TITLE_SEPARATORS) {
    auto at = cleaned.find(separator);
    if (at == std::string::npos) continue;
    candidates.push_back(cleaned.substr(at + separator.size()));
    candidates.push_back(cleaned.substr(0, at));
  }
  return candidates;
}

std::string join_words(const std::vector<std::string>& words, std::size_t start, std::size_t n) {
  std::string joined;
  for (std::size_t i = start; i < start + n; ++i) {
    if (!joined.empty()) joined += ' ';
    joined += words[i];
  }
  return joined;
}

std::optional<std::string> match_window(const std::vector<std::string>& words, std::size_t start,
                                        std::size_t n, std::optional<std::int64_t> ordinal,
                                        bool vulgate) {
  bool all_filler = std::all_of(
      words.begin() + start, words.begin() + start + n,
      [](const std::string& w) { return is_stop_word(w) || ordinal_prefix_number(w).has_value(); });
  if (all_filler) return std::nullopt;
  std::string joined = join_words(words, start, n);
  bool plausible = is_plausible_book_name(joined);
  if (ordinal && (plausible || character_count(joined) >= 3)) {
    if (auto id = resolve_book_name(vulgate, std::to_string(*ordinal) + " " + joined)) return id;
  }
  if (plausible) return resolve_book_name(vulgate, joined);
  return std::nullopt;
}

std::optional<std::string> match_words(const std::string& cleaned, bool vulgate) {
  std::vector<std::string> words = split_words(fold_diacritics(unicode::to_lower(cleaned)));
  if (words.size() > MAX_TITLE_WORDS) words.resize(MAX_TITLE_WORDS);
  std::optional<std::int64_t> ordinal;
  for (const std::string& word : words) {
    if ((ordinal = ordinal_of(word))) break;
  }
  for (std::size_t start = 0; start < words.size(); ++start) {
    for (std::size_t n = std::min(MAX_WINDOW_WORDS, words.size() - start); n >= 1; --n) {
      if (auto id = match_window(words, start, n, ordinal, vulgate)) return id;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> match_book_title(std::string_view label, bool vulgate) {
  // "King James" goes first so that a "King James Version" entry cannot match the book of James.
  std::string cleaned = strip_title_patterns(label);
  if (cleaned.empty()) return std::nullopt;
  if (is_bare_roman_numeral(cleaned)) return std::nullopt;
  for (const std::string& candidate : candidates_of(cleaned)) {
    if (is_bare_roman_numeral(candidate)) continue;
    if (auto id = resolve_book_name(vulgate, candidate)) return id;
  }
  return match_words(cleaned, vulgate);
}

std::optional<std::string> resolve_book_name(bool vulgate, std::string_view name) {
  return resolve_book_title(global_canon(), name, vulgate ? "vulgate" : "kjv");
}

bool is_plausible_book_name(std::string_view text) {
  std::string key = normalize_book_name(text);
  return character_count(key) > 3 || canon_name_keys().contains(key);
}

std::vector<std::string> books_for_alias(std::string_view name) {
  const auto* ids = global_canon().alias_books(normalize_book_name(name));
  return ids ? *ids : std::vector<std::string>{};
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t start = pos;
    if (is_word_character(utf8::decode_next(text, pos))) {
      word.append(text.substr(start, pos - start));
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string strip_title_patterns(std::string_view title) {
  std::string text = remove_matches(KING_JAMES_PATTERN, std::string(title));
  text = remove_matches(POSSESSIVE_PATTERN, std::move(text));
  return std::string(unicode::trim_white_space(text));
}

}  // namespace corvanel
