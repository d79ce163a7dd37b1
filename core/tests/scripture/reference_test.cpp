#include "scripture/reference.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvanel {
namespace {

const BookNameGroups& canon_names() {
  static const BookNameGroups names = book_name_groups({}, {});
  return names;
}

// "JHN 3:16-18": book id, chapter, then the verse and end verse when present.
std::string short_form(const ParsedReference& ref) {
  std::string text = ref.book_id + " " + std::to_string(ref.chapter);
  if (ref.verse) text += ":" + std::to_string(*ref.verse);
  if (ref.end_verse) text += "-" + std::to_string(*ref.end_verse);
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
      {"john 3:16-4:2", "JHN 3:16"},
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
  };
  for (const Case& c : cases) EXPECT_EQ(first(c.typed), c.expected) << c.typed;
}

TEST(ReferenceTest, ScoresNotesAndFlags) {
  auto gen = parse_first_reference(canon_names(), "gen");
  ASSERT_TRUE(gen);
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
  EXPECT_EQ(sam->score, 70);

  auto jhon = parse_references(canon_names(), "jhon 3 16", std::nullopt, 5);
  ASSERT_GE(jhon.size(), 2u);
  EXPECT_EQ(jhon[0].book_id, "JON");
  EXPECT_EQ(jhon[1].book_id, "JHN");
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
  EXPECT_EQ(gen->chapter, 3);
  EXPECT_EQ(*gen->note, "Kejadian has 3 chapters");

  // JON and JHN tie on "jhon"; the version has only John, so John wins and Jonah is marked.
  auto jhon = parse_references(names, "jhon 3", std::nullopt, 5);
  ASSERT_GE(jhon.size(), 2u);
  EXPECT_EQ(jhon[0].book_id, "JHN");
  EXPECT_EQ(jhon[0].in_version, 1);
  EXPECT_EQ(jhon[1].book_id, "JON");
  EXPECT_EQ(jhon[1].score, 50);
  EXPECT_EQ(jhon[1].in_version, 0);
}

// The KJV's Greek Esther holds chapters 10 to 16: bounded by a count of 7, "12:1" became the
// missing chapter 7.
TEST(ReferenceTest, AVersionsChaptersBoundTheChapterFromLowestToHighest) {
  BookNameGroups names = book_name_groups({{"ESG", "Esther (Greek)"}, {"GEN", "Genesis"}},
                                          {{"ESG", {10, 16}}, {"GEN", {1, 50}}, {"OBA", {3, 3}}});
  struct Case {
    const char* typed;
    const char* expected;
    std::optional<std::string> note;
  };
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

TEST(ReferenceTest, LongPastedTextEndsQuickly) {
  // A million letters: without the length bound this measured edit distances for minutes.
  std::string pasted(1000000, 'x');
  EXPECT_TRUE(parse_references(canon_names(), pasted + " 3:16", std::nullopt, 5).empty());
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
}

TEST(ReferenceTest, ParseVerseKey) {
  struct Case {
    const char* text;
    std::optional<VerseKey> expected;
  };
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
  EXPECT_EQ(edit_distance("jhon", "john"), 2u);
  EXPECT_EQ(edit_distance("\xC3\xA9t\xC3\xA9", "ete"), 2u);  // "été": two substitutions
  EXPECT_EQ(edit_distance("same", "same"), 0u);
}

TEST(ReferenceTest, BookNameGroupsSortedWithNativeNamesNormalised) {
  BookNameGroups names = book_name_groups({{"1JN", "I  Jöhn!"}}, {});
  ASSERT_FALSE(names.groups.empty());
  EXPECT_TRUE(std::is_sorted(names.groups.begin(), names.groups.end(),
                             [](auto& a, auto& b) { return a.book_id < b.book_id; }));
  auto group = std::find_if(names.groups.begin(), names.groups.end(),
                            [](auto& g) { return g.book_id == "1JN"; });
  ASSERT_NE(group, names.groups.end());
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
