/*
 * Converts Markdown to HTML in two layers: a block pass over the lines, and an inline pass over
 * the text inside each block except fenced code. The block pass collects paragraph lines until
 * another block, a blank line or the end flushes them, and runs again on the content of a block
 * quote. The inline pass cuts out code spans, escapes the rest and sends it through a fixed series
 * of rules. Each rule builds a new text together with a guard per byte, and those guards keep
 * later rules out of markup already written.
 */
#include "ai/markdown_html.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "util/unicode.h"
#include "util/utf8.h"

namespace corvanel {
namespace {

constexpr std::size_t NONE = std::string_view::npos;

// Block quotes convert their content again; past this depth the markers are all stripped at
// once, so a line of thousands of "> " neither recurses that deep nor copies the text each time.
constexpr int QUOTE_DEPTH_LIMIT = 8;

// Byte length of the white space character starting at pos, 0 when there is none.
std::size_t space_length(std::string_view text, std::size_t pos) {
  auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return (byte == ' ' || (byte >= '\t' && byte <= '\r')) ? 1 : 0;
  std::size_t next = pos;
  char32_t c = utf8::decode_next(text, next);
  return unicode::is_white_space(c) ? next - pos : 0;
}

// The character that ends just before pos, which must be above 0. Steps back over continuation
// bytes, at most to four bytes before pos, and decodes forward from there.
char32_t code_point_before(std::string_view text, std::size_t pos) {
  std::size_t start = pos - 1;
  while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  return utf8::decode_next(text, start);
}

char32_t code_point_at(std::string_view text, std::size_t pos) {
  return utf8::decode_next(text, pos);
}

// Inline text on its way through the formatting rules. Bytes of markup a rule has written are
// guarded: later rules never see a delimiter in them, so no rule can reach into an attribute
// a former rule wrote (a link inside an image's alt text would otherwise end its quotes).
struct Marked {
  std::string text;
  // One entry per byte of text, 1 where guarded. Both are read with the same positions, so they
  // must grow together.
  std::vector<std::uint8_t> guard;

  void add(std::string_view piece, bool guarded) {
    text.append(piece);
    guard.insert(guard.end(), piece.size(), guarded ? 1 : 0);
  }
  // Carries the guards along with the text, so markup from an earlier rule stays guarded through
  // the later ones.
  void add_from(const Marked& from, std::size_t begin, std::size_t end) {
    text.append(from.text, begin, end - begin);
    guard.insert(guard.end(), from.guard.begin() + static_cast<std::ptrdiff_t>(begin),
                 from.guard.begin() + static_cast<std::ptrdiff_t>(end));
  }
};

// Common ground of the inline rules: tests that respect the guards, cached searches and the
// replacement loop. A rule refers to its input, which must stay alive and unchanged until the run
// has returned its new text.
class Rule {
 public:
  explicit Rule(const Marked& in) : in_(in), t_(in.text), n_(in.text.size()) {}

 protected:
  // False past the end of the text, so callers may probe the position after a match without a
  // range check. guarded() and space() have no such check and need a position inside the text.
  bool at(std::size_t i, char c) const { return i < n_ && t_[i] == c && !in_.guard[i]; }
  bool at(std::size_t i, std::string_view s) const {
    if (i + s.size() > n_ || t_.compare(i, s.size(), s) != 0) return false;
    for (std::size_t k = i; k < i + s.size(); ++k) {
      if (in_.guard[k]) return false;
    }
    return true;
  }
  bool guarded(std::size_t i) const { return in_.guard[i] != 0; }
  bool space(std::size_t i) const { return !guarded(i) && space_length(t_, i) > 0; }
  // Guarded markup stands where the escaped text had "<" or ">": never a word character.
  bool word_before(std::size_t i) const {
    return i > 0 && !guarded(i - 1) && unicode::is_word_character(code_point_before(t_, i));
  }
  bool word_at(std::size_t i) const {
    return i < n_ && !guarded(i) && unicode::is_word_character(code_point_at(t_, i));
  }
  // The end of a target: ")" or white space; guarded bytes end it too, so a target never
  // takes in markup.
  bool target_end(std::size_t i) const { return at(i, ')') || guarded(i) || space(i); }

