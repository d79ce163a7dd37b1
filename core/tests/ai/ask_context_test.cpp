/*
 * Turns typed Bible references into passage items and checks the text the assistant would be
 * given, then checks the label and verse-range helpers by themselves. The fixture fills a store
 * with texts that name their own verse, such as "j16" for John 3:16, so a wrong or missing verse
 * shows up in the quoted content. Most passage tests go through `add`, which starts from an empty
 * pending list and hands back the item appended to it. The remaining tests pass plain values to
 * the helpers and need no store.
 */
#include "ai/ask_context.h"

#include <gtest/gtest.h>

#include "scripture_fixture.h"

namespace corvanel {
namespace {

class AskPassage : public ::testing::Test {
 protected:
  void SetUp() override {
    library_.add_version("V");
    for (int verse = 1; verse <= 36; ++verse)
      library_.add_verse("V", "JHN", 3, verse, "j" + std::to_string(verse));
    for (int verse = 1; verse <= 21; ++verse)
      library_.add_verse("V", "ROM", 5, verse, "r" + std::to_string(verse));
    for (int verse = 1; verse <= 28; ++verse)
      library_.add_verse("V", "1KI", 3, verse, "k" + std::to_string(verse));
    // Stored past the 28 verses that "1 Kings 3" is expected to quote, so a whole chapter must end
    // at "28 k28" although this row exists.
    library_.add_verse("V", "1KI", 3, 29, "beyond the canon's count");
    // A verse with empty text counts as absent: John 4:1 alone gets the not-in-version note, and a
    // range running over it skips it.
    library_.add_verse("V", "JHN", 4, 1, "");
  }
  // The item added for the text, or a failure when none was.
  std::optional<AskContextItem> add(std::string_view text, std::string_view version = "V") {
    std::vector<AskContextItem> pending;
    auto added = add_passage_context(library_.store(), pending, text, version, "V");
    EXPECT_TRUE(added) << added.error().format_message();
    // Two outcomes give no item: an error, already reported by the line above, and a successful
    // call that found no reference in the text.
    if (!added || !*added) return std::nullopt;
    EXPECT_EQ(pending.size(), 1u);
    return pending.back();
  }
  testing::ScriptureStore library_;
};

// Splits on each newline and keeps empty lines, so indexes match the layout of the content. At the
// last line `end` is npos and substr stops at the end of the text: "a\n\nb" gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

TEST_F(AskPassage, TypedReferencesGiveTheirLabelAndCanonicalLine) {
  struct Case {
    const char* typed;
    const char* label;
    const char* canonical;
    const char* first_verse;
    const char* last_verse;
  };
  // The canonical line names just the start of a range, and no verse at all for a whole chapter.
  const Case cases[] = {
      {"John 3:16", "John 3:16", "Canonical: JHN.3.16", "16 j16", "16 j16"},
      {"Rom 5:1-11", "Romans 5:1-11", "Canonical: ROM.5.1", "1 r1", "11 r11"},
      {"1 Kings 3", "1 Kings 3", "Canonical: 1KI.3", "1 k1", "28 k28"},
  };
  for (const Case& c : cases) {
    auto item = add(c.typed);
    ASSERT_TRUE(item) << c.typed;
    EXPECT_EQ(item->kind, AskContextKind::Passage);
    EXPECT_EQ(item->label, c.label);
    EXPECT_EQ(item->id.size(), 36u);
    auto lines = lines_of(item->content);
    ASSERT_GE(lines.size(), 5u) << item->content;
    EXPECT_EQ(lines[0], std::string("# Passage: ") + c.label + " (V)");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], c.canonical);
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], c.first_verse) << c.typed;
    EXPECT_EQ(lines.back(), c.last_verse) << c.typed;
  }
}

TEST_F(AskPassage, ARangeAcrossChaptersQuotesEveryVerseOfIt) {
  // Verse 4 lies one past the range and must stay out of the quote.
  for (int verse = 2; verse <= 4; ++verse)
    library_.add_verse("V", "JHN", 4, verse, "four" + std::to_string(verse));
  // Typed with an en dash, while the label is expected with a plain hyphen.
  auto item = add("John 3:35–4:3");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->label, "John 3:35-4:3");
  EXPECT_EQ(
      item->content,
      "# Passage: John 3:35-4:3 (V)\n\nCanonical: JHN.3.35\n\n35 j35\n36 j36\n2 four2\n3 four3");
}

