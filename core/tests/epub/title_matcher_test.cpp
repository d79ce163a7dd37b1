#include "epub/title_matcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvanel {
namespace {

struct TitleCase {
  const char* label;
  bool vulgate;
  std::optional<std::string> book;
};

TEST(TitleMatcher, LabelsNameOneBookOrNone) {
  const std::vector<TitleCase> cases = {
      {"Genesis", false, "GEN"},
      {"GENESIS", false, "GEN"},
      {"Génesis", false, "GEN"},
      {"The First Book of Moses, commonly called Genesis", false, "GEN"},
      {"The First Book of Moses, Called Genesis", false, "GEN"},
      {"The Second Book of Moses: Called Exodus", false, "EXO"},
      {"The Gospel According to Saint Matthew", false, "MAT"},
      {"Paul's Letter to the Romans", false, "ROM"},
      {"Paul’s Letter to the Romans", false, "ROM"},
      {"The Epistle of Paul the Apostle to the Galatians", false, "GAL"},
      {"II. Kings", false, "2KI"},
      {"The Second Book of the Kings", false, "2KI"},
      {"The Song of Solomon", false, "SNG"},
      {"The Book of Job", false, "JOB"},
      // Douay titles count only for the vulgate numbering.
      {"1 Kings", true, "1SA"},
      {"1 Kings", false, "1KI"},
      {"The Holy Bible: King James Version", false, std::nullopt},
      {"King James", false, std::nullopt},
      {"  ", false, std::nullopt},
      {"", false, std::nullopt},
      {"Preface", false, std::nullopt},
      {"Chapter 1", false, std::nullopt},
      // "jo" names five books and never resolves; "ex" is an alias, but too short to trust
      // inside a longer label.
      {"Jo", false, std::nullopt},
      {"Jo Notes", false, std::nullopt},
      {"Ex Libris", false, std::nullopt},
      {"Ex", false, "EXO"},
      // A label that is only a short alias is trusted whatever its length; so are forms that
      // reach such an alias once case, dots and blanks are dropped and a leading ordinal
      // becomes its number.
      {"Is", false, "ISA"},
      {"P.S.", false, "PSA"},
      {"I S", false, "1SA"},
      {"Lv", false, "LEV"},   // mixed case: an abbreviation, not a numeral
      {"Mic", false, "MIC"},  // not a numeral in its canonical spelling
      // A bare roman numeral is a chapter or part number, never a book, though "LV", "MC" and
      // "ML" are the aliases Lv, Mc and Ml; also as the piece before a separator.
      {"I", false, std::nullopt},
      {"IV", false, std::nullopt},
      {"LV", false, std::nullopt},
      {"lv", false, std::nullopt},
      {"LV.", false, std::nullopt},
      {" LV ", true, std::nullopt},
      {"LVI", false, std::nullopt},
      {"LX", false, std::nullopt},
      {"CL", false, std::nullopt},
      {"MC", false, std::nullopt},
      {"ml", false, std::nullopt},
      {"LV: A Psalm of David", false, "PSA"},
      {"Psalm LV", false, "PSA"},
      {"I Samuel", false, "1SA"},
      {"II Kings", false, "2KI"},
      {"III John", false, "3JN"},
  };
  for (const TitleCase& c : cases) {
    EXPECT_EQ(match_book_title(c.label, c.vulgate), c.book) << c.label << " vulgate=" << c.vulgate;
  }
}

TEST(TitleMatcher, OnlyTheFirstWordsOfALongLabelAreSearched) {
  std::string filler;
  for (int i = 0; i < 31; ++i) filler += "word ";
  EXPECT_EQ(match_book_title(filler + "Romans", false), "ROM");
  EXPECT_EQ(match_book_title(filler + "word Romans", false), std::nullopt);
}

TEST(TitleMatcher, ResolveBookNameRefusesAmbiguousAliases) {
  EXPECT_EQ(resolve_book_name(false, "Gen"), "GEN");
  EXPECT_EQ(resolve_book_name(false, "Second Kings"), "2KI");
  EXPECT_EQ(resolve_book_name(true, "4 Kings"), "2KI");
  EXPECT_EQ(resolve_book_name(false, "jo"), std::nullopt);
  EXPECT_EQ(resolve_book_name(false, "Preface"), std::nullopt);
}

TEST(TitleMatcher, PlausibleNamesAreLongOrAFullBookName) {
  EXPECT_TRUE(is_plausible_book_name("Job"));
  EXPECT_TRUE(is_plausible_book_name("Acts"));
  EXPECT_TRUE(is_plausible_book_name("Ruth"));
  EXPECT_FALSE(is_plausible_book_name("Ex"));
  EXPECT_FALSE(is_plausible_book_name("Jn"));
  EXPECT_FALSE(is_plausible_book_name("Gen"));
  EXPECT_FALSE(is_plausible_book_name(""));
}

TEST(TitleMatcher, BooksForAliasListsEveryBook) {
  EXPECT_EQ(books_for_alias("Genesis"), (std::vector<std::string>{"GEN"}));
  EXPECT_EQ(books_for_alias("jo").size(), 5u);
  EXPECT_TRUE(books_for_alias("Preface").empty());
}

TEST(TitleMatcher, SplitWordsKeepsLettersAndDigitsOfAnyScript) {
  EXPECT_EQ(split_words("ii. kings"), (std::vector<std::string>{"ii", "kings"}));
  EXPECT_EQ(split_words("  --1st--john, 3:16 "),
            (std::vector<std::string>{"1st", "john", "3", "16"}));
  EXPECT_EQ(split_words("génesis ῥῆμα ٣"), (std::vector<std::string>{"génesis", "ῥῆμα", "٣"}));
  EXPECT_TRUE(split_words(" ,.; ").empty());
}

TEST(TitlePatterns, StripKingJamesAndPossessivesThenTrim) {
  struct Case {
    const char* title;
    const char* expected;
  };
  const Case cases[] = {
      {"King James's Holy Bible", "Holy Bible"},
      {"Solomon\xE2\x80\x99s Song", "Solomon Song"},
      {"Moses", "Moses"},
      {"Kings", "Kings"},
      {"KING JAMES VERSION", "VERSION"},
      {"Paul's Epistle", "Paul Epistle"},
      {"The king  james Bible", "The king  james Bible"},  // two blanks: not the phrase
      {"Gospel of St. John (king james)", "Gospel of St. John ()"},
      {"Paul'S Letter", "Paul'S Letter"},         // upper-case S is kept
      {"Peter'sons", "Peter'sons"},               // the s must end a word
      {"\xC2\xA0 Psalms\xE2\x80\x83", "Psalms"},  // Unicode white space at the ends
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_title_patterns(c.title), c.expected) << c.title;
  ASSERT_TRUE(KING_JAMES_PATTERN.regex());
  ASSERT_TRUE(POSSESSIVE_PATTERN.regex());
}

}  // namespace
}  // namespace corvanel