  // The next position at or after p holding the delimiter (or, for TARGET_END, ending a
  // target). Queries of one rule never move backwards, so each byte is looked at once: no
  // arrangement of delimiters makes a rule quadratic.
  static constexpr char TARGET_END = 0;
  class Finder {
   public:
    Finder(const Rule& rule, char c) : rule_(rule), c_(c) {}
    std::size_t operator()(std::size_t p) {
      // If a search from 2 hit position 9, a query at 5 returns 9 at once. Without a hit the
      // answer is the text's length, not NONE, which is why callers compare with n_.
      if (p >= from_ && p <= found_) return found_;
      std::size_t i = p;
      while (i < rule_.n_ && !hit(i)) ++i;
      from_ = p;
      found_ = i;
      return i;
    }

   private:
    bool hit(std::size_t i) const {
      return c_ == TARGET_END ? rule_.target_end(i) : rule_.at(i, c_);
    }
    const Rule& rule_;
    char c_;
    // NONE is larger than a real position, so the first query always scans.
    std::size_t from_ = NONE;
    std::size_t found_ = 0;
  };
  Finder finder(char c) const { return Finder(*this, c); }
  Finder target_end_finder() const { return Finder(*this, TARGET_END); }
  std::size_t skip_spaces(std::size_t i) const {
    while (i < n_ && space(i)) i += space_length(t_, i);
    return i;
  }
  std::string_view slice(std::size_t begin, std::size_t end) const {
    return std::string_view(t_).substr(begin, end - begin);
  }

  // Replaces every match, leftmost first, without overlaps: rule.match(i) gives the end of a
  // match at i (remembering its parts) or NONE, rule.replace writes the replacement.
  template <typename R>
  static Marked replace_all(R& rule, std::string_view triggers) {
    const Marked& in = rule.in_;
    Marked out;
    out.text.reserve(rule.n_ + rule.n_ / 8);
    out.guard.reserve(rule.n_ + rule.n_ / 8);
    // Start of the text not yet copied. Text between matches is copied in one piece, just before
    // the next replacement or at the end.
    std::size_t plain = 0;
    std::size_t i = 0;
    auto next = [&](std::size_t from) {
      return triggers.size() == 1 ? rule.t_.find(triggers[0], from)
                                  : rule.t_.find_first_of(triggers, from);
    };
    // The triggers only pick candidates and are found in guarded bytes too, so match() itself has
    // to check the guard.
    while ((i = next(i)) != NONE) {
      std::size_t end = rule.match(i);
      if (end == NONE) {
        ++i;
        continue;
      }
      out.add_from(in, plain, i);
      rule.replace(out);
      // Both move behind the match, so a rule does not look again inside what it has just
      // replaced.
      plain = i = end;
    }
    out.add_from(in, plain, rule.n_);
    return out;
  }

  const Marked& in_;
  const std::string& t_;
  std::size_t n_;
};

// Images with an optional quoted title, which is dropped.
class ImageRule : public Rule {
 public:
  using Rule::Rule;
  Marked run() { return replace_all(*this, "!"); }

  // In "![a](assets/x.png)" the alt text is at 2, its end at 3, the target runs from 5 to 17 and
  // the match ends at 18. A missing part, an empty target or a refused one gives NONE, and the
  // source text stays as typed.
  std::size_t match(std::size_t i) {
    if (!at(i, "![")) return NONE;
    alt_ = i + 2;
    close_ = close_finder_(alt_);
    if (close_ >= n_ || !at(close_ + 1, '(')) return NONE;
    target_end_ = target_end_finder_(close_ + 2);
    if (target_end_ == close_ + 2 || target_end_ >= n_) return NONE;
    if (!is_safe_link_target(slice(close_ + 2, target_end_))) return NONE;
    if (at(target_end_, ')')) return target_end_ + 1;
    return title_end(target_end_);
  }
  void replace(Marked& out) const {
    out.add("<img alt=\"", true);
    // Guarded as a whole, so stars and underscores in the alt text are not turned into tags within
    // the attribute. The text was escaped earlier, so a quotation mark in it cannot end the
    // attribute.
    out.add(slice(alt_, close_), true);
    out.add("\" src=\"", true);
    out.add(slice(close_ + 2, target_end_), true);
    out.add("\">", true);
  }

