/*
 * Turns an HTML fragment into RTF in one forward pass and bundles the result with the other
 * clipboard forms of an answer. The walker hands each stretch of input to a tag or a text handler,
 * which appends RTF to a shared output string and returns the position to go on from. No tree is
 * built: RTF groups open and close directly as tags arrive. A flag shared by both handlers records
 * that the output stands at a paragraph start, so breaks and leading blanks do not pile up. Text
 * has its entities decoded first and is escaped for RTF second.
 */
#include "ai/html_rtf.h"

#include <fmt/format.h>

#include <cstdint>
#include <vector>

#include "ai/markdown_html.h"
#include "util/unicode.h"
#include "util/utf8.h"
#include "util/clipboard_format.h"

namespace corvanel {

namespace {

constexpr std::size_t NONE = std::string_view::npos;

// Opens the outermost group, which run() closes with the final brace. The font table makes \f0 the
// body font and \f1 the one for code; \fs counts half-points, so \fs22 is 11 point.
constexpr std::string_view RTF_HEADER =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Segoe UI;}{\\f1\\fmodern "
    "Consolas;}}\\f0\\fs22\n";

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_ascii_alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Cuts a tag down to its name: "h1 class=x" gives "h1" and "br/" gives "br". The result is a view
// into the argument.
std::string_view leading_alphanumerics(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && is_ascii_alphanumeric(text[n])) ++n;
  return text.substr(0, n);
}

// Byte length of the white space character starting at pos, 0 when there is none; pos must lie
// inside the text. The range from tab to carriage return also covers line feed, vertical tab and
// form feed.
std::size_t space_length(std::string_view text, std::size_t pos) {
  auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return (byte == ' ' || (byte >= '\t' && byte <= '\r')) ? 1 : 0;
  std::size_t next = pos;
  return unicode::is_white_space(utf8::decode_next(text, next)) ? next - pos : 0;
}

// Takes what follows the "#": "65" and "x41" both give 65, the letter A (4 * 16 + 1). One plus
// sign before the digits is skipped; an empty number or a foreign character gives none.
std::optional<char32_t> numeric_reference(std::string_view digits) {
  int base = 10;
  if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
    base = 16;
    digits.remove_prefix(1);
  }
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;  // at most 8 digits fit between the ampersand and the semicolon
  for (char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
  }
  // Surrogate halves and values past the last code point are not characters. Refusing them leaves
  // the reference in the text as it was written.
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

// Names are compared exactly, so "LT" is not known and stays as text.
std::optional<char32_t> entity_character(std::string_view name) {
  if (name == "lt") return U'<';
  if (name == "gt") return U'>';
  if (name == "amp") return U'&';
  if (name == "quot") return U'"';
  if (name == "apos") return U'\'';
  if (name == "nbsp") return U'\u00A0';
  if (name == "ndash") return U'\u2013';
  if (name == "mdash") return U'\u2014';
  if (name == "hellip") return U'\u2026';
  if (!name.empty() && name[0] == '#') return numeric_reference(name.substr(1));
  return std::nullopt;
}

// A target inside the field instruction's quotes: a quotation mark would end the argument.
std::string field_target(std::string_view target) {
  std::string out;
  for (char c : target) {
    if (c == '"') {
      out += "%22";
    } else {
      out += c;
    }
  }
  // Escaping comes last, so that a backslash or brace in the target cannot start a control word or
  // end the field's group.
  return rtf_escape(out);
}

// Good for one run: run() moves the output away at its end. The fragment is held as a view and
// must outlive the walker.
class RtfWalker {
 public:
  explicit RtfWalker(std::string_view html) : html_(html) {}

  std::string run() {
    out_ = RTF_HEADER;
    std::size_t i = 0;
    while (i < html_.size()) {
      // Both handlers return a position beyond i, since a text stretch here starts at something
      // other than '<' and a tag takes at least its '<'. That is what ends the loop.
      i = html_[i] == '<' ? tag_at(i) : text_at(i);
    }
    out_ += "}";
    return std::move(out_);
  }

 private:
  // One open list. The counter moves only for ordered lists, and keeping a level for each open
  // list lets an outer list resume its numbers after an inner one closes.
  struct Level {
    bool ordered = false;
    std::uint64_t counter = 0;
  };

  // Ends the paragraph only if something was written since the last break, so a closing p followed
  // by an opening p gives one \par, not two.
  void paragraph_break() {
    if (!just_broke_) out_ += "\\par\n";
    just_broke_ = true;
  }

