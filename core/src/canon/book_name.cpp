/*
 * Turns a written book name into a key that can be compared byte for byte. The text is
 * lower-cased, folded through a sorted table of accented letters and cut into words; a leading
 * ordinal becomes a digit and the words are joined without separators. The order matters, because
 * the folding table and the ordinal list are matched against lower-case text. So "1 Sam." and "I
 * Sam" both end as "1sam".
 */
#include "canon/book_name.h"

#include <algorithm>
#include <array>
#include <vector>

#include "util/unicode.h"
#include "util/utf8.h"

namespace corvanel {
namespace {

struct Fold {
  char32_t from;
  std::string_view to;
};

// Sorted by code point for binary search.
constexpr auto FOLDS = std::to_array<Fold>({
    {0xC0, "A"},  {0xC1, "A"},  {0xC2, "A"},   {0xC3, "A"},   {0xC4, "A"},  {0xC5, "A"},
    {0xC6, "AE"}, {0xC7, "C"},  {0xC8, "E"},   {0xC9, "E"},   {0xCA, "E"},  {0xCB, "E"},
    {0xCC, "I"},  {0xCD, "I"},  {0xCE, "I"},   {0xCF, "I"},   {0xD1, "N"},  {0xD2, "O"},
    {0xD3, "O"},  {0xD4, "O"},  {0xD5, "O"},   {0xD6, "O"},   {0xD8, "O"},  {0xD9, "U"},
    {0xDA, "U"},  {0xDB, "U"},  {0xDC, "U"},   {0xDD, "Y"},   {0xDF, "ss"}, {0xE0, "a"},
    {0xE1, "a"},  {0xE2, "a"},  {0xE3, "a"},   {0xE4, "a"},   {0xE5, "a"},  {0xE6, "ae"},
    {0xE7, "c"},  {0xE8, "e"},  {0xE9, "e"},   {0xEA, "e"},   {0xEB, "e"},  {0xEC, "i"},
    {0xED, "i"},  {0xEE, "i"},  {0xEF, "i"},   {0xF1, "n"},   {0xF2, "o"},  {0xF3, "o"},
    {0xF4, "o"},  {0xF5, "o"},  {0xF6, "o"},   {0xF8, "o"},   {0xF9, "u"},  {0xFA, "u"},
    {0xFB, "u"},  {0xFC, "u"},  {0xFD, "y"},   {0xFF, "y"},   {0x100, "A"}, {0x101, "a"},
    {0x102, "A"}, {0x103, "a"}, {0x104, "A"},  {0x105, "a"},  {0x106, "C"}, {0x107, "c"},
    {0x10C, "C"}, {0x10D, "c"}, {0x10F, "d"},  {0x111, "d"},  {0x112, "E"}, {0x113, "e"},
    {0x116, "E"}, {0x117, "e"}, {0x118, "E"},  {0x119, "e"},  {0x11A, "E"}, {0x11B, "e"},
    {0x12A, "I"}, {0x12B, "i"}, {0x12E, "I"},  {0x12F, "i"},  {0x141, "L"}, {0x142, "l"},
    {0x143, "N"}, {0x144, "n"}, {0x147, "N"},  {0x148, "n"},  {0x14C, "O"}, {0x14D, "o"},
    {0x150, "O"}, {0x151, "o"}, {0x152, "OE"}, {0x153, "oe"}, {0x159, "r"}, {0x15A, "S"},
    {0x15B, "s"}, {0x15E, "S"}, {0x15F, "s"},  {0x160, "S"},  {0x161, "s"}, {0x163, "t"},
    {0x165, "t"}, {0x16A, "U"}, {0x16B, "u"},  {0x16E, "U"},  {0x16F, "u"}, {0x170, "U"},
    {0x171, "u"}, {0x172, "U"}, {0x173, "u"},  {0x178, "Y"},  {0x179, "Z"}, {0x17A, "z"},
    {0x17B, "Z"}, {0x17C, "z"}, {0x17D, "Z"},  {0x17E, "z"},
});

// The binary search in folded needs ascending code points; an entry added out of order stops the
// build here instead of being missed at run time.
static_assert(std::ranges::is_sorted(FOLDS, {}, &Fold::from));

std::optional<std::string_view> folded(char32_t c) {
  auto it = std::ranges::lower_bound(FOLDS, c, {}, &Fold::from);
  // lower_bound gives the first entry not below c, so a gap such as 0xD0 lands on 0xD1; the
  // equality test turns that into nothing.
  if (it == FOLDS.end() || it->from != c) return std::nullopt;
  return it->to;
}

std::vector<std::string> alphanumeric_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t start = pos;
    char32_t c = utf8::decode_next(text, pos);
    if (unicode::is_alphanumeric(c)) {
      // The original bytes between start and pos are copied, so the character is not encoded
      // again.
      word.append(text.substr(start, pos - start));
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      // A moved-from string has an unspecified value; clearing it makes it a known empty word.
      word.clear();
    }
  }
  // Text that ends inside a word has no separator to flush it.
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace

std::string fold_diacritics(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t start = pos;
    char32_t c = utf8::decode_next(text, pos);
    if (auto to = folded(c)) {
      out.append(*to);
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

std::optional<std::int64_t> ordinal_prefix_number(std::string_view word) {
  static constexpr std::array<std::array<std::string_view, 3>, 4> WORDS = {{
      {"i", "1st", "first"},
      {"ii", "2nd", "second"},
      {"iii", "3rd", "third"},
      {"iv", "4th", "fourth"},
  }};
  for (std::size_t i = 0; i < WORDS.size(); ++i) {
    if (std::ranges::find(WORDS[i], word) != WORDS[i].end()) {
      // The number is the row index plus one: "2nd" sits in row 1 and gives 2.
      return static_cast<std::int64_t>(i + 1);
    }
  }
  return std::nullopt;
}

std::string normalize_book_name(std::string_view text) {
  // Lower-casing comes before folding because some capitals are missing from the table: "Ř" has no
  // entry, but its lower-case "ř" folds to "r".
  std::vector<std::string> words = alphanumeric_words(fold_diacritics(unicode::to_lower(text)));
  // A lone "i" or "iv" is a name in its own right, not an ordinal.
  if (words.size() >= 2) {
    if (auto number = ordinal_prefix_number(words.front())) words.front() = std::to_string(*number);
  }
  std::string key;
  for (const auto& word : words) key += word;
  return key;
}

}  // namespace corvanel
