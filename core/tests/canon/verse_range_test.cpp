#include "canon/verse_range.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace corvanel {
namespace {

TEST(IsNextVerse, SameChapterNextChapterAndBooksTheCanonLacks) {
  struct Case {
    VerseKey a, b;
    bool next;
  };
  // John 3 has 36 verses.
  const Case cases[] = {
      {{"JHN", 3, 17}, {"JHN", 3, 16}, true},
      {{"JHN", 3, 16}, {"JHN", 3, 17}, false},
      {{"JHN", 3, 18}, {"JHN", 3, 16}, false},
      {{"JHN", 4, 1}, {"JHN", 3, 36}, true},
      {{"JHN", 4, 1}, {"JHN", 3, 40}, true},  // past the last verse counts as its end
      {{"JHN", 4, 1}, {"JHN", 3, 35}, false},
      {{"JHN", 4, 2}, {"JHN", 3, 36}, false},
      {{"JHN", 5, 1}, {"JHN", 3, 36}, false},
      {{"JHN", 23, 1}, {"JHN", 22, 0}, true},  // a chapter the canon lacks counts 0 verses
      {{"XYZ", 2, 1}, {"XYZ", 1, 3}, true},    // any verse, in a book the canon lacks
      {{"ROM", 3, 17}, {"JHN", 3, 16}, false},
      {{"jhn", 3, 17}, {"JHN", 3, 16}, false},
      {{"JHN", 3, INT64_MIN}, {"JHN", 3, INT64_MAX}, false},
      {{"JHN", INT64_MIN, 1}, {"JHN", INT64_MAX, 9}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_next_verse(c.a, c.b), c.next)
        << c.a.bookId << ' ' << c.a.chapter << ':' << c.a.verse << " after " << c.b.bookId << ' '
        << c.b.chapter << ':' << c.b.verse;
  }
}

TEST(SelectionRange, FirstVerseInBibleOrderToTheLastOfItsBook) {
  using Keys = std::vector<VerseKey>;
  EXPECT_EQ(selection_range(Keys{}), std::nullopt);
  EXPECT_EQ(selection_range(Keys{{"JHN", 3, 5}, {"JHN", 3, 9}, {"JHN", 3, 7}}),
            (VerseRange{"JHN", 3, 5, 3, 9}));
  EXPECT_EQ(selection_range(Keys{{"JHN", 4, 2}, {"JHN", 3, 36}}), (VerseRange{"JHN", 3, 36, 4, 2}));
  // Matthew comes before John: the John verses are left out.
  EXPECT_EQ(selection_range(Keys{{"JHN", 1, 1}, {"MAT", 28, 19}, {"MAT", 28, 20}}),
            (VerseRange{"MAT", 28, 19, 28, 20}));
}

}  // namespace
}  // namespace corvanel