  // A search that failed once fails for every later start, and one that found a place serves
  // every start before it: "<<<<" and many unclosed script tags stay linear.
  struct Search {
    std::size_t from = NONE;
    std::size_t found = 0;
  };
  // A Search must be used with one haystack and one needle only, as its answer is kept. If a
  // search from 1 found position 10, a query at 7 returns 10 without scanning; one at 11 scans
  // again. The initial from of NONE makes the first call scan.
  std::size_t find_cached(Search& s, std::string_view haystack, std::string_view needle,
                          std::size_t p) {
    if (p >= s.from && (s.found == NONE || p <= s.found)) return s.found;
    s.from = p;
    s.found = haystack.find(needle, p);
    return s.found;
  }

  std::size_t tag_at(std::size_t lt) {
    std::size_t gt = find_cached(gt_search_, html_, ">", lt + 1);
    // With no '>' left in the fragment, the '<' is plain text and walking resumes at the very next
    // byte.
    if (gt == NONE) {
      out_ += "<";
      return lt + 1;
    }
    std::string_view tag = html_.substr(lt + 1, gt - lt - 1);
    std::size_t next = gt + 1;
    // Comments and doctypes leave nothing in the output; like a tag, they end at the first '>'.
    if (!tag.empty() && tag[0] == '!') return next;
    bool closing = !tag.empty() && tag[0] == '/';
    // Leading slashes are stepped over, so "/p" gives the name "p". A tag of slashes alone gets an
    // empty name, which matches no branch.
    std::size_t slashes = tag.find_first_not_of('/');
    std::string name(
        leading_alphanumerics(slashes == NONE ? std::string_view() : tag.substr(slashes)));
    for (char& c : name) c = ascii_lower(c);
    if (closing) {
      close_tag(name);
      return next;
    }
    if (name == "script" || name == "style") return skip_raw_text(name, next);
    open_tag(name, tag);
    return next;
  }

  std::size_t skip_raw_text(const std::string& name, std::size_t from) {
    // Built once, at the first script or style tag. Lower-casing works byte for byte and keeps the
    // length, so a position found here is also valid in html_.
    if (lower_.empty()) {
      lower_.assign(html_);
      for (char& c : lower_) c = ascii_lower(c);
    }
    // The two end tags are different needles, so each needs its own remembered answer.
    Search& search = name == "script" ? script_search_ : style_search_;
    std::size_t end = find_cached(search, lower_, "</" + name, from);
    // Stops at the end tag rather than behind it, and tag_at then consumes it as a closing tag
    // without effect. With no end tag, the contents are walked like the rest of the fragment.
    return end == NONE ? from : end;
  }

  // Writes what a start tag stands for. A branch that leaves a group open needs its closing brace
  // written by close_tag, so the two must be changed together. Names not handled here write
  // nothing, while the text around them stays.
  void open_tag(const std::string& name, std::string_view tag) {
    if (name == "p" || name == "div" || name == "table" || name == "thead" || name == "tbody") {
      paragraph_break();
    } else if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
      paragraph_break();
      // Half-points again: 36 is 18 point for h1, and h4 to h6 share 24, 12 point, just above the
      // body's 11.
      const char* size = name[1] == '1'   ? "36"
                         : name[1] == '2' ? "30"
                         : name[1] == '3' ? "26"
                                          : "24";
      // Doubled braces are fmt's way to write one, so h1 yields "{\b\fs36 ".
      out_ += fmt::format("{{\\b\\fs{} ", size);
    } else if (name == "b" || name == "strong") {
      out_ += "{\\b ";
    } else if (name == "i" || name == "em") {
      out_ += "{\\i ";
    } else if (name == "code") {
      // Inside pre the code font is already on, so code opens no group there; close_tag makes the
      // same test.
      if (!in_pre_) out_ += "{\\f1 ";
    } else if (name == "pre") {
      paragraph_break();
      out_ += "{\\f1\\fs20 ";
      in_pre_ = true;
    } else if (name == "blockquote") {
      paragraph_break();
      out_ += "{\\li720\\i ";
    } else if (name == "br") {
      out_ += "\\line\n";
    } else if (name == "hr") {
      horizontal_rule();
    } else if (name == "a") {
      // Stays set only while a field is open, which tells the closing tag whether it has groups to
      // end.
      link_open_ = html_attribute(tag, "href");
      // Only web, mail and study-image targets become live fields; the text stays either way.
      if (link_open_ && !is_safe_link_target(*link_open_)) link_open_.reset();
      if (link_open_) {
        // The instruction's group is complete here, but the field group and its result group stay
        // open so that the link's text lands in the result.
        out_ += "{\\field{\\*\\fldinst HYPERLINK \"" + field_target(*link_open_) +
                "\"}{\\fldrslt \\ul ";
      }
    } else if (name == "img") {
      std::string alt = decode_html_entities(html_attribute(tag, "alt").value_or(""));
      out_ += rtf_escape("[Image: " + alt + "]");
      just_broke_ = false;
    } else if (name == "ul" || name == "ol") {
      paragraph_break();
      lists_.push_back(Level{name == "ol", 0});
    } else if (name == "li") {
      list_item();
    } else if (name == "tr") {
      cell_index_ = 0;
      paragraph_break();
    } else if (name == "td" || name == "th") {
      // Cells are parted by tabs and the first one gets none, so three cells have two tabs. The
      // row's start tag resets the count.
      if (cell_index_ == 0) {
        cell_index_ = 1;
      } else {
        out_ += "\\tab ";
        ++cell_index_;
      }
      if (name == "th") out_ += "{\\b ";
      just_broke_ = false;
    }
  }

