#include "epub/chapter_builder.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "epub/segment_text.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace corvanel {
namespace {

// A range marker is read from a short label ("1-9999999" fits), so without a bound a crafted
// book could make one marker register millions of verses. No real range comes near this.
constexpr std::int64_t MAX_RANGE_VERSES = 200;
// Every paragraph reopens the open inline spans, so a crafted book nesting styles hundreds deep
// around many short paragraphs would multiply its size in the stored HTML. Real text nests a few.
constexpr std::size_t MAX_OPEN_SPANS = 32;

bool is_space(char32_t c) {
  return unicode::is_white_space(c);
}

bool starts_with_space(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  return is_space(utf8::decode_next(text, pos));
}

bool ends_with_space(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = text.size() - 1;
  // Back over at most three continuation bytes to the last character's first byte.
  for (int i = 0; i < 3 && start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80;
       ++i) {
    --start;
  }
  std::size_t pos = start;
  char32_t c = utf8::decode_next(text, pos);
  return pos == text.size() && is_space(c);
}

// The plain-text form of a verse run: pilcrows (U+00B6) are paragraph marks, not words.
std::string without_pilcrows(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xB6') {
      ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

void append_attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  append_escaped_html(value, out);
  out += '"';
}

}  // namespace

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool blank_pending = false;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = utf8::decode_next(text, pos);
    if (is_space(c)) {
      blank_pending = !out.empty();
      continue;
    }
    if (blank_pending) out += ' ';
    blank_pending = false;
    utf8::append(out, c);
  }
  return out;
}

void append_escaped_html(std::string_view text, std::string& out) {
  for (char c : text) {
    switch (c) {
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
        out += c;
    }
  }
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped_html(text, out);
  return out;
}

ChapterBuilder::ChapterBuilder(std::string book_id,
                               std::shared_ptr<const VersificationMap> versification)
    : book_id_(std::move(book_id)), versification_(std::move(versification)) {}

VerseKey ChapterBuilder::map_verse(std::int64_t verse) const {
  if (!versification_) return VerseKey{book_id_, *chapter_, verse};
  return map_verse_by_versification(*versification_, book_id_, *chapter_, verse);
}

void ChapterBuilder::start_chapter(std::int64_t n) {
  // A heading that repeats the chapter just opened (an implicit chapter 1, then "Chapter 1")
  // must not split it.
  if (chapter_ == n && verses_.empty() && !verse_number_written_) return;
  flush_chapter();
  chapter_ = n;
  current_verse_.reset();
  html_.clear();
  verse_number_written_ = false;
  if (!intro_html_.empty() && done_chapters_.empty()) {
    html_ = "<div class=\"intro\">";
    html_ += intro_html_;
    html_ += "</div>";
    intro_html_.clear();
  }
}

void ChapterBuilder::flush_chapter() {
  if (paragraph_open_) close_paragraph();
  if (!chapter_) return;
  if (html_.empty() && verses_.empty()) {
    chapter_.reset();
    return;
  }
  auto texts = std::exchange(verse_texts_, {});
  for (BuiltVerse& verse : verses_) {
    auto found = texts.find(VerseKey{verse.bookId, verse.chapter, verse.verse});
    if (found != texts.end()) verse.text = std::move(found->second);
  }
  done_chapters_.push_back(
      BuiltChapter{std::exchange(html_, {}), std::exchange(verses_, {}), *chapter_});
  verse_number_written_ = false;
  chapter_.reset();
  current_verse_.reset();
}

void ChapterBuilder::open_paragraph(std::string_view kind) {
  if (paragraph_open_) close_paragraph();
  bool heading_kind = kind.size() == 2 && kind[0] == 'h';
  paragraph_element_ = heading_kind ? std::string(kind) : std::string("p");
  html_ += '<';
  html_ += paragraph_element_;
  append_attribute(html_, "class", heading_kind ? std::string_view("s") : kind);
  html_ += '>';
  paragraph_open_ = true;
  has_content_ = false;
  pending_space_ = false;
  text_break_ = true;
  for (const std::string& span : open_spans_) open_inline_span(span);
}

void ChapterBuilder::close_paragraph() {
  if (!paragraph_open_) return;
  for (std::size_t i = 0; i < open_spans_.size(); ++i) html_ += "</span>";
  html_ += "</";
  html_ += paragraph_element_;
  html_ += '>';
  paragraph_open_ = false;
}

void ChapterBuilder::open_inline_span(std::string_view inline_class) {
  html_ += "<span";
  append_attribute(html_, "class", inline_class);
  html_ += '>';
}

void ChapterBuilder::register_verse(const VerseKey& key, std::int64_t native_verse) {
  verse_texts_.emplace(key, std::string());
  verses_.push_back(BuiltVerse{key.bookId, key.chapter, key.verse, {}, *chapter_, native_verse});
}

