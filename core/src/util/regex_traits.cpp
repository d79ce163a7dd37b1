#include "util/regex_traits.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "util/unicode.h"

namespace corvanel {

namespace {

using unicode::GeneralCategory;
using Mask = UnicodeRegexTraits::char_class_type;

// Bits 0 to 29 are the general categories; the properties that are not categories follow.
constexpr Mask category_bit(GeneralCategory gc) {
  return Mask{1} << static_cast<int>(gc);
}
constexpr Mask category_bits(GeneralCategory first, GeneralCategory last) {
  Mask mask = 0;
  for (int gc = static_cast<int>(first); gc <= static_cast<int>(last); ++gc) mask |= Mask{1} << gc;
  return mask;
}

constexpr Mask ALL_CATEGORIES = category_bits(GeneralCategory::Lu, GeneralCategory::Cn);
constexpr Mask WHITE_SPACE = Mask{1} << 32;
constexpr Mask BLANK = Mask{1} << 33;
constexpr Mask ALPHABETIC = Mask{1} << 34;
constexpr Mask UPPERCASE = Mask{1} << 35;
constexpr Mask LOWERCASE = Mask{1} << 36;
constexpr Mask WORD = Mask{1} << 37;
constexpr Mask XDIGIT = Mask{1} << 38;
constexpr Mask HORIZONTAL = Mask{1} << 39;
constexpr Mask VERTICAL = Mask{1} << 40;
constexpr Mask BEYOND_LATIN1 = Mask{1} << 41;
constexpr Mask ANY = Mask{1} << 42;
constexpr Mask ASCII = Mask{1} << 43;

constexpr Mask LETTER = category_bits(GeneralCategory::Lu, GeneralCategory::Lo);
constexpr Mask CASED_LETTER = category_bits(GeneralCategory::Lu, GeneralCategory::Lt);
constexpr Mask MARK = category_bits(GeneralCategory::Mn, GeneralCategory::Me);
constexpr Mask NUMBER = category_bits(GeneralCategory::Nd, GeneralCategory::No);
constexpr Mask PUNCTUATION = category_bits(GeneralCategory::Pc, GeneralCategory::Po);
constexpr Mask SYMBOL = category_bits(GeneralCategory::Sm, GeneralCategory::So);
constexpr Mask SEPARATOR = category_bits(GeneralCategory::Zs, GeneralCategory::Zp);
constexpr Mask OTHER = category_bits(GeneralCategory::Cc, GeneralCategory::Cn);
constexpr Mask DIGIT = category_bit(GeneralCategory::Nd);
constexpr Mask UNPRINTABLE = category_bit(GeneralCategory::Cc) | category_bit(GeneralCategory::Cs) |
                             category_bit(GeneralCategory::Cn) | category_bit(GeneralCategory::Zl) |
                             category_bit(GeneralCategory::Zp);

// In the order of Boost's default class names: alnum alpha blank cntrl d digit graph h l lower
// print punct s space u unicode upper v w word xdigit.
constexpr std::array<Mask, 21> DEFAULT_CLASSES = {
    ALPHABETIC | DIGIT,
    ALPHABETIC,
    BLANK,
    category_bit(GeneralCategory::Cc),
    DIGIT,
    DIGIT,
    ALL_CATEGORIES & ~(UNPRINTABLE | category_bit(GeneralCategory::Zs)),
    HORIZONTAL,
    LOWERCASE,
    LOWERCASE,
    ALL_CATEGORIES & ~UNPRINTABLE,
    PUNCTUATION,
    WHITE_SPACE,
    WHITE_SPACE,
    UPPERCASE,
    BEYOND_LATIN1,
    UPPERCASE,
    VERTICAL,
    WORD,
    WORD,
    XDIGIT,
};

struct NamedClass {
  std::string_view name;
  Mask mask;
};

// The general categories' abbreviations, two letters each in GeneralCategory order, and their
// long names (lower case, without separators) in the same order.
constexpr std::string_view CATEGORY_ABBREVIATIONS =
    "LuLlLtLmLoMnMcMeNdNlNoPcPdPsPePiPfPoSmScSkSoZsZlZpCcCfCsCoCn";
constexpr std::array<std::string_view, 30> CATEGORY_LONG_NAMES = {
    "uppercaseletter",    "lowercaseletter",  "titlecaseletter",  "modifierletter",
    "otherletter",        "nonspacingmark",   "spacingmark",      "enclosingmark",
    "decimalnumber",      "letternumber",     "othernumber",      "connectorpunctuation",
    "dashpunctuation",    "openpunctuation",  "closepunctuation", "initialpunctuation",
    "finalpunctuation",   "otherpunctuation", "mathsymbol",       "currencysymbol",
    "modifiersymbol",     "othersymbol",      "spaceseparator",   "lineseparator",
    "paragraphseparator", "control",          "format",           "surrogate",
    "privateuse",         "unassigned",
};

// Category groups by abbreviation, compared exactly ("L" is letters, "l" lower case). "S" is
// left out because \S reaches lookup_classname as the name "S" and must stay "not white space";
// symbols are \p{Symbol}.
constexpr NamedClass GROUP_ABBREVIATIONS[] = {
    {"L", LETTER},      {"LC", CASED_LETTER}, {"M", MARK},  {"N", NUMBER},
    {"P", PUNCTUATION}, {"Z", SEPARATOR},     {"C", OTHER},
};

// Compared after lower-casing and dropping blanks, "_" and "-" (\p{Uppercase Letter}).
constexpr NamedClass LONG_NAMES[] = {
    {"letter", LETTER},
    {"casedletter", CASED_LETTER},
    {"mark", MARK},
    {"number", NUMBER},
    {"punctuation", PUNCTUATION},
    {"symbol", SYMBOL},
    {"separator", SEPARATOR},
    {"other", OTHER},
    {"alphabetic", ALPHABETIC},
    {"whitespace", WHITE_SPACE},
    {"uppercase", UPPERCASE},
    {"lowercase", LOWERCASE},
    {"any", ANY},
    {"ascii", ASCII},
    {"assigned", ALL_CATEGORIES & ~category_bit(GeneralCategory::Cn)},
};

Mask find_category(std::string_view name, bool abbreviated) {
  for (std::size_t gc = 0; gc < CATEGORY_LONG_NAMES.size(); ++gc) {
    std::string_view candidate =
        abbreviated ? CATEGORY_ABBREVIATIONS.substr(gc * 2, 2) : CATEGORY_LONG_NAMES[gc];
    if (candidate == name) return Mask{1} << gc;
  }
  return 0;
}

Mask find_class(std::span<const NamedClass> classes, std::string_view name) {
  auto it = std::find_if(classes.begin(), classes.end(),
                         [&](const NamedClass& c) { return c.name == name; });
  return it == classes.end() ? 0 : it->mask;
}

// Class and collating names are ASCII; anything else names nothing.
std::optional<std::string> ascii_name(const char32_t* p1, const char32_t* p2) {
  std::string name;
  for (const char32_t* p = p1; p != p2; ++p) {
    if (*p >= 0x80) return std::nullopt;
    name.push_back(static_cast<char>(*p));
  }
  return name;
}

bool is_vertical_space(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool is_ascii_hex_digit(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The properties outside the general categories, cheapest tests first.
bool has_property(char32_t c, Mask mask) {
  if ((mask & ANY) && c <= 0x10FFFF) return true;
  if ((mask & ASCII) && c < 0x80) return true;
  if ((mask & BEYOND_LATIN1) && c > 0xFF) return true;
  if ((mask & XDIGIT) && is_ascii_hex_digit(c)) return true;
  if ((mask & WORD) && unicode::is_word_character(c)) return true;
  if ((mask & WHITE_SPACE) && unicode::is_white_space(c)) return true;
  if ((mask & VERTICAL) && is_vertical_space(c)) return true;
  if ((mask & HORIZONTAL) && unicode::is_white_space(c) && !is_vertical_space(c)) return true;
  if ((mask & BLANK) && (c == '\t' || unicode::general_category(c) == GeneralCategory::Zs)) {
    return true;
  }
  if ((mask & ALPHABETIC) && unicode::is_alphabetic(c)) return true;
  if ((mask & UPPERCASE) && unicode::is_uppercase(c)) return true;
  if ((mask & LOWERCASE) && unicode::is_lowercase(c)) return true;
  return false;
}

}  // namespace

boost::regex_constants::syntax_type UnicodeRegexTraits::syntax_type(char_type c) const {
  if (c == 0 || c >= 0x7F) return boost::regex_constants::syntax_char;
  return boost::BOOST_REGEX_DETAIL_NS::get_default_syntax_type(static_cast<char>(c));
}

boost::regex_constants::escape_syntax_type UnicodeRegexTraits::escape_syntax_type(
    char_type c) const {
  if (c == 0 || c >= 0x7F) return boost::regex_constants::escape_type_identity;
  return boost::BOOST_REGEX_DETAIL_NS::get_default_escape_syntax_type(static_cast<char>(c));
}

UnicodeRegexTraits::char_type UnicodeRegexTraits::translate_nocase(char_type c) const {
  return unicode::simple_case_fold(c);
}

UnicodeRegexTraits::char_type UnicodeRegexTraits::tolower(char_type c) const {
  return unicode::lower(c);
}

UnicodeRegexTraits::char_type UnicodeRegexTraits::toupper(char_type c) const {
  return unicode::upper(c);
}

UnicodeRegexTraits::string_type UnicodeRegexTraits::transform_primary(const char_type* p1,
                                                                      const char_type* p2) const {
  string_type key(p1, p2);
  for (char32_t& c : key) c = unicode::simple_case_fold(c);
  return key;
}

UnicodeRegexTraits::char_class_type UnicodeRegexTraits::lookup_classname(
    const char_type* p1, const char_type* p2) const {
  int id = boost::BOOST_REGEX_DETAIL_NS::get_default_class_id(p1, p2);
  if (id >= 0) return DEFAULT_CLASSES[static_cast<std::size_t>(id)];
  std::optional<std::string> name = ascii_name(p1, p2);
  if (!name) return 0;
  if (Mask mask = find_category(*name, true)) return mask;
  if (Mask mask = find_class(GROUP_ABBREVIATIONS, *name)) return mask;
  // \D, \W and \S arrive as "D", "W" and "S"; Boost negates them itself.
  std::u32string normalized;
  for (char ch : *name) {
    if (ch == ' ' || ch == '_' || ch == '-') continue;
    normalized.push_back(static_cast<char32_t>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch));
  }
  const char32_t* begin = normalized.data();
  id = boost::BOOST_REGEX_DETAIL_NS::get_default_class_id(begin, begin + normalized.size());
  if (id >= 0) return DEFAULT_CLASSES[static_cast<std::size_t>(id)];
  std::string long_name(normalized.begin(), normalized.end());
  if (Mask mask = find_category(long_name, false)) return mask;
  return find_class(LONG_NAMES, long_name);
}

UnicodeRegexTraits::string_type UnicodeRegexTraits::lookup_collatename(const char_type* p1,
                                                                       const char_type* p2) const {
  std::optional<std::string> name = ascii_name(p1, p2);
  if (name && !name->empty()) {
    std::string found = boost::BOOST_REGEX_DETAIL_NS::lookup_default_collate_name(*name);
    if (!found.empty()) return string_type(found.begin(), found.end());
  }
  if (p2 - p1 == 1) return string_type(1, *p1);
  return {};
}

bool UnicodeRegexTraits::isctype(char_type c, char_class_type mask) const {
  if ((mask & ALL_CATEGORIES) && (mask & category_bit(unicode::general_category(c)))) return true;
  return (mask & ~ALL_CATEGORIES) != 0 && has_property(c, mask);
}

int UnicodeRegexTraits::value(char_type c, int radix) const {
  int digit = -1;
  if (c >= '0' && c <= '9') digit = static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'z') digit = static_cast<int>(c - 'a') + 10;
  if (c >= 'A' && c <= 'Z') digit = static_cast<int>(c - 'A') + 10;
  return digit < radix ? digit : -1;
}

}  // namespace corvanel
