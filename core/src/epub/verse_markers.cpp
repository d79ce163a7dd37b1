#include "epub/verse_markers.h"

#include <algorithm>
#include <string>
#include <vector>

#include "epub/segment_text.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace corvanel {

const LazyRegex VERSE_MARKER_CLASS_PATTERN{R"((^|\s|-)v\d|(^|\s)vn\b|versenum)"};
const LazyRegex CHAPTER_HEADING_PATTERN{R"((?i)^(?:chapter|psalm|ps\.?|ch\.?)?\s*(\d{1,3})\.?$)"};
const LazyRegex BOOK_CHAPTER_PATTERN{
    R"(^((?:[1-4] )?[A-Za-z][A-Za-z.]*(?: (?:of )?[A-Za-z]+)?)\.? (\d{1,3})(?:\s*[-–]\s*(\d{1,3}))?$)"};

namespace {

constexpr std::int64_t MAX_MARKER_VERSE = 199;
// A marker's text is a number or a short range; anything this long is prose.
constexpr std::size_t MAX_MARKER_CHARACTERS = 10;
constexpr std::size_t MAX_CHAPTER_HEADING_CHARACTERS = 24;
// MMMDCCCLXXXVIII (3888) is the longest numeral; above 3999 the spelling has no rule.
constexpr std::size_t MAX_ROMAN_CHARACTERS = 15;
constexpr std::int64_t MAX_ROMAN_VALUE = 3999;

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) utf8::decode_next(text, pos);
  return count;
}

// Splits at "-", en dash and em dash, dropping empty parts.
std::vector<std::string_view> split_at_dashes(std::string_view text) {
  static constexpr std::string_view DASHES[] = {"-", "\u2013", "\u2014"};
  std::vector<std::string_view> parts;
  std::size_t part_start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t dash_length = 0;
    for (std::string_view dash : DASHES) {
      if (text.substr(pos).starts_with(dash)) dash_length = dash.size();
    }
    if (dash_length == 0) {
      ++pos;
      continue;
    }
    if (pos > part_start) parts.push_back(text.substr(part_start, pos - part_start));
    pos += dash_length;
    part_start = pos;
  }
  if (pos > part_start) parts.push_back(text.substr(part_start));
  return parts;
}

std::string replace_no_break_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
      out += ' ';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string_view name_of(const HtmlDocument& doc, NodeId element) {
  if (!doc.contains(element)) return {};
  return doc.node(element).local_name().value_or("");
}

std::string_view attribute_or_empty(const HtmlDocument& doc, NodeId element,
                                    std::string_view name) {
  return doc.node(element).attribute(name).value_or("");
}

bool is_element_named(const HtmlDocument& doc, NodeId id, std::string_view name) {
  return id != NO_NODE && doc.node(id).is_element() && name_of(doc, id) == name;
}

}  // namespace

std::optional<VerseMarker> parse_verse_marker(std::string_view text) {
  std::string spaced = replace_no_break_spaces(text);
  std::string_view trimmed = trim_blanks_and_tabs(spaced);
  if (trimmed.empty() || character_count(trimmed) >= MAX_MARKER_CHARACTERS) return std::nullopt;
  std::vector<std::string_view> parts = split_at_dashes(trimmed);
  if (parts.empty() || parts.size() > 2) return std::nullopt;
  auto first = parse_decimal(trim_blanks_and_tabs(parts[0]), SignsAllowed::PlusOnly);
  if (!first || *first < 1 || *first > MAX_MARKER_VERSE) return std::nullopt;
  if (parts.size() == 1) return VerseMarker{*first, std::nullopt};
  auto second = parse_decimal(trim_blanks_and_tabs(parts[1]), SignsAllowed::PlusOnly);
  if (!second || *first >= *second) return std::nullopt;
  return VerseMarker{*first, *second};
}

std::optional<VerseMarker> verse_marker_from_attributes(const HtmlDocument& doc, NodeId element) {
  std::string_view name = name_of(doc, element);
  if (std::find(std::begin(MARKER_ELEMENT_NAMES), std::end(MARKER_ELEMENT_NAMES), name) ==
      std::end(MARKER_ELEMENT_NAMES)) {
    return std::nullopt;
  }
  std::string key = std::string(attribute_or_empty(doc, element, "id"));
  key += ' ';
  key += attribute_or_empty(doc, element, "class");
  key = unicode::to_lower(key);
  bool candidate = key.find("vers") != std::string::npos;
  if (!candidate) {
    const Regex* pattern = VERSE_MARKER_CLASS_PATTERN.regex();
    candidate = pattern && pattern->is_match(key);
  }
  if (!candidate) return std::nullopt;
  return parse_verse_marker(collect_text(doc, element));
}

std::optional<VerseMarker> verse_marker_from_sup(const HtmlDocument& doc, NodeId element) {
  if (name_of(doc, element) != "sup") return std::nullopt;
  const HtmlNode& sup = doc.node(element);
  // A sup in or around a link is a footnote reference, not a verse number.
  if (is_element_named(doc, sup.parent, "a")) return std::nullopt;
  for (NodeId child = sup.first_child; child != NO_NODE; child = doc.node(child).next_sibling) {
    if (is_element_named(doc, child, "a")) return std::nullopt;
  }
  return parse_verse_marker(collect_text(doc, element));
}

