/*
 * Pins the embedded book and alias tables to fixed totals and spot values, then checks what is
 * built on them: lookups by id, alias and Douay title, range labels, and two sort orders. Those
 * tests read one shared canon through canon(). The later ones build their own Canon from small
 * tables or JSON text, where ties, repeated keys and damage can be set up at will. Load failures
 * are seen through the log, so a LogCapture has to be alive before the load runs.
 */
#include "canon/canon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "canon/canon_tables.h"
#include "log_capture.h"

namespace corvanel {
namespace {

const Canon& canon() {
  return global_canon();
}

std::int64_t verse_total(const Book& book) {
  std::int64_t total = 0;
  for (auto n : book.versesPerChapter) total += n;
  return total;
}

TEST(CanonTest, EmbeddedBooksInOrderWithTheirTotals) {
  ASSERT_EQ(canon().books.size(), 85u);
  struct Totals {
    std::int64_t books = 0, chapters = 0, verses = 0;
  };
  std::map<Testament, Totals> totals;
  for (std::size_t i = 0; i < canon().books.size(); ++i) {
    const Book& book = canon().books[i];
    EXPECT_EQ(book.defaultOrder, static_cast<std::int64_t>(i + 1)) << book.id;
    EXPECT_EQ(canon().by_id.at(book.id), i);
    // The two fields are separate in the table. Pairing book.chapters with
    // versesPerChapter.back(), as the sort key test does, names a book's last verse only while
    // they agree.
    EXPECT_EQ(book.versesPerChapter.size(), static_cast<std::size_t>(book.chapters)) << book.id;
    auto& t = totals[book.testament];
    ++t.books;
    t.chapters += book.chapters;
    t.verses += verse_total(book);
  }
  EXPECT_EQ(totals[Testament::OT].books, 39);
  EXPECT_EQ(totals[Testament::DC].books, 19);
  EXPECT_EQ(totals[Testament::NT].books, 27);
  EXPECT_EQ(totals[Testament::OT].chapters + totals[Testament::NT].chapters, 1189);
  EXPECT_EQ(totals[Testament::OT].chapters + totals[Testament::NT].chapters +
                totals[Testament::DC].chapters,
            1412);
  EXPECT_EQ(totals[Testament::OT].verses, 23145);
  EXPECT_EQ(totals[Testament::NT].verses, 7957);
  EXPECT_EQ(totals[Testament::DC].verses, 7046);
  // Testaments run in blocks: OT 1-39, DC 40-58, NT 59-85.
  EXPECT_EQ(canon().books[38].id, "MAL");
  EXPECT_EQ(canon().books[39].id, "TOB");
  EXPECT_EQ(canon().books[57].id, "DAG");
  EXPECT_EQ(canon().books[58].id, "MAT");
}

TEST(CanonTest, BookRecordsAndVerseCounts) {
  const Book* esg = canon().book("ESG");
  ASSERT_NE(esg, nullptr);
  EXPECT_EQ(esg->osis, "AddEsth");
  EXPECT_EQ(esg->name, "Esther (Greek)");
  EXPECT_EQ(esg->shortName, "Esth Gr");
  EXPECT_EQ(esg->testament, Testament::DC);
  EXPECT_EQ(esg->defaultOrder, 42);

  struct Case {
    const char* id;
    std::int64_t chapter, verses;
  };
  // A count of 0 does not tell whether a chapter exists: ESG 1 gives 0 inside a book that has 24
  // verses in chapter 16, while GEN 0, 51 and -1 lie outside Genesis.
  const Case cases[] = {
      {"PSA", 3, 8},  {"PSA", 119, 176}, {"PSA", 117, 2}, {"NUM", 16, 50}, {"DAN", 4, 37},
      {"JOL", 2, 32}, {"MAL", 4, 6},     {"REV", 12, 17}, {"2CO", 13, 14}, {"3JN", 1, 14},
      {"ESG", 1, 0},  {"ESG", 16, 24},   {"LJE", 1, 73},  {"DAG", 3, 97},  {"SIR", 51, 30},
      {"GEN", 0, 0},  {"GEN", 51, 0},    {"GEN", -1, 0},  {"JHN", 3, 36},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canon().book(c.id)->verse_count(c.chapter), c.verses) << c.id << " " << c.chapter;
  }
  EXPECT_EQ(canon().book("JOL")->chapters, 3);
  EXPECT_EQ(canon().book("MAL")->chapters, 4);
  std::int64_t largest = 0;
  for (const auto& book : canon().books) {
    for (auto n : book.versesPerChapter) largest = std::max(largest, n);
  }
  EXPECT_EQ(largest, 176);
}

TEST(CanonTest, LookupsById) {
  EXPECT_EQ(canon().book("gen"), nullptr);  // ids are exact and case-sensitive
  EXPECT_FALSE(canon().contains_id("Gen"));
  EXPECT_TRUE(canon().contains_id("1SA"));
  EXPECT_EQ(canon().book_name("1SA"), "1 Samuel");
  // An unknown id has a different answer in each lookup: book() gives nullptr, contains_id()
  // false, testament() nullopt, and book_name() hands back the id itself, which leaves a label
  // something to show.
  EXPECT_EQ(canon().book_name("XYZ"), "XYZ");
  EXPECT_EQ(canon().testament("S3Y"), Testament::DC);
  EXPECT_EQ(canon().testament("JUD"), Testament::NT);
  EXPECT_EQ(canon().testament("XYZ"), std::nullopt);
}

TEST(CanonTest, AliasIndexHasOnlyTheDeclaredAmbiguousKeys) {
  EXPECT_EQ(canon().alias_index.size(), 382u);
  std::map<std::string, std::vector<std::string>> several;
  for (const auto& [key, ids] : canon().alias_index) {
    if (ids.size() > 1) several[key] = ids;
  }
  // The order of the ids is compared too. JUD stands before JDG although Judges comes first in the
  // Bible, so these lists do not follow canon order.
  std::map<std::string, std::vector<std::string>> expected = {
      {"jo", {"JHN", "JOB", "JOL", "JON", "JOS"}},
      {"jud", {"JUD", "JDG"}},
      {"ju", {"JUD", "JDG"}},
      {"phi", {"PHP", "PHM"}},
  };
  EXPECT_EQ(several, expected);
  // The same four keys must be declared ambiguous. Two books that came to share an alias by
  // accident would appear in the map above but not in this set.
  EXPECT_EQ(canon().ambiguous_keys, (StringSet{"jo", "jud", "ju", "phi"}));
  EXPECT_TRUE(canon().is_ambiguous("jo"));
  EXPECT_FALSE(canon().is_ambiguous("jos"));
}

TEST(CanonTest, AliasLookups) {
  struct Case {
    const char* name;
    std::vector<std::string> ids;  // empty: no key
  };
  // Spellings are normalized before the lookup, so "First John" and "I John" reach one book. "3
  // Kings" has no key here, as it is a Douay title.
  const Case cases[] = {
      {"jos", {"JOS"}},
      {"joh", {"JHN"}},
      {"1 Kings", {"1KI"}},
      {"3 Kings", {}},
      {"Canticle of Canticles", {"SNG"}},
      {"Wisdom of Jesus Son of Sirach", {"SIR"}},
      {"Song of the Three Young Men", {"S3Y"}},
      {"AddEsth", {"ESG"}},
      {"First John", {"1JN"}},
      {"I John", {"1JN"}},
      {"Revelations", {"REV"}},
      {"Esth Gr", {"ESG"}},
      {"Psalm 151", {"PS2"}},
  };
  for (const auto& c : cases) {
    const auto* ids = canon().alias_books(normalize_book_name(c.name));
    if (c.ids.empty()) {
      EXPECT_EQ(ids, nullptr) << c.name;
    } else {
      ASSERT_NE(ids, nullptr) << c.name;
      EXPECT_EQ(*ids, c.ids) << c.name;
    }
  }
}

TEST(CanonTest, DouayTitlesDifferFromTheAliasIndex) {
  struct Case {
    const char* title;
    const char* douay;
    const char* alias;  // nullptr: no key in the alias index
  };
  // Douay Bibles call the books of Samuel 1 and 2 Kings, which moves the English 1 and 2 Kings to
  // 3 and 4. One key, "1 Kings", must therefore give 1SA in one index and 1KI in the other.
  const Case cases[] = {
      {"1 Kings", "1SA", "1KI"},     {"2 Kings", "2SA", "2KI"},  {"3 Kings", "1KI", nullptr},
      {"4 Kings", "2KI", nullptr},   {"1 Esdras", "EZR", "1ES"}, {"2 Esdras", "NEH", "2ES"},
      {"III Kings", "1KI", nullptr},
  };
  for (const auto& c : cases) {
    std::string key = normalize_book_name(c.title);
    EXPECT_EQ(canon().douay_book(key), std::optional<std::string_view>(c.douay)) << c.title;
    const auto* ids = canon().alias_books(key);
    if (c.alias) {
      ASSERT_NE(ids, nullptr) << c.title;
      EXPECT_EQ(*ids, std::vector<std::string>{c.alias}) << c.title;
    } else {
      EXPECT_EQ(ids, nullptr) << c.title;
    }
  }
  // Seven cases but six keys: "III Kings" normalizes to the key of "3 Kings".
  EXPECT_EQ(canon().douay_index.size(), 6u);
  EXPECT_EQ(canon().douay_book("genesis"), std::nullopt);
}

TEST(CanonTest, ResolveBookTitleTriesDouayTitlesOnlyForVulgate) {
  struct Case {
    const char* title;
    const char* scheme;
    std::optional<std::string> id;
  };
  // The scheme is compared exactly, so "Vulgate" skips the Douay titles and 2 Esdras stays 2ES.
  // With "vulgate", a title the Douay index lacks, such as Genesis, goes on to the aliases. "Jo"
  // stands for five books and gives no id instead of the first.
  const Case cases[] = {
      {"1 Kings", "vulgate", "1SA"},
      {"1 Kings", "kjv", "1KI"},
      {"3 Kings", "vulgate", "1KI"},
      {"3 Kings", "kjv", {}},
      {"II Esdras", "vulgate", "NEH"},
      {"2 Esdras", "Vulgate", "2ES"},
      {"Genesis", "vulgate", "GEN"},
      {"Jo", "kjv", {}},
      {"", "kjv", {}},
      {"Osee", "vulgate", "HOS"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_book_title(canon(), c.title, c.scheme), c.id) << c.title << " " << c.scheme;
  }
}

TEST(CanonTest, FormatRangeLabel) {
  struct Case {
    const char* id;
    std::int64_t chapter, verse_start, chapter_end, verse_end;
    const char* label;
  };
  // The end is shortened by what it shares with the start: nothing for the same verse, the verse
  // alone within a chapter, chapter and verse across chapters. Numbers are printed as given, even
  // -1 and 0.
  const Case cases[] = {
      {"JHN", 3, 16, 3, 16, "John 3:16"},
      {"ROM", 5, 1, 5, 11, "Romans 5:1\u201311"},
      {"GEN", 1, 1, 2, 3, "Genesis 1:1\u20132:3"},
      {"XYZ", 1, 1, 1, 1, "XYZ 1:1"},
      {"S3Y", 1, -1, 1, 0, "Song of the Three Young Men 1:-1\u20130"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_range_label(c.id, c.chapter, c.verse_start, c.chapter_end, c.verse_end),
              c.label);
  }
}

TEST(CanonTest, CanonSortKeyFollowsBibleOrder) {
  const CanonSortKey mat = canon_sort_key({"MAT", 1, 1});
  for (const auto& book : canon().books) {
    if (book.testament != Testament::DC) continue;
    EXPECT_LT(canon_sort_key({book.id, book.chapters, book.versesPerChapter.back()}), mat);
  }
  EXPECT_LT(mat, canon_sort_key({"ACT", 1, 1}));
  // A book the canon lacks counts as order 0, ahead of Genesis at 1, and the book is compared
  // before chapter 99. Search hits do the opposite and put such a book last.
  EXPECT_LT(canon_sort_key({"XYZ", 99, 99}), canon_sort_key({"GEN", 1, 1}));
  EXPECT_EQ(canon_sort_key({"XYZ", 2, 3}), (CanonSortKey{0, 2, 3}));
  EXPECT_LT(canon_sort_key({"PSA", 119, 176}), canon_sort_key({"PSA", 120, 1}));
}

struct Entry {
  std::string bookId;
  std::int64_t chapter, verseStart;
  int tag;
};

TEST(CanonTest, RangeStartOrderIsStableForEqualStarts) {
  std::vector<Entry> entries = {{"JHN", 3, 16, 0}, {"GEN", 1, 1, 1}, {"XYZ", 1, 1, 2},
                                {"JHN", 3, 16, 3}, {"TOB", 1, 1, 4}, {"JHN", 3, 2, 5}};
  std::ranges::stable_sort(entries, range_start_precedes<Entry>);
  std::vector<int> tags;
  for (const auto& e : entries) tags.push_back(e.tag);
  // XYZ (2) has order 0 and leads, then Genesis (1), Tobit (4) and John 3:2 (5). The John 3:16
  // entries keep input order, 0 before 3, which needs the comparison to be false both ways for
  // equal starts.
  EXPECT_EQ(tags, (std::vector<int>{2, 1, 4, 5, 0, 3}));
}

struct Hit {
  std::string versionId, bookId;
  std::int64_t chapter, verse;
};

TEST(CanonTest, SearchHitOrder) {
  const BookOrderMap order = book_order_map(canon());
  ASSERT_EQ(order.size(), 85u);
  struct Case {
    Hit a, b;
    bool with_map, a_first;
  };
  // Fields decide in turn: book order, chapter, verse, version id. Without a map both books count
  // 999 and tie, so chapter 1 beats chapter 5. Identical hits must give false, as the standard
  // sorts require a strict ordering.
  const Case cases[] = {
      {{"v", "GEN", 5, 5}, {"v", "EXO", 1, 1}, true, true},
      {{"v", "EXO", 1, 1}, {"v", "GEN", 5, 5}, false, true},    // no map: chapter decides
      {{"v", "XYZ", 1, 1}, {"v", "REV", 22, 21}, true, false},  // missing book counts 999
      {{"v", "JHN", 3, 16}, {"v", "JHN", 3, 17}, true, true},
      {{"b", "JHN", 3, 16}, {"a", "JHN", 3, 16}, true, false},
      {{"B", "JHN", 3, 16}, {"a", "JHN", 3, 16}, true, true},  // bytewise: upper case first
      {{"a", "JHN", 3, 16}, {"a", "JHN", 3, 16}, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(search_hit_precedes(c.with_map ? order : BookOrderMap{}, c.a, c.b), c.a_first)
        << c.a.bookId << " " << c.b.bookId << " " << c.a.versionId << c.b.versionId;
  }
}

// Four one-verse books, not in order: BBB and CCC tie on order 2, and AAA appears twice, with
// orders 1 and 3.
std::vector<Book> tiny_books() {
  auto book = [](std::string id, std::int64_t order) {
    return Book{id, id, id + " name", id, Testament::OT, order, 1, {1}};
  };
  return {book("BBB", 2), book("AAA", 1), book("CCC", 2), book("AAA", 3)};
}

TEST(CanonTest, BuildSortsStablyAndIndexesInTableOrder) {
  // File order of the alias entries plays no part: ZZZ comes after AAA whatever the text says.
  auto tables = read_aliases_table(R"({
    "aliases": {"ZZZ": ["Shared", "only z"], "AAA": ["shared"], "BBB": ["", "--"]},
    "ambiguous": {"sh": ["CCC", "BBB"], "AB": ["BBB", "AAA"]},
    "douay": {"Old Name": "CCC", "Old Name ": "BBB"}
  })");
  ASSERT_TRUE(tables) << tables.error().format_message();
  Canon built = Canon::build(tiny_books(), *tables);
  std::vector<std::string> order;
  for (const auto& book : built.books) order.push_back(book.id + std::to_string(book.defaultOrder));
  EXPECT_EQ(order, (std::vector<std::string>{"AAA1", "BBB2", "CCC2", "AAA3"}));
  EXPECT_EQ(built.by_id.at("AAA"), 3u);  // a repeated id: the later position wins
  EXPECT_EQ(built.book("AAA")->defaultOrder, 3);
  // "Shared" and "shared" meet in one key. ZZZ is indexed although the book list has no such book.
  EXPECT_EQ(*built.alias_books("shared"), (std::vector<std::string>{"AAA", "ZZZ"}));
  // "aaa" came from the first book's id; the later AAA adds nothing twice.
  EXPECT_EQ(*built.alias_books("aaa"), std::vector<std::string>{"AAA"});
  // Ambiguous entries go in by key as written: "AB" sorts before "sh".
  EXPECT_EQ(*built.alias_books("ab"), (std::vector<std::string>{"BBB", "AAA"}));
  EXPECT_EQ(*built.alias_books("sh"), (std::vector<std::string>{"CCC", "BBB"}));
  // The BBB aliases "" and "--" normalize to nothing and are left out; an empty key would let a
  // blank title match a book.
  EXPECT_EQ(built.alias_index.count(""), 0u);
  EXPECT_EQ(built.ambiguous_keys, (StringSet{"ab", "sh"}));
  // Two titles with one matching key: the later (in byte order) wins.
  EXPECT_EQ(built.douay_book("oldname"), std::optional<std::string_view>("BBB"));
}

TEST(CanonTest, AliasesTableKeepsTheLastOfARepeatedInnerKey) {
  // Inside aliases and douay a repeated key replaces the earlier value without merging, so "first"
  // is gone. A repeated top-level key or book field is an error instead, as the damaged tables
  // below show.
  auto tables = read_aliases_table(R"({
    "aliases": {"GEN": ["first"], "GEN": ["second"]},
    "ambiguous": {}, "douay": {"1 Kings": "1KI", "1 Kings": "1SA"}, "extra": 1
  })");
  ASSERT_TRUE(tables) << tables.error().format_message();
  EXPECT_EQ(tables->aliases.at("GEN"), std::vector<std::string>{"second"});
  EXPECT_EQ(tables->douay.at("1 Kings"), "1SA");
}

