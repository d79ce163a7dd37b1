// The chapter builder: the one place that writes stored chapter HTML. Segmenters tell it where
// chapters, verses, paragraphs, headings, notes and inline spans begin; it writes the HTML and
// gathers each verse's plain text, one builder per book.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "canon/verse_key.h"
#include "canon/versification.h"

namespace corvanel {

// One verse of a chapter: the canonical key it is stored under and its own numbering.
struct BuiltVerse {
  std::string bookId;
  std::int64_t chapter = 0;
  std::int64_t verse = 0;
  std::string text;
  std::int64_t nativeChapter = 0;
  std::int64_t nativeVerse = 0;

  bool operator==(const BuiltVerse&) const = default;
};

struct BuiltChapter {
  std::string html;
  std::vector<BuiltVerse> verses;  // in the order their numbers were first met
  std::int64_t chapter = 0;        // the book's own numbering

  bool operator==(const BuiltChapter&) const = default;
};

// The verse that text currently belongs to.
struct PendingVerse {
  std::int64_t number = 0;          // own numbering
  std::optional<std::int64_t> end;  // last verse of a range, own numbering
  VerseKey key;                     // canonical
};

class ChapterBuilder {
 public:
  // A null map means the version numbers its verses as the canon does.
  ChapterBuilder(std::string book_id, std::shared_ptr<const VersificationMap> versification);

  void start_chapter(std::int64_t n);
  void start_verse(std::int64_t verse, std::optional<std::int64_t> end = std::nullopt);
  void open_paragraph(std::string_view kind);
  void close_paragraph();
  void append_text(std::string_view text);
  // A line that belongs to no verse, in a paragraph of kind "d" unless one is open.
  void append_loose_text(std::string_view text);
  void append_heading(unsigned level, std::string_view text);
  void append_note_marker(std::string_view note, std::string_view label);
  void append_intro_paragraph(std::string_view text);
  void push_span(std::string_view inline_class);
  void pop_span();

  bool is_in_chapter() const { return chapter_.has_value(); }
  std::optional<std::int64_t> chapter() const { return chapter_; }
  const std::optional<PendingVerse>& current_verse() const { return current_verse_; }
  bool has_done_chapters() const { return !done_chapters_.empty(); }

  // Records the open chapter (unless it received nothing) and closes it.
  void flush_chapter();
  std::vector<BuiltChapter> finish() &&;

 private:
  void register_verse(const VerseKey& key, std::int64_t native_verse);
  VerseKey map_verse(std::int64_t verse) const;
  void open_inline_span(std::string_view inline_class);

  std::optional<std::int64_t> chapter_;
  std::optional<PendingVerse> current_verse_;
  // The opening tag of the current verse's text spans, built once when the verse starts rather
  // than for every run of its text.
  std::string verse_span_open_;
  std::string book_id_;
  std::vector<BuiltChapter> done_chapters_;
  std::string html_;
  std::vector<BuiltVerse> verses_;
  std::vector<std::string> open_spans_;  // outermost first
  std::size_t ignored_spans_ = 0;        // pushes past the nesting bound, matched by pops
  std::string intro_html_;
  std::string paragraph_element_ = "p";
  std::shared_ptr<const VersificationMap> versification_;
  std::unordered_map<VerseKey, std::string, VerseKeyHash> verse_texts_;
  bool paragraph_open_ = false;
  bool has_content_ = false;
  bool pending_space_ = false;
  bool text_break_ = false;
  // Whether html_ holds a verse number; kept as a flag so that a book repeating one chapter
  // heading many times does not rescan the growing chapter text each time.
  bool verse_number_written_ = false;
};

// Runs of Unicode white space become one blank; none is left at either end.
std::string collapse_whitespace(std::string_view text);
// Escapes &, <, > and the double quote; nothing else.
std::string escape_html(std::string_view text);
void append_escaped_html(std::string_view text, std::string& out);

}  // namespace corvanel
