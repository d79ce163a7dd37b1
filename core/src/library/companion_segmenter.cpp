/*
 * Walks the parsed documents of a book in spine order and cuts them into stories with their text
 * and passage references. Headings are held back until a paragraph, poem or passage line follows;
 * that content opens a story under the last heading and closes the one before. One segmenter
 * serves the whole book, so pending headings, group titles and the open story carry over from one
 * document to the next. After the last document the open story must be flushed, and then the
 * stories and marks go to link_section_passages. The result counts as a companion edition only
 * when enough stories and books remain after linking.
 */
#include "library/companion_segmenter.h"

#include <algorithm>
#include <set>
#include <utility>

#include "library/companion_passages.h"
#include "epub/chapter_builder.h"
#include "epub/companion_text.h"
#include "epub/parser.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace corvanel {
namespace {

// Kept whole when all upper case: "CHAPTER IV" becomes "Chapter IV".
constexpr std::array<std::string_view, 14> ROMAN_NUMERALS = {
    "i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix", "x", "xi", "xii", "xiii", "xiv"};
// Left in lower case except at the start of a heading.
constexpr std::array<std::string_view, 15> MINOR_WORDS = {"a",  "an", "and",  "the",  "of",
                                                          "in", "on", "to",   "for",  "by",
                                                          "at", "or", "from", "with", "into"};

constexpr std::string_view EM_DASH = "\u2014";
constexpr std::string_view GROUP_SEPARATOR = " \u00b7 ";
constexpr std::string_view HEADING_LINE_SEPARATOR = " \u2014 ";
// One more than the limit, so a weight at the cap means "too long" whatever the true length is.
// The value, 41, fits the one byte kept per node.
constexpr std::uint8_t TEXT_WEIGHT_CAP = MAX_PASSAGE_LINE_CHARACTERS + 1;

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& table, std::string_view name) {
  return std::ranges::find(table, name) != table.end();
}

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) utf8::decode_next(text, pos);
  return count;
}

// The characters element_text keeps: all but white space, soft hyphens and zero-width spaces.
std::uint8_t kept_characters(std::string_view text) {
  std::size_t count = 0;
  // Counting stops at the cap, so a long text is not read to its end and the count fits the byte
  // returned.
  for (std::size_t pos = 0; pos < text.size() && count < TEXT_WEIGHT_CAP;) {
    char32_t c = utf8::decode_next(text, pos);
    if (!unicode::is_white_space(c) && c != 0xAD && c != 0x200B) ++count;
  }
  return static_cast<std::uint8_t>(count);
}

// One pass is enough: a text node gets its count when opened, and every node adds its total to its
// parent when closed, by which time its own children have been added. Texts of 30 and 20
// characters give their parent 41, not 50, because of the cap.
std::vector<std::uint8_t> text_weights(const HtmlDocument& doc, NodeId subtree) {
  std::vector<std::uint8_t> weights(doc.size() + 1, 0);
  for (TraverseEvent event : doc.traverse(subtree)) {
    const HtmlNode& n = doc.node(event.node);
    if (event.kind == TraverseEvent::Open) {
      if (const std::string* text = n.text()) weights[event.node] = kept_characters(*text);
    } else if (event.node != subtree && n.parent != NO_NODE) {
      int sum = weights[n.parent] + weights[event.node];
      weights[n.parent] = static_cast<std::uint8_t>(std::min<int>(sum, TEXT_WEIGHT_CAP));
    }
  }
  return weights;
}

bool has_child_element(const HtmlDocument& doc, NodeId element) {
  for (NodeId at = doc.node(element).first_child; at != NO_NODE; at = doc.node(at).next_sibling) {
    if (doc.node(at).is_element()) return true;
  }
  return false;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// Goes from the widest level to the narrowest and leaves out empty ones, so a book title without a
// part does not start with a separator.
std::string group_title_of(const CompanionSegmenter& s) {
  std::string out;
  for (const std::string* title : {&s.partTitle, &s.bookTitle, &s.groupTitle}) {
    if (title->empty()) continue;
    if (!out.empty()) out += GROUP_SEPARATOR;
    out += *title;
  }
  return out;
}

std::vector<std::string> title_cased(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) out.push_back(title_case_heading(line));
  return out;
}