const char* const GOOD_BOOK =
    R"({"id": "GEN", "osis": "Gen", "name": "Genesis", "shortName": "Gen", "testament": "OT",
        "defaultOrder": 1, "chapters": 1, "versesPerChapter": [31], "countSource": "eng-kjv"})";
const char* const GOOD_ALIASES = R"({"aliases": {}, "ambiguous": {}, "douay": {}})";

std::string books_with(const std::string& book) {
  return R"({"books": [)" + book + "]}";
}

// Changes the first match. If from is absent, find gives npos and replace throws
// std::out_of_range, so an outdated pattern fails the test instead of passing the unedited text
// on.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST(CanonTest, DamagedTableGivesOneLogLineAndAnEmptyCanon) {
  struct Case {
    const char* what;
    std::string books, aliases;
  };
  const std::string good = books_with(GOOD_BOOK);
  // Each case damages one table and leaves the other intact. Numbers have to be written as
  // integers: 1.0 is refused although it is whole, and 9223372036854775808 is one above the
  // largest signed 64-bit value.
  const Case cases[] = {
      {"syntax error", "{\"books\": [", GOOD_ALIASES},
      {"trailing text", good + " x", GOOD_ALIASES},
      {"no books key", "{\"book\": []}", GOOD_ALIASES},
      {"books given twice", R"({"books": [], "books": []})", GOOD_ALIASES},
      {"book key twice", books_with(replaced(GOOD_BOOK, "\"osis\"", "\"id\": \"X\", \"osis\"")),
       GOOD_ALIASES},
      {"missing key", books_with(replaced(GOOD_BOOK, "\"shortName\": \"Gen\",", "")), GOOD_ALIASES},
      {"unknown testament", books_with(replaced(GOOD_BOOK, "\"OT\"", "\"AP\"")), GOOD_ALIASES},
      {"fraction", books_with(replaced(GOOD_BOOK, "[31]", "[31.5]")), GOOD_ALIASES},
      {"whole float", books_with(replaced(GOOD_BOOK, "\"chapters\": 1", "\"chapters\": 1.0")),
       GOOD_ALIASES},
      {"beyond 64 bits",
       books_with(
           replaced(GOOD_BOOK, "\"defaultOrder\": 1", "\"defaultOrder\": 9223372036854775808")),
       GOOD_ALIASES},
      {"name not text", books_with(replaced(GOOD_BOOK, "\"Genesis\"", "7")), GOOD_ALIASES},
      {"no douay", good, R"({"aliases": {}, "ambiguous": {}})"},
      {"aliases twice", good, R"({"aliases": {}, "aliases": {}, "ambiguous": {}, "douay": {}})"},
      {"alias not text", good, R"({"aliases": {"GEN": [1]}, "ambiguous": {}, "douay": {}})"},
      {"douay not text", good, R"({"aliases": {}, "ambiguous": {}, "douay": {"x": ["GEN"]}})"},
  };
  for (const auto& c : cases) {
    testing::LogCapture log;
    Canon loaded = load_canon_from(c.books, c.aliases);
    // Nothing is kept in part: a fault in the alias text empties the books as well, although the
    // book text was good.
    EXPECT_TRUE(loaded.books.empty()) << c.what;
    EXPECT_TRUE(loaded.by_id.empty() && loaded.alias_index.empty() &&
                loaded.ambiguous_keys.empty() && loaded.douay_index.empty())
        << c.what;
    EXPECT_EQ(loaded.book_name("GEN"), "GEN");
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_NE(lines[0].find(" [ERROR] Failed to load canon data: "), std::string::npos)
        << c.what << ": " << lines[0];
  }
}

