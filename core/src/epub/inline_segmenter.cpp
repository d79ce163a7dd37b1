/*
 * Finds verse numbers written as chapter:verse in running text and feeds the text between them to
 * a ChapterBuilder. Each outermost paragraph is flattened to a string, scanned for markers, cut
 * into verses that view into that string, and emitted; a paragraph with no accepted marker goes
 * out unnumbered. The scan starts from the builder's current chapter and verse, so documents must
 * come in reading order with the same builder for the numbering to carry over.
 */
#include "epub/inline_segmenter.h"

#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "epub/segment_text.h"
#include "util/log.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace corvanel {

// The match takes in an optional closing mark and the white space after it, so in "3:16. For"
// verse text begins at "For". The pattern sets no condition on what stands before the digits;
// scan_markers checks that.
const LazyRegex INLINE_REFERENCE_PATTERN{R"((\d{1,3})(?::|;)(\d{1,3})(?:\.|:)?(?:\s+|$))"};

namespace {

struct InlineMarker {
  std::size_t start = 0;
  std::size_t end = 0;
  std::int64_t chapter = 0;
  std::int64_t verse = 0;
};

// Both views point into the paragraph's string, which must outlive them.
struct InlineVerse {
  std::string_view text;
  std::string_view lead;
  std::int64_t chapter = 0;
  std::int64_t verse = 0;
};

// Where the builder stands, advanced locally as a paragraph's markers are accepted.
struct ScanState {
  bool has_chapter = false;
  std::int64_t chapter = 0;
  bool has_verse = false;
  // Meaningful only while has_verse is true.
  std::int64_t last = 0;
};

// Null when the pattern does not compile: the error is logged once, and paragraphs are then
// handled as if they held no markers.
const Regex* inline_reference_regex() {
  const Result<Regex>& compiled = INLINE_REFERENCE_PATTERN.get();
  if (compiled) return &*compiled;
  static std::once_flag logged;
  std::call_once(logged, [&] { log_error_context("Verse marker regex", compiled.error()); });
  return nullptr;
}

bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Steps back over at most three continuation bytes to the start of the preceding character, so
// multi-byte spaces are recognised too. The offset must be above 0, or offset - 1 wraps around.
bool white_space_before(std::string_view text, std::size_t offset) {
  std::size_t start = offset - 1;
  while (start > 0 && offset - start < 4 && is_continuation_byte(text[start])) --start;
  std::size_t pos = start;
  return unicode::is_white_space(utf8::decode_next(text, pos));
}

std::size_t next_character(std::string_view text, std::size_t offset) {
  std::size_t pos = offset;
  utf8::decode_next(text, pos);
  return pos;
}

ScanState read_scan_state(const ChapterBuilder& builder) {
  ScanState state;
  if (auto chapter = builder.chapter()) {
    state.has_chapter = true;
    state.chapter = *chapter;
  }
  if (const auto& verse = builder.current_verse()) {
    state.has_verse = true;
    state.last = verse->number;
  }
  return state;
}

// The limit check comes first because chapter + 1 would overflow a signed integer at the maximum.
bool is_next_chapter(const ScanState& state, std::int64_t c, std::int64_t v) {
  return state.chapter != std::numeric_limits<std::int64_t>::max() && c == state.chapter + 1 &&
         v == 1;
}

// Numbers must continue the book: the next verse or up to two missing, or verse 1 of the next
// chapter. Anything else is a reference in the prose and stays text.
bool accepts(const ScanState& state, std::int64_t c, std::int64_t v) {
  if (!state.has_chapter) return c == 1 && v == 1;
  if (state.has_verse) {
    // With verse 5 open, 6, 7 and 8 pass, while 9 fails because 9 - 3 = 6 is above 5.
    return (c == state.chapter && v > state.last && v - 3 <= state.last) ||
           is_next_chapter(state, c, v);
  }
  return (c == state.chapter && v >= 0 && v <= 3) || is_next_chapter(state, c, v);
}

// The state is a copy: markers found here move it forward while the builder stays as it was until
// emit_verses runs.
std::vector<InlineMarker> scan_markers(const Regex& pattern, std::string_view text,
                                       ScanState state) {
  std::vector<InlineMarker> markers;
  std::size_t offset = 0;
  while (offset <= text.size()) {
    auto match = pattern.find(text, offset);
    if (!match) break;
    if (match->start() != 0 && !white_space_before(text, match->start())) {
      // In "a12:3 " the match 12:3 follows a letter, so the search resumes one character in and
      // then refuses 2:3 as well, since a digit stands before it.
      offset = next_character(text, match->start());
      continue;
    }
    // Moved on before the number is judged, so a refused reference cannot be matched again and the
    // loop ends.
    offset = match->end();
    auto c = parse_decimal(match->group(1), SignsAllowed::None);
    auto v = parse_decimal(match->group(2), SignsAllowed::None);
    if (!c || !v || !accepts(state, *c, *v)) continue;
    markers.push_back(InlineMarker{match->start(), match->end(), *c, *v});
    state = ScanState{true, *c, true, *v};
  }
  return markers;
}

// For "a 1:1 b 1:2 c" the markers span bytes 2 to 6 and 8 to 12, giving verse texts "b " and "c";
// the first verse also carries the lead "a".
std::vector<InlineVerse> verses_of(std::string_view text,
                                   const std::vector<InlineMarker>& markers) {
  std::vector<InlineVerse> verses;
  for (std::size_t i = 0; i < markers.size(); ++i) {
    std::size_t end = i + 1 < markers.size() ? markers[i + 1].start : text.size();
    std::string_view lead =
        i == 0 ? trim_blanks_and_tabs(text.substr(0, markers[0].start)) : std::string_view();
    verses.push_back(InlineVerse{text.substr(markers[i].end, end - markers[i].end), lead,
                                 markers[i].chapter, markers[i].verse});
  }
  return verses;
}

// Needs at least one verse, because it reads verses.front().
void emit_verses(const std::vector<InlineVerse>& verses, std::string_view kind,
                 ChapterBuilder& builder) {
  builder.open_paragraph(kind);
  // The text before the first number continues the verse open before this paragraph.
  if (!verses.front().lead.empty() && builder.is_in_chapter()) {
    builder.append_text(verses.front().lead);
  }
  for (const InlineVerse& verse : verses) {
    // Also true while the builder has no chapter yet, which is how 1:1 opens the first one. The
    // paragraph is closed around the change so that it does not span two chapters.
    if (builder.chapter() != verse.chapter) {
      builder.close_paragraph();
      builder.start_chapter(verse.chapter);
      builder.open_paragraph(kind);
    }
    builder.start_verse(verse.verse);
    builder.append_text(verse.text);
  }
  builder.close_paragraph();
}

void emit_unnumbered(std::string_view text, std::string_view name, std::string_view kind,
                     ChapterBuilder& builder) {
  // Text ahead of the first chapter, such as a title page, is dropped here.
  if (!builder.is_in_chapter() || trim_blanks_and_tabs(text).empty()) return;
  if (name == "dt" || name == "dd") {
    builder.open_paragraph(kind);
    builder.append_text(text);
  } else {
    builder.open_paragraph("d");
    builder.append_loose_text(text);
  }
  builder.close_paragraph();
}

// Paragraph-like elements that lie in no other one: an li or td holding p elements is read
// once, as a whole, so no text reaches the builder twice.
std::vector<NodeId> outermost_paragraphs(const HtmlDocument& doc, NodeId body) {
  std::vector<bool> paragraph_like(doc.size() + 1, false);
  for (NodeId id : paragraph_like_elements(doc, body)) paragraph_like[id] = true;
  std::vector<NodeId> outermost;
  NodeId inside = NO_NODE;
  for (TraverseEvent event : doc.traverse(body)) {
    if (event.node == body || !paragraph_like[event.node]) continue;
    // Nested paragraph-like elements open while inside is set and are passed over; only the close
    // of the recorded element clears it.
    if (event.kind == TraverseEvent::Open && inside == NO_NODE) {
      inside = event.node;
      outermost.push_back(event.node);
    } else if (event.kind == TraverseEvent::Close && inside == event.node) {
      inside = NO_NODE;
    }
  }
  return outermost;
}

}  // namespace

bool segment_inline_references(const HtmlDocument& doc, ChapterBuilder& builder) {
  std::optional<NodeId> body = find_body(doc);
  if (!body) return false;
  const Regex* pattern = inline_reference_regex();
  bool started = false;
  for (NodeId paragraph : outermost_paragraphs(doc, *body)) {
    std::string name = ascii_lower(doc.node(paragraph).local_name().value_or(""));
    std::string_view kind = name == "dt" ? "q1" : name == "dd" ? "q2" : "p";
    std::string text = collect_text(doc, paragraph, is_code_element);
    std::vector<InlineMarker> markers;
    // The state is read afresh for each paragraph, since emitting the one before may have moved
    // the builder on.
    if (pattern) markers = scan_markers(*pattern, text, read_scan_state(builder));
    if (markers.empty()) {
      emit_unnumbered(text, name, kind, builder);
      continue;
    }
    emit_verses(verses_of(text, markers), kind, builder);
    started = true;
  }
  return started;
}

}  // namespace corvanel
