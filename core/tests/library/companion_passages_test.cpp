/*
 * Checks the two steps that link stories to Bible chapters. The first reads one line of text as a
 * book with a chapter span, or as nothing. The second takes stories and reference marks, where
 * each mark names its story by index, and returns the stories it keeps with their spans filled in.
 * Both are mostly tested by tables, so a new rule usually means a new row.
 */
#include "library/companion_passages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "companion_test_support.h"

namespace corvanel {
namespace {

using Spans = std::vector<PassageSpan>;

TEST(ParsePassageLine, ReadsBookAndChapterSpanOrNothing) {
  struct Case {
    const char* line;
    std::optional<PassageSpan> span;
  };
  // An absent span means the line is not a reference. Genesis has 50 chapters, so 48-60 becomes 48
  // to 50, but a start outside the book, such as 0, rejects the line. Book names match in either
  // case, while the prefix "The" does not: "the Acts 2" fails. Hyphen and en dash both separate a
  // span, with or without spaces.
  const std::vector<Case> cases = {
      {"Genesis 1", PassageSpan{"GEN", 1, 1}},
      {"  Genesis 1-3\t", PassageSpan{"GEN", 1, 3}},
      {"Genesis 1 – 3", PassageSpan{"GEN", 1, 3}},
      {"Genesis 6–9", PassageSpan{"GEN", 6, 9}},
      {"Gen. 12", PassageSpan{"GEN", 12, 12}},
      {"GENESIS 2", PassageSpan{"GEN", 2, 2}},
      {"Song of Songs 2", PassageSpan{"SNG", 2, 2}},
      {"1 Kings 18", PassageSpan{"1KI", 18, 18}},
      // Prefixes, each removed once, in order.
      {"St. Matthew 5", PassageSpan{"MAT", 5, 5}},
      {"St Matthew 5", PassageSpan{"MAT", 5, 5}},
      {"Saint John 3", PassageSpan{"JHN", 3, 3}},
      {"The Acts 2", PassageSpan{"ACT", 2, 2}},
      {"St. St. Luke 2", std::nullopt},
      {"the Acts 2", std::nullopt},
      // Roman ordinals, in either case; "Isaiah" and "I Samuel" have no ordinal prefix.
      {"II. Kings 5", PassageSpan{"2KI", 5, 5}},
      {"ii. kings 5", PassageSpan{"2KI", 5, 5}},
      {"III. John 1", PassageSpan{"3JN", 1, 1}},
      {"I. Samuel 3", PassageSpan{"1SA", 3, 3}},
      {"Isaiah 6", PassageSpan{"ISA", 6, 6}},
      // The whole line must be a reference.
      {"Genesis 1:1", std::nullopt},
      {"Genesis", std::nullopt},
      {"Chapter 5", std::nullopt},
      {"See Genesis 1", std::nullopt},
      {"Genesis 1 and more", std::nullopt},
      {"", std::nullopt},
      // Chapters outside the book; the end is capped, an end below the start stays.
      {"Obadiah 2", std::nullopt},
      {"Psalms 200", std::nullopt},
      {"Genesis 0", std::nullopt},
      {"Genesis 48-60", PassageSpan{"GEN", 48, 50}},
      {"Genesis 5-3", PassageSpan{"GEN", 5, 3}},
      // An alias naming several books never resolves.
      {"Jo 3", std::nullopt},
      {"Phi 1", std::nullopt},
      // Digits of other scripts match \d but are not chapter numbers.
      {"Genesis ٣", std::nullopt},
  };
  // The check does not stop at a mismatch, so one run shows each failing line.
  for (const Case& c : cases) EXPECT_EQ(parse_passage_line(c.line), c.span) << c.line;
}

std::vector<SegmentedSection> stories(std::size_t count) {
  std::vector<SegmentedSection> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The title records the original position, which stays visible after the index has been
    // renumbered.
    out[i].title = "Story " + std::to_string(i);
    out[i].idx = i;
  }
  return out;
}

// A reference to one chapter; the final false lets the linking step stretch it.
RefMark single(std::string book, std::uint64_t chapter, std::uint64_t section) {
  return {book, chapter, chapter, section, false};
}
// A reference with a written span; the final true keeps it from being stretched, even when start
// and end are equal.
RefMark range(std::string book, std::uint64_t start, std::uint64_t end, std::uint64_t section) {
  return {book, start, end, section, true};
}

TEST(LinkSectionPassages, StretchesCarriesAndMergesSpans) {
  struct Case {
    const char* name;
    std::size_t sections;
    std::vector<RefMark> marks;
    std::vector<Spans> refs;  // per kept story
  };
  // A single grows by at most two chapters and stops before the next reference in the same book.
  // Genesis 1 followed by 6 ends at the lower of 1+2 and 6-1, so 3; followed by 3 it ends at 2.
  // With no later reference it stays as it is. A mark whose story does not exist still counts as
  // the next reference: Genesis 9 lets Genesis 1 reach 3. Spans that overlap or touch merge into
  // the earlier one, even with another book between them: 5-8 and 2-6 give 2-8.
  const std::vector<Case> cases = {
      {"single stretches up to two chapters",
       2,
       {single("GEN", 1, 0), single("GEN", 6, 1)},
       {{{"GEN", 1, 3}}, {{"GEN", 6, 6}}}},
      {"stretch stops before the next reference",
       2,
       {single("GEN", 1, 0), single("GEN", 3, 1)},
       {{{"GEN", 1, 2}}, {{"GEN", 3, 3}}}},
      {"next chapter leaves a single as it is",
       2,
       {single("GEN", 1, 0), single("GEN", 2, 1)},
       {{{"GEN", 1, 1}}, {{"GEN", 2, 2}}}},
      {"another book does not stretch",
       2,
       {single("GEN", 1, 0), single("EXO", 1, 1)},
       {{{"GEN", 1, 1}}, {{"EXO", 1, 1}}}},
      {"an earlier chapter does not stretch",
       2,
       {single("GEN", 5, 0), single("GEN", 2, 1)},
       {{{"GEN", 5, 5}}, {{"GEN", 2, 2}}}},
      {"explicit references are never stretched",
       2,
       {range("GEN", 6, 6, 0), single("GEN", 10, 1)},
       {{{"GEN", 6, 6}}, {{"GEN", 10, 10}}}},
      {"touching spans merge",
       1,
       {range("GEN", 1, 3, 0), range("GEN", 4, 4, 0)},
       {{{"GEN", 1, 4}}}},
      {"stretched span merges with the next",
       1,
       {single("GEN", 1, 0), single("GEN", 4, 0)},
       {{{"GEN", 1, 4}}}},
      {"overlap merges into the earlier kept span",
       1,
       {range("GEN", 5, 8, 0), range("EXO", 1, 2, 0), range("GEN", 2, 6, 0)},
       {{{"GEN", 2, 8}, {"EXO", 1, 2}}}},
      {"a gap keeps spans apart",
       1,
       {range("GEN", 1, 2, 0), range("GEN", 5, 5, 0)},
       {{{"GEN", 1, 2}, {"GEN", 5, 5}}}},
      {"a story without references inherits the last span's first chapter",
       3,
       {range("GEN", 12, 14, 0), range("EXO", 3, 4, 2)},
       {{{"GEN", 12, 14}}, {{"GEN", 12, 12}}, {{"EXO", 3, 4}}}},
      {"the carried chapter comes from the last span before merging",
       2,
       {range("GEN", 5, 6, 0), range("GEN", 1, 4, 0)},
       {{{"GEN", 1, 6}}, {{"GEN", 1, 1}}}},
      {"stories before the first reference are dropped",
       3,
       {single("RUT", 2, 1)},
       {{{"RUT", 2, 2}}, {{"RUT", 2, 2}}}},
      {"references of no story are discarded",
       1,
       {single("GEN", 1, 0), single("GEN", 9, 4)},
       {{{"GEN", 1, 3}}}},
      {"no references, no stories", 3, {}, {}},
  };
  for (const Case& c : cases) {
    auto linked = link_section_passages(stories(c.sections), c.marks);
    // The stories are indexed in step with the expected spans below, so a different count has to
    // end the test.
    ASSERT_EQ(linked.size(), c.refs.size()) << c.name;
    for (std::size_t i = 0; i < linked.size(); ++i) {
      EXPECT_EQ(linked[i].refs, c.refs[i]) << c.name << ", story " << i;
      EXPECT_EQ(linked[i].idx, i) << c.name;
    }
  }
}

TEST(LinkSectionPassages, KeptStoriesAreRenumberedInOrder) {
  // The only mark belongs to story 2. Stories 0 and 1 come before it and are dropped, story 3 has
  // none and inherits, and the two kept ones get the indexes 0 and 1.
  auto linked = link_section_passages(stories(4), {single("GEN", 1, 2)});
  ASSERT_EQ(linked.size(), 2u);
  EXPECT_EQ(linked[0].title, "Story 2");
  EXPECT_EQ(linked[1].title, "Story 3");
  EXPECT_EQ(linked[1].idx, 1u);
}

}  // namespace
}  // namespace corvanel
