/*
 * Checks how a reading position is chosen, restored, carried to another version and moved by a
 * chapter. The fixture installs two Bibles with different psalm numbering and two story editions,
 * and the tests compare whole positions of version, book, chapter and optional verse. Most
 * functions return a result around an optional: an error means the read failed, an empty optional
 * means there is no place to go. Story editions use the book STORY, with the story number as the
 * chapter.
 */
#include "scripture/positions.h"

#include <gtest/gtest.h>

#include <limits>

#include "reader_library_fixture.h"
#include "scripture/start_version.h"

namespace corvanel {
namespace {

using testing::install_bible;
using testing::test_book;
using testing::test_chapter;
using testing::two_book_bible;

using Position = std::optional<ReadingPosition>;

class PositionsTest : public testing::ReaderLibraryTest {
 protected:
  // The base set-up comes first because the installs write to its store. The stories differ on
  // purpose: story 1 of tales has two spans, story 2 has none, and kids holds only number 4, so a
  // linked match there cannot be confused with the fallback to 0.
  void SetUp() override {
    ReaderLibraryTest::SetUp();
    install_kjv();
    install_vulgate();
    add_edition("tales", "Bible Tales", "TALES");
    add_story("tales", 0, "Origins", "In the Beginning", {{"GEN", 1, 2}});
    add_story("tales", 1, "", "Nicodemus", {{"JHN", 3, 3}, {"GEN", 1, 1}});
    add_story("tales", 2, "", "Unlinked");
    add_story("tales", 3, "", "A Psalm", {{"PSA", 10, 10}});
    add_edition("kids", "Aesop for Kids", "KIDS");
    add_story("kids", 4, "", "Night Visit", {{"JHN", 1, 5}});
  }

