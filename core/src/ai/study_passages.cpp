/*
 * Reads typed or replied passage texts into StudyRef rows, and tag texts into lists. A piece is
 * tried as a verse key first and goes to the reference parser when that fails, so the strict form
 * wins over the loose one. The two paths treat a range across chapters differently: a verse key is
 * cut at the end of its first chapter, while a typed range is split into one row per chapter.
 */
#include "ai/study_passages.h"

#include <algorithm>

#include "canon/canon.h"
#include "scripture/reference.h"
#include "util/json.h"
#include "util/unicode.h"

namespace corvanel {

namespace {

// Returns views into text, which must outlive them. Empty pieces are kept and an empty text gives
// one empty piece, so the result always has a front and a back.
std::vector<std::string_view> split_any(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find_first_of(separators, start);
    pieces.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return pieces;
    start = at + 1;
  }
}

// The end of "….{start}-{end}" within the start's chapter, or nothing when it cannot stand:
// a reply may write a range across chapters ("JHN.3.16-4.2") or backwards.
std::optional<std::int64_t> end_in_chapter(std::string_view end_text, std::string_view book_id,
                                           std::int64_t chapter, std::int64_t start) {
  std::vector<std::string_view> parts = split_any(end_text, ".");
  // Read from the back, since the end may be "18", "3.18" or "JHN.3.18": the last part is the
  // verse, the one before it the chapter, the one before that the book.
  std::optional<std::int64_t> verse = parse_signed_decimal(parts.back());
  if (!verse) return std::nullopt;
  std::int64_t end_chapter = chapter;
  if (parts.size() >= 3 && parts[parts.size() - 3] != book_id) return std::nullopt;
  if (parts.size() >= 2) {
    auto named = parse_signed_decimal(parts[parts.size() - 2]);
    if (!named) return std::nullopt;
    end_chapter = *named;
  }
  if (end_chapter > chapter) {
    const Book* book = global_canon().book(book_id);
    std::int64_t last = book ? book->verse_count(chapter) : 0;
    // A chapter the canon has no count for gives 0, which is below a normal start verse, so the
    // end is dropped and the caller keeps a single verse.
    return last >= start ? std::optional<std::int64_t>(last) : std::nullopt;
  }
  if (end_chapter < chapter || *verse < start) return std::nullopt;
  return verse;
}

// A passage row holds one chapter, so a range across chapters is kept as its pieces: the rest
// of the first chapter, the whole chapters between (those the canon counts verses in) and the
// last chapter up to the end verse.
void add_across_chapters(std::vector<StudyRef>& refs, std::string_view study_id,
                         const ParsedReference& found) {
  const Book* book = global_canon().book(found.book_id);
  auto verses = [&](std::int64_t chapter) { return book ? book->verse_count(chapter) : 0; };
  std::int64_t start = found.verse.value_or(1);
  // The maximum keeps the range from being inverted when the canon's count is missing or lower
  // than the start verse.
  refs.push_back({std::string(study_id), found.book_id, found.chapter, start,
                  std::max(start, verses(found.chapter))});
  // "Romans 7:1-8:39" skips this loop, as no chapter lies between: it gives 7:1 to the chapter's
  // last verse, then 8:1-39.
  for (std::int64_t c = found.chapter + 1; c < *found.end_chapter; ++c) {
    if (verses(c) > 0) refs.push_back({std::string(study_id), found.book_id, c, {}, {}});
  }
  refs.push_back(
      {std::string(study_id), found.book_id, *found.end_chapter, 1, found.end_verse.value_or(1)});
}

}  // namespace

std::optional<StudyRef> parse_verse_key_ref(std::string_view piece, std::string_view study_id) {
  std::size_t dash = piece.find('-');
  std::vector<std::string_view> head = split_any(piece.substr(0, dash), ".");
  // The book is checked against the canon, but the chapter number below just has to be a number.
  if (head.size() < 2 || !global_canon().book(head[0])) return std::nullopt;
  auto chapter = parse_signed_decimal(head[1]);
  if (!chapter) return std::nullopt;
  StudyRef ref{std::string(study_id), std::string(head[0]), *chapter, std::nullopt, std::nullopt};
  if (head.size() >= 3) ref.verseStart = parse_signed_decimal(head[2]);
  // A third part that is not a number leaves the whole chapter instead of rejecting the piece.
  if (!ref.verseStart) return ref;
  // A single verse is stored as a range of one; the end changes below if a usable one follows the
  // dash.
  ref.verseEnd = ref.verseStart;
  if (dash != std::string_view::npos) {
    std::string_view end_text = piece.substr(piece.rfind('-') + 1);
    if (auto end = end_in_chapter(end_text, ref.bookId, ref.chapter, *ref.verseStart)) {
      ref.verseEnd = end;
    }
  }
  return ref;
}

std::vector<StudyRef> parse_linked_passages(std::string_view text, std::string_view study_id,
                                            const BookNameGroups& names) {
  std::vector<StudyRef> refs;
  // Each piece is read alone: no book or chapter carries over from the piece before.
  for (std::string_view raw : split_any(text, ",;\n")) {
    std::string_view piece = unicode::trim_white_space(raw);
    if (piece.empty()) continue;
    if (auto ref = parse_verse_key_ref(piece, study_id)) {
      refs.push_back(std::move(*ref));
      continue;
    }
    auto found = parse_first_reference(names, piece);
    if (!found || !found->chapter_given) continue;
    if (found->end_chapter) {
      add_across_chapters(refs, study_id, *found);
      continue;
    }
    // A single verse ends on itself, as in the verse key path; a whole chapter has neither start
    // nor end.
    std::optional<std::int64_t> end = found->end_verse ? found->end_verse : found->verse;
    refs.push_back({std::string(study_id), found->book_id, found->chapter, found->verse, end});
  }
  return refs;
}

std::vector<std::string> parse_tags(std::string_view text) {
  std::vector<std::string> tags;
  // "Grace, ,Faith" gives "grace" and "faith".
  for (std::string_view raw : split_any(text, ",")) {
    std::string tag = unicode::to_lower(unicode::trim_white_space(raw));
    if (!tag.empty()) tags.push_back(std::move(tag));
  }
  return tags;
}

std::string tags_json(const std::vector<std::string>& tags) {
  return json::dump(json::Value(tags));
}


}  // namespace corvanel