std::optional<VerseMarker> ebible_verse_marker(const HtmlDocument& doc, NodeId element) {
  if (name_of(doc, element) != "span" || !doc.node(element).has_class("verse")) {
    return std::nullopt;
  }
  return parse_verse_marker(collect_text(doc, element));
}

std::optional<VerseMarker> no_verse_marker(const HtmlDocument&, NodeId) {
  return std::nullopt;
}

std::optional<std::int64_t> roman_numeral_value(std::string_view text) {
  static constexpr std::pair<std::int64_t, std::string_view> DIGITS[] = {
      {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
      {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};
  if (text.empty() || text.size() > MAX_ROMAN_CHARACTERS) return std::nullopt;
  bool upper = std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  bool lower = std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  if (!upper && !lower) return std::nullopt;
  std::string numeral = unicode::to_upper(std::string(text));
  // Read greedily; only the canonical spelling of the value read counts ("IIII" and "IC" do not).
  std::int64_t value = 0;
  std::string_view rest = numeral;
  for (const auto& [digit_value, letters] : DIGITS) {
    while (rest.starts_with(letters)) {
      value += digit_value;
      rest.remove_prefix(letters.size());
    }
  }
  if (!rest.empty() || value == 0 || value > MAX_ROMAN_VALUE) return std::nullopt;
  std::string canonical;
  for (std::int64_t left = value; const auto& [digit_value, letters] : DIGITS) {
    for (; left >= digit_value; left -= digit_value) canonical += letters;
  }
  if (canonical != numeral) return std::nullopt;
  return value;
}

namespace {

bool is_white_space_only(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (!unicode::is_white_space(utf8::decode_next(text, pos))) return false;
  }
  return true;
}

// The N of a parent whose id is "chapter-N" when the element is the first thing in it (blank
// text aside): a heading that opens the chapter's own section.
std::optional<std::int64_t> opened_chapter_number(const HtmlDocument& doc, NodeId element) {
  NodeId parent = doc.node(element).parent;
  if (parent == NO_NODE || !doc.node(parent).is_element()) return std::nullopt;
  std::string_view id = doc.node(parent).element_id();
  if (!id.starts_with("chapter-")) return std::nullopt;
  for (NodeId before = doc.node(element).prev_sibling; before != NO_NODE;
       before = doc.node(before).prev_sibling) {
    const HtmlNode& node = doc.node(before);
    if (node.is_element()) return std::nullopt;
    if (node.is_text() && !is_white_space_only(*node.text())) return std::nullopt;
  }
  auto n = parse_decimal(id.substr(std::string_view("chapter-").size()), SignsAllowed::None);
  if (!n || *n < 1) return std::nullopt;
  return n;
}

// A heading whose text is a roman numeral is a chapter number only where the markup says so: it
// is marked as an ordinal or a roman numeral, or it opens the section of that very chapter. A
// bare "IV" could as well be a part or a list item.
std::optional<std::int64_t> roman_chapter_number(const HtmlDocument& doc, NodeId element,
                                                 std::string_view text) {
  auto value = roman_numeral_value(text);
  if (!value) return std::nullopt;
  if (auto opened = opened_chapter_number(doc, element)) {
    return *opened == *value ? value : std::nullopt;
  }
  const HtmlNode& node = doc.node(element);
  if (node.has_epub_type("ordinal") || node.has_epub_type("roman")) return value;
  return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> chapter_heading_number(const HtmlDocument& doc, NodeId element) {
  std::string_view name = name_of(doc, element);
  bool candidate = name.size() == 2 && name[0] == 'h' && name[1] >= '0' && name[1] <= '9';
  // A superscript is a verse or note number even when its id names the chapter it sits in
  // (Standard Ebooks writes verse numbers as sup elements with ids chapter-N-sup-V).
  if (!candidate && name != "sup" && doc.contains(element) && doc.node(element).is_element()) {
    std::string key = unicode::to_lower(attribute_or_empty(doc, element, "class"));
    key += ' ';
    key += unicode::to_lower(attribute_or_empty(doc, element, "id"));
    candidate = key.find("chap") != std::string::npos;
  }
  if (!candidate) return std::nullopt;

  std::string text = collect_text(doc, element);
  std::string_view t = trim_blanks_and_tabs(text);
  if (character_count(t) > MAX_CHAPTER_HEADING_CHARACTERS) return std::nullopt;
  const Regex* pattern = CHAPTER_HEADING_PATTERN.regex();
  if (!pattern) return std::nullopt;
  auto match = pattern->find(t);
  if (!match) return roman_chapter_number(doc, element, t);
  std::string digits;
  for (char c : match->text()) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return parse_decimal(digits, SignsAllowed::None);
}

}  // namespace corvanel