  Position first(const std::string& version) { return first_location(store(), version).value(); }
  Position start() { return load_start_position(store()).value(); }
  // A failed lookup is reported and then turned into an empty position, so the remaining rows of a
  // case table still run.
  Position switched(const ReadingPosition& current, const std::string& target) {
    auto result = location_in_version(store(), current, target);
    EXPECT_TRUE(result) << result.error().format_message();
    return result ? *result : Position{};
  }
  std::optional<std::int64_t> top(const ReadingPosition& current, const std::string& key) {
    return native_top_verse(store(), current, key).value();
  }
};

TEST_F(PositionsTest, FirstLocationSkipsDeuterocanonicalBooks) {
  // The stored chapters are 2 and 5, so the expected start is chapter 2: the first chapter
  // present, not chapter 1.
  install_bible(
      store(), version_record("tob", "Tobit Only", "TOB"),
      {test_book("TOB", "Tobit", {test_chapter("TOB", 2, {"x"}), test_chapter("TOB", 5, {"y"})})});
  install_bible(store(), version_record("empty", "No Books", "NB"), {});
  // A book row that promises 40 chapters with no chapter stored. The book is still chosen, and the
  // chapter falls back to 1.
  run("INSERT INTO version_book(versionId, bookId, nativeName, ordinal, chapterCount) "
      "VALUES ('empty', 'EXO', 'Exodus', 1, 40)");
  install_bible(store(), version_record("none", "Nothing", "NO"), {});

  EXPECT_EQ(first("kjv"), (ReadingPosition{"kjv", "GEN", 1, {}}));
  EXPECT_EQ(first("dra"), (ReadingPosition{"dra", "PSA", 9, {}})) << "Tobit comes first there";
  EXPECT_EQ(first("tob"), (ReadingPosition{"tob", "TOB", 2, {}})) << "only deuterocanonical";
  EXPECT_EQ(first("empty"), (ReadingPosition{"empty", "EXO", 1, {}})) << "no stored chapter";
  EXPECT_EQ(first("none"), std::nullopt) << "no books";
  EXPECT_EQ(first("gone"), std::nullopt) << "not installed";
  EXPECT_EQ(first("tales"), (ReadingPosition{"tales", "STORY", 0, {}}));
}

TEST_F(PositionsTest, StartVersionPrefersTheDefaultThenTheFirstBible) {
  // By title: "Aesop for Kids" (a companion), "Bible Tales", "Douay-Rheims", "King James Version".
  EXPECT_EQ(pick_start_version(store()).value()->id, "dra");
  // The setting holds JSON, so the inner quotes are part of the stored value.
  set_setting(DEFAULT_VERSION_KEY, R"("kjv")");
  EXPECT_EQ(pick_start_version(store()).value()->id, "kjv");
  // A story edition is accepted when it is the chosen default, though it is passed over for a
  // Bible when there is no usable default.
  set_setting(DEFAULT_VERSION_KEY, R"("tales")");
  EXPECT_EQ(pick_start_version(store()).value()->id, "tales");
  set_setting(DEFAULT_VERSION_KEY, R"("removed")");
  EXPECT_EQ(pick_start_version(store()).value()->id, "dra");
  // Without its quotes this is not valid JSON, so kjv is not used even though that version is
  // installed.
  set_setting(DEFAULT_VERSION_KEY, "kjv");
  EXPECT_EQ(pick_start_version(store()).value()->id, "dra") << "an unreadable default is ignored";

  // Title order decides among the editions too: "Aesop for Kids" sorts before "Bible Tales",
  // although tales was added first.
  run("DELETE FROM version WHERE kind = 'bible'");
  EXPECT_EQ(pick_start_version(store()).value()->id, "kids") << "only editions: the first one";
  run("DELETE FROM version");
  EXPECT_EQ(pick_start_version(store()).value(), std::nullopt);
}

TEST_F(PositionsTest, StartPositionUsesTheSavedOneWhileItsVersionIsInstalled) {
  // The default differs from the version saved below, so the result shows which of the two
  // settings was used.
  set_setting(DEFAULT_VERSION_KEY, R"("kjv")");
  EXPECT_EQ(start(), (ReadingPosition{"kjv", "GEN", 1, {}})) << "nothing saved";

  ReadingPosition saved{"dra", "JHN", 99, 5};  // a chapter the version lacks stays as it is
  set_setting(READER_POSITION_KEY, saved.to_json());
  EXPECT_EQ(start(), saved);

  // Each of these falls back to the first location of the default version. Reading is strict: 3.0
  // is refused although it equals 3, and a repeated key is refused even when both values agree.
  const char* unusable[] = {
      R"({"versionId":"gone","bookId":"JHN","chapter":3})",
      R"({"versionId":"dra","bookId":"JHN","chapter":3} trailing)",
      R"({"versionId":"dra","bookId":"JHN"})",
      R"({"versionId":"dra","bookId":"JHN","chapter":3.0})",
      R"({"versionId":"dra","versionId":"dra","bookId":"JHN","chapter":3})",
      "not json",
  };
  for (const char* stored : unusable) {
    set_setting(READER_POSITION_KEY, stored);
    EXPECT_EQ(start(), (ReadingPosition{"kjv", "GEN", 1, {}})) << stored;
  }
  run("DELETE FROM version");
  EXPECT_EQ(start(), std::nullopt);
}

// Opening the start version in its place would save that place over the stored one.
TEST_F(PositionsTest, AFailedReadOfTheSavedPositionIsReturned) {
  set_setting(READER_POSITION_KEY, ReadingPosition{"dra", "JHN", 3, {}}.to_json());
  SharedStore failing =
      testing::store_whose_setting_reads_fail(DataFolder{root_.path()}.database_path());
  ASSERT_TRUE(failing);
  EXPECT_TRUE(pick_start_version(*failing)) << "only the setting cannot be read";
  // This tests the result itself, not the optional inside it, so a success without a position
  // would fail here as well.
  EXPECT_FALSE(load_start_position(*failing));
}

TEST_F(PositionsTest, SwitchingBetweenBibles) {
  install_bible(store(), version_record("web", "World English Bible", "WEB"), two_book_bible("W"));
  struct Case {
    ReadingPosition current;
    const char* target;
    Position expected;
  };
  // Only the target's books matter: kjv holds no Psalms, yet its 10:5 is converted. The Vulgate
  // joins Psalms 9 and 10 and counts the title of 9 as a verse, so the 20 verses of Psalm 9 become
  // 21, and 10:5 lands on 21 + 5 = 26. In the other direction 9:26 becomes Psalm 10 in web, but
  // the verse is dropped because web lacks the book.
  const Case cases[] = {
      {{"kjv", "JHN", 3, 16}, "kjv", std::nullopt},
      {{"kjv", "JHN", 3, 16}, "gone", std::nullopt},
      {{"kjv", "JHN", 3, 16}, "web", ReadingPosition{"web", "JHN", 3, 16}},
      {{"kjv", "JHN", 3, {}}, "web", ReadingPosition{"web", "JHN", 3, {}}},
      // The target lacks the book: book and chapter stay, the verse goes.
      {{"kjv", "JHN", 3, 16}, "dra", ReadingPosition{"dra", "JHN", 3, {}}},
      // Canonical Psalm 10:5 is the Vulgate's 9:26.
      {{"kjv", "PSA", 10, 5}, "dra", ReadingPosition{"dra", "PSA", 9, 26}},
      {{"kjv", "PSA", 10, {}}, "dra", ReadingPosition{"dra", "PSA", 9, {}}},
      {{"dra", "PSA", 9, 26}, "web", ReadingPosition{"web", "PSA", 10, {}}},
      {{"dra", "GEN", 1, 2}, "web", ReadingPosition{"web", "GEN", 1, 2}},
      // A version no longer installed counts as a Bible in the canon's numbering.
      {{"gone", "PSA", 10, 5}, "dra", ReadingPosition{"dra", "PSA", 9, 26}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(switched(c.current, c.target), c.expected)
        << c.current.to_json() << " to " << c.target;
  }
}

TEST_F(PositionsTest, SwitchingBetweenBiblesAndStories) {
  struct Case {
    ReadingPosition current;
    const char* target;
    Position expected;
  };
  // The whole chapter is matched, not the verse: Vulgate Psalm 9 covers canonical 9 and 10, so
  // even 9:1 finds story 3, which is linked to Psalm 10. From a story only the start chapter
  // counts: the kids story spans John 1 to 5, but John 1 is in no tales story, so the result is 0
  // and not story 1 at John 3. A story with no span, or a missing one such as 8, leads to a
  // Bible's first location. The fallback to 0 applies even to kids, which has no story 0.
  const Case cases[] = {
      // Bible to edition: the target's first story linked to the chapters, else story 0.
      {{"kjv", "JHN", 3, 16}, "tales", ReadingPosition{"tales", "STORY", 1, {}}},
      {{"kjv", "GEN", 2, {}}, "tales", ReadingPosition{"tales", "STORY", 0, {}}},
      {{"kjv", "EXO", 1, {}}, "tales", ReadingPosition{"tales", "STORY", 0, {}}},
      {{"kjv", "JHN", 3, {}}, "kids", ReadingPosition{"kids", "STORY", 4, {}}},
      {{"dra", "PSA", 9, 1}, "tales", ReadingPosition{"tales", "STORY", 3, {}}},
      // Edition to Bible: the start chapter of the story's first span, in the target's numbering.
      {{"tales", "STORY", 1, {}}, "kjv", ReadingPosition{"kjv", "JHN", 3, {}}},
      {{"tales", "STORY", 3, {}}, "dra", ReadingPosition{"dra", "PSA", 9, {}}},
      {{"tales", "STORY", 1, {}}, "dra", ReadingPosition{"dra", "JHN", 3, {}}},
      {{"tales", "STORY", 2, {}}, "kjv", ReadingPosition{"kjv", "GEN", 1, {}}},
      {{"tales", "STORY", 8, {}}, "dra", ReadingPosition{"dra", "PSA", 9, {}}},
      // Edition to edition, through the first span's start chapter.
      {{"tales", "STORY", 1, {}}, "kids", ReadingPosition{"kids", "STORY", 4, {}}},
      {{"kids", "STORY", 4, {}}, "tales", ReadingPosition{"tales", "STORY", 0, {}}},
      {{"tales", "STORY", 2, {}}, "kids", ReadingPosition{"kids", "STORY", 0, {}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(switched(c.current, c.target), c.expected)
        << c.current.to_json() << " to " << c.target;
  }
}

TEST_F(PositionsTest, StoryPositionAndFirstSpan) {
  EXPECT_EQ(story_position_for_chapters(store(), {}, "tales").value(),
            (ReadingPosition{"tales", "STORY", 0, {}}));
  // No tales story covers John 2. Genesis 1 is in stories 0 and 1, and the lower number is
  // returned.
  EXPECT_EQ(story_position_for_chapters(store(), {{"JHN", 2}, {"GEN", 1}}, "tales").value(),
            (ReadingPosition{"tales", "STORY", 0, {}}));
  CompanionSection story{"tales", "", "Nicodemus", {{"JHN", 3, 3}, {"GEN", 1, 1}}, 1};
  EXPECT_EQ(first_story_span(&story), (CompanionRef{"JHN", 3, 3}));
  // A story without spans and a null story give the same empty answer, so a caller need not tell
  // them apart.
  story.refs.clear();
  EXPECT_EQ(first_story_span(&story), std::nullopt);
  EXPECT_EQ(first_story_span(nullptr), std::nullopt);
}

TEST_F(PositionsTest, TopVerseInTheVersionsNumbering) {
  // Keys use the canon's numbering, and the answer is the verse in the open version. A key without
  // a numeric verse, or one outside the open chapter, gives nothing. In the Vulgate's Psalm 9 the
  // canonical 9:1 is verse 2, after the title, and 10:5 is verse 26.
  EXPECT_EQ(top({"kjv", "JHN", 3, {}}, "JHN.3.16"), 16);
  EXPECT_EQ(top({"kjv", "JHN", 3, {}}, "JHN.3"), std::nullopt);
  EXPECT_EQ(top({"kjv", "JHN", 3, {}}, "JHN.3.x"), std::nullopt);
  EXPECT_EQ(top({"kjv", "JHN", 3, {}}, "JHN.4.1"), std::nullopt);
  EXPECT_EQ(top({"dra", "PSA", 9, {}}, "PSA.10.5"), 26);
  EXPECT_EQ(top({"dra", "PSA", 9, {}}, "PSA.9.1"), 2);
  EXPECT_EQ(top({"dra", "PSA", 9, {}}, "PSA.11.1"), std::nullopt) << "native Psalm 10";
  EXPECT_EQ(top({"gone", "PSA", 10, {}}, "PSA.10.5"), 5) << "no record: the canon's numbering";
}

TEST_F(PositionsTest, NeighbourChapterCrossesBooksAndStopsAtTheEnds) {
  install_kjv();  // GEN 1, GEN 2, JHN 3
  add_edition("stories", "Stories", "ST");
  add_story("stories", 0, "G", "First");
  add_story("stories", 1, "G", "Second");
  struct Case {
    ReadingPosition from;
    std::int64_t delta;
    Position expected;
  };
  // Adding this step to chapter 1 would overflow a signed 64-bit integer, which is undefined
  // behaviour in C++. The expected answer is simply no neighbour.
  const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
  // Steps follow the stored chapters, so John 3 comes right after Genesis 2, and the verse is
  // dropped on the way. In a Bible the starting chapter must be stored: Genesis 7 has no
  // neighbour. A story number need not exist to step from, since -1 plus 1 reaches story 0; only
  // the place reached has to be there.
  const Case cases[] = {
      {{"kjv", "GEN", 1, 4}, 1, ReadingPosition{"kjv", "GEN", 2, {}}},
      {{"kjv", "GEN", 2, {}}, 1, ReadingPosition{"kjv", "JHN", 3, {}}},
      {{"kjv", "JHN", 3, {}}, -1, ReadingPosition{"kjv", "GEN", 2, {}}},
      {{"kjv", "JHN", 3, {}}, 1, std::nullopt},
      {{"kjv", "GEN", 1, {}}, -1, std::nullopt},
      {{"kjv", "GEN", 7, {}}, 1, std::nullopt},  // a chapter the version lacks
      {{"kjv", "GEN", 1, {}}, huge, std::nullopt},
      {{"stories", "STORY", 0, {}}, 1, ReadingPosition{"stories", "STORY", 1, {}}},
      {{"stories", "STORY", 1, {}}, 1, std::nullopt},
      {{"stories", "STORY", -1, {}}, 1, ReadingPosition{"stories", "STORY", 0, {}}},
  };
  for (const auto& c : cases) {
    auto got = neighbour_chapter(store(), c.from, c.delta, true);
    ASSERT_TRUE(got) << got.error().format_message();
    EXPECT_EQ(*got, c.expected) << c.from.versionId << " " << c.from.bookId << " "
                                << c.from.chapter << " " << c.delta;
  }
}

}  // namespace
}  // namespace corvanel