// The lines "CHAPTER IV", "THE FLOOD" and "BEGINS" become "Chapter IV: The Flood Begins". Without
// a chapter line at the front, a colon goes between all lines. Lines are cased one by one, so a
// minor word that starts a line still gets its capital.
std::string story_title(const std::vector<std::string>& lines) {
  std::vector<std::string> cased = title_cased(lines);
  if (cased.size() >= 2 && unicode::to_upper(cased.front()).starts_with("CHAPTER")) {
    std::vector<std::string> rest(cased.begin() + 1, cased.end());
    return cased.front() + ": " + join(rest, " ");
  }
  return join(cased, ": ");
}

std::string paragraph_html(std::string_view text) {
  return "<p class=\"p\">" + escape_html(collapse_whitespace(text)) + "</p>";
}

// One verse paragraph per line, then a blank paragraph closing the poem.
std::string poem_html(const HtmlDocument& doc, NodeId element) {
  std::string html;
  for (const std::string& line : heading_lines(doc, element)) {
    html += "<p class=\"q1\">" + escape_html(line) + "</p>";
  }
  return html + "<p class=\"b\"></p>";
}

}  // namespace

void CompanionSegmenter::segment_node(const HtmlDocument& doc, NodeId node) {
  if (!doc.contains(node)) return;
  // Weights are indexed by node id, which has meaning within one document only, so they are
  // rebuilt before each walk.
  text_weight_ = text_weights(doc, node);
  segment_children(doc, node);
}

void CompanionSegmenter::segment_children(const HtmlDocument& doc, NodeId node) {
  // The tree builder caps nesting depth, which bounds this recursion.
  for (NodeId at = doc.node(node).first_child; at != NO_NODE; at = doc.node(at).next_sibling) {
    if (doc.node(at).is_element()) segment_element(doc, at);
  }
}

// The first check that fits takes the element with everything in it, and an element is entered
// only when none does, so no text is used twice. The reference check comes before the poem and
// paragraph checks because a passage line is often a plain paragraph, which would otherwise end up
// in the story's text.
void CompanionSegmenter::segment_element(const HtmlDocument& doc, NodeId element) {
  const HtmlNode& n = doc.node(element);
  std::string name = unicode::to_lower(n.local_name().value_or(""));
  std::string_view id = n.attribute("id").value_or("");
  if (listed(SKIPPED_ELEMENTS, name) || id.starts_with("pg-header") ||
      id.starts_with("pg-footer")) {
    return;
  }
  if (listed(HEADING_ELEMENTS, name)) {
    std::vector<std::string> lines = heading_lines(doc, element);
    // A heading without text, such as one that holds just an image, is dropped here so that it
    // cannot become a story's title.
    if (!lines.empty()) pendingHeadings.push_back(std::move(lines));
    return;
  }

  std::string cls = unicode::to_lower(n.attribute("class").value_or(""));
  std::optional<std::string> gathered;
  // The text is gathered on first use and then kept, as up to three places below ask for it.
  auto text = [&]() -> const std::string& {
    if (!gathered) gathered = element_text(doc, element);
    return *gathered;
  };
  bool line_like = cls.find("sidenote") != std::string::npos || !has_child_element(doc, element) ||
                   cls.find("citation") != std::string::npos || name == "p";
  // The weight leaves out white space, so it does not exceed the length that try_reference_line
  // checks exactly. It rejects long elements before their text is gathered.
  if (line_like && text_weight_[element] <= MAX_PASSAGE_LINE_CHARACTERS &&
      try_reference_line(text())) {
    return;
  }
  if (cls.find("poem") != std::string::npos) {
    append_block(poem_html(doc, element), text());
    return;
  }
  if (listed(BLOCK_ELEMENTS, name)) {
    // Empty paragraphs are passed over because append_block would open a story for them and use up
    // the pending headings.
    if (!text().empty()) append_block(paragraph_html(text()), text());
    return;
  }
  segment_children(doc, element);
}

// Returns true for any line that reads as a passage, even when no story is open to link it to.
// Such a line before the first heading is taken out of the text but leaves no mark.
bool CompanionSegmenter::try_reference_line(std::string_view text) {
  if (character_count(text) > MAX_PASSAGE_LINE_CHARACTERS) return false;
  std::optional<PassageSpan> span = parse_passage_line(canon_, text);
  if (!span) return false;
  // The story has to be opened first, because add_ref files the mark under the open story;
  // otherwise the reference would go to the story before it.
  open_section();
  if (current) add_ref(*span, false);
  return true;
}

