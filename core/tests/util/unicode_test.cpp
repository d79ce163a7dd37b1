#include "util/unicode.h"

#include <gtest/gtest.h>

#include "util/utf8.h"

namespace corvanel::unicode {
namespace {

using GC = GeneralCategory;

TEST(UnicodeTest, TablesComeFromOnePinnedVersion) {
  EXPECT_EQ(unicode_version(), "14.0.0");
}

TEST(UnicodeTest, PropertiesOfCharactersAcrossScripts) {
  struct Case {
    char32_t c;
    GC category;
    bool white_space, alphabetic, uppercase, lowercase, numeric, word;
  } cases[] = {
      {U'A', GC::Lu, false, true, true, false, false, true},
      {U'_', GC::Pc, false, false, false, false, false, true},
      {U' ', GC::Zs, true, false, false, false, false, false},
      {0x85, GC::Cc, true, false, false, false, false, false},     // next line
      {0xA0, GC::Zs, true, false, false, false, false, false},     // no-break space
      {0x3000, GC::Zs, true, false, false, false, false, false},   // ideographic space
      {0x200B, GC::Cf, false, false, false, false, false, false},  // zero width space: not blank
      {U'É', GC::Lu, false, true, true, false, false, true},
      {U'ß', GC::Ll, false, true, false, true, false, true},
      {U'ª', GC::Lo, false, true, false, true, false, true},  // Other_Lowercase
      {U'β', GC::Ll, false, true, false, true, false, true},
      {U'ǅ', GC::Lt, false, true, false, false, false, true},     // title case: neither
      {0x0345, GC::Mn, false, true, false, true, false, true},    // Other_Alphabetic mark
      {0x0301, GC::Mn, false, false, false, false, false, true},  // combining acute
      {0x24B6, GC::So, false, true, true, false, false, true},    // circled A: Other_Uppercase
      {0x2160, GC::Nl, false, true, true, false, true, true},     // Roman numeral one
      {0x0661, GC::Nd, false, false, false, false, true, true},   // Arabic-Indic one
      {U'²', GC::No, false, false, false, false, true, false},
      {0x2013, GC::Pd, false, false, false, false, false, false},  // en dash
      {0x2019, GC::Pf, false, false, false, false, false, false},  // right single quote
      {0x200D, GC::Cf, false, false, false, false, false, true},   // zero width joiner
      {0x4E2D, GC::Lo, false, true, false, false, false, true},    // CJK
      {0x10400, GC::Lu, false, true, true, false, false, true},    // Deseret, beyond the BMP
      {0x1F600, GC::So, false, false, false, false, false, false},
      {0x0378, GC::Cn, false, false, false, false, false, false},  // unassigned
      {0xD800, GC::Cs, false, false, false, false, false, false},
      {0x10FFFF, GC::Cn, false, false, false, false, false, false},
      {0x110000, GC::Cn, false, false, false, false, false, false},  // not a code point
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "U+" << std::hex << static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(general_category(c.c), c.category);
    EXPECT_EQ(is_white_space(c.c), c.white_space);
    EXPECT_EQ(is_alphabetic(c.c), c.alphabetic);
    EXPECT_EQ(is_uppercase(c.c), c.uppercase);
    EXPECT_EQ(is_lowercase(c.c), c.lowercase);
    EXPECT_EQ(is_numeric(c.c), c.numeric);
    EXPECT_EQ(is_word_character(c.c), c.word);
    EXPECT_EQ(is_alphanumeric(c.c), c.alphabetic || c.numeric);
  }
  EXPECT_TRUE(is_decimal_digit(0x0661));
  EXPECT_FALSE(is_decimal_digit(U'²'));
  EXPECT_TRUE(is_mark(0x0301));
  EXPECT_TRUE(is_punctuation(0x2019));
}

// Cross-checks the separately generated tables over every code point, which catches a range or
// packing mistake in the generator that spot checks would miss.
TEST(UnicodeTest, DerivedPropertiesAgreeWithGeneralCategories) {
  int letters = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    GC gc = general_category(c);
    if (gc <= GC::Lo) {
      ++letters;
      ASSERT_TRUE(is_alphabetic(c)) << std::hex << static_cast<std::uint32_t>(c);
    }
    if (gc == GC::Lu) ASSERT_TRUE(is_uppercase(c)) << std::hex << static_cast<std::uint32_t>(c);
    if (gc == GC::Ll) ASSERT_TRUE(is_lowercase(c)) << std::hex << static_cast<std::uint32_t>(c);
    if (is_uppercase(c) && upper(c) != c)
      ADD_FAILURE() << std::hex << static_cast<std::uint32_t>(c);
  }
  EXPECT_EQ(letters, 131756);  // letters in Unicode 14.0
}

TEST(UnicodeTest, SimpleMappingsOfOneCodePoint) {
  struct Case {
    char32_t c, lower, upper, fold;
  } cases[] = {
      {U'A', U'a', U'A', U'a'},
      {U'É', U'é', U'É', U'é'},
      {U'ÿ', U'ÿ', U'Ÿ', U'ÿ'},
      {U'ß', U'ß', U'ß', U'ß'},      // the full mappings lengthen it; the simple ones do not
      {0x1E9E, U'ß', 0x1E9E, U'ß'},  // capital sharp s
      {U'İ', U'i', U'İ', U'İ'},      // dotted capital I folds only in full (to i + dot)
      {U'ı', U'ı', U'I', U'ı'},
      {U'ς', U'ς', U'Σ', U'σ'},
      {U'ǅ', U'ǆ', U'Ǆ', U'ǆ'},
      {0x212A, U'k', 0x212A, U'k'},      // Kelvin sign
      {U'µ', U'µ', U'Μ', U'μ'},          // micro sign folds to Greek mu
      {0x0100, 0x0101, 0x0100, 0x0101},  // alternating pairs
      {0x0101, 0x0101, 0x0100, 0x0101},
      {0x10400, 0x10428, 0x10400, 0x10428},
      {U'1', U'1', U'1', U'1'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "U+" << std::hex << static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(lower(c.c), c.lower);
    EXPECT_EQ(upper(c.c), c.upper);
    EXPECT_EQ(simple_case_fold(c.c), c.fold);
  }
}

TEST(UnicodeTest, FullCaseMappingsOfText) {
  struct Case {
    const char* text;
    const char* lower;
    const char* upper;
    const char* folded;
  } cases[] = {
      {"Reina–Valera", "reina–valera", "REINA–VALERA", "reina–valera"},
      {"Ésaïe", "ésaïe", "ÉSAÏE", "ésaïe"},
      {"Straße", "straße", "STRASSE", "strasse"},
      {"İstanbul", "i\u0307stanbul", "İSTANBUL", "i\u0307stanbul"},
      {"ﬁne", "ﬁne", "FINE", "fine"},
      {"ΐ", "ΐ", "\u0399\u0308\u0301", "\u03B9\u0308\u0301"},
      {"Ελληνική Βίβλος", "ελληνική βίβλος", "ΕΛΛΗΝΙΚ\u0389 Β\u038AΒΛΟΣ", "ελληνική βίβλοσ"},
      {"ΟΔΥΣΣΕΥΣ.", "οδυσσευς.", "ΟΔΥΣΣΕΥΣ.", "οδυσσευσ."},  // final sigma at a word end
      {"ΑΣ'Α", "ασ'α", "ΑΣ'Α", "ασ'α"},  // a letter after the apostrophe: not final
      {"Σ", "σ", "Σ", "σ"},              // nothing cased before it: not final
      {"𐐀𐐁", "𐐨𐐩", "𐐀𐐁", "𐐨𐐩"},
      {"a\xFFz", "a\uFFFDz", "A\uFFFDZ", "a\uFFFDz"},  // ill-formed UTF-8
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower(c.text), c.lower) << c.text;
    EXPECT_EQ(to_upper(c.text), c.upper) << c.text;
    EXPECT_EQ(case_fold(c.text), c.folded) << c.text;
  }
}

TEST(UnicodeTest, TrimsWhiteSpaceOfAnyKindAtBothEnds) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {"  Holy Bible \t\n", "Holy Bible"},
      {"\xC2\xA0Genesis 1\xE2\x80\x83", "Genesis 1"},  // no-break space, em space
      {"in  side", "in  side"},
      {" \xC2\xA0 ", ""},
      {"", ""},
      {"x \xE2\x80", "x \xE2\x80"},  // a broken last sequence stays
      {"\xC3\xA9t\xC3\xA9 ", "\xC3\xA9t\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace corvanel::unicode

TEST(Utf8Test, FirstCodePointsCountsCharactersAndNeverSplitsOne) {
  struct Case {
    std::string_view text;
    std::size_t n;
    std::string_view expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"Cæsar", 2, "Cæ"},                 // two bytes
           {"in “the” beginning", 4, "in “"},  // three bytes
           {"a😀b", 2, "a😀"},                   // four bytes
           {"abc", 10, "abc"},
           {"", 3, ""},
           {"abc", 0, ""},
           {"a\xE2\x80", 5, "a\xE2\x80"},  // a cut-off sequence at the end stays whole, no further
       }) {
    EXPECT_EQ(corvanel::utf8::first_code_points(c.text, c.n), c.expected) << c.text;
  }
}
