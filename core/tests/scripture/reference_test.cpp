/*
 * Checks the path from typed text to a Bible passage and back to a label. Text goes to
 * parse_references with a table of book names and, when wanted, the current book; the result is a
 * ranked list whose first entry many tests compare in a short fixed form. Chapters and verses
 * outside the book are moved to the nearest one that exists, and some of these moves bring a note.
 * The table holds the canon's names, overlaid in some tests with a version's own names and chapter
 * bounds.
 */
#include "scripture/reference.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "canon/canon.h"
#include "scripture/annotations.h"
#include "scripture/copy_text.h"
#include "scripture/studies.h"

namespace corvanel {
namespace {

// Empty arguments leave just the canon's names and chapter counts. The table is built on the first
// call and shared by the tests that have no version in view.
const BookNameGroups& canon_names() {
  static const BookNameGroups names = book_name_groups({}, {});
  return names;
}

// "JHN 3:16-18" or "JHN 3:16-4:2": book id, chapter, then the verse and the end when present.
std::string short_form(const ParsedReference& ref) {
  std::string text = ref.book_id + " " + std::to_string(ref.chapter);
  if (ref.verse) text += ":" + std::to_string(*ref.verse);
  // An end chapter is present just when the range leaves its first chapter, so "John 3:16-3:18"
  // prints as "JHN 3:16-18" through the other branch.
  if (ref.end_chapter) {
    text +=
        "-" + std::to_string(*ref.end_chapter) + ":" + std::to_string(ref.end_verse.value_or(1));
  } else if (ref.end_verse) {
    text += "-" + std::to_string(*ref.end_verse);
  }
  return text;
}

std::string first(std::string_view text, std::optional<std::string> current = std::nullopt,
                  const BookNameGroups& names = canon_names()) {
  auto refs = parse_references(names, text, current, 5);
  return refs.empty() ? std::string("(none)") : short_form(refs.front());
}

TEST(ReferenceTest, FirstCandidateOfTypedReferences) {
  struct Case {
    const char* typed;
    const char* expected;
  };
  // Numbers out of range are pulled in: John 3 has 36 verses, so "3:16-99" ends at 36, and chapter
  // 51 of Genesis becomes 50. An end before its start is dropped. In "jhon 3 16" Jonah wins, and
  // since Jonah 3 has 10 verses, verse 16 becomes 10.
  const Case cases[] = {
      {"Iki 3:5", "1KI 3:5"},
      {"1 King 3:5", "1KI 3:5"},
      {"I king 3:4", "1KI 3:4"},
      {"ii kings 2", "2KI 2"},
      {"jn 3:16", "JHN 3:16"},
      {"1 jn 1", "1JN 1"},
      {"ps 23", "PSA 23"},
      {"song 2", "SNG 2"},
      {"rev 21:1-4", "REV 21:1-4"},
      {"is 53", "ISA 53"},
      {"sir 1", "SIR 1"},
      {"phil 4:13", "PHP 4:13"},
      {"gen", "GEN 1"},
      {"phm", "PHM 1"},
      {"ezr", "EZR 1"},
      {"eze", "EZK 1"},
      {"ezk", "EZK 1"},
      {"jud 1", "JDG 1"},
      {"1st john 2", "1JN 2"},
      {"Second Kings 4", "2KI 4"},
      {"john 3 16-18", "JHN 3:16-18"},
      {"john 3.16\u201318", "JHN 3:16-18"},
      {"john 3-4", "JHN 3:4"},  // a dash after one number is no range
      {"john 3:16-4:2", "JHN 3:16-4:2"},
      {"john 3:16-99", "JHN 3:16-36"},
      {"john 3:18-16", "JHN 3:18"},
      {"genesis 51", "GEN 50"},
      {"genesis 50:30", "GEN 50:26"},
      {"john 0", "JHN 1"},
      {"jhon 3 16", "JON 3:10"},  // JON and JHN both one edit away; canon order decides
      {"", "(none)"},
      {" .,;- ", "(none)"},
      {"3:16", "(none)"},
      // An overlong number is a word: glued to the book name it matches nothing, after the
      // chapter it is ignored.
      {"john 99999999999999999999", "(none)"},
      {"john 3 99999999999999999999", "JHN 3"},
      {"(3:16)", "(none)"},
      {"Esther (Greek) 12:1 (KJV)", "ESG 12:1"},
      {"genesis 2 (NA28) 5", "GEN 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(first(c.typed), c.expected) << c.typed;
}

TEST(ReferenceTest, ScoresNotesAndFlags) {
  auto gen = parse_first_reference(canon_names(), "gen");
  ASSERT_TRUE(gen);
  // Zero tells a chapter filled in by the parser from a typed 1, since both give chapter 1.
  EXPECT_EQ(gen->chapter_given, 0);
  EXPECT_EQ(gen->score, 100);
  EXPECT_EQ(gen->book_name, "Genesis");
  EXPECT_EQ(gen->in_version, 1);

  auto over = parse_first_reference(canon_names(), "genesis 51");
  ASSERT_TRUE(over && over->note);
  EXPECT_EQ(*over->note, "Genesis has 50 chapters");
  auto verses = parse_first_reference(canon_names(), "genesis 50:30-40");
  ASSERT_TRUE(verses && verses->note);
  EXPECT_EQ(*verses->note, "Genesis 50 has 26 verses");
  // Verses 30 and 40 both lie past the last verse, 26. The start moves to 26 and no range is left,
  // so the end is absent.
  EXPECT_FALSE(verses->end_verse);

  auto iki = parse_first_reference(canon_names(), "Iki 3:5");
  ASSERT_TRUE(iki);
  EXPECT_EQ(iki->score, 70);

  auto is = parse_references(canon_names(), "is 53", std::nullopt, 5);
  ASSERT_GE(is.size(), 2u);
  EXPECT_EQ(is[0].book_id, "ISA");
  EXPECT_EQ(is[0].score, 100);
  auto sam = std::find_if(is.begin(), is.end(), [](auto& r) { return r.book_id == "1SA"; });
  ASSERT_NE(sam, is.end());
  // 1 Samuel is offered too, at the same 70 that "Iki" earned for 1 Kings, so Isaiah with its 100
  // stays ahead.
  EXPECT_EQ(sam->score, 70);

  auto jhon = parse_references(canon_names(), "jhon 3 16", std::nullopt, 5);
  ASSERT_GE(jhon.size(), 2u);
  EXPECT_EQ(jhon[0].book_id, "JON");
  EXPECT_EQ(jhon[1].book_id, "JHN");
  // The scores are equal, so the order above comes from the canon, where Jonah stands before John.
  EXPECT_EQ(jhon[0].score, 55);
  EXPECT_EQ(jhon[1].score, 55);
}

TEST(ReferenceTest, AmbiguousKeyListsEveryBookInCanonOrder) {
  auto refs = parse_references(canon_names(), "jud 1", std::nullopt, 5);
  std::vector<std::string> ids;
  for (auto& r : refs) ids.push_back(r.book_id);
  auto jdg = std::find(ids.begin(), ids.end(), "JDG");
  auto jud = std::find(ids.begin(), ids.end(), "JUD");
  ASSERT_NE(jdg, ids.end());
  ASSERT_NE(jud, ids.end());
  EXPECT_LT(jdg, jud);
  EXPECT_LE(refs.size(), 5u);
  // The limit is a hard cap and zero is a legal one: the same text that yields both books gives
  // one entry, then none.
  EXPECT_EQ(parse_references(canon_names(), "jud 1", std::nullopt, 1).size(), 1u);
  EXPECT_TRUE(parse_references(canon_names(), "jud 1", std::nullopt, 0).empty());
}

TEST(ReferenceTest, NumbersAloneMeanTheCurrentBook) {
  auto refs = parse_references(canon_names(), "3:16", std::string("JHN"), 5);
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(short_form(refs[0]), "JHN 3:16");
  EXPECT_EQ(refs[0].score, 100);
  EXPECT_EQ(refs[0].chapter_given, 1);
  EXPECT_EQ(first("25", std::string("GEN")), "GEN 25");
  // The chapter is limited first, 99 to 21, and the verse is then held against that chapter's 25
  // verses.
  EXPECT_EQ(first("99:99", std::string("JHN")), "JHN 21:25");
  // A book the canon does not know keeps what was typed.
  EXPECT_EQ(first("7:3-2", std::string("XYZ")), "XYZ 7:3");
  EXPECT_EQ(first("", std::string("JHN")), "(none)");
  EXPECT_EQ(first(":-", std::string("JHN")), "(none)");
}

TEST(ReferenceTest, VersionInViewNamesAndLimitsBooks) {
  // A version whose John is "Yohanes" with 21 chapters and which lacks Jonah.
  BookNameGroups names = book_name_groups({{"JHN", "Yohanes"}, {"GEN", "Kejadian"}},
                                          {{"JHN", {1, 21}}, {"GEN", {1, 3}}});
  auto yoh = parse_first_reference(names, "yohanes 3:16");
  ASSERT_TRUE(yoh);
  EXPECT_EQ(short_form(*yoh), "JHN 3:16");
  EXPECT_EQ(yoh->book_name, "Yohanes");
  EXPECT_EQ(yoh->label(), "Yohanes 3:16");

  auto gen = parse_first_reference(names, "kejadian 5");
  ASSERT_TRUE(gen && gen->note);
  // The version holds chapters 1 to 3 of Genesis, so its bound applies in place of the canon's 50,
  // and the note uses the version's name for the book.
  EXPECT_EQ(gen->chapter, 3);
  EXPECT_EQ(*gen->note, "Kejadian has 3 chapters");

  // JON and JHN tie on "jhon"; the version has only John, so John wins and Jonah is marked.
  auto jhon = parse_references(names, "jhon 3", std::nullopt, 5);
  ASSERT_GE(jhon.size(), 2u);
  EXPECT_EQ(jhon[0].book_id, "JHN");
  EXPECT_EQ(jhon[0].in_version, 1);
  EXPECT_EQ(jhon[1].book_id, "JON");
  // With the canon's table both books scored 55. Here Jonah loses 5 for being absent from the
  // version, which is enough to break the tie yet leaves it in the list.
  EXPECT_EQ(jhon[1].score, 50);
  EXPECT_EQ(jhon[1].in_version, 0);
}

// The KJV's Greek Esther holds chapters 10 to 16: bounded by a count of 7, "12:1" became the
// missing chapter 7.
TEST(ReferenceTest, AVersionsChaptersBoundTheChapterFromLowestToHighest) {
  // The second map gives the lowest and highest chapter the version holds. Obadiah has bounds but
  // no name of its own, so its note falls back on the canon's name.
  BookNameGroups names = book_name_groups({{"ESG", "Esther (Greek)"}, {"GEN", "Genesis"}},
                                          {{"ESG", {10, 16}}, {"GEN", {1, 50}}, {"OBA", {3, 3}}});
  struct Case {
    const char* typed;
    const char* expected;
    std::optional<std::string> note;
  };
  // A typed chapter moves to the nearer bound: 3 rises to 10 and 17 falls to 16, both with a note.
  // The wording follows the bounds: a count when they start at 1, a span when they don't, and a
  // single chapter when they meet. Genesis 0 rises to 1 without a note.
  const Case cases[] = {
      {"Esther (Greek) 12:1", "ESG 12:1", std::nullopt},
      {"esther greek 10", "ESG 10", std::nullopt},
      {"esther greek 16:24", "ESG 16:24", std::nullopt},
      {"esther greek 17", "ESG 16", "Esther (Greek) has chapters 10\u201316"},
      {"esther greek 3:2", "ESG 10:2", "Esther (Greek) has chapters 10\u201316"},
      {"esther greek", "ESG 10", std::nullopt},  // no chapter typed: its first one, no note
      {"genesis 51", "GEN 50", "Genesis has 50 chapters"},
      {"genesis 0", "GEN 1", std::nullopt},
      {"obadiah 1", "OBA 3", "Obadiah has only chapter 3"},
  };
  for (const Case& c : cases) {
    auto ref = parse_first_reference(names, c.typed);
    ASSERT_TRUE(ref) << c.typed;
    EXPECT_EQ(short_form(*ref), c.expected) << c.typed;
    EXPECT_EQ(ref->note, c.note) << c.typed;
  }
}

TEST(ReferenceTest, RangesAcrossChaptersKeepTheirEndChapter) {
  struct Case {
    const char* typed;
    const char* expected;
    std::optional<std::string> note;
  };
  // The end is limited like the start. In "20:1-25:3" chapter 25 lies past 21, so the range runs
  // to the last verse, 21:25. In "21:1-22:3" that same end falls in the first chapter, so the end
  // chapter goes and 21:1-25 is left. In "3:40-4:2" the start itself has to move to 36, and the
  // end is dropped with it.
  const Case cases[] = {
      {"Genesis 1:1–2:3", "GEN 1:1-2:3", std::nullopt},
      {"Romans 7:1-8:39", "ROM 7:1-8:39", std::nullopt},
      {"1 Cor 12:31-13:13", "1CO 12:31-13:13", std::nullopt},
      {"john 3.16-4.2", "JHN 3:16-4:2", std::nullopt},
      {"John 4:2-3:16", "JHN 4:2", std::nullopt},  // an end before the start is dropped
      {"John 3:16-3:18", "JHN 3:16-18", std::nullopt},
      {"John 3:16-3:2", "JHN 3:16", std::nullopt},
      {"john 3:16-18 20", "JHN 3:16-18", std::nullopt},  // no colon: no end chapter
      {"John 20:1-25:3", "JHN 20:1-21:25", "John has 21 chapters"},
      {"John 21:1-22:3", "JHN 21:1-25", "John has 21 chapters"},
      {"John 3:16-4:99", "JHN 3:16-4:54", "John 4 has 54 verses"},
      {"John 3:16-4:0", "JHN 3:16-4:1", std::nullopt},
      {"John 3:40-4:2", "JHN 3:36", "John 3 has 36 verses"},
  };
  for (const Case& c : cases) {
    auto ref = parse_first_reference(canon_names(), c.typed);
    ASSERT_TRUE(ref) << c.typed;
    EXPECT_EQ(short_form(*ref), c.expected) << c.typed;
    EXPECT_EQ(ref->note, c.note) << c.typed;
  }
  auto romans = parse_first_reference(canon_names(), "Romans 7:1-8:39");
  EXPECT_EQ(romans->label(), "Romans 7:1-8:39");
}

// "Psalm 151" is a book's own name, not Psalms at a chapter it lacks.
TEST(ReferenceTest, ABookNameEndingInANumberWinsOverAClampedShorterName) {
  struct Case {
    const char* typed;
    const char* expected;
    std::uint8_t chapter_given;
  };
  // "Psalm 151" could be Psalms with 151 cut to 150, but a longer name that fits without cutting
  // wins. Psalm 150 exists, so there 150 is the chapter, 1 the verse, and the ":3" is left over.
  const Case cases[] = {
      {"Psalm 151", "PS2 1", 0},       {"Psalm 151 1", "PS2 1", 1},
      {"Psalm 151 1:3", "PS2 1:3", 1}, {"ps 151 1:2-5", "PS2 1:2-5", 1},
      {"Psalm 15", "PSA 15", 1},       {"Psalm 150 1:3", "PSA 150:1", 1},
  };
  for (const Case& c : cases) {
    auto refs = parse_references(canon_names(), c.typed, std::nullopt, 5);
    ASSERT_FALSE(refs.empty()) << c.typed;
    EXPECT_EQ(short_form(refs.front()), c.expected) << c.typed;
    EXPECT_EQ(refs.front().note, std::nullopt) << c.typed;
    EXPECT_EQ(refs.front().chapter_given, c.chapter_given) << c.typed;
    EXPECT_LE(refs.size(), 5u);
  }
  // The shorter name's clamped reading is still offered, once, after it.
  auto refs = parse_references(canon_names(), "Psalm 151 1:3", std::nullopt, 5);
  ASSERT_GE(refs.size(), 2u);
  EXPECT_EQ(short_form(refs[1]), "PSA 150:1");
  EXPECT_EQ(std::count_if(refs.begin(), refs.end(),
                          [](const ParsedReference& r) { return r.book_id == "PS2"; }),
            1);
  EXPECT_EQ(parse_references(canon_names(), "Psalm 151 1:3", std::nullopt, 1).size(), 1u);

  // A version's own name of the book does the same.
  BookNameGroups names = book_name_groups({{"PSA", "Salmos"}, {"PS2", "Salmo 151"}}, {});
  auto salmo = parse_first_reference(names, "Salmo 151 1:3");
  ASSERT_TRUE(salmo);
  EXPECT_EQ(short_form(*salmo), "PS2 1:3");
  EXPECT_EQ(salmo->label(), "Salmo 151 1:3");
}

// Every label the program writes (note headers, highlight rows, export headings, copied text,
// selections, study passages, Ask context items, chapter titles) is typed back into Go to, the
// passages field and @-mentions: for every book it must name the same passage again.
TEST(ReferenceTest, EveryWrittenLabelReadsBackAsItsPassage) {
  struct Written {
    std::string label;
    std::string expected;  // short_form of the passage
  };
  for (const Book& book : global_canon().books) {
    std::vector<std::int64_t> chapters;  // those with verses (Greek Esther counts 10 to 16)
    for (std::int64_t c = 1; c <= book.chapters; ++c) {
      if (book.verse_count(c) > 0) chapters.push_back(c);
    }
    ASSERT_FALSE(chapters.empty()) << book.id;
    const std::string& name = book.name;
    // The last chapter's final verse ends the ranges below, and the first chapter with verses
    // serves as the start of the range across chapters.
    const std::int64_t c = chapters.back(), first_c = chapters.front();
    const std::int64_t n = book.verse_count(c);
    const std::string at = book.id + " " + std::to_string(c);
    ParsedReference parsed;
    parsed.book_name = name;
    parsed.chapter = c;
    std::vector<Written> written = {
        {copy_label(name, c, false, 0, 0), at},
        {format_passage_label({"s", book.id, c, std::nullopt, std::nullopt}), at},
        {Favorite{"f", book.id, c}.display_title(), at},
        {parsed.label(), at},
    };
    auto verse = at + ":" + std::to_string(n);
    // parsed is filled step by step and label() reads it at once, so each group must be inserted
    // before the next fields are set.
    parsed.verse = n;
    // Four of the writers get the same verse as start and end; what they write has to read back as
    // one verse with no end.
    written.insert(written.end(),
                   {
                       {format_range_label(book.id, c, n, c, n), verse},
                       {copy_label(name, c, true, n, n), verse},
                       {selection_range_label(name, {book.id, c, n}, {book.id, c, n}), verse},
                       {format_passage_label({"s", book.id, c, n, n}), verse},
                       {parsed.label(), verse},
                   });
    if (n >= 2) {
      auto range = at + ":1-" + std::to_string(n);
      parsed.verse = 1;
      parsed.end_verse = n;
      written.insert(written.end(),
                     {
                         {format_range_label(book.id, c, 1, c, n), range},
                         {copy_label(name, c, true, 1, n), range},
                         {selection_range_label(name, {book.id, c, 1}, {book.id, c, n}), range},
                         {format_passage_label({"s", book.id, c, 1, n}), range},
                         {parsed.label(), range},
                     });
    }
    // A book with a single chapter holding verses can't span two. The range starts at verse 2, so
    // a start that slipped back to 1 would show.
    if (first_c < c) {
      auto across = fmt::format("{} {}:2-{}:{}", book.id, first_c, c, n);
      // A fresh object is needed because parsed already holds the last chapter as its start.
      ParsedReference from;
      from.book_name = name;
      from.chapter = first_c;
      from.verse = 2;
      from.end_chapter = c;
      from.end_verse = n;
      written.insert(
          written.end(),
          {
              {format_range_label(book.id, first_c, 2, c, n), across},
              {selection_range_label(name, {book.id, first_c, 2}, {book.id, c, n}), across},
              {from.label(), across},
          });
    }
    for (const Written& w : written) {
      // Copied text names its version after the label; eBible's abbreviations hold digits.
      for (const std::string& label : {w.label, w.label + " (KJV200)"}) {
        auto ref = parse_first_reference(canon_names(), label);
        ASSERT_TRUE(ref) << label;
        EXPECT_EQ(short_form(*ref), w.expected) << label;
        // Many of these labels end at the last verse, so a number read too high would be cut back
        // to the right one. The missing note shows that this didn't happen.
        EXPECT_EQ(ref->note, std::nullopt) << label;
      }
    }
  }
}

TEST(ReferenceTest, LongPastedTextEndsQuickly) {
  // A million letters: without the length bound this measured edit distances for minutes.
  std::string pasted(1000000, 'x');
  EXPECT_TRUE(parse_references(canon_names(), pasted + " 3:16", std::nullopt, 5).empty());
  // A leading i can also be read as the number 1, so this checks that such a reading is bounded
  // too.
  EXPECT_EQ(first("i" + pasted), "(none)");
}

TEST(ReferenceTest, LabelUsesAHyphenAndNoBlanks) {
  ParsedReference ref;
  ref.book_name = "John";
  ref.chapter = 3;
  EXPECT_EQ(ref.label(), "John 3");
  ref.verse = 16;
  EXPECT_EQ(ref.label(), "John 3:16");
  ref.end_verse = 18;
  EXPECT_EQ(ref.label(), "John 3:16-18");
  // label() prints the fields as they stand: with an end chapter set, an end verse smaller than
  // the start is fine, since 4:2 comes after 3:16.
  ref.end_chapter = 4;
  ref.end_verse = 2;
  EXPECT_EQ(ref.label(), "John 3:16-4:2");
}

TEST(ReferenceTest, ParseVerseKey) {
  struct Case {
    const char* text;
    std::optional<VerseKey> expected;
  };
  // The text must split into exactly three parts. The book id is taken as it is, even empty or in
  // lower case, and not checked against the canon. Each number may have one sign and has to fit 64
  // bits: 9223372036854775807 is read, one more is refused. Blanks and digits outside ASCII fail
  // as well.
  const Case cases[] = {
      {"JHN.3.16", VerseKey{"JHN", 3, 16}},
      {"JHN.+3.-1", VerseKey{"JHN", 3, -1}},
      {".3.16", VerseKey{"", 3, 16}},
      {"jhn.3.16", VerseKey{"jhn", 3, 16}},
      {"X.-9223372036854775808.9223372036854775807", VerseKey{"X", INT64_MIN, INT64_MAX}},
      {"JHN.3", std::nullopt},
      {"JHN.3.16.1", std::nullopt},
      {"JHN.3.x", std::nullopt},
      {"JHN..16", std::nullopt},
      {"JHN.3.+", std::nullopt},
      {"JHN.3.+-1", std::nullopt},
      {"JHN.3. 16", std::nullopt},
      {"JHN.3.9223372036854775808", std::nullopt},
      {"JHN.\xd9\xa3.16", std::nullopt},  // Arabic-Indic three
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_verse_key(c.text), c.expected) << c.text;
}

TEST(ReferenceTest, EditDistanceCountsCodePoints) {
  EXPECT_EQ(edit_distance("", "abc"), 3u);
  EXPECT_EQ(edit_distance("abc", ""), 3u);
  EXPECT_EQ(edit_distance("kitten", "sitting"), 3u);
  // Swapping two neighbours isn't a single step, so the h and the o cost two edits.
  EXPECT_EQ(edit_distance("jhon", "john"), 2u);
  // Counting bytes would give 4, since é takes two bytes in UTF-8.
  EXPECT_EQ(edit_distance("\xC3\xA9t\xC3\xA9", "ete"), 2u);  // "été": two substitutions
  EXPECT_EQ(edit_distance("same", "same"), 0u);
}

TEST(ReferenceTest, BookNameGroupsSortedWithNativeNamesNormalised) {
  BookNameGroups names = book_name_groups({{"1JN", "I  Jöhn!"}}, {});
  ASSERT_FALSE(names.groups.empty());
  // Sorted by id, JHN stands before JON, the reverse of the canon, so this order can't be the one
  // that settles equal scores.
  EXPECT_TRUE(std::is_sorted(names.groups.begin(), names.groups.end(),
                             [](auto& a, auto& b) { return a.book_id < b.book_id; }));
  auto group = std::find_if(names.groups.begin(), names.groups.end(),
                            [](auto& g) { return g.book_id == "1JN"; });
  ASSERT_NE(group, names.groups.end());
  // The version's name is added after the canon's own keys, hence back().
  EXPECT_EQ(group->names.back(), "1john");
  auto jo = std::find_if(names.groups.begin(), names.groups.end(),
                         [](auto& g) { return g.book_id == "JOB"; });
  ASSERT_NE(jo, names.groups.end());
  EXPECT_NE(std::find(jo->names.begin(), jo->names.end(), "jo"), jo->names.end())
      << "an ambiguous key is listed under each of its books";
  EXPECT_EQ(names.canon, &global_canon());
}

}  // namespace
}  // namespace corvanel
