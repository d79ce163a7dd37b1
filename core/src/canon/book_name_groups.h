// The reference parser's view of book names: for every book, the canon's matching keys that
// lead to it plus, when a version is in view, that version's own name of the book.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "canon/canon.h"
#include "util/string_hash.h"

namespace corvanel {

struct BookNameGroup {
  std::string book_id;
  std::vector<std::string> names;  // matching keys as normalize_book_name makes them
};

// The lowest and highest chapter numbers a version stores for a book. Not always 1 to the count:
// the KJV's Greek Esther holds chapters 10 to 16.
struct ChapterRange {
  std::int64_t first = 1;
  std::int64_t last = 1;

  bool operator==(const ChapterRange&) const = default;
};

struct BookNameGroups {
  std::vector<BookNameGroup> groups;       // sorted by book id in byte order
  const Canon* canon = nullptr;            // the process-wide canon
  StringMap<std::string> native_names;     // book id → the version's name; empty: no version
  StringMap<ChapterRange> chapter_ranges;  // book id → the version's stored chapters
};

// Never fails; two empty maps give the canon's names alone.
BookNameGroups book_name_groups(StringMap<std::string> native_names,
                                StringMap<ChapterRange> chapter_ranges);

}  // namespace corvanel