TEST(CanonTest, RepeatedTopLevelAliasesKeyIsFoundPastNestedText) {
  struct Case {
    std::string text, error;
  };
  const Case cases[] = {
      {"{\"douay\": {\"a}\\\"\": \"X\"},\n \"aliases\": {\"GEN\": [\"[x\", \"{\"]},\n"
       " \"ambiguous\": {}, \"douay\": {}}",
       "duplicate field `douay` at line 3 column 25"},
      {R"({"aliases": {}, "ambiguous": {}, "douay": {}, "\u0061liases": {}})",
       "duplicate field `aliases` at line 1 column 60"},
      {R"({"aliases": {}, "ambiguous": [], "douay": {}})",
       "invalid type: array, expected an object at `ambiguous`"},
      {R"({"aliases": {"GEN": ["Gen", 3]}, "ambiguous": {}, "douay": {}})",
       "invalid type: integer 3, expected a string at `aliases.GEN[1]`"},
  };
  for (const auto& c : cases) {
    testing::LogCapture log;
    EXPECT_TRUE(load_canon_from(books_with(GOOD_BOOK), c.text).books.empty());
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("[ERROR] Failed to load canon data: " + c.error)) << lines[0];
  }
}

TEST(CanonTest, SoundTablesLoadWithoutLogging) {
  testing::LogCapture log;
  // The unedited texts load, which shows that the damaged cases fail through their one change. The
  // alias table is empty, so "genesis" comes from the book's own name.
  Canon loaded = load_canon_from(books_with(GOOD_BOOK), GOOD_ALIASES);
  ASSERT_EQ(loaded.books.size(), 1u);
  EXPECT_EQ(loaded.books[0].versesPerChapter, std::vector<std::int64_t>{31});
  EXPECT_EQ(*loaded.alias_books("genesis"), std::vector<std::string>{"GEN"});
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace corvanel