TEST_F(AskPassage, MissingPassagesStillAddAnItemAndNonsenseAddsNone) {
  for (const char* typed : {"John 4:1", "Ruth 1", "John 3:16"}) {
    for (const char* version : {"V", "", "unknown"}) {
      // The one pairing of the nine that has text to quote. The same verse under an empty or
      // unknown version gets the note, although `add` still passes "V" as the last argument.
      if (std::string_view(typed) == "John 3:16" && std::string_view(version) == "V") continue;
      auto item = add(typed, version);
      ASSERT_TRUE(item) << typed << " in " << version;
      EXPECT_TRUE(item->content.ends_with("\n\n(This passage is not in the current version.)"))
          << item->content;
    }
  }
  EXPECT_FALSE(add("nothing like a reference at all"));
}

TEST_F(AskPassage, NativeBookNamesLabelThePassage) {
  library_.write(
      "INSERT INTO version_book(versionId, bookId, nativeName, ordinal, chapterCount) "
      "VALUES ('V', 'JHN', 'Johannes', 43, 21)");
  auto item = add("Johannes 3:16");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->label, "Johannes 3:16");
  EXPECT_TRUE(item->content.ends_with("Canonical: JHN.3.16\n\n16 j16")) << item->content;
}

TEST_F(AskPassage, QueryFailureAddsNothing) {
  // Without this table the lookup fails in the database, which must come back as an error and
  // leave the pending list untouched.
  library_.write("DROP TABLE version_book");
  std::vector<AskContextItem> pending;
  auto added = add_passage_context(library_.store(), pending, "John 3:16", "V", "V");
  ASSERT_FALSE(added);
  EXPECT_TRUE(added.error().is_database());
  EXPECT_TRUE(pending.empty());
}

TEST(AskContextLabels, ChapterSpansAndReadingLabel) {
  // The last span runs backwards in a book outside the canon: its label keeps the code and both
  // numbers as given, but it expands to its first chapter alone. Chapter 5 of Romans is in two
  // spans and is listed twice.
  std::vector<CompanionRef> spans = {{"ROM", 5, 5}, {"ROM", 5, 7}, {"XYZ", 2, 1}};
  EXPECT_EQ(chapter_range_labels(spans, global_canon()),
            (std::vector<std::pair<std::string, std::string>>{
                {"Romans 5", "ROM.5"}, {"Romans 5\u20137", "ROM.5"}, {"XYZ 2\u20131", "XYZ.2"}}));
  EXPECT_EQ(expand_chapter_ranges(spans),
            (std::vector<std::pair<std::string, std::int64_t>>{
                {"ROM", 5}, {"ROM", 5}, {"ROM", 6}, {"ROM", 7}, {"XYZ", 2}}));

  ReadingContext bible;
  bible.version_title = "King James";
  bible.version_abbrev = "KJV";
  bible.book_name = "John";
  bible.chapter = 3;
  EXPECT_EQ(reading_context_label(bible), "Reading: John 3 (KJV)");
  ReadingContext story = bible;
  // An empty story title falls back to the version title, not to the book and chapter.
  story.story = ReadingStory{"", "Group", {}, "text"};
  EXPECT_EQ(reading_context_label(story), "Reading: King James (KJV)");
  story.story->title = "The Flood";
  EXPECT_EQ(reading_context_label(story), "Reading: The Flood (KJV)");
}

TEST(AskContextSelection, EarliestPassageSpansTheFirstBook) {
  using Keys = std::vector<VerseKey>;
  // Input order does not matter, and verses of later books are ignored: 18 and 16 become 16 to 18,
  // without Romans.
  EXPECT_EQ(earliest_passage(Keys{{"JHN", 3, 18}, {"JHN", 3, 16}, {"ROM", 1, 1}}),
            (VerseRange{"JHN", 3, 16, 3, 18}));
  EXPECT_EQ(earliest_passage(Keys{{"ROM", 2, 1}, {"JHN", 4, 2}, {"JHN", 3, 9}}),
            (VerseRange{"JHN", 3, 9, 4, 2}));
  EXPECT_EQ(earliest_passage(Keys{{"JHN", 3, 16}}), (VerseRange{"JHN", 3, 16, 3, 16}));
  // A book the canon lacks sorts first.
  EXPECT_EQ(earliest_passage(Keys{{"GEN", 1, 1}, {"ZZZ", 9, 9}}), (VerseRange{"ZZZ", 9, 9, 9, 9}));
  EXPECT_EQ(earliest_passage(Keys{}), std::nullopt);
}

}  // namespace
}  // namespace corvanel
