/*
 * Reads short passage lines into chapter spans and gives each story of a segmented book the spans
 * it covers. A line is first rewritten to a plain form, then split by a shared pattern, and the
 * canon decides whether the book and chapter exist. Linking works on marks in reading order: each
 * mark may be stretched by looking at the one after it, then the marks are grouped by story,
 * carried into stories that have none, and merged. The sections must still have the indices the
 * marks were recorded with, since linking renumbers them.
 */
#include "library/companion_passages.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "canon/book_name.h"
#include "epub/companion_text.h"
#include "epub/segment_text.h"
#include "util/unicode.h"

namespace corvanel {
namespace {

// Each removed at most once, in this order, case-sensitively.
constexpr std::array<std::string_view, 4> PASSAGE_PREFIXES = {"St. ", "St ", "Saint ", "The "};

struct RomanOrdinal {
  std::string_view prefix;  // upper case
  std::string_view digit;
};
// "III. " before "II. " before "I. ", so the longer prefix wins.
constexpr std::array<RomanOrdinal, 4> ROMAN_ORDINALS = {
    {{"III. ", "3 "}, {"II. ", "2 "}, {"I. ", "1 "}, {"IV. ", "4 "}}};

// Folds ASCII letters of the text alone, so the prefix must already be upper case. "ii. Kings"
// matches "II. " this way.
bool starts_with_ascii_upper(std::string_view text, std::string_view upper_prefix) {
  if (text.size() < upper_prefix.size()) return false;
  for (std::size_t i = 0; i < upper_prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper_prefix[i]) return false;
  }
  return true;
}

// "St. Luke 2" → "Luke 2"; "II. Kings 5" → "2 Kings 5".
std::string normalized_line(std::string_view line) {
  std::string text(unicode::trim_white_space(line));
  for (std::string_view prefix : PASSAGE_PREFIXES) {
    if (text.starts_with(prefix)) text.erase(0, prefix.size());
  }
  // The loop needs no break: after a replacement the text starts with a digit, which none of the
  // remaining ordinals can match.
  for (const RomanOrdinal& ordinal : ROMAN_ORDINALS) {
    if (starts_with_ascii_upper(text, ordinal.prefix)) {
      text.replace(0, ordinal.prefix.size(), ordinal.digit);
    }
  }
  return text;
}

// A name that stands for several books is refused rather than settled by picking one of them.
std::optional<std::string> single_book(const Canon& canon, const std::string& book_text) {
  const std::vector<std::string>* ids = canon.alias_books(normalize_book_name(book_text));
  if (ids == nullptr || ids->size() != 1) return std::nullopt;
  return ids->front();
}

}  // namespace

std::optional<PassageSpan> parse_passage_line(const Canon& canon, std::string_view line) {
  const Regex* pattern = COMPANION_REF_PATTERN.regex();
  if (pattern == nullptr) return std::nullopt;
  auto match = pattern->full_match(normalized_line(line));
  if (!match) return std::nullopt;

  std::string book_text(match->group(1));
  // Full stops go, so that an abbreviated name such as "Gen." is looked up as "Gen".
  std::erase(book_text, '.');
  auto chapter = parse_decimal(match->group(2), SignsAllowed::None);
  // Without a second number the span is the single chapter, so start and end are equal. add_ref
  // later tells ranges from single chapters by that.
  auto end = match->group(3).empty() ? chapter : parse_decimal(match->group(3), SignsAllowed::None);
  auto book_id = single_book(canon, book_text);
  if (!chapter || !end || !book_id) return std::nullopt;
  const Book* book = canon.book(*book_id);
  if (book == nullptr || *chapter < 1 || *chapter > book->chapters) return std::nullopt;
  // A start outside the book is refused above, but an end past it is cut back: 48 to 60 in a book
  // of 50 chapters becomes 48 to 50.
  return PassageSpan{*book_id, static_cast<std::uint64_t>(*chapter),
                     static_cast<std::uint64_t>(std::min(*end, book->chapters))};
}

std::optional<PassageSpan> parse_passage_line(std::string_view line) {
  return parse_passage_line(global_canon(), line);
}

namespace {

// A one-chapter reference stands for the chapter and up to two after it, but never reaches the
// chapter the next reference of the same book starts at.
PassageSpan stretched_span(const std::vector<RefMark>& marks, std::size_t i) {
  const RefMark& mark = marks[i];
  PassageSpan span{mark.bookId, mark.chapterStart, mark.chapterEnd};
  if (mark.isRange || i + 1 >= marks.size()) return span;
  const RefMark& next = marks[i + 1];
  if (next.bookId == mark.bookId && next.chapterStart > mark.chapterStart) {
    // With marks at chapters 6 and 12 the span is 6 to 8; with 6 and 8 it is 6 to 7. The next mark
    // starts later in the same book, so the result neither falls below the start nor runs past the
    // end of the book.
    span.chapterEnd = std::min(mark.chapterStart + 2, next.chapterStart - 1);
  }
  return span;
}

// Spans of one book that overlap or touch become one.
std::vector<PassageSpan> merged_spans(const std::vector<PassageSpan>& spans) {
  std::vector<PassageSpan> kept;
  for (const PassageSpan& span : spans) {
    auto joins = [&](const PassageSpan& k) {
      // Adding 1 on both sides lets neighbours join: 6 to 7 and 8 to 9 become 6 to 9, while 6 to 7
      // and 9 to 10 stay apart.
      return k.bookId == span.bookId && k.chapterEnd + 1 >= span.chapterStart &&
             span.chapterEnd + 1 >= k.chapterStart;
    };
    auto into = std::ranges::find_if(kept, joins);
    if (into == kept.end()) {
      kept.push_back(span);
      continue;
    }
    into->chapterStart = std::min(into->chapterStart, span.chapterStart);
    into->chapterEnd = std::max(into->chapterEnd, span.chapterEnd);
  }
  return kept;
}

}  // namespace

std::vector<SegmentedSection> link_section_passages(std::vector<SegmentedSection> sections,
                                                    const std::vector<RefMark>& marks) {
  std::map<std::uint64_t, std::vector<PassageSpan>> groups;
  // Marks are visited in reading order, so the last span of a group is the story's last reference,
  // which the carrying below depends on.
  for (std::size_t i = 0; i < marks.size(); ++i) {
    groups[marks[i].sectionIdx].push_back(stretched_span(marks, i));
  }

  std::vector<SegmentedSection> linked;
  std::optional<PassageSpan> carried;  // book and first chapter of the last span seen
  for (SegmentedSection& section : sections) {
    auto group = groups.find(section.idx);
    std::vector<PassageSpan> spans;
    if (group != groups.end()) spans = group->second;
    if (spans.empty()) {
      if (!carried) continue;  // stories before the first reference are not kept
      spans.push_back(*carried);
    }
    const PassageSpan& last = spans.back();
    // Reduced to the first chapter, so a story without references after one on Genesis 6 to 9 is
    // linked to Genesis 6 alone. Taken from the spans before merging, which could widen the last
    // one.
    carried = PassageSpan{last.bookId, last.chapterStart, last.chapterStart};
    section.refs = merged_spans(spans);
    // Renumbered only after the group was looked up by the old index. If stories 0 and 1 are left
    // out, story 2 becomes 0, and idx again equals the position in the result.
    section.idx = linked.size();
    linked.push_back(std::move(section));
  }
  return linked;
}

}  // namespace corvanel