  void close_tag(const std::string& name) {
    if (name == "p" || name == "div" || name == "table" || name == "thead" || name == "tbody" ||
        name == "tr") {
      paragraph_break();
    } else if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
      // Written directly instead of through paragraph_break(), because the heading's paragraph
      // must end even if it was empty; the flag then stops the next block from adding a second
      // break.
      out_ += "}\\par\n";
      just_broke_ = true;
    } else if (name == "b" || name == "strong" || name == "i" || name == "em" || name == "th") {
      out_ += "}";
    } else if (name == "code") {
      if (!in_pre_) out_ += "}";
    } else if (name == "pre") {
      out_ += "}\\par\n";
      just_broke_ = true;
      in_pre_ = false;
    } else if (name == "blockquote") {
      // The break comes before the brace, unlike for headings: the indent is a paragraph property,
      // applied where \par stands, and closing the group first would restore the old indent. List
      // items do the same.
      out_ += "\\par}\n";
      just_broke_ = true;
    } else if (name == "br") {
      out_ += "\\line\n";
    } else if (name == "hr") {
      horizontal_rule();
    } else if (name == "a") {
      // Ends the result group and the field group opened for the link. A link whose target was
      // refused opened neither, so nothing is written.
      if (link_open_) out_ += "}}";
      link_open_.reset();
    } else if (name == "ul" || name == "ol") {
      // A closing tag without an open list must not pop the empty vector.
      if (!lists_.empty()) lists_.pop_back();
      paragraph_break();
    } else if (name == "li") {
      out_ += "\\par}\n";
      just_broke_ = true;
    }
  }

  void horizontal_rule() {
    paragraph_break();
    out_ += "\\emdash\\emdash\\emdash\\par\n";
    just_broke_ = true;
  }

  // Starts an item with its marker and a hanging indent. In a list nested two deep the left indent
  // is 720 twips, and \fi-360 pulls the first line back so the marker hangs to the left of the
  // text. An item outside a list is laid out as if one list were open.
  void list_item() {
    paragraph_break();
    std::string marker = "\\bullet";
    if (!lists_.empty() && lists_.back().ordered) {
      // Incremented before use, so numbering starts at 1; a start value in the HTML is not looked
      // at.
      marker = std::to_string(++lists_.back().counter) + ".";
    }
    std::size_t indent = 360 * std::max<std::size_t>(1, lists_.size());
    out_ += fmt::format("{{\\li{} \\fi-360 {}\\tab ", indent, marker);
    just_broke_ = false;
  }

  std::size_t text_at(std::size_t start) {
    std::size_t end = html_.find('<', start);
    if (end == NONE) end = html_.size();
    // Entities are decoded only after the stretch has been cut at '<', so a decoded "&lt;" is text
    // and cannot begin a tag.
    std::string text = decode_html_entities(html_.substr(start, end - start));
    if (in_pre_) {
      // Escaping passes line feeds through unchanged, so they can be turned into RTF line breaks
      // here; blanks are kept as they are.
      for (char c : rtf_escape(text)) {
        if (c == '\n') {
          out_ += "\\line\n";
        } else {
          out_ += c;
        }
      }
      just_broke_ = false;
      return end;
    }
    std::string collapsed;
    std::size_t i = 0;
    while (i < text.size()) {
      std::size_t run = 0;
      while (i + run < text.size() && space_length(text, i + run) > 0) {
        run += space_length(text, i + run);
      }
      if (run > 0) {
        // A run of white space becomes one blank, or none at the start of a paragraph: "a", a line
        // feed and two blanks, then "b" gives "a b".
        if (!(i == 0 && just_broke_)) collapsed += ' ';
        i += run;
      } else {
        collapsed += text[i++];
      }
    }
    // A stretch of blanks alone matters between inline elements, where it separates two words, and
    // is dropped between blocks, where it is only the layout of the source.
    bool only_blanks = collapsed.find_first_not_of(' ') == NONE;
    if (!only_blanks || (collapsed == " " && !just_broke_)) {
      out_ += rtf_escape(collapsed);
      just_broke_ = false;
    }
    return end;
  }

  std::string_view html_;
  std::string out_;
  // Starts out true, so the document does not open with an empty paragraph.
  bool just_broke_ = true;
  bool in_pre_ = false;
  std::optional<std::string> link_open_;
  std::uint64_t cell_index_ = 0;
  std::vector<Level> lists_;
  std::string lower_;  // the fragment with ASCII lower-cased, for finding raw-text ends
  Search gt_search_;
  Search script_search_;
  Search style_search_;
};

}  // namespace

