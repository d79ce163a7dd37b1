/*
 * Checks the rows that quicknav_suggestions builds from typed text, using a store that holds two
 * small Bibles. Each test passes the position being read and the typed text, then mostly looks at
 * the first row: its text, the location it opens and its flash value. The position supplies the
 * version to open in, the book for a bare "3:16" and the wording used when a book is missing. The
 * store is filled before each test and the tests then only query it.
 */
#include "scripture/quicknav_rows.h"

#include <gtest/gtest.h>

#include "db_test_support.h"
#include "fixtures/bible_fixture.h"

namespace corvanel {
namespace {

using corvanel::testing::install_bible;
using corvanel::testing::test_book;
using corvanel::testing::test_chapter;
using corvanel::testing::test_version;

// "kjv" holds Genesis and John; "duo", numbered like the Vulgate, holds Psalms and Tobit.
class QuicknavRowsTest : public testing::StoreTest {
 protected:
  // The base SetUp has to run first, since store_ belongs to the base class and is dereferenced by
  // the installs that follow.
  void SetUp() override {
    testing::StoreTest::SetUp();
    VersionRecord kjv = test_version("kjv", "King James Version");
    kjv.abbrev = "KJV";
    install_bible(*store_, kjv, corvanel::testing::two_book_bible());
    VersionRecord duo = test_version("duo", "Douay", "vulgate");
    duo.abbrev = "DRA";
    // The second book is stored as "Tobias", yet the tests below expect "Tobit 2" in the row text,
    // so a row is not labelled with the stored name.
    install_bible(*store_, duo,
                  {test_book("PSA", "Psalms", {test_chapter("PSA", 22, {"a", "b", "c"})}),
                   test_book("TOB", "Tobias", {test_chapter("TOB", 2, {"a", "b"})})});
  }
  std::vector<ResolvedReference> rows(const std::optional<ReadingPosition>& shown,
                                      std::string_view text) {
    return quicknav_suggestions(*store_, shown, text);
  }
  // The verse is left empty, so the reader is at a chapter as a whole.
  static ReadingPosition at(std::string version, std::string book, std::int64_t chapter) {
    return ReadingPosition{std::move(version), std::move(book), chapter, std::nullopt};
  }
};

TEST_F(QuicknavRowsTest, AReferenceInTheVersionBeingReadOpensThereWithAFlash) {
  auto found = rows(at("kjv", "GEN", 1), "Jn 3:16");
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(quicknav_row_text(found[0]), "John 3:16");
  ASSERT_TRUE(found[0].location);
  EXPECT_EQ(found[0].location->position, (ReadingPosition{"kjv", "JHN", 3, 16}));
  // The flash value is 1 when the reference names a verse and 0 when it names a whole chapter, as
  // "Genesis 2" shows below.
  EXPECT_EQ(found[0].location->flash, 1);

  auto chapter = rows(at("kjv", "GEN", 1), "Genesis 2");
  ASSERT_FALSE(chapter.empty());
  ASSERT_TRUE(chapter[0].location);
  EXPECT_EQ(chapter[0].location->position, (ReadingPosition{"kjv", "GEN", 2, std::nullopt}));
  EXPECT_EQ(chapter[0].location->flash, 0);
}

TEST_F(QuicknavRowsTest, ARangeAcrossChaptersOpensAtItsStartUnderItsWholeLabel) {
  auto found = rows(at("kjv", "JHN", 3), "Genesis 1:2–2:1");
  ASSERT_FALSE(found.empty());
  // The typed en dash comes out as a plain hyphen. The label keeps both ends of the range, while
  // the location holds only chapter 1, verse 2.
  EXPECT_EQ(quicknav_row_text(found[0]), "Genesis 1:2-2:1");
  ASSERT_TRUE(found[0].location);
  EXPECT_EQ(found[0].location->position, (ReadingPosition{"kjv", "GEN", 1, 2}));
  EXPECT_EQ(found[0].location->flash, 1);
}

TEST_F(QuicknavRowsTest, ABookTheVersionLacksOpensInAnotherInItsNumbering) {
  auto tobit = rows(at("kjv", "JHN", 3), "Tobit 2");
  ASSERT_FALSE(tobit.empty());
  // The note follows the reference after three spaces and a dash. It names both versions by the
  // abbreviations given in SetUp, not by their ids or titles.
  EXPECT_EQ(quicknav_row_text(tobit[0]), "Tobit 2   \u2014 Not in KJV \u2014 open in DRA");
  ASSERT_TRUE(tobit[0].location);
  EXPECT_EQ(tobit[0].location->position, (ReadingPosition{"duo", "TOB", 2, std::nullopt}));

  // Psalm 23 of the canon is Psalm 22 where the Vulgate numbers.
  auto psalm = rows(at("kjv", "JHN", 3), "Ps 23:1");
  ASSERT_FALSE(psalm.empty());
  ASSERT_TRUE(psalm[0].location);
  EXPECT_EQ(psalm[0].location->position.versionId, "duo");
  EXPECT_EQ(psalm[0].location->position.chapter, 22);
  EXPECT_EQ(psalm[0].location->flash, 1);
}

TEST_F(QuicknavRowsTest, ABookNoVersionHasCannotBeOpened) {
  auto baruch = rows(at("kjv", "JHN", 3), "Baruch 1");
  ASSERT_FALSE(baruch.empty());
  EXPECT_FALSE(baruch[0].location);
  EXPECT_EQ(quicknav_row_text(baruch[0]), "Baruch 1   \u2014 Not in any installed version");
  EXPECT_EQ(quicknav_unopenable_message(baruch[0]), "Not in any installed version");

  // With nothing being read, no row speaks of a version being read.
  auto unread = rows(std::nullopt, "Baruch 1");
  ASSERT_FALSE(unread.empty());
  EXPECT_FALSE(unread[0].location);
  // The message is the row's own note if it has one, else a fixed sentence. The expected value is
  // built from the row, so either case passes.
  EXPECT_EQ(quicknav_unopenable_message(unread[0]),
            unread[0].reference.note.value_or("That reference is not in any installed version."));
  auto tobit = rows(std::nullopt, "Tobit 2");
  ASSERT_FALSE(tobit.empty());
  // The row still opens in "duo", but has no "Not in" note because there is no version being read
  // that could lack the book.
  EXPECT_EQ(quicknav_row_text(tobit[0]), "Tobit 2");
  EXPECT_EQ(tobit[0].location->position.versionId, "duo");
}

TEST_F(QuicknavRowsTest, ABareChapterAndVerseUsesTheBookBeingReadButNotAStory) {
  auto in_john = rows(at("kjv", "JHN", 3), "3:16");
  ASSERT_FALSE(in_john.empty());
  EXPECT_EQ(in_john[0].label, "John 3:16");
  EXPECT_FALSE(rows(at("kjv", "JHN", 3), "  \t ").size()) << "blank text lists nothing";
  // at(0) throws on an empty list, so a missing row fails the test instead of reading out of
  // range.
  EXPECT_EQ(rows(at("gone", "JHN", 3), "3:16").at(0).label, "John 3:16")
      << "a removed version still gives its book";
  EXPECT_TRUE(rows(at("gone", "STORY", 2), "3:16").empty()) << "a story is no book";
}

TEST_F(QuicknavRowsTest, ChaptersAreBoundedByTheStoredChapters) {
  // kjv stores John 3 alone: "John 7" is brought back within what is there.
  auto john = rows(at("kjv", "JHN", 3), "John 7");
  ASSERT_FALSE(john.empty());
  // The requested 7 is lowered to 3, and the row carries a detail as well.
  EXPECT_EQ(john[0].reference.chapter, 3);
  EXPECT_TRUE(john[0].detail);
}

}  // namespace
}  // namespace corvanel