 private:
  // The end of ` &quot;title&quot;)` starting at the white space after a target. Several
  // images may end their targets at the same place, so the answer is kept.
  std::size_t title_end(std::size_t from) {
    if (from == title_from_) return title_answer_;
    title_from_ = from;
    title_answer_ = NONE;
    if (!space(from)) return NONE;
    std::size_t quote = skip_spaces(from);
    if (!at(quote, "&quot;")) return NONE;
    // The text is already escaped, so a quotation mark is the six bytes of "&quot;". The first
    // ampersand after the opening one must begin the closing one, and the 7 takes in that mark and
    // the parenthesis.
    std::size_t closing = amp_finder_(quote + 6);
    if (at(closing, "&quot;") && at(closing + 6, ')')) title_answer_ = closing + 7;
    return title_answer_;
  }

  // Kept for the whole run, because their remembered hits are what saves repeated scans.
  Finder close_finder_ = finder(']');
  Finder amp_finder_ = finder('&');
  Finder target_end_finder_ = target_end_finder();
  std::size_t alt_ = 0;
  std::size_t close_ = 0;
  std::size_t target_end_ = 0;
  std::size_t title_from_ = NONE;
  std::size_t title_answer_ = NONE;
};

// [[ref:KEY]] becomes its bare key.
class ScriptureLinkRule : public Rule {
 public:
  using Rule::Rule;
  Marked run() { return replace_all(*this, "["); }

  std::size_t match(std::size_t i) {
    if (!at(i, "[[ref:")) return NONE;
    key_ = i + 6;
    close_ = close_finder_(key_);
    // The key must not be empty, and the first bracket that closes it must be followed directly by
    // a second.
    if (close_ == key_ || close_ >= n_ || !at(close_ + 1, ']')) return NONE;
    return close_ + 2;
  }
  // Copied with its guards as they are, so the later rules still treat the key as ordinary text.
  void replace(Marked& out) const { out.add_from(in_, key_, close_); }

 private:
  Finder close_finder_ = finder(']');
  std::size_t key_ = 0;
  std::size_t close_ = 0;
};

// Runs after the images, so an image already written can be the label: its guarded markup is
// carried over whole.
class LinkRule : public Rule {
 public:
  using Rule::Rule;
  Marked run() { return replace_all(*this, "["); }

  std::size_t match(std::size_t i) {
    if (!at(i, '[')) return NONE;
    label_ = i + 1;
    close_ = close_finder_(label_);
    if (close_ == label_ || close_ >= n_ || !at(close_ + 1, '(')) return NONE;
    target_end_ = target_end_finder_(close_ + 2);
    // Unlike an image, a link takes no title: its target has to end right at the parenthesis.
    if (target_end_ == close_ + 2 || !at(target_end_, ')')) return NONE;
    if (!is_safe_link_target(slice(close_ + 2, target_end_))) return NONE;
    return target_end_ + 1;
  }
  void replace(Marked& out) const {
    out.add("<a href=\"", true);
    // Guarded, so that an address with underscores or stars is not broken up by the emphasis
    // rules.
    out.add(slice(close_ + 2, target_end_), true);
    out.add("\">", true);
    // The label keeps its own guards instead, so emphasis inside it is still formatted.
    out.add_from(in_, label_, close_);
    out.add("</a>", true);
  }

 private:
  Finder close_finder_ = finder(']');
  Finder target_end_finder_ = target_end_finder();
  std::size_t label_ = 0;
  std::size_t close_ = 0;
  std::size_t target_end_ = 0;
};

// **text** or __text__, written with element tags around the text.
class WrapRule : public Rule {
 public:
  WrapRule(const Marked& in, std::string_view open, std::string_view close)
      : Rule(in), open_(open), close_tag_(close) {}