std::string rtf_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = utf8::decode_next(text, pos);
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == 0xA0) {
      out += "\\~";
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      auto unit = [&](std::uint32_t u) {
        out += fmt::format("\\u{}?", static_cast<std::int16_t>(static_cast<std::uint16_t>(u)));
      };
      if (c > 0xFFFF) {
        unit(0xD800 + ((c - 0x10000) >> 10));
        unit(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        unit(c);
      }
    }
  }
  return out;
}

// Decodes in a single pass: "&amp;lt;" becomes "&lt;" and is not decoded again, because reading
// goes on behind the semicolon.
std::string decode_html_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    // Looks at only ten bytes past the ampersand, so a text full of lone ampersands costs no long
    // searches.
    std::size_t semicolon = text.substr(i + 1, 10).find(';');
    std::optional<char32_t> c;
    if (semicolon != NONE) c = entity_character(text.substr(i + 1, semicolon));
    if (!c) {
      out += '&';
      ++i;
      continue;
    }
    if (*c == 0) {
      out += '\0';
    } else {
      utf8::append(out, *c);
    }
    // Skips the ampersand, the name and the semicolon: for "&lt;" the semicolon is at offset 2, so
    // i moves by 4.
    i += semicolon + 2;
  }
  return out;
}

std::optional<std::string> html_attribute(std::string_view tag, std::string_view name) {
  // Tells whether the name stands at k and is not the tail of a longer word, so "xhref" does not
  // count as "href". The character before k may take several bytes, hence the steps back over
  // continuation bytes.
  auto name_at = [&](std::size_t k) {
    if (k + name.size() > tag.size()) return false;
    for (std::size_t j = 0; j < name.size(); ++j) {
      if (ascii_lower(tag[k + j]) != ascii_lower(name[j])) return false;
    }
    if (k == 0) return true;
    std::size_t start = k - 1;
    while (start > 0 && k - start < 4 && (static_cast<unsigned char>(tag[start]) & 0xC0) == 0x80) {
      --start;
    }
    return !unicode::is_word_character(utf8::decode_next(tag, start));
  };
  auto skip_spaces = [&](std::size_t j) {
    while (j < tag.size() && space_length(tag, j) > 0) j += space_length(tag, j);
    return j;
  };
  for (std::size_t k = 0; k + name.size() <= tag.size(); ++k) {
    if (!name_at(k)) continue;
    std::size_t j = skip_spaces(k + name.size());
    // The name without an equals sign may be part of another value, so the search goes on behind
    // it.
    if (j >= tag.size() || tag[j] != '=') continue;
    j = skip_spaces(j + 1);
    if (j >= tag.size()) continue;
    if (tag[j] == '"' || tag[j] == '\'') {
      std::size_t close = tag.find(tag[j], j + 1);
      // A quoted value may be empty, which gives an empty string rather than none. If the quote is
      // not closed, the value is read as an unquoted one, quotation mark included.
      if (close != NONE) return decode_html_entities(tag.substr(j + 1, close - j - 1));
    }
    std::size_t end = j;
    while (end < tag.size() && tag[end] != '>' && space_length(tag, end) == 0) ++end;
    if (end > j) return decode_html_entities(tag.substr(j, end - j));
  }
  return std::nullopt;
}

std::string html_to_rtf(std::string_view fragment) {
  return RtfWalker(fragment).run();
}

RichCopy rich_copy_of_answer(std::string_view markdown,
                             const std::optional<std::string>& page_html) {
  RichCopy copy;
  copy.plain_text = std::string(markdown);
  // Must be set first: the clipboard document and the RTF are both made from this HTML.
  copy.html = page_html ? *page_html : markdown_to_html(markdown);
  copy.cf_html = cf_html_document(copy.html);
  copy.rtf = html_to_rtf(copy.html);
  return copy;
}

}  // namespace corvanel
