// The companion segmenter: walks a retold-story book's documents, turns headings into stories,
// short passage lines into references and paragraphs into each story's content. One segmenter
// serves one book, on one thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canon/canon.h"
#include "library/companion_edition.h"
#include "epub/html.h"

namespace corvanel {

// Ignored with everything inside.
inline constexpr std::array<std::string_view, 7> SKIPPED_ELEMENTS = {
    "script", "style", "nav", "img", "hr", "figure", "head"};
// Become pending headings.
inline constexpr std::array<std::string_view, 4> HEADING_ELEMENTS = {"h1", "h2", "h3", "h4"};
// Each becomes one paragraph of the open story.
inline constexpr std::array<std::string_view, 6> BLOCK_ELEMENTS = {"p",  "blockquote", "ul",
                                                                   "ol", "table",      "pre"};

// A book needs this many linked stories, into this many books, to be a companion edition.
inline constexpr std::size_t MIN_COMPANION_STORIES = 10;
inline constexpr std::size_t MIN_COMPANION_BOOKS = 5;

// A passage line is short; a longer paragraph that starts with one is prose.
inline constexpr std::size_t MAX_PASSAGE_LINE_CHARACTERS = 40;

class CompanionSegmenter {
 public:
  explicit CompanionSegmenter(const Canon& canon) : canon_(canon) {}

  // Walks the node's children; call with each document's body in spine order.
  void segment_node(const HtmlDocument& doc, NodeId node);
  // Opens a story titled by the last pending heading; the earlier ones set the group titles.
  void open_section();
  void add_ref(const PassageSpan& span, bool explicit_ref);
  void append_block(const std::string& html, std::string_view text);
  // Keeps the open story when it has text.
  void flush_section();

  std::vector<SegmentedSection> sections;
  std::vector<RefMark> marks;
  std::vector<std::vector<std::string>> pendingHeadings;
  std::string partTitle;
  std::string bookTitle;
  std::string groupTitle;
  std::optional<SegmentedSection> current;

 private:
  void segment_children(const HtmlDocument& doc, NodeId node);
  void segment_element(const HtmlDocument& doc, NodeId element);
  bool try_reference_line(std::string_view text);
  void take_group_heading(const std::vector<std::string>& lines);

  const Canon& canon_;
  // Per node of the document being walked: kept text characters below it, capped just past
  // MAX_PASSAGE_LINE_CHARACTERS, so long elements are never gathered only to be refused.
  std::vector<std::uint8_t> text_weight_;
};

// The element's text split at line breaks, each line's white space collapsed, empty lines left
// out.
std::vector<std::string> heading_lines(const HtmlDocument& doc, NodeId element);
// An all-capitals heading in title case ("PART II—THE KINGS" → "Part II—the Kings"); any other
// text unchanged.
std::string title_case_heading(std::string_view text);

}  // namespace corvanel
