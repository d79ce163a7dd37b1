// The stored shape of every highlight and note: a verse range in one book, possibly over several
// chapters, in the canon's numbering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "canon/chapter_ref.h"
#include "canon/verse_key.h"

namespace corvanel {

// Canonical numbering; chapter ≤ chapterEnd for every range the program writes.
struct VerseRange {
  std::string bookId;
  std::int64_t chapter = 0;
  std::int64_t verseStart = 0;
  std::int64_t chapterEnd = 0;
  std::int64_t verseEnd = 0;

  bool operator==(const VerseRange&) const = default;

  // "John 3:16", "John 3:16–18", "John 2:23–3:2" (EN DASH), named by the canon.
  std::string label() const;
  // Whether some chapter of the list lies in this range: the same book id (byte-wise) and a
  // chapter from chapter to chapterEnd.
  bool covers_any_chapter(std::span<const ChapterRef> chapters) const;
};

// More verses than any book holds: the cap that keeps a damaged stored range (verseEnd in the
// billions) from filling memory.
inline constexpr std::size_t MAX_RANGE_VERSES = 100000;

// The single verses of the range in reading order, at most max_verses of them; chapters before
// the last run to the canon's verse count (none for a book or chapter the canon lacks).
std::vector<VerseKey> expand_range_to_verses(const VerseRange& range,
                                             std::size_t max_verses = MAX_RANGE_VERSES);

// True when a is the verse directly after b in the same book (byte-equal ids): the next verse
// of b's chapter, or verse 1 of the next chapter once b is at (or past) its chapter's last
// verse. For a book the canon lacks, any verse of a chapter is followed by the next chapter's 1.
bool is_next_verse(const VerseKey& a, const VerseKey& b);

// The selection as one range: from its first verse in Bible order to its last verse of that same
// book (the verses of other books are left out). Nothing for an empty list.
std::optional<VerseRange> selection_range(std::span<const VerseKey> verses);

// The book ids of the list without repeats, in order of first appearance.
std::vector<std::string> distinct_book_ids(std::span<const ChapterRef> chapters);

}  // namespace corvanel
