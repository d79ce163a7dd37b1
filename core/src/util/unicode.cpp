#include "util/unicode.h"

#include <algorithm>
#include <span>

#include "util/unicode_tables.h"
#include "util/utf8.h"

namespace corvanel::unicode {

namespace {

using tables::CaseRun;
using tables::Range;
using tables::SpecialCase;

constexpr char32_t CAPITAL_SIGMA = 0x03A3;
constexpr char32_t FINAL_SIGMA = 0x03C2;

bool in_ranges(std::span<const Range> ranges, char32_t c) {
  auto after = std::upper_bound(ranges.begin(), ranges.end(), c,
                                [](char32_t value, const Range& r) { return value < r.first; });
  return after != ranges.begin() && c <= std::prev(after)->last;
}

char32_t map_simple(std::span<const CaseRun> runs, char32_t c) {
  auto after = std::upper_bound(runs.begin(), runs.end(), c,
                                [](char32_t value, const CaseRun& r) { return value < r.first; });
  if (after == runs.begin()) return c;
  const CaseRun& run = *std::prev(after);
  if (c > run.last || (c - run.first) % run.stride != 0) return c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + run.delta);
}

const SpecialCase* find_special(std::span<const SpecialCase> specials, char32_t c) {
  auto it = std::lower_bound(specials.begin(), specials.end(), c,
                             [](const SpecialCase& s, char32_t value) { return s.from < value; });
  return it != specials.end() && it->from == c ? &*it : nullptr;
}

// Appends the full mapping of c: a special entry when the mapping is longer, else the simple one.
void append_full(std::string& out, std::span<const SpecialCase> specials,
                 char32_t (*simple)(char32_t), char32_t c) {
  const SpecialCase* special = c < 0x80 ? nullptr : find_special(specials, c);
  if (special != nullptr) {
    for (char32_t to : special->to) {
      if (to != 0) utf8::append(out, to);
    }
    return;
  }
  utf8::append(out, simple(c));
}

bool is_cased(char32_t c) {
  return in_ranges(tables::cased, c);
}
bool is_case_ignorable(char32_t c) {
  return in_ranges(tables::case_ignorable, c);
}

// The Final_Sigma condition: a cased letter before (skipping case-ignorable characters) and
// none after.
bool is_final_sigma(const std::u32string& text, std::size_t at) {
  std::size_t before = at;
  while (before > 0 && is_case_ignorable(text[before - 1])) --before;
  if (before == 0 || !is_cased(text[before - 1])) return false;
  std::size_t after = at + 1;
  while (after < text.size() && is_case_ignorable(text[after])) ++after;
  return after == text.size() || !is_cased(text[after]);
}

bool is_ascii(char32_t c) {
  return c < 0x80;
}
bool is_ascii_upper(char32_t c) {
  return c >= 'A' && c <= 'Z';
}
bool is_ascii_lower(char32_t c) {
  return c >= 'a' && c <= 'z';
}
bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string_view unicode_version() {
  return tables::UNICODE_VERSION;
}

GeneralCategory general_category(char32_t c) {
  if (c < 0x100) return static_cast<GeneralCategory>(tables::latin1_categories[c]);
  if (c > 0x10FFFF) return GeneralCategory::Cn;
  const auto& starts = tables::category_starts;
  auto after = std::upper_bound(starts.begin(), starts.end(), (std::uint32_t{c} << 8) | 0xFF);
  return static_cast<GeneralCategory>(*std::prev(after) & 0xFF);
}

bool is_white_space(char32_t c) {
  if (is_ascii(c)) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return in_ranges(tables::white_space, c);
}

bool is_alphabetic(char32_t c) {
  if (is_ascii(c)) return is_ascii_upper(c) || is_ascii_lower(c);
  return in_ranges(tables::alphabetic, c);
}

bool is_uppercase(char32_t c) {
  if (is_ascii(c)) return is_ascii_upper(c);
  return in_ranges(tables::uppercase, c);
}

bool is_lowercase(char32_t c) {
  if (is_ascii(c)) return is_ascii_lower(c);
  return in_ranges(tables::lowercase, c);
}

bool is_numeric(char32_t c) {
  if (is_ascii(c)) return is_ascii_digit(c);
  GeneralCategory gc = general_category(c);
  return gc == GeneralCategory::Nd || gc == GeneralCategory::Nl || gc == GeneralCategory::No;
}

bool is_decimal_digit(char32_t c) {
  if (is_ascii(c)) return is_ascii_digit(c);
  return general_category(c) == GeneralCategory::Nd;
}

bool is_alphanumeric(char32_t c) {
  return is_alphabetic(c) || is_numeric(c);
}

bool is_mark(char32_t c) {
  GeneralCategory gc = general_category(c);
  return gc >= GeneralCategory::Mn && gc <= GeneralCategory::Me;
}

bool is_punctuation(char32_t c) {
  GeneralCategory gc = general_category(c);
  return gc >= GeneralCategory::Pc && gc <= GeneralCategory::Po;
}

bool is_word_character(char32_t c) {
  if (is_ascii(c)) return is_ascii_upper(c) || is_ascii_lower(c) || is_ascii_digit(c) || c == '_';
  if (c == 0x200C || c == 0x200D || is_alphabetic(c)) return true;
  GeneralCategory gc = general_category(c);
  return (gc >= GeneralCategory::Mn && gc <= GeneralCategory::Me) || gc == GeneralCategory::Nd ||
         gc == GeneralCategory::Pc;
}

char32_t lower(char32_t c) {
  if (is_ascii(c)) return is_ascii_upper(c) ? c + ('a' - 'A') : c;
  return map_simple(tables::simple_lower, c);
}

char32_t upper(char32_t c) {
  if (is_ascii(c)) return is_ascii_lower(c) ? c - ('a' - 'A') : c;
  return map_simple(tables::simple_upper, c);
}

char32_t simple_case_fold(char32_t c) {
  if (is_ascii(c)) return is_ascii_upper(c) ? c + ('a' - 'A') : c;
  return map_simple(tables::simple_fold, c);
}

std::string to_lower(std::string_view text) {
  // Most stored text is ASCII, and lowered per entry it is the cost of a filter list's load.
  if (std::all_of(text.begin(), text.end(), [](char b) { return (b & 0x80) == 0; })) {
    std::string out(text);
    for (char& b : out) {
      if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + ('a' - 'A'));
    }
    return out;
  }
  std::u32string chars = utf8::decode(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    char32_t c = chars[i];
    if (c == CAPITAL_SIGMA && is_final_sigma(chars, i)) {
      utf8::append(out, FINAL_SIGMA);
    } else {
      append_full(out, tables::full_lower, lower, c);
    }
  }
  return out;
}

std::string to_upper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    append_full(out, tables::full_upper, upper, utf8::decode_next(text, pos));
  }
  return out;
}

std::string case_fold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    append_full(out, tables::full_fold, simple_case_fold, utf8::decode_next(text, pos));
  }
  return out;
}

// From both ends, so a long text costs only what is trimmed.
std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    std::size_t pos = 0;
    if (!is_white_space(utf8::decode_next(text, pos))) break;
    text.remove_prefix(pos);
  }
  while (!text.empty()) {
    // The last sequence starts at most three continuation bytes back; a broken one is kept.
    std::size_t start = text.size() - 1;
    for (int i = 0; i < 3 && start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80;
         ++i) {
      --start;
    }
    std::size_t pos = start;
    char32_t c = utf8::decode_next(text, pos);
    if (pos != text.size() || !is_white_space(c)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

}  // namespace corvanel::unicode