  void replace(Marked& out) const {
    out.add(open_, true);
    // The inner text is not guarded anew, which lets emphasis of the other kind work inside it.
    out.add_from(in_, inner_, inner_end_);
    out.add(close_tag_, true);
  }

 protected:
  std::size_t inner_ = 0;
  std::size_t inner_end_ = 0;

 private:
  std::string_view open_;
  std::string_view close_tag_;
};

// Handles both delimiters in one pass; the opening pair decides which character has to close it.
class StrongRule : public WrapRule {
 public:
  explicit StrongRule(const Marked& in) : WrapRule(in, "<strong>", "</strong>") {}
  Marked run() { return replace_all(*this, "*_"); }

  std::size_t match(std::size_t i) {
    char d = t_[i];
    if (!at(i + 1, d) || guarded(i)) return NONE;
    inner_ = i + 2;
    inner_end_ = (d == '*' ? stars_ : lows_)(inner_);
    // The first matching character after the opening pair must itself be doubled, so strong text
    // cannot contain its own delimiter: "**a*b**" is no match, while "__a*b__" is.
    if (inner_end_ == inner_ || inner_end_ >= n_ || !at(inner_end_ + 1, d)) return NONE;
    return inner_end_ + 2;
  }

 private:
  Finder stars_ = finder('*');
  Finder lows_ = finder('_');
};

// *text*: the text does not start with white space.
class StarEmphasisRule : public WrapRule {
 public:
  explicit StarEmphasisRule(const Marked& in) : WrapRule(in, "<em>", "</em>") {}
  Marked run() { return replace_all(*this, "*"); }

  std::size_t match(std::size_t i) {
    // The test for white space leaves "2 * 3 * 4" alone.
    if (guarded(i) || i + 1 >= n_ || at(i + 1, '*') || space(i + 1)) return NONE;
    inner_ = i + 1;
    inner_end_ = stars_(inner_);
    // The characters outside the stars do not matter here, unlike for underscores: in "a*b*c" the
    // b is emphasized.
    return inner_end_ < n_ ? inner_end_ + 1 : NONE;
  }

 private:
  Finder stars_ = finder('*');
};

// _text_ with no word character just outside either underscore, so snake_case names stay as
// they are. The characters outside are looked at, not taken, so "_a_ _b_" gives two emphases.
class LowLineEmphasisRule : public WrapRule {
 public:
  explicit LowLineEmphasisRule(const Marked& in) : WrapRule(in, "<em>", "</em>") {}
  Marked run() { return replace_all(*this, "_"); }

  std::size_t match(std::size_t i) {
    // In "snake_case_name" the first underscore follows a word character and is refused here; the
    // second is refused for the same reason.
    if (guarded(i) || word_before(i) || i + 1 >= n_ || at(i + 1, '_') || space(i + 1)) {
      return NONE;
    }
    inner_ = i + 1;
    inner_end_ = lows_(inner_);
    if (inner_end_ >= n_ || word_at(inner_end_ + 1)) return NONE;
    return inner_end_ + 1;
  }

