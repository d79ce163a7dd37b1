/*
 * Checks how the reader moves through stored text: back and forward history, resolving a requested
 * position, recent chapters, steps by chapter or by book, and opening written references. Most
 * tests share a fixture with three Bibles and two story editions whose gaps are chosen to separate
 * the cases. Positions pass in and out as plain values, while the last Bible and the recent list
 * live in setting rows, so within a test the order of calls decides what later calls see. The last
 * tests need no store and check the JSON data handed to the page.
 */
#include "scripture/reader_navigation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "reader_library_fixture.h"
#include "scripture/positions.h"
#include "scripture/setting_store.h"
#include "scripture/start_version.h"

namespace corvanel {
namespace {

using testing::install_bible;
using testing::test_book;
using testing::test_chapter;
using Position = std::optional<ReadingPosition>;

// Leaving out the verse gives a position for the whole chapter, which compares unequal to the same
// chapter with a verse.
ReadingPosition at(std::string version, std::string book, std::int64_t chapter,
                   std::optional<std::int64_t> verse = {}) {
  return ReadingPosition{std::move(version), std::move(book), chapter, verse};
}

class ReaderNavigationTest : public testing::ReaderLibraryTest {
 protected:
  // The Bibles differ on purpose: only "dra" uses other psalm numbers, "kjv" lacks Tobit, and
  // "apo" has a gap between John 3 and 5. "apo" is installed last but sorts first by title, so a
  // choice by title can be told from one by order of installation.
  void SetUp() override {
    ReaderLibraryTest::SetUp();
    install_kjv();      // GEN 1, 2; JHN 3
    install_vulgate();  // dra: TOB 1; PSA 9, 22 (Vulgate numbering)
    // "Apocrypha Bible": GEN 1, 2; TOB 1; JHN 3, 5 in that order; books listed but unstored.
    install_bible(
        store(), version_record("apo", "Apocrypha Bible", "APO"),
        {test_book("GEN", "Genesis",
                   {test_chapter("GEN", 1, {"a"}), test_chapter("GEN", 2, {"b"})}),
         test_book("TOB", "Tobit", {test_chapter("TOB", 1, {"c"})}),
         test_book("JHN", "John", {test_chapter("JHN", 3, {"d"}), test_chapter("JHN", 5, {"e"})})});
    // Revelation is listed with a count of 22 but gets no chapter rows. This tells code that reads
    // the stored chapters from code that trusts the count. Ordinal 9 puts it after the other
    // books.
    run("INSERT INTO version_book(versionId, bookId, nativeName, ordinal, chapterCount) "
        "VALUES ('apo', 'REV', 'Revelation', 9, 22)");
    // Five stories fall into three groups: 0 and 1, then 2 and 3, then 4 alone. "empty-tales" has
    // none, for the case where there is nothing to clamp to.
    add_edition("tales", "Tales", "TALES");
    add_story("tales", 0, "Beginnings", "Creation");
    add_story("tales", 1, "Beginnings", "The Garden");
    add_story("tales", 2, "Kings", "David");
    add_story("tales", 3, "Kings", "Solomon");
    add_story("tales", 4, "Gospels", "Nicodemus");
    add_edition("empty-tales", "No Tales", "NT0");
  }

