// Unicode character properties and case mappings from tables generated out of one Unicode
// version (tools/gen_unicode.pl), so both builds classify and map text the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvanel::unicode {

// The Unicode version of the tables ("14.0.0").
std::string_view unicode_version();

// The general categories by their Unicode abbreviations; unassigned code points are Cn.
// clang-format off
enum class GeneralCategory : std::uint8_t {
  Lu, Ll, Lt, Lm, Lo,          // letters
  Mn, Mc, Me,                  // marks
  Nd, Nl, No,                  // numbers
  Pc, Pd, Ps, Pe, Pi, Pf, Po,  // punctuation
  Sm, Sc, Sk, So,              // symbols
  Zs, Zl, Zp,                  // separators
  Cc, Cf, Cs, Co, Cn,          // other
};
// clang-format on
GeneralCategory general_category(char32_t c);

bool is_white_space(char32_t c);    // the White_Space property (U+00A0 included)
bool is_alphabetic(char32_t c);     // the derived Alphabetic property
bool is_uppercase(char32_t c);      // the derived Uppercase property (Lu and Other_Uppercase)
bool is_lowercase(char32_t c);      // the derived Lowercase property (Ll and Other_Lowercase)
bool is_numeric(char32_t c);        // general categories Nd, Nl and No
bool is_decimal_digit(char32_t c);  // general category Nd (any script's 0-9)
bool is_alphanumeric(char32_t c);   // is_alphabetic or is_numeric
bool is_mark(char32_t c);           // general categories Mn, Mc and Me
bool is_punctuation(char32_t c);    // general categories Pc to Po
// A regular expression's \w: Alphabetic, marks, Nd, Pc and the joiners U+200C/U+200D.
bool is_word_character(char32_t c);

// UTF-8 text without White_Space characters at either end (no-break spaces included).
std::string_view trim_white_space(std::string_view text);

// Simple (one to one) mappings of one code point; unmapped code points map to themselves.
char32_t lower(char32_t c);
char32_t upper(char32_t c);
char32_t simple_case_fold(char32_t c);

// Full case mappings of UTF-8 text: "ß" upper-cases to "SS", "İ" lower-cases to "i̇", and a
// capital sigma ending a word lower-cases to "ς". Ill-formed UTF-8 becomes U+FFFD.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
// Full case folding for caseless comparison: "Straße" and "STRASSE" both fold to "strasse".
std::string case_fold(std::string_view text);

}  // namespace corvanel::unicode