 private:
  Finder lows_ = finder('_');
};

std::string render_inline_text(std::string_view text) {
  // Each rule needs at least one of these characters to begin a match, so other text only has to
  // be escaped.
  if (text.find_first_of("![*_") == NONE) return html_escape(text);
  Marked marked;
  // Escaped before the rules run, as the tags they write must not be escaped. Everything starts
  // unguarded, and escaping adds none of the rules' delimiters except the ampersand, which image
  // titles rely on.
  marked.add(html_escape(text), false);
  auto has = [&](std::string_view s) { return marked.text.find(s) != NONE; };
  // Images come before links, since "![a](b)" contains "[a](b)" and the link rule would take that
  // part. The has() tests only save passes that would change nothing.
  if (has("![")) marked = ImageRule(marked).run();
  if (has("[[ref:")) marked = ScriptureLinkRule(marked).run();
  if (has("](")) marked = LinkRule(marked).run();
  // Must come before single stars: otherwise "**a**" would match from its second star on and leave
  // a stray star on either side of the emphasis.
  if (has("**") || has("__")) marked = StrongRule(marked).run();
  if (has("*")) marked = StarEmphasisRule(marked).run();
  if (has("_")) marked = LowLineEmphasisRule(marked).run();
  return std::move(marked.text);
}

// ---- Blocks ----

struct ListItem {
  bool ordered = false;
  std::string_view text;
};

// Expects a trimmed line, so indentation does not nest lists. "12) x" is an ordered item with the
// text "x"; the number itself is not kept. The returned text is a view into the line.
std::optional<ListItem> parse_list_item(std::string_view line) {
  if (line.size() >= 2 && (line[0] == '-' || line[0] == '*' || line[0] == '+') && line[1] == ' ') {
    return ListItem{false, line.substr(2)};
  }
  std::size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  if (digits > 0 && digits + 1 < line.size() && (line[digits] == '.' || line[digits] == ')') &&
      line[digits + 1] == ' ') {
    return ListItem{true, line.substr(digits + 2)};
  }
  return std::nullopt;
}

// "| a | b |" gives "a" and "b". Bars at the two ends are removed first, so empty cells there
// vanish, while an empty cell between others is kept: "| a || b |" has three. There is at least
// one cell, even if empty.
std::vector<std::string_view> split_table_row(std::string_view line) {
  std::string_view rest = unicode::trim_white_space(line);
  while (!rest.empty() && rest.front() == '|') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == '|') rest.remove_suffix(1);
  std::vector<std::string_view> cells;
  while (true) {
    std::size_t bar = rest.find('|');
    cells.push_back(unicode::trim_white_space(rest.substr(0, bar)));
    if (bar == NONE) break;
    rest.remove_prefix(bar + 1);
  }
  return cells;
}

bool is_fence(std::string_view trimmed) {
  return trimmed.substr(0, 3) == "```";
}

// The number of leading hashes, or 0 when the line is no heading. "#tag" lacks the blank and seven
// hashes are too many, so both give 0.
int heading_level(std::string_view trimmed) {
  std::size_t hashes = 0;
  while (hashes < trimmed.size() && trimmed[hashes] == '#') ++hashes;
  if (hashes < 1 || hashes > 6 || hashes >= trimmed.size() || trimmed[hashes] != ' ') return 0;
  return static_cast<int>(hashes);
}

// Three or more of one character and nothing else, so "* * *" does not count.
bool is_rule(std::string_view trimmed) {
  if (trimmed.size() < 3) return false;
  char c = trimmed[0];
  if (c != '-' && c != '*' && c != '_') return false;
  return trimmed.find_first_not_of(c) == NONE;
}

bool is_table_separator(std::string_view trimmed) {
  return !trimmed.empty() && trimmed[0] == '|' && trimmed.find('-') != NONE &&
         trimmed.find_first_not_of(" -:|") == NONE;
}

// Adjacent markers go together, so ">> a" becomes "a". With a blank between them, "> > a" keeps
// its second marker unless all levels are asked for.
std::string_view strip_quote_marker(std::string_view trimmed, bool all_levels) {
  do {
    while (!trimmed.empty() && trimmed.front() == '>') trimmed.remove_prefix(1);
    trimmed = unicode::trim_white_space(trimmed);  // the end was trimmed already
  } while (all_levels && !trimmed.empty() && trimmed.front() == '>');
  return trimmed;
}

// The lines are views, so the text must outlive them. A final line feed adds no empty line after
// it, and a carriage return before a line feed is dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == NONE) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Good for one run over a text that must stay alive meanwhile, because the lines and the pending
// paragraph are views into it. at_ is the next line to read.
class BlockWriter {
 public:
  BlockWriter(std::string_view text, int depth) : lines_(split_lines(text)), depth_(depth) {}

  std::string run() {
    while (at_ < lines_.size()) step(unicode::trim_white_space(lines_[at_]));
    flush_paragraph();
    return std::move(out_);
  }

 private:
  std::string_view trimmed(std::size_t i) const { return unicode::trim_white_space(lines_[i]); }