  // Returns the stored JSON text as it is, so a string value keeps its quotes. An empty optional
  // means that the key has no row.
  std::optional<std::string> setting(std::string_view key) {
    return load_setting(store(), key).value();
  }
};

TEST_F(ReaderNavigationTest, HistoryKeepsAHundredEntriesAndIgnoresMovesWithinTheChapter) {
  ReaderHistory history;
  history.record_move(std::nullopt, at("kjv", "GEN", 1));
  EXPECT_TRUE(history.back.empty()) << "nothing shown: nothing to go back to";

  // The 101 moves record chapters 1 to 101, one more than the limit of 100. Chapter 1 is dropped
  // and 2 to 101 remain.
  for (std::int64_t c = 1; c <= 101; ++c)
    history.record_move(at("kjv", "PSA", c), at("kjv", "PSA", c + 1));
  ASSERT_EQ(history.back.size(), HISTORY_LIMIT);
  EXPECT_EQ(history.back.front(), at("kjv", "PSA", 2)) << "the oldest went";
  EXPECT_EQ(history.back.back(), at("kjv", "PSA", 101));

  // Going back removes the newest entry and puts the position being left, with its verse, on the
  // forward list. The back list now holds 99 entries.
  auto entry = history.take_back(at("kjv", "PSA", 102, 7));
  EXPECT_EQ(entry, at("kjv", "PSA", 101));
  EXPECT_EQ(history.forward, std::vector{at("kjv", "PSA", 102, 7)});

  struct Case {
    const char* name;
    ReadingPosition shown, target;
    bool recorded;
  };
  const Case cases[] = {
      {"another verse", at("kjv", "JHN", 3, 1), at("kjv", "JHN", 3, 16), false},
      {"another version", at("kjv", "JHN", 3), at("apo", "JHN", 3), true},
      {"another book", at("kjv", "JHN", 3), at("kjv", "GEN", 3), true},
      {"another chapter", at("kjv", "JHN", 3), at("kjv", "JHN", 4), true},
  };
  for (const Case& c : cases) {
    // Each case works on its own copy, starting with 99 back entries and one forward entry. A
    // recorded move therefore brings the back list to 100 and empties forward; an ignored one
    // leaves 99 and keeps forward.
    ReaderHistory h = history;
    h.record_move(c.shown, c.target);
    EXPECT_EQ(h.back.size(), c.recorded ? HISTORY_LIMIT : history.back.size()) << c.name;
    EXPECT_EQ(h.forward.empty(), c.recorded) << c.name << ": a recorded move ends forward";
  }

  ReaderHistory both;
  both.back = {at("kjv", "GEN", 1)};
  // A step forward with nothing ahead must not record the shown chapter. If it did, the take_back
  // on the next line would return Genesis 2 instead of Genesis 1.
  EXPECT_EQ(both.take_forward(at("kjv", "GEN", 2)), std::nullopt);
  EXPECT_EQ(both.take_back(std::nullopt), at("kjv", "GEN", 1));
  EXPECT_TRUE(both.forward.empty()) << "nothing was shown";
}

TEST_F(ReaderNavigationTest, OpenTargetsClampChaptersAndStoriesAndNameMissingBooks) {
  struct Case {
    const char* name;
    ReadingPosition requested;
    // Holds either the position to open or the message to show instead.
    std::variant<ReadingPosition, std::string> expected;
  };
  // Chapters are limited to the first and last stored ones, and gaps are left alone: John in "apo"
  // stores 3 and 5, so 0 becomes 3 but 4 stays 4. Revelation has no stored chapters, hence no
  // limits, and 7 passes through. Story 40 becomes 4 and loses its verse, which belonged to
  // another story. A version that is gone has no abbreviation to show, so the message says "this
  // version".
  const Case cases[] = {
      {"a stored chapter keeps its verse", at("kjv", "JHN", 3, 16), at("kjv", "JHN", 3, 16)},
      {"past the last chapter", at("kjv", "GEN", 99), at("kjv", "GEN", 2)},
      {"before the first chapter", at("apo", "JHN", 0), at("apo", "JHN", 3)},
      {"between stored chapters", at("apo", "JHN", 4), at("apo", "JHN", 4)},
      {"a listed book without chapters", at("apo", "REV", 7), at("apo", "REV", 7)},
      {"a book the version lacks", at("kjv", "TOB", 1), std::string("Tobit is not in KJV.")},
      {"a version that is gone", at("gone", "JHN", 3), std::string("John is not in this version.")},
      {"a story past the end", at("tales", "STORY", 40, 3), at("tales", "STORY", 4)},
      {"a story before the first", at("tales", "STORY", -2), at("tales", "STORY", 0)},
      {"an edition without stories", at("empty-tales", "STORY", 0),
       std::string(NO_STORIES_MESSAGE)},
  };
  for (const Case& c : cases) {
    // A missing book is a successful result that carries a message. The error side is kept for
    // failures of the store, so it must be checked before the value is read.
    auto got = resolve_open_target(store(), c.requested);
    ASSERT_TRUE(got) << c.name << ": " << got.error().format_message();
    EXPECT_EQ(got->value, c.expected) << c.name;
  }
}

TEST_F(ReaderNavigationTest, OnlyABibleBecomesTheLastBibleVersionAndOnlyWhenItChanges) {
  ASSERT_TRUE(resolve_open_target(store(), at("tales", "STORY", 0)));
  EXPECT_EQ(setting(LAST_BIBLE_VERSION_KEY), std::nullopt);
  // Tobit is not in "kjv", so this yields a message rather than a position, yet the version is
  // still remembered.
  ASSERT_TRUE(resolve_open_target(store(), at("kjv", "TOB", 1)));
  EXPECT_EQ(setting(LAST_BIBLE_VERSION_KEY), "\"kjv\"") << "also when the book is missing";

  // A failing write shows whether the open writes again: an unchanged value must not.
  run("CREATE TRIGGER no_writes BEFORE UPDATE ON setting BEGIN SELECT RAISE(ABORT, 'read only'); "
      "END");
  EXPECT_TRUE(resolve_open_target(store(), at("kjv", "GEN", 1)));
  auto other = resolve_open_target(store(), at("apo", "GEN", 1));
  ASSERT_FALSE(other) << "a failed write fails the open";
  EXPECT_NE(other.error().format_message().find("read only"), std::string::npos);
}

TEST_F(ReaderNavigationTest, RecentChaptersHoldOneEntryPerChapterNewestFirst) {
  remember_recent_chapter(store(), at("kjv", "JHN", 3, 16));
  remember_recent_chapter(store(), at("kjv", "GEN", 1));
  remember_recent_chapter(store(), at("apo", "JHN", 3, 2));
  remember_recent_chapter(store(), at("tales", "STORY", 1));
  // Entries are matched by book and chapter without regard to version, so John 3 in "apo" replaces
  // John 3 in "kjv". Verses are written as null, and the story is not recorded at all.
  EXPECT_EQ(setting(READER_RECENT_KEY),
            R"([{"versionId":"apo","bookId":"JHN","chapter":3,"verse":null},)"
            R"({"versionId":"kjv","bookId":"GEN","chapter":1,"verse":null}])");

  for (std::int64_t c = 1; c <= 20; ++c) remember_recent_chapter(store(), at("kjv", "PSA", c));
  auto recent = load_recent_positions(store());
  // The limit is 12: after chapters 1 to 20 are visited, 20 down to 9 remain, and the two older
  // entries have been pushed out.
  ASSERT_EQ(recent.size(), RECENT_LIMIT);
  EXPECT_EQ(recent.front(), at("kjv", "PSA", 20));
  EXPECT_EQ(recent.back(), at("kjv", "PSA", 9));

  // A longer stored list is read in full; the next move writes RECENT_LIMIT entries.
  std::string twenty = "[";
  for (std::int64_t c = 1; c <= 20; ++c) {
    twenty += (c > 1 ? "," : "") + ReadingPosition{"kjv", "PSA", c, {}}.to_json();
  }
  set_setting(READER_RECENT_KEY, twenty + "]");
  EXPECT_EQ(load_recent_positions(store()).size(), 20u);
  remember_recent_chapter(store(), at("kjv", "GEN", 1));
  EXPECT_EQ(load_recent_positions(store()).size(), RECENT_LIMIT);

  // An entry may be an array of version, book, chapter and verse, or an object with its keys in
  // any order. A missing verse reads the same as null.
  set_setting(READER_RECENT_KEY,
              R"( [["kjv","GEN",1,null],{"chapter":2,"bookId":"GEN","versionId":"kjv"}] )");
  EXPECT_EQ(load_recent_positions(store()),
            (std::vector{at("kjv", "GEN", 1), at("kjv", "GEN", 2)}));

  // One bad entry discards the whole list, even when a good one comes before it. A chapter written
  // as 1.0, a repeated key, an outer value that is not an array and text after the array all count
  // as unreadable.
  for (const char* stored : {R"([{"versionId":"kjv","bookId":"GEN","chapter":1},{"bookId":2}])",
                             R"([{"versionId":"kjv","bookId":"GEN","chapter":1.0}])",
                             R"([{"versionId":"kjv","bookId":"GEN","bookId":"EXO","chapter":1}])",
                             R"({"versionId":"kjv"})", "[] x", "not json"}) {
    set_setting(READER_RECENT_KEY, stored);
    EXPECT_TRUE(load_recent_positions(store()).empty()) << stored;
  }
  // Text that was read but could not be parsed is replaced by a new list. The next test covers the
  // opposite rule, for a row whose read failed.
  remember_recent_chapter(store(), at("kjv", "GEN", 2));
  EXPECT_EQ(load_recent_positions(store()), std::vector{at("kjv", "GEN", 2)});
}

TEST_F(ReaderNavigationTest, ARecentListThatCouldNotBeReadIsLeftAsItIs) {
  remember_recent_chapter(store(), at("kjv", "JHN", 3));
  remember_recent_chapter(store(), at("kjv", "GEN", 1));
  std::optional<std::string> before = setting(READER_RECENT_KEY);
  // This second store opens the same database file, but its reads of settings fail. If a failed
  // read were taken for an empty list, the call below would write Genesis 2 alone and lose both
  // earlier entries. The result is read through the working store.
  SharedStore failing =
      testing::store_whose_setting_reads_fail(DataFolder{root_.path()}.database_path());
  ASSERT_TRUE(failing);
  remember_recent_chapter(*failing, at("kjv", "GEN", 2));
  EXPECT_EQ(setting(READER_RECENT_KEY), before);
}

TEST_F(ReaderNavigationTest, NeighbourChaptersCrossBooksWithAndWithoutTheDeuterocanon) {
  struct Case {
    ReadingPosition from;
    std::int64_t delta;
    bool deuterocanon;
    Position expected;
  };
  // A step goes to the next stored chapter, not the next number, so John 3 leads to John 5. In
  // "apo" the order is Genesis 1 and 2, Tobit 1, John 3 and 5; with the deuterocanon off, Tobit is
  // passed over both ways. Both ends give no position rather than wrapping round.
  const Case cases[] = {
      {at("apo", "GEN", 2), 1, true, at("apo", "TOB", 1)},
      {at("apo", "GEN", 2), 1, false, at("apo", "JHN", 3)},
      {at("apo", "JHN", 3), -1, true, at("apo", "TOB", 1)},
      {at("apo", "JHN", 3), -1, false, at("apo", "GEN", 2)},
      {at("apo", "JHN", 3), 1, true, at("apo", "JHN", 5)},
      {at("apo", "JHN", 5), 1, true, std::nullopt},  // Revelation stores no chapter
      {at("apo", "GEN", 1), -1, false, std::nullopt},
      {at("tales", "STORY", 4), 1, true, std::nullopt},
      {at("tales", "STORY", 0), -1, true, std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = neighbour_chapter(store(), c.from, c.delta, c.deuterocanon);
    ASSERT_TRUE(got) << got.error().format_message();
    EXPECT_EQ(*got, c.expected) << c.from.bookId << " " << c.from.chapter << " " << c.delta
                                << (c.deuterocanon ? " with" : " without") << " the deuterocanon";
  }
}

TEST_F(ReaderNavigationTest, ReferenceTextsNeedACanonBookAndAChapter) {
  struct Case {
    const char* text;
    std::optional<ReferenceText> expected;
  };
  // Marks the cases that should parse without a verse.
  const std::optional<std::int64_t> none;
  // The book and chapter are required, the verse is not: an unreadable verse is dropped, but an
  // unreadable chapter rejects the text. Digits are read as far as they go, so "16-18" gives 16,
  // and a leading plus is accepted where a minus is not. The twenty-digit chapter does not fit in
  // 64 bits and is rejected rather than wrapped. Book codes must match in case.
  const Case cases[] = {
      {"JHN.3.16", ReferenceText{"JHN", 3, 16}},
      {"JHN.3.16-18", ReferenceText{"JHN", 3, 16}},
      {"JHN.3.16.9", ReferenceText{"JHN", 3, 16}},
      {"JHN.+3.+4", ReferenceText{"JHN", 3, 4}},
      {"JHN.3", ReferenceText{"JHN", 3, none}},
      {"JHN.3.", ReferenceText{"JHN", 3, none}},
      {"JHN.3.x", ReferenceText{"JHN", 3, none}},
      {"JHN.3.-2", ReferenceText{"JHN", 3, none}},
      {"JHN", std::nullopt},
      {"JHN.x.1", std::nullopt},
      {"JHN.-3.1", std::nullopt},
      {"JHN..1", std::nullopt},
      {"JHN.99999999999999999999.1", std::nullopt},
      {"XYZ.1.1", std::nullopt},
      {"jhn.3.16", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = parse_reference_text(c.text);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
    // Both sides are empty here, so there is nothing to compare, and reading through either
    // optional would be undefined.
    if (!got) continue;
    EXPECT_EQ(got->bookId, c.expected->bookId) << c.text;
    EXPECT_EQ(got->chapter, c.expected->chapter) << c.text;
    EXPECT_EQ(got->verse, c.expected->verse) << c.text;
  }
}

TEST_F(ReaderNavigationTest, ReferencesOpenInTheCurrentVersionElseTheFirstBibleThatHasTheBook) {
  // The last Bible matters only while a companion edition is shown. With nothing shown, or a
  // version that is gone, the cases below expect "apo" by title despite this setting.
  set_setting(LAST_BIBLE_VERSION_KEY, "\"kjv\"");
  struct Case {
    const char* name;
    std::optional<std::string> current;
    ReferenceText reference;
    Position expected;
  };
  // The Vulgate joins Psalms 9 and 10 into one. The first part takes 21 verses, so 10:5 becomes
  // 9:26 (21 + 5). A reference without a verse is mapped as if it named verse 1, and the result
  // again has no verse.
  const Case cases[] = {
      {"the current version has it", "kjv", {"JHN", 3, 16}, at("kjv", "JHN", 3, 16)},
      {"no verse named", "kjv", {"JHN", 3, {}}, at("kjv", "JHN", 3)},
      {"the chapter is clamped later, not here", "kjv", {"JHN", 40, {}}, at("kjv", "JHN", 40)},
      {"the current version lacks it: first other by title",
       "kjv",
       {"TOB", 1, 2},
       at("apo", "TOB", 1, 2)},
      {"a companion edition reads in the last Bible",
       "tales",
       {"JHN", 3, 1},
       at("kjv", "JHN", 3, 1)},
      {"nothing shown: title order", std::nullopt, {"JHN", 3, 1}, at("apo", "JHN", 3, 1)},
      {"a version that is gone counts as none", "gone", {"GEN", 1, {}}, at("apo", "GEN", 1)},
      {"mapped into the version's numbering", "dra", {"PSA", 10, 5}, at("dra", "PSA", 9, 26)},
      {"no verse: mapped through verse 1", "dra", {"PSA", 10, {}}, at("dra", "PSA", 9)},
      {"no installed version has it", "kjv", {"MAL", 1, 1}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = reference_position(store(), c.current, c.reference);
    ASSERT_TRUE(got) << c.name << ": " << got.error().format_message();
    EXPECT_EQ(*got, c.expected) << c.name;
  }
  // Dropping the table makes the query itself fail, which must come back as an error and not as
  // "no version has it". It has to come last because the fixture's books are gone afterwards.
  run("DROP TABLE version_book");
  EXPECT_FALSE(reference_position(store(), "kjv", {"JHN", 3, 1})) << "a failure is reported";
}

TEST_F(ReaderNavigationTest, SteppingByBookOpensFirstChaptersAndByStoryGroupFirstStories) {
  struct Case {
    ReadingPosition from;
    std::int64_t delta;
    bool deuterocanon;
    Position expected;
  };
  // The step counts books in the version's order, or groups for stories, and lands on the first
  // stored chapter or story there, without a verse. From story 3 a step back gives 0, the start of
  // "Beginnings", not story 1. A start that is not in the version gives no target, and the largest
  // possible delta simply falls past the last group.
  const Case cases[] = {
      {at("apo", "GEN", 2, 5), 1, true, at("apo", "TOB", 1)},
      {at("apo", "GEN", 2), 1, false, at("apo", "JHN", 3)},
      {at("apo", "JHN", 5), -1, false, at("apo", "GEN", 1)},  // the first chapter, not the last
      {at("apo", "JHN", 5), 1, true, at("apo", "REV", 1)},    // no stored chapter: 1
      {at("apo", "REV", 1), 1, true, std::nullopt},
      {at("apo", "GEN", 1), -1, true, std::nullopt},
      {at("apo", "PSA", 1), 1, true, std::nullopt},  // a book the version lacks
      {at("tales", "STORY", 1), 1, true, at("tales", "STORY", 2)},
      {at("tales", "STORY", 3), 1, true, at("tales", "STORY", 4)},
      {at("tales", "STORY", 3), -1, true, at("tales", "STORY", 0)},
      {at("tales", "STORY", 4), 1, true, std::nullopt},
      {at("tales", "STORY", 0), -1, true, std::nullopt},
      {at("tales", "STORY", 9), 1, true, std::nullopt},  // no such story
      {at("tales", "STORY", 0), std::numeric_limits<std::int64_t>::max(), true, std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = book_step_target(store(), c.from, c.delta, c.deuterocanon);
    ASSERT_TRUE(got) << got.error().format_message();
    EXPECT_EQ(*got, c.expected) << c.from.versionId << " " << c.from.bookId << " " << c.from.chapter
                                << " " << c.delta;
  }
  add_edition("one-group", "One Group", "OG");
  add_story("one-group", 0, "All", "First");
  add_story("one-group", 1, "All", "Second");
  // With a single group there is nowhere to step to, either way. Going back from the second story
  // does not return to the start of its own group.
  EXPECT_EQ(book_step_target(store(), at("one-group", "STORY", 1), 1, true).value(), std::nullopt);
  EXPECT_EQ(book_step_target(store(), at("one-group", "STORY", 1), -1, true).value(), std::nullopt);
}

TEST(ReaderPageData, RefsArraysKeepOnlyVerseKeysInOrder) {
  struct Case {
    const char* body;
    std::vector<VerseKey> expected;
  };
  // The number 7 and "JHN.3", which names no verse, are skipped without spoiling the rest. Repeats
  // stay in place. A "refs" value that is not an array, or a body that is not an object, gives an
  // empty list.
  const Case cases[] = {
      {R"({"refs":["JHN.3.16",7,"JHN.3","GEN.1.1","JHN.3.16"]})",
       {{"JHN", 3, 16}, {"GEN", 1, 1}, {"JHN", 3, 16}}},
      {R"({"refs":"JHN.3.16"})", {}},
      {R"({})", {}},
      {R"(["JHN.3.16"])", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_refs_array(json::parse_strict(c.body).value()), c.expected) << c.body;
  }
}

TEST(ReaderPageData, PageSettingsCarryTheThemeNameLayoutAndSwitches) {
  ReaderSettings settings = ReaderSettings::defaults();
  settings.layout.fontFamily = "Georgia, serif";
  settings.layout.fontSize = 21.5;
  // JSON cannot express infinity, so the page receives null for this margin.
  settings.layout.margin = std::numeric_limits<double>::infinity();
  settings.layout.justify = true;
  settings.layout.showFootnotes = false;
  json::Value page = reader_page_settings(settings, ReaderTheme::Midnight);
  // The dump lists keys in alphabetical order, which makes a whole-text comparison possible. Line
  // height, paragraph spacing and width are taken from the settings, so a change to those defaults
  // does not break this test.
  EXPECT_EQ(json::dump(page),
            "{\"font\":\"Georgia, serif\",\"footnotes\":false,\"headings\":true,\"justify\":true,"
            "\"line\":" +
                json::dump(json::Value(settings.layout.lineHeight)) +
                ",\"margin\":null,\"noteMarkers\":true,\"para\":" +
                json::dump(json::Value(settings.layout.paragraphSpacing)) +
                ",\"redLetters\":true,\"size\":21.5,\"theme\":\"midnight\",\"verseNumbers\":true,"
                "\"width\":" +
                json::dump(json::Value(settings.layout.maxWidth)) + "}");
  EXPECT_EQ(reader_page_settings(settings, ReaderTheme::Contrast)["theme"], "contrast");
  EXPECT_EQ(reader_theme_names().size(), 6u);
  // The display name differs from the key sent to the page, which is "contrast" for this same
  // theme.
  EXPECT_EQ(reader_theme_names()[5], "High Contrast");
}

}  // namespace
}  // namespace corvanel
