#include "canon/verse_range.h"

#include <algorithm>
#include <cstdint>

#include "canon/canon.h"

namespace corvanel {

std::string VerseRange::label() const {
  return format_range_label(bookId, chapter, verseStart, chapterEnd, verseEnd);
}

bool VerseRange::covers_any_chapter(std::span<const ChapterRef> chapters) const {
  return std::any_of(chapters.begin(), chapters.end(), [&](const ChapterRef& ref) {
    return ref.bookId == bookId && chapter <= ref.chapter && ref.chapter <= chapterEnd;
  });
}

std::vector<VerseKey> expand_range_to_verses(const VerseRange& range, std::size_t max_verses) {
  std::vector<VerseKey> keys;
  const Book* book = global_canon().book(range.bookId);
  const std::int64_t last = std::max(range.chapter, range.chapterEnd);
  // Written so that no counter steps past its end: stored numbers may be anything SQLite holds.
  for (std::int64_t c = range.chapter; keys.size() < max_verses; ++c) {
    std::int64_t from = c == range.chapter ? range.verseStart : 1;
    std::int64_t to = c == last ? range.verseEnd : (book ? book->verse_count(c) : 0);
    if (c < last && to == 0) {
      // An empty chapter inside the book (Greek Esther counts only 10 to 16) is just passed;
      // outside the book nothing comes until its first chapter or the last one: skip there at
      // once, so a damaged range over billions of chapters costs nothing.
      if (book && c >= 1 && c < book->chapters) continue;
      c = ((book && c < 1) ? std::min<std::int64_t>(1, last) : last) - 1;
      continue;
    }
    for (std::int64_t v = from; v <= to && keys.size() < max_verses; ++v) {
      keys.push_back({range.bookId, c, v});
      if (v == to) break;
    }
    if (c == last) break;
  }
  return keys;
}

bool is_next_verse(const VerseKey& a, const VerseKey& b) {
  if (a.bookId != b.bookId) return false;
  if (a.chapter == b.chapter) return b.verse != INT64_MAX && a.verse == b.verse + 1;
  if (b.chapter == INT64_MAX || a.chapter != b.chapter + 1 || a.verse != 1) return false;
  const Book* book = global_canon().book(b.bookId);
  return !book || b.verse >= book->verse_count(b.chapter);
}

std::optional<VerseRange> selection_range(std::span<const VerseKey> verses) {
  if (verses.empty()) return std::nullopt;
  auto key = [](const VerseKey& v) { return canon_sort_key(v); };
  // min_element and the loop below keep the first of equal verses and the last of equal ones.
  const VerseKey& first = *std::ranges::min_element(verses, {}, key);
  const VerseKey* last = &first;
  for (const VerseKey& v : verses) {
    if (v.bookId == first.bookId && !(key(v) < key(*last))) last = &v;
  }
  return VerseRange{first.bookId, first.chapter, first.verse, last->chapter, last->verse};
}

std::vector<std::string> distinct_book_ids(std::span<const ChapterRef> chapters) {
  std::vector<std::string> ids;
  for (const ChapterRef& ref : chapters) {
    if (std::find(ids.begin(), ids.end(), ref.bookId) == ids.end()) ids.push_back(ref.bookId);
  }
  return ids;
}

}  // namespace corvanel