// A new part ends the current book and group, and a new book ends the current group, so a story
// does not show a title from an earlier branch. The space after "part" and "book" keeps a heading
// such as "Parting of the Sea" from counting as a part.
void CompanionSegmenter::take_group_heading(const std::vector<std::string>& lines) {
  std::string text = join(title_cased(lines), HEADING_LINE_SEPARATOR);
  std::string lower = unicode::to_lower(text);
  if (lower.starts_with("part ")) {
    partTitle = std::move(text);
    bookTitle.clear();
    groupTitle.clear();
  } else if (lower.starts_with("book ")) {
    bookTitle = std::move(text);
    groupTitle.clear();
  } else {
    groupTitle = std::move(text);
  }
}

void CompanionSegmenter::open_section() {
  // With no heading waiting, the open story goes on, which is why callers can call this before
  // every block.
  if (pendingHeadings.empty()) return;
  std::vector<std::string> title_lines = std::move(pendingHeadings.back());
  pendingHeadings.pop_back();
  // Flushing comes before the new story takes its index from the number of kept sections, as the
  // story being closed may still add one.
  flush_section();
  bool had_group_headings = !pendingHeadings.empty();
  for (const auto& lines : pendingHeadings) take_group_heading(lines);
  pendingHeadings.clear();

  std::optional<PassageSpan> heading_ref = parse_passage_line(canon_, join(title_lines, " "));
  // A heading that stands alone and is no passage starts something new, so the old group ends.
  // After "Noah" and "Genesis 6" together, a lone "Genesis 7" stays in the group "Noah", while a
  // lone "Abraham" clears it. Part and book titles remain.
  if (!heading_ref && !had_group_headings) groupTitle.clear();

  SegmentedSection story;
  story.groupTitle = group_title_of(*this);
  story.title = story_title(title_lines);
  story.idx = sections.size();
  current = std::move(story);
  if (heading_ref) add_ref(*heading_ref, true);
}

// The number of kept sections is the index the open story gets when it is flushed, so this must
// run while that story is open. References from headings are marked as ranges even for a single
// chapter, which keeps stretched_span from widening them.
void CompanionSegmenter::add_ref(const PassageSpan& span, bool explicit_ref) {
  marks.push_back(RefMark{span.bookId, span.chapterStart, span.chapterEnd, sections.size(),
                          explicit_ref || span.chapterStart != span.chapterEnd});
}

void CompanionSegmenter::append_block(const std::string& html, std::string_view text) {
  open_section();
  if (!current) return;  // text before the first heading belongs to no story
  current->html += html;
  // The newline goes between blocks, not after each, so plainText stays empty until there is text.
  // flush_section uses that emptiness to decide whether to keep the story.
  if (!current->plainText.empty()) current->plainText += '\n';
  current->plainText += collapse_whitespace(text);
}

void CompanionSegmenter::flush_section() {
  if (!current) return;
  // A story without text is dropped; its references stay marked with its index, which the next
  // kept story receives.
  if (!current->plainText.empty()) sections.push_back(std::move(*current));
  // Moving the story out leaves the optional still holding an emptied story, so it has to be reset
  // for later blocks not to be added to it.
  current.reset();
}

std::vector<std::string> heading_lines(const HtmlDocument& doc, NodeId element) {
  // Starts with one empty line so that text before the first line break has somewhere to go. Text
  // inside nested inline elements joins the same line.
  std::vector<std::string> raw(1);
  for (TraverseEvent event : doc.traverse(element)) {
    if (event.kind != TraverseEvent::Open || event.node == element) continue;
    const HtmlNode& n = doc.node(event.node);
    if (const std::string* text = n.text()) {
      raw.back() += *text;
    } else if (n.is_element() && unicode::to_lower(n.local_name().value_or("")) == "br") {
      raw.emplace_back();
    }
  }
  std::vector<std::string> lines;
  for (const std::string& line : raw) {
    std::string collapsed = collapse_whitespace(line);
    if (!collapsed.empty()) lines.push_back(std::move(collapsed));
  }
  return lines;
}

namespace {

bool is_letter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  // No code point between ASCII and 0xAA is alphabetic, so the comparison spares those a table
  // lookup.
  return c >= 0xAA && unicode::is_alphabetic(c);
}