void ChapterBuilder::start_verse(std::int64_t verse, std::optional<std::int64_t> end) {
  if (!chapter_) return;
  VerseKey key = map_verse(verse);
  const std::string ref = verse_key_text(key);
  if (!paragraph_open_) open_paragraph("p");
  std::string label = end ? fmt::format("{}-{}", verse, *end) : fmt::format("{}", verse);
  if (pending_space_ && has_content_) html_ += ' ';
  pending_space_ = false;

  html_ += "<sup class=\"vn\"";
  append_attribute(html_, "data-ref", ref);
  html_ += '>';
  html_ += label;
  html_ += "</sup>";
  verse_number_written_ = true;
  has_content_ = true;
  // Text reaching a verse that already has some (a repeated number, two native verses on one
  // canonical key) is a new run: without this the blank the number consumed would be lost and
  // the two texts glued together.
  text_break_ = true;

  if (!verse_texts_.contains(key)) {
    register_verse(key, verse);
    if (end && verse < *end) {
      std::int64_t last = std::min(*end, verse + MAX_RANGE_VERSES);
      for (std::int64_t w = verse + 1; w <= last; ++w) {
        VerseKey member = map_verse(w);
        if (!verse_texts_.contains(member)) register_verse(member, w);
      }
    }
  }
  verse_span_open_ = "<span class=\"v\"";
  append_attribute(verse_span_open_, "data-ref", ref);
  append_attribute(verse_span_open_, "data-native", fmt::format("{}:{}", *chapter_, verse));
  if (end) append_attribute(verse_span_open_, "data-end", fmt::format("{}", *end));
  verse_span_open_ += '>';
  current_verse_ = PendingVerse{verse, end, std::move(key)};
}

void ChapterBuilder::append_text(std::string_view text) {
  bool lead = starts_with_space(text);
  bool trail = ends_with_space(text);
  std::string x = collapse_whitespace(text);
  if (x.empty()) {
    if (lead || trail) pending_space_ = true;
    return;
  }
  if (!chapter_) {
    append_escaped_html(x, intro_html_);
    intro_html_ += ' ';
    return;
  }
  if (!paragraph_open_) open_paragraph("p");
  bool separator = (lead || pending_space_) && has_content_;
  pending_space_ = trail;
  if (separator) html_ += ' ';

  if (!current_verse_) {
    append_escaped_html(x, html_);
  } else {
    html_ += verse_span_open_;
    append_escaped_html(x, html_);
    html_ += "</span>";

    std::string plain = without_pilcrows(x);
    std::string_view p = trim_blanks_and_tabs(plain);
    if (!p.empty()) {
      std::string& gathered = verse_texts_[current_verse_->key];
      if (!gathered.empty() && (lead || separator || text_break_)) gathered += ' ';
      gathered += p;
    }
  }
  has_content_ = true;
  text_break_ = false;
}

void ChapterBuilder::append_loose_text(std::string_view text) {
  std::string x = collapse_whitespace(text);
  if (x.empty() || !chapter_) return;
  if (!paragraph_open_) open_paragraph("d");
  if (has_content_) html_ += ' ';
  append_escaped_html(x, html_);
  has_content_ = true;
}

void ChapterBuilder::append_heading(unsigned level, std::string_view text) {
  if (paragraph_open_) close_paragraph();
  std::string name = fmt::format("h{}", std::clamp(level, 1u, 6u));
  html_ += '<';
  html_ += name;
  html_ += " class=\"s\">";
  append_escaped_html(text, html_);
  html_ += "</";
  html_ += name;
  html_ += '>';
}

void ChapterBuilder::append_note_marker(std::string_view note, std::string_view label) {
  if (!paragraph_open_) open_paragraph("p");
  html_ += "<span class=\"fn\" role=\"button\" tabindex=\"0\"";
  append_attribute(html_, "data-note", note);
  html_ += '>';
  if (label.empty()) {
    html_ += '*';
  } else {
    append_escaped_html(label, html_);
  }
  html_ += "</span>";
}

void ChapterBuilder::append_intro_paragraph(std::string_view text) {
  intro_html_ += "<p class=\"ip\">";
  append_escaped_html(text, intro_html_);
  intro_html_ += "</p>";
}

void ChapterBuilder::push_span(std::string_view inline_class) {
  if (open_spans_.size() >= MAX_OPEN_SPANS) {
    ++ignored_spans_;
    return;
  }
  open_spans_.emplace_back(inline_class);
  if (paragraph_open_) open_inline_span(inline_class);
}

void ChapterBuilder::pop_span() {
  if (ignored_spans_ > 0) {
    --ignored_spans_;
    return;
  }
  if (open_spans_.empty()) return;
  open_spans_.pop_back();
  if (paragraph_open_) html_ += "</span>";
}

std::vector<BuiltChapter> ChapterBuilder::finish() && {
  flush_chapter();
  return std::move(done_chapters_);
}

}  // namespace corvanel
