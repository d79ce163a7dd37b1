/*
 * Checks the way from passage text to StudyRef values and back, and the same for tags and their
 * stored JSON. A single verse key goes through parse_verse_key_ref; a whole field of mixed keys
 * and references goes through parse_linked_passages, which also needs a set of book names. Labels
 * and key text are the opposite direction. No test here touches a database.
 */
#include "ai/study_passages.h"

#include <gtest/gtest.h>

#include "canon/canon.h"

namespace corvanel {

// gtest finds this through argument-dependent lookup, so it has to stay outside the unnamed
// namespace below. A missing verse prints as -1.
void PrintTo(const StudyRef& ref, std::ostream* out) {
  *out << ref.bookId << " " << ref.chapter << ":" << ref.verseStart.value_or(-1) << "-"
       << ref.verseEnd.value_or(-1);
}

namespace {

using std::nullopt;

// The first field is the same "s" that the tests hand to the parsers, so results can be compared
// as whole values.
StudyRef ref(std::string book, std::int64_t chapter, std::optional<std::int64_t> start = nullopt,
             std::optional<std::int64_t> end = nullopt) {
  return {"s", std::move(book), chapter, start, end};
}

TEST(StudyPassages, VerseKeysReadBackWithoutInvertedOrCrossChapterEnds) {
  struct Case {
    std::string_view piece;
    std::optional<StudyRef> expected;
  };
  // A bad book or chapter gives nothing, while a bad verse or end drops just that part: JHN.3.x is
  // still chapter 3. A lone verse has start and end both set to it.
  const Case cases[] = {
      {"JHN.3", ref("JHN", 3)},
      {"JHN.3.16", ref("JHN", 3, 16, 16)},
      {"JHN.3.16-18", ref("JHN", 3, 16, 18)},
      {"JHN.3.16-JHN.3.18", ref("JHN", 3, 16, 18)},
      {"JHN.3.x", ref("JHN", 3)},
      {"JHN.+3.16", ref("JHN", 3, 16, 16)},
      // A reply's range into the next chapter stays in its own: John 3 has 36 verses.
      {"JHN.3.16-4.2", ref("JHN", 3, 16, 36)},
      {"JHN.3.16-JHN.4.2", ref("JHN", 3, 16, 36)},
      // Backwards, into an earlier chapter or another book: the start verse alone.
      {"JHN.3.18-16", ref("JHN", 3, 18, 18)},
      {"JHN.3.16-2.40", ref("JHN", 3, 16, 16)},
      {"JHN.3.16-ROM.4.2", ref("JHN", 3, 16, 16)},
      {"JHN.3.16-x", ref("JHN", 3, 16, 16)},
      // A chapter alone takes no end.
      {"JHN.3-5", ref("JHN", 3)},
      {"jhn.3.16", nullopt},
      {"John 3:16", nullopt},
      {"JHN", nullopt},
      {"JHN.three", nullopt},
      {"", nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_verse_key_ref(c.piece, "s"), c.expected) << c.piece;
  }
}

TEST(StudyPassages, TheFieldTakesKeysThenReferencesAndDropsTheRest) {
  BookNameGroups names = book_name_groups({}, {});
  struct Case {
    std::string_view text;
    std::vector<StudyRef> expected;
  };
  // A range over chapters becomes one ref per chapter: Romans 7:1-8:39 gives 7:1-25 and 8:1-39,
  // and a chapter wholly inside the range, such as Genesis 2, carries no verses. Repeats are kept
  // here; store_study is what drops them.
  const Case cases[] = {
      {"John 3:16\u201318; Romans 5", {ref("JHN", 3, 16, 18), ref("ROM", 5)}},
      {"John 3:16, John 3:16", {ref("JHN", 3, 16, 16), ref("JHN", 3, 16, 16)}},
      {"JHN.3.16-18\n jhn.3.16 ", {ref("JHN", 3, 16, 18), ref("JHN", 3, 16, 16)}},
      {"1 Kings 3, 1 Kings 2:10-12", {ref("1KI", 3), ref("1KI", 2, 10, 12)}},
      {"Romans, Qwertyuiop 4, ,;", {}},
      // Across chapters: every verse of the range, one chapter a row.
      {"Romans 7:1-8:39", {ref("ROM", 7, 1, 25), ref("ROM", 8, 1, 39)}},
      {"Genesis 1:31–3:2", {ref("GEN", 1, 31, 31), ref("GEN", 2), ref("GEN", 3, 1, 2)}},
      {"John 4:2-3:16", {ref("JHN", 4, 2, 2)}},
      {"Psalm 151 1:3", {ref("PS2", 1, 3, 3)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_linked_passages(c.text, "s", names), c.expected) << c.text;
  }
}

// The editor fills the field with these labels; a Save must store the same passages again.
TEST(StudyPassages, EveryBooksPassageLabelsReadBackAsThePassage) {
  BookNameGroups names = book_name_groups({}, {});
  for (const Book& book : global_canon().books) {
    // The last chapter of each book, in three shapes: the chapter alone, its last verse, and verse
    // 1 to the last.
    std::int64_t chapter = book.chapters;
    std::int64_t last = book.verse_count(chapter);
    for (const StudyRef& passage : {ref(book.id, chapter), ref(book.id, chapter, last, last),
                                    ref(book.id, chapter, 1, last)}) {
      std::string label = format_passage_label(passage);
      EXPECT_EQ(parse_linked_passages(label, "s", names), std::vector<StudyRef>{passage}) << label;
    }
  }
}

TEST(StudyPassages, KeyTextLeavesOutAnEndEqualToTheStart) {
  EXPECT_EQ(ref("JHN", 3).key_text(), "JHN.3");
  EXPECT_EQ(ref("JHN", 3, 16, 16).key_text(), "JHN.3.16");
  EXPECT_EQ(ref("JHN", 3, 16, 18).key_text(), "JHN.3.16-18");
  // An end without a start is written out, but parse_verse_key_ref reads JHN.3-5 as chapter 3
  // alone, so this form does not survive a round trip.
  EXPECT_EQ(ref("JHN", 3, nullopt, 5).key_text(), "JHN.3-5");
}

TEST(StudyPassages, TagsAreTrimmedLowerCasedAndStoredAsCompactJson) {
  EXPECT_EQ(parse_tags(" Grace, faith, , HOPE"),
            (std::vector<std::string>{"grace", "faith", "hope"}));
  EXPECT_EQ(parse_tags("a, A"), (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(tags_json(parse_tags(" Grace, faith, , HOPE")), R"(["grace","faith","hope"])");
  EXPECT_EQ(tags_json(parse_tags("  ")), "[]");
  EXPECT_EQ(tags_json({"say \"amen\""}), R"(["say \"amen\""])");

  EXPECT_EQ(study_tag_list(R"(["Prayer","faith"])"), (std::vector<std::string>{"Prayer", "faith"}));
  // One element that is not a string empties the whole list, as ["a",1] shows; the good entries
  // are not rescued.
  for (std::string_view broken : {"", "grace", R"({"a":1})", R"(["a",1])", "[", "null"}) {
    EXPECT_TRUE(study_tag_list(broken).empty()) << broken;
  }
}

}  // namespace
}  // namespace corvanel