// Whether the text has letters and every one of them is upper case.
bool is_all_capitals(std::string_view text) {
  bool any = false;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = utf8::decode_next(text, pos);
    // Digits, spaces and punctuation are ignored, so "CHAPTER 4" still counts as all capitals,
    // while "4" alone does not for lack of a letter.
    if (!is_letter(c)) continue;
    if (unicode::upper(c) != c) return false;
    any = true;
  }
  return any;
}

// The piece without leading and trailing characters that are neither letters nor digits.
std::string_view alphanumeric_core(std::string_view piece) {
  std::size_t begin = 0;
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < piece.size();) {
    std::size_t start = pos;
    if (!unicode::is_alphanumeric(utf8::decode_next(piece, pos))) continue;
    // While end is 0 nothing has been found yet, because it is set to a position after a decoded
    // character. A piece with no letter or digit gives an empty core.
    if (end == 0) begin = start;
    end = pos;
  }
  return piece.substr(begin, end - begin);
}

// Numerals are tested before minor words and on the core, so "IV." keeps its capitals and its full
// stop. Past the start of the heading, "(THE" becomes "(the".
std::string cased_piece(std::string_view piece, bool first) {
  std::string lower = unicode::to_lower(piece);
  std::string_view core = alphanumeric_core(lower);
  if (listed(ROMAN_NUMERALS, core)) return unicode::to_upper(lower);
  if (!first && listed(MINOR_WORDS, core)) return lower;
  if (lower.empty()) return lower;
  std::size_t pos = 0;
  char32_t head = utf8::decode_next(lower, pos);
  return utf8::encode(unicode::upper(head)) + lower.substr(pos);
}

// Empty parts are kept, so joining with the same separator gives the text back, double spaces
// included. The separator must not be empty, or the search would stop advancing and the loop would
// not end.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  for (std::size_t at = 0;;) {
    std::size_t next = text.find(separator, at);
    parts.emplace_back(text.substr(at, next == std::string_view::npos ? next : next - at));
    if (next == std::string_view::npos) return parts;
    at = next + separator.size();
  }
}

}  // namespace

std::string title_case_heading(std::string_view text) {
  if (!is_all_capitals(text)) return std::string(text);
  std::vector<std::string> words;
  bool first = true;
  for (const std::string& word : split(text, " ")) {
    std::vector<std::string> pieces;
    for (const std::string& piece : split(word, EM_DASH)) {
      pieces.push_back(cased_piece(piece, first));
      // Cleared after the very first piece of the heading, so a minor word after a dash is lowered
      // like one after a space.
      first = false;
    }
    words.push_back(join(pieces, EM_DASH));
  }
  return join(words, " ");
}

std::optional<std::vector<SegmentedSection>> segment_companion_book(const Canon& canon,
                                                                    const EpubPackage& package,
                                                                    const EpubBytes& bytes) {
  auto texts = read_book_documents(bytes, package.spine);
  if (!texts) return std::nullopt;
  CompanionSegmenter segmenter(canon);
  for (const std::string& path : package.spine) {
    auto text = texts->find(path);
    if (text == texts->end()) continue;
    // One document at a time, each within the parse workers' node limit: a document past it
    // makes this no companion edition, and the Bible parse's own error stands.
    auto doc = parse_html_document_within(text->second, HTML_DOCUMENT_MAX_NODES);
    if (!doc) return std::nullopt;
    if (auto body = find_body(*doc)) segmenter.segment_node(*doc, *body);
  }
  // Elsewhere a story is flushed when the next one opens, so the last story of the book would be
  // lost without this call.
  segmenter.flush_section();

  std::vector<SegmentedSection> stories =
      link_section_passages(std::move(segmenter.sections), segmenter.marks);
  std::set<std::string> books;
  for (const SegmentedSection& story : stories) {
    for (const PassageSpan& span : story.refs) books.insert(span.bookId);
  }
  // Checked after linking, so stories left out for lack of an earlier reference do not count,
  // while those with a carried one do. Twelve stories that link into 4 books are refused.
  if (stories.size() < MIN_COMPANION_STORIES || books.size() < MIN_COMPANION_BOOKS) {
    return std::nullopt;
  }
  return stories;
}

}  // namespace corvanel