  // Picks the block that starts at the current line. Each path must move at_ forward or run()
  // would not end, and the empty line has to be dealt with before the tests that read line[0].
  void step(std::string_view line) {
    if (line.size() >= 3 && is_fence(line)) return fenced_code(line);
    if (line.empty()) {
      flush_paragraph();
      ++at_;
      return;
    }
    if (int level = heading_level(line)) return heading(line, level);
    if (is_rule(line)) {
      flush_paragraph();
      out_ += "<hr>\n";
      ++at_;
      return;
    }
    // A row of bars is a table only with a separator line right below it; otherwise it falls
    // through to paragraph text.
    if (line[0] == '|' && at_ + 1 < lines_.size() && is_table_separator(trimmed(at_ + 1))) {
      return table(line);
    }
    if (line[0] == '>') return block_quote();
    // Parsed here only to learn the kind of list; list() starts again from the same line.
    if (std::optional<ListItem> item = parse_list_item(line)) return list(item->ordered);
    paragraph_.push_back(line);
    ++at_;
  }

  // The other block handlers call this before writing, so that the pending paragraph comes out
  // ahead of them in source order.
  void flush_paragraph() {
    if (paragraph_.empty()) return;
    std::string joined;
    for (std::size_t i = 0; i < paragraph_.size(); ++i) {
      if (i > 0) joined += '\n';
      joined += paragraph_[i];
    }
    // The lines are rendered as one text, so emphasis or a code span may run across a line break.
    // Line feeds become br tags only afterwards.
    std::string html = render_inline(joined);
    out_ += "<p>";
    std::size_t plain = 0;
    std::size_t feed = 0;
    while ((feed = html.find('\n', plain)) != NONE) {
      out_.append(html, plain, feed - plain);
      out_ += "<br>\n";
      plain = feed + 1;
    }
    out_.append(html, plain);
    out_ += "</p>\n";
    paragraph_.clear();
  }

  void fenced_code(std::string_view line) {
    flush_paragraph();
    std::string_view language = unicode::trim_white_space(line.substr(3));
    std::string code;
    ++at_;
    bool first = true;
    // The block runs to the next fence or, without one, to the end of the text.
    while (at_ < lines_.size()) {
      std::string_view t = trimmed(at_);
      if (t.size() >= 3 && is_fence(t)) {
        ++at_;
        break;
      }
      // A separate flag is needed because the first line may be empty, and then code.empty() could
      // not tell it from no line at all.
      if (!first) code += '\n';
      // Takes the line as it stands, not the trimmed one, to keep the indentation of the code.
      code += lines_[at_];
      first = false;
      ++at_;
    }
    out_ += "<pre><code";
    if (!language.empty()) out_ += " class=\"language-" + html_escape(language) + "\"";
    out_ += ">" + html_escape(code) + "</code></pre>\n";
  }

  void heading(std::string_view line, int level) {
    flush_paragraph();
    std::string n = std::to_string(level);
    // The level is also the number of hash bytes to cut off.
    std::string_view text = unicode::trim_white_space(line.substr(static_cast<std::size_t>(level)));
    out_ += "<h" + n + ">" + render_inline(text) + "</h" + n + ">\n";
    ++at_;
  }

  void table(std::string_view header) {
    flush_paragraph();
    out_ += "<table>\n<thead><tr>";
    for (std::string_view cell : split_table_row(header)) {
      out_ += "<th>" + render_inline(cell) + "</th>";
    }
    out_ += "</tr></thead>\n<tbody>\n";
    // Skips the header and the separator, which step() has already checked. Later rows keep their
    // own number of cells, even if it differs from the header's.
    at_ += 2;
    while (at_ < lines_.size()) {
      std::string_view row = trimmed(at_);
      if (row.empty() || row[0] != '|') break;
      out_ += "<tr>";
      for (std::string_view cell : split_table_row(row)) {
        out_ += "<td>" + render_inline(cell) + "</td>";
      }
      out_ += "</tr>\n";
      ++at_;
    }
    out_ += "</tbody></table>\n";
  }

