/*
 * Checks how copied Bible text is laid out and labelled. The first tests hand literal text to the
 * formatting, parsing and label functions and need no store. The CopyTextTest cases fill a small
 * library in SetUp, then read it back through copy_text and selection_label by way of two helpers
 * that report errors. Expected strings are written out whole, so a changed dash, quotation mark or
 * line break counts as a failure.
 */
#include "scripture/copy_text.h"

#include <gtest/gtest.h>

#include "reader_library_fixture.h"

namespace corvanel {
namespace {

using testing::install_bible;
using testing::test_book;
using testing::test_chapter;
using testing::two_book_bible;

TEST(FormatCopyMarkdown, QuotesEachNonEmptyLine) {
  // Lines are split at the line feed alone, so a carriage return stays inside its quoted line.
  // Blank lines are dropped; when nothing is left, the quotation is empty but the line break and
  // the reference still follow it.
  const std::pair<const char*, const char*> cases[] = {
      {"16 For God\n\n18 He that", "> 16 For God\n> 18 He that\n> \u2014 John 3 (KJV)"},
      {"", "\n> \u2014 John 3 (KJV)"},
      {"\n\n", "\n> \u2014 John 3 (KJV)"},
      {"1 a\r\n2 b", "> 1 a\r\n> 2 b\n> \u2014 John 3 (KJV)"},
      {"1 a\n", "> 1 a\n> \u2014 John 3 (KJV)"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(format_copy_markdown(text, "John 3 (KJV)"), expected) << text;
  }
}

TEST(LayoutCopiedText, PlacesTheReferenceByFormat) {
  // The text already carries its verse numbers, so Plain and VerseNumbers agree here and the
  // format decides just where the reference goes and whether lines are quoted.
  const std::pair<CopyFormat, const char*> cases[] = {
      {CopyFormat::Plain, "16 a\n17 b\n\u2014 John 3 (KJV)"},
      {CopyFormat::VerseNumbers, "16 a\n17 b\n\u2014 John 3 (KJV)"},
      {CopyFormat::ReferenceFirst, "John 3 (KJV)\n16 a\n17 b"},
      {CopyFormat::Markdown, "> 16 a\n> 17 b\n> \u2014 John 3 (KJV)"},
  };
  for (const auto& [format, expected] : cases) {
    EXPECT_EQ(layout_copied_text(format, "16 a\n17 b", "John 3 (KJV)"), expected)
        << copy_format_name(format);
  }
}

TEST(SelectionCopyText, QuotesTrimmedTextOrNumberedVersesByFormat) {
  const std::vector<VerseText> verses = {{"For God so loved", 3, 16}, {"For God sent", 3, 17}};
  const char* label = "John 3:16\u201317 (KJV)";
  const std::pair<CopyFormat, const char*> cases[] = {
      {CopyFormat::Plain, "\u201cso loved\u201d \u2014 John 3:16\u201317 (KJV)"},
      {CopyFormat::ReferenceFirst, "John 3:16\u201317 (KJV) so loved"},
      {CopyFormat::Markdown, "> so loved\n> \u2014 John 3:16\u201317 (KJV)"},
      {CopyFormat::VerseNumbers,
       "\u201c16 For God so loved 17 For God sent\u201d \u2014 John 3:16\u201317 (KJV)"},
  };
  // The padding includes a no-break space, which must be trimmed like ordinary white space.
  // VerseNumbers drops the selected words and joins the whole stored verses, which is why its
  // result holds more than "so loved".
  for (const auto& [format, expected] : cases) {
    EXPECT_EQ(selection_copy_text(format, " \n so loved\t\u00a0", label, verses), expected)
        << copy_format_name(format);
  }
  // Verses without stored text: the selected text stands in.
  EXPECT_EQ(selection_copy_text(CopyFormat::VerseNumbers, " so loved ", label, {}),
            "\u201cso loved\u201d \u2014 John 3:16\u201317 (KJV)");
}

TEST(VerseRangeAnswer, DigitRunsGiveTheBounds) {
  using Bounds = std::optional<std::pair<std::int64_t, std::int64_t>>;
  // The first two digit runs that fit are the bounds, put in ascending order; a lone run serves as
  // both. The text between them has no meaning, so "3:16" is verses 3 to 16, not chapter 3 verse
  // 16, and the third number of "1-2-3" is ignored.
  const std::pair<const char*, Bounds> cases[] = {
      {"5-12", std::pair{5, 12}},
      {"12-5", std::pair{5, 12}},
      {"7", std::pair{7, 7}},
      {"1-", std::pair{1, 1}},
      {"3:16", std::pair{3, 16}},
      {"5 12", std::pair{5, 12}},
      {"verses 5 to 12", std::pair{5, 12}},
      {"1-2-3", std::pair{1, 2}},
      {"\u0663-\u0665", std::nullopt},  // Arabic-Indic digits are not numbers here
      {"", std::nullopt},
      {"all of it", std::nullopt},
      {"99999999999999999999-4", std::pair{4, 4}},  // too long for 64 bits: skipped
      {"9223372036854775807", std::pair{INT64_MAX, INT64_MAX}},
  };
  for (const auto& [answer, expected] : cases) {
    EXPECT_EQ(parse_verse_range_answer(answer), expected) << answer;
  }
}

TEST(CopyLabels, UseAnEnDashBetweenTheEnds) {
  // With the flag false the label names the chapter alone and the bounds 1 and 36 are not used.
  EXPECT_EQ(copy_label("John", 3, false, 1, 36), "John 3");
  EXPECT_EQ(copy_label("John", 3, true, 16, 16), "John 3:16");
  EXPECT_EQ(copy_label("John", 3, true, 16, 18), "John 3:16\u201318");
  EXPECT_EQ(selection_range_label("John", {"JHN", 3, 16}, {"JHN", 3, 16}), "John 3:16");
  EXPECT_EQ(selection_range_label("John", {"JHN", 3, 16}, {"JHN", 3, 18}), "John 3:16\u201318");
  EXPECT_EQ(selection_range_label("John", {"JHN", 3, 16}, {"JHN", 4, 2}), "John 3:16\u20134:2");
}

class CopyTextTest : public testing::ReaderLibraryTest {
 protected:
  void SetUp() override {
    ReaderLibraryTest::SetUp();
    install_kjv();
    install_vulgate();
    add_edition("tales", "Bible Tales", "TALES");
    add_story("tales", 0, "", "Nicodemus", {{"JHN", 3, 3}});
  }
  // An error and "nothing to copy" both come back as nullopt, so the expectation inside is what
  // tells them apart: a test that expects nullopt still fails if the copy returned an error.
  std::optional<std::string> copy(const ReadingPosition& position,
                                  std::optional<std::int64_t> first,
                                  std::optional<std::int64_t> last,
                                  CopyFormat format = CopyFormat::Plain) {
    auto text = copy_text(store(), position, first, last, format);
    EXPECT_TRUE(text) << text.error().format_message();
    return text ? *text : std::nullopt;
  }
  std::string label(const std::string& version, const std::vector<VerseKey>& keys) {
    auto text = selection_label(store(), version, keys);
    EXPECT_TRUE(text) << text.error().format_message();
    return text ? *text : "(failed)";
  }
};

constexpr const char* kJohn316 =
    "16 For God so loved the world, that he gave his only begotten Son.";
constexpr const char* kJohn317 = "17 For God sent not his Son into the world to condemn the world.";

TEST_F(CopyTextTest, ChapterInEachFormat) {
  std::string lines =
      "1 Line 1.\n2 Line 2.\n3 Line 3.\n4 Line 4.\n5 Line 5.\n6 Line 6.\n"
      "7 Line 7.\n8 Line 8.\n9 Line 9.\n10 Line 10.\n11 Line 11.\n12 Line 12.\n"
      "13 Line 13.\n14 Line 14.\n15 Line 15.\n" +
      std::string(kJohn316) + "\n" + kJohn317;
  // The position's own verse, 12, has no effect: without bounds the whole chapter is copied.
  ReadingPosition john3{"kjv", "JHN", 3, 12};
  EXPECT_EQ(copy(john3, {}, {}, CopyFormat::Plain), lines + "\n\u2014 John 3 (KJV)");
  EXPECT_EQ(copy(john3, {}, {}, CopyFormat::VerseNumbers), lines + "\n\u2014 John 3 (KJV)");
  EXPECT_EQ(copy(john3, {}, {}, CopyFormat::ReferenceFirst), "John 3 (KJV)\n" + lines);
  auto markdown = copy(john3, {}, {}, CopyFormat::Markdown);
  ASSERT_TRUE(markdown);
  EXPECT_TRUE(markdown->starts_with("> 1 Line 1.\n> 2 Line 2.\n")) << *markdown;
  EXPECT_TRUE(markdown->ends_with("> " + std::string(kJohn317) + "\n> \u2014 John 3 (KJV)"))
      << *markdown;
}

TEST_F(CopyTextTest, RangesAreLabelledByTheVersesKept) {
  install_bible(store(), version_record("gap", "With a Gap", "GAP"),
                {test_book("JHN", "Jean", {test_chapter("JHN", 3, {"a", "b", "", "d"})})});
  ReadingPosition john3{"gap", "JHN", 3, {}};
  EXPECT_EQ(copy(john3, 2, 4), "2 b\n4 d\n\u2014 Jean 3:2\u20134 (GAP)") << "verse 3 is empty";
  EXPECT_EQ(copy(john3, 4, 4), "4 d\n\u2014 Jean 3:4 (GAP)");
  // The label comes from the verses that were kept. Of 3 to 9 just verse 4 has text, so the label
  // is the single verse 3:4.
  EXPECT_EQ(copy(john3, 3, 9), "4 d\n\u2014 Jean 3:4 (GAP)") << "the rows' numbers, not the bounds";
  EXPECT_EQ(copy(john3, {}, 1), "1 a\n\u2014 Jean 3:1 (GAP)");
  EXPECT_EQ(copy(john3, 5, 9), std::nullopt) << "beyond the chapter";
  EXPECT_EQ(copy(john3, 3, 3), std::nullopt) << "an empty verse";
  // Reversed bounds are not swapped here, unlike in parse_verse_range_answer; they select nothing.
  EXPECT_EQ(copy(john3, 4, 2), std::nullopt);
}

TEST_F(CopyTextTest, ChapterOfTheVersionsNumberingAcrossCanonicalChapters) {
  // Native Psalm 9 verses 20–23 are canonical 9:19, 9:20, 10:1 and 10:2.
  EXPECT_EQ(
      copy({"dra", "PSA", 9, {}}, 20, 23, CopyFormat::ReferenceFirst),
      "Psalmi 9:20\u201323 (DRA)\n20 Psalm 9:19\n21 Psalm 9:20\n22 Psalm 10:1\n23 Psalm 10:2");
  // The version's own numbers are printed. Canonical 9:1 is its verse 2, so the 20 verses of
  // canonical Psalm 9 end at 21 and 10:18 becomes 21 + 18 = 39.
  auto whole = copy({"dra", "PSA", 9, {}}, {}, {});
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->starts_with("2 Psalm 9:1\n")) << *whole;
  EXPECT_TRUE(whole->ends_with("\n39 Psalm 10:18\n\u2014 Psalmi 9 (DRA)")) << *whole;
}

TEST_F(CopyTextTest, NothingToCopyAndNameFallbacks) {
  EXPECT_EQ(copy({"tales", "STORY", 0, {}}, {}, {}), std::nullopt);
  EXPECT_EQ(copy({"kjv", "EXO", 1, {}}, {}, {}), std::nullopt);
  EXPECT_EQ(copy({"gone", "JHN", 3, {}}, {}, {}), std::nullopt);
  // Removes the book's listing but not its verses, so there is still text to copy while the
  // version's name for the book is gone.
  run("DELETE FROM version_book WHERE versionId = 'kjv' AND bookId = 'JHN'");
  EXPECT_EQ(copy({"kjv", "JHN", 3, {}}, 16, 16), std::string(kJohn316) + "\n\u2014 JHN 3:16 (KJV)")
      << "a book the version does not list is named by its id";
  EXPECT_EQ(label("kjv", {{"JHN", 3, 16}}), "John 3:16 (KJV)") << "labels use the canon's name";
}

TEST_F(CopyTextTest, SelectionLabels) {
  struct Case {
    const char* version;
    std::vector<VerseKey> keys;
    const char* expected;
  };
  // Keys may come in any order. The label covers the earliest book in Bible order and leaves out
  // keys from other books: Acts 1:1 with John 3:16 gives John 3:16. A version that is not
  // installed gets no abbreviation.
  const Case cases[] = {
      {"kjv", {{"JHN", 3, 16}}, "John 3:16 (KJV)"},
      {"kjv", {{"JHN", 3, 18}, {"JHN", 3, 16}, {"JHN", 3, 17}}, "John 3:16\u201318 (KJV)"},
      {"kjv", {{"JHN", 4, 2}, {"JHN", 3, 16}}, "John 3:16\u20134:2 (KJV)"},
      {"kjv", {{"ACT", 1, 1}, {"JHN", 3, 16}}, "John 3:16 (KJV)"},
      {"kjv", {{"JHN", 3, 16}, {"ROM", 1, 1}, {"JHN", 3, 18}}, "John 3:16\u201318 (KJV)"},
      {"kjv", {{"ROM", 5, 1}}, "Romans 5:1 (KJV)"},
      {"gone", {{"JHN", 3, 16}, {"JHN", 3, 17}}, "John 3:16\u201317"},
      // Canonical Psalm 9:20 to 10:2 is the Vulgate's 9:21–23.
      {"dra", {{"PSA", 10, 2}, {"PSA", 9, 20}}, "Psalmi 9:21\u201323 (DRA)"},
      {"dra", {{"PSA", 23, 1}}, "Psalmi 22:1 (DRA)"},
  };
  for (const auto& c : cases) EXPECT_EQ(label(c.version, c.keys), c.expected) << c.expected;
}

TEST(SelectionLabel, EmptySelectionNeedsNoStore) {
  // A database without tables fails every query.
  Store bare{Connection::open_memory().value(), Connection::open_memory().value()};
  // The second call shows that this store does fail when asked, so success here means an empty
  // selection is answered before any query.
  EXPECT_EQ(selection_label(bare, "kjv", {}).value(), "");
  EXPECT_FALSE(selection_label(bare, "kjv", {{"JHN", 3, 16}}));
}

}  // namespace
}  // namespace corvanel
