// The Boost.Regex traits behind util/regex.h: code points as characters, with classes and case
// folding from our Unicode tables instead of the C library's locale; internal to the regex module.
#pragma once

#include <boost/regex.hpp>
#include <cstdint>
#include <string>

namespace corvanel {

class UnicodeRegexTraits {
 public:
  using char_type = char32_t;
  using size_type = std::size_t;
  using string_type = std::u32string;
  using char_class_type = std::uint64_t;
  struct locale_type {};
  struct boost_extensions_tag {};  // we supply every member Boost's wrapper would add

  static size_type length(const char_type* p) { return std::char_traits<char32_t>::length(p); }

  boost::regex_constants::syntax_type syntax_type(char_type c) const;
  boost::regex_constants::escape_syntax_type escape_syntax_type(char_type c) const;

  char_type translate(char_type c) const { return c; }
  char_type translate_nocase(char_type c) const;
  char_type translate(char_type c, bool icase) const { return icase ? translate_nocase(c) : c; }
  char_type tolower(char_type c) const;
  char_type toupper(char_type c) const;

  // Ranges compare code points; [[=x=]] equivalence ignores case only.
  string_type transform(const char_type* p1, const char_type* p2) const { return {p1, p2}; }
  string_type transform_primary(const char_type* p1, const char_type* p2) const;

  char_class_type lookup_classname(const char_type* p1, const char_type* p2) const;
  string_type lookup_collatename(const char_type* p1, const char_type* p2) const;
  bool isctype(char_type c, char_class_type mask) const;

  int value(char_type c, int radix) const;
  std::intmax_t toi(const char_type*& p1, const char_type* p2, int radix) const {
    return boost::BOOST_REGEX_DETAIL_NS::global_toi(p1, p2, radix, *this);
  }

  locale_type imbue(locale_type) { return {}; }
  locale_type getloc() const { return {}; }
  std::string error_string(boost::regex_constants::error_type n) const {
    return boost::BOOST_REGEX_DETAIL_NS::get_default_error_string(n);
  }
};

}  // namespace corvanel