  void block_quote() {
    flush_paragraph();
    // Reached by a writer at depth 7: it strips the markers of every level, so the nested writer
    // at depth 8 finds no line starting with '>' and the recursion ends there.
    bool all_levels = depth_ + 1 >= QUOTE_DEPTH_LIMIT;
    std::string content;
    bool first = true;
    while (at_ < lines_.size()) {
      std::string_view t = trimmed(at_);
      if (t.empty() || t[0] != '>') break;
      if (!first) content += '\n';
      content += strip_quote_marker(t, all_levels);
      first = false;
      ++at_;
    }
    // The nested writer holds views into content, which therefore has to live until run() returns.
    // White space at the end of its HTML is then removed, so the closing tag follows directly.
    std::string html = BlockWriter(content, depth_ + 1).run();
    while (!html.empty() && space_length(html, html.size() - 1) > 0) html.pop_back();
    out_ += "<blockquote>" + html + "</blockquote>\n";
  }

  void list(bool ordered) {
    flush_paragraph();
    out_ += ordered ? "<ol>\n" : "<ul>\n";
    while (at_ < lines_.size()) {
      std::optional<ListItem> item = parse_list_item(trimmed(at_));
      // A change between bullets and numbers ends this list, and step() then opens another for the
      // same line.
      if (!item || item->ordered != ordered) break;
      out_ += "<li>" + render_inline(item->text) + "</li>\n";
      ++at_;
    }
    out_ += ordered ? "</ol>\n" : "</ul>\n";
  }

  std::vector<std::string_view> lines_;
  int depth_;
  std::size_t at_ = 0;
  std::vector<std::string_view> paragraph_;
  std::string out_;
};

}  // namespace

// Quotes are escaped as well, so the result fits in attribute values and not only between tags.
// What is appended is not scanned again, so "<" gives "&lt;" and not a doubly escaped ampersand.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t plain = 0;
  std::size_t i = 0;
  while ((i = text.find_first_of("&<>\"'", plain)) != NONE) {
    out.append(text, plain, i - plain);
    switch (text[i]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += "&#39;";
        break;
    }
    plain = i + 1;
  }
  out.append(text, plain);
  return out;
}

bool is_session_asset_target(std::string_view target) {
  if (target.starts_with("./")) target.remove_prefix(2);
  // The prefix is seven bytes long, so the folder's name alone is refused.
  if (!target.starts_with("assets/") || target.size() == 7) return false;
  // Nothing that could climb out of the folder or name another place, plainly or encoded.
  std::string lower;
  for (char c : target) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  // Compared in lower case, so "%2E" is caught like "%2e". "assets/img/a.png" passes and
  // "assets/../x" does not.
  for (std::string_view bad : {"..", "//", "\\", ":", "%2e", "%2f", "%5c"}) {
    if (lower.find(bad) != NONE) return false;
  }
  return true;
}

bool is_safe_link_target(std::string_view target) {
  std::size_t colon = target.find(':');
  // Without a colon there is no scheme, so the target can only be a relative path, and just those
  // under the assets folder are accepted.
  if (colon == NONE) return is_session_asset_target(target);
  std::string scheme;
  for (char c : target.substr(0, colon)) {
    scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "asset";
}

// Code spans are taken out before the rules run, so delimiters in them stay literal. The pieces
// between are rendered separately, so strong text cannot reach across a span: the stars in "**a
// `b` c**" stay as they are.
std::string render_inline(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t open = text.find('`', pos);
    if (open == NONE) break;
    std::size_t close = text.find('`', open + 1);
    // A backtick without a partner is ordinary text and goes out with the remainder below.
    if (close == NONE) break;
    out += render_inline_text(text.substr(pos, open - pos));
    out += "<code>" + html_escape(text.substr(open + 1, close - open - 1)) + "</code>";
    pos = close + 1;
  }
  out += render_inline_text(text.substr(pos));
  return out;
}

std::string markdown_to_html(std::string_view markdown) {
  // Ill-formed UTF-8 would make the white space and word tests disagree with the text.
  std::string text = utf8::is_valid(markdown) ? std::string(markdown) : utf8::sanitize(markdown);
  // The writer keeps views into this local copy, which lives until the finished HTML is returned.
  return BlockWriter(text, 0).run();
}

}  // namespace corvanel
