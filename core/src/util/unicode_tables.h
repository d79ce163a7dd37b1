// The generated Unicode tables behind util/unicode.h (written by tools/gen_unicode.pl); internal
// to the unicode module.
#pragma once

#include <cstdint>
#include <span>

namespace corvanel::unicode::tables {

struct Range {
  char32_t first;
  char32_t last;
};

// A simple case mapping c -> c + delta for first, first + stride, ... up to last.
struct CaseRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::uint8_t stride;
};

// A full case mapping to two or three code points (unused slots are 0).
struct SpecialCase {
  char32_t from;
  char32_t to[3];
};

extern const char* const UNICODE_VERSION;

// Sorted, disjoint ranges of the code points that have the property.
extern const std::span<const Range> white_space;
extern const std::span<const Range> alphabetic;
extern const std::span<const Range> uppercase;
extern const std::span<const Range> lowercase;
extern const std::span<const Range> cased;
extern const std::span<const Range> case_ignorable;

// (first code point << 8 | GeneralCategory), sorted; each category runs up to the next entry.
extern const std::span<const std::uint32_t> category_starts;
// The categories of U+0000 to U+00FF, indexed by code point.
extern const std::span<const std::uint8_t> latin1_categories;

extern const std::span<const CaseRun> simple_lower;
extern const std::span<const CaseRun> simple_upper;
extern const std::span<const CaseRun> simple_fold;

// Sorted by from; only the mappings that are longer than one code point.
extern const std::span<const SpecialCase> full_lower;
extern const std::span<const SpecialCase> full_upper;
extern const std::span<const SpecialCase> full_fold;

}  // namespace corvanel::unicode::tables
