/*
 * Checks how book names are reduced to lookup keys. normalize_book_name lower-cases, folds
 * accents, drops spaces and punctuation and turns a leading ordinal into its digit; the other two
 * functions are tested on their own for the accent table and the ordinal words.
 */
#include "canon/book_name.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(BookNameTest, NormalizeBookName) {
  struct Case {
    const char* text;
    const char* key;
  };
  // An ordinal counts only when another word follows: "IV Kings" gives 4kings, but "Iv" and "i"
  // alone stay letters. Text with nothing but punctuation gives an empty key.
  const Case cases[] = {
      {"1 Samuel", "1samuel"},
      {"I Samuel", "1samuel"},
      {"1st Samuel", "1samuel"},
      {"First Samuel", "1samuel"},
      {"1Sam", "1sam"},
      {"Song of Solomon", "songofsolomon"},
      {"Wisd. of Sol.", "wisdofsol"},
      {"Iv", "iv"},
      {"i", "i"},
      {"IV Kings", "4kings"},
      {"iii  John", "3john"},
      {"Second Book of Moses", "2bookofmoses"},
      {"fourth-maccabees", "4maccabees"},
      {"1 1", "11"},
      {"Jude's", "judes"},
      {"", ""},
      {"— . —", ""},
      {"Ps\u00A0151", "ps151"},  // no-break space separates words
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_book_name(c.text), c.key) << c.text;
}

TEST(BookNameTest, NormalizeLowerCasesBeyondAscii) {
  EXPECT_EQ(normalize_book_name("Ésaïe"), "esaie");
  EXPECT_EQ(normalize_book_name("Łukasz"), "lukasz");
  EXPECT_EQ(normalize_book_name("Ιωάννης"), "ιωάννης");  // not folded, but lower-cased
}

TEST(BookNameTest, FoldDiacriticsUsesItsTableOnly) {
  struct Case {
    const char* text;
    const char* folded;
  };
  // One letter may become two, as in Straße, so the result can differ in length. Small and capital
  // forms are separate entries: ď folds while Ď does not.
  const Case cases[] = {
      {"ÀÅĄ", "AAA"},
      {"Ææ", "AEae"},
      {"ÇČč", "CCc"},
      {"ÉĚëė", "EEee"},
      {"ÏĮï", "IIi"},
      {"ÑŇń", "NNn"},
      {"ØŐö", "OOo"},
      {"ŮŲü", "UUu"},
      {"ÝŸÿ", "YYy"},
      {"Straße", "Strasse"},
      {"ďđ", "dd"},
      {"Łł", "Ll"},
      {"Œœ", "OEoe"},
      {"řţť", "rtt"},
      {"ŚŠş", "SSs"},
      {"ŹŽż", "ZZz"},
      // Left as they are: Ð ð Þ þ and the capitals Ď Đ Ř Ţ Ť.
      {"ÐðÞþ", "ÐðÞþ"},
      {"ĎĐŘŢŤ", "ĎĐŘŢŤ"},
      {"e\u0301", "e\u0301"},  // a combining accent is not in the table
      {"plain text", "plain text"},
  };
  for (const auto& c : cases) EXPECT_EQ(fold_diacritics(c.text), c.folded) << c.text;
}

TEST(BookNameTest, OrdinalPrefixNumber) {
  struct Case {
    const char* word;
    std::optional<std::int64_t> number;
  };
  // An empty optional means no ordinal. Matching is exact and in lower case, so "First" gives none
  // and a caller has to lower-case first. The range stops at 4, and a bare digit is not an
  // ordinal.
  const Case cases[] = {
      {"i", 1},      {"1st", 1},    {"first", 1}, {"ii", 2},    {"2nd", 2},
      {"second", 2}, {"iii", 3},    {"3rd", 3},   {"third", 3}, {"iv", 4},
      {"4th", 4},    {"fourth", 4}, {"1", {}},    {"v", {}},    {"I", {}},
      {"First", {}}, {"fifth", {}}, {"", {}},     {"5th", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ordinal_prefix_number(c.word), c.number) << c.word;
}

}  // namespace
}  // namespace corvanel
