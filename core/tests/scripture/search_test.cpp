#include "scripture/search.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <regex>
#include <set>

#include "scripture/migrations.h"
#include "scripture/verse_terms.h"
#include "scripture_fixture.h"

namespace corvanel {
namespace {

using testing::ScriptureStore;

TEST(SearchQueryTest, TypedTextBecomesAnFtsQuery) {
  struct Case {
    const char* typed;
    bool whole_words;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"faith hope", false, R"("faith"* "hope"*)"},
      {"faith hope", true, R"("faith" "hope")"},
      {"shepherd*", true, R"("shepherd"*)"},
      {"shepherd*,", true, R"("shepherd")"},  // the star must end the raw word
      {"faith and (hope or love)", false, R"("faith"* AND ("hope"* OR "love"*))"},
      {"\"living water\"", false, R"("living water")"},
      {"\"living water\"", true, R"("living water")"},
      {"hope -love", false, R"("hope"* NOT "love"*)"},
      {"-love", false, R"("love"*)"},
      {"hope OR -love", false, R"("hope"* OR "love"*)"},
      {"(hope) faith", false, R"(("hope"*) AND "faith"*)"},
      {"faith (hope", false, R"("faith"* AND ("hope"*))"},
      {"faith) OR", false, R"("faith"*)"},
      // A word the full-text tokenizer splits is a phrase of its parts, in the order typed. The
      // star stays only where it still means "words beginning with": never on a one-letter part.
      {"shepherd's", false, R"("shepherd s")"},
      {"well-known \"Lord, God\"", false, R"("well known"* "Lord God")"},
      {"Beth-el", false, R"("Beth el"*)"},
      {"Beth-el", true, R"("Beth el")"},
      {"Beth-el*", true, R"("Beth el"*)"},
      {"Abed-nego's", false, R"("Abed nego s")"},
      {"Lord's", false, R"("Lord s")"},
      {"Lord's", true, R"("Lord s")"},
      {"Lord\xE2\x80\x99s", false, R"("Lord s")"},  // U+2019
      {"Lord\xE2\x80\x99s", true, R"("Lord s")"},
      {"Lord's*", true, R"("Lord s")"},
      {"sons'", false, R"("sons"*)"},  // nothing after the apostrophe: one word
      {"St.John", false, R"("St John"*)"},
      {"St.John", true, R"("St John")"},
      {"e.g.", false, R"("e g")"},
      {"3:16", false, R"("3 16"*)"},
      {"love -Beth-el", false, R"("love"* NOT "Beth el"*)"},
      {"\"the Beth-el altar\"", false, R"("the Beth el altar")"},
      {"ge\xCC\x81nese", true, R"("genese")"},  // a combining accent is dropped, not a split
      {"-\"living water\"", false, R"("living water")"},  // a lone minus negates nothing
      // A minus whose word adds no term negates nothing, neither the next word nor a phrase.
      {"love -- faith", false, R"("love"* "faith"*)"},
      {"love -! \"living water\"", false, R"("love"* "living water")"},
      {"love -! (faith)", true, R"("love" AND ("faith"))"},
      {"\"shepherd's   crook", false, R"("shepherd s crook")"},  // an open quote runs to the end
      {"\xE2\x80\x9Cliving water\xE2\x80\x9D", true, R"("living" "water")"},  // curly quotes
      {"faith nOt hope", true, R"("faith" NOT "hope")"},
      {"and faith", true, R"("faith")"},  // an operator at the start is dropped
      // So is one after another operator, after "(" or before ")", and a group of nothing.
      {"faith AND OR hope", true, R"("faith" AND "hope")"},
      {"faith or and not hope", true, R"("faith" OR "hope")"},
      {"faith AND NOT hope", true, R"("faith" NOT "hope")"},  // the exclusion is kept
      {"faith and -hope", true, R"("faith" NOT "hope")"},
      {"(AND hope) faith", true, R"(("hope") AND "faith")"},
      {"faith (OR hope)", true, R"("faith" AND ("hope"))"},
      {"(faith AND) hope", true, R"(("faith") AND "hope")"},
      {"faith (-hope)", true, R"("faith" AND ("hope"))"},  // a group cannot start with NOT
      {"faith () hope", true, R"("faith" "hope")"},
      {"faith OR () hope", true, R"("faith" OR "hope")"},
      {"faith OR (AND) OR hope", true, R"("faith" OR "hope")"},
      {"((faith) OR", true, R"((("faith")))"},
      {"faith ( ) ) OR ( hope", true, R"("faith" OR ("hope"))"},
      {"(()) OR", true, std::nullopt},
      {"g\xC3\xA9n\xC3\xA8se \xD9\xA3", true, "\"g\xC3\xA9n\xC3\xA8se\" \"\xD9\xA3\""},
      {"", false, std::nullopt},
      {"   \t ", false, std::nullopt},
      {"()", false, std::nullopt},
      {"!!!", false, std::nullopt},
      {"AND", false, std::nullopt},
      {"\"\"", false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build_fts_query(c.typed, c.whole_words), c.expected) << c.typed;
  }
}

// Whatever is typed, the query holds only quoted words, the three operators and parentheses:
// no column filter, NEAR group, caret or stray quote gets through.
TEST(SearchQueryTest, TypedSyntaxCannotReachTheFullTextEngine) {
  const std::regex allowed(
      R"(^(\(|\)|AND|OR|NOT|"[^"\s():*^]+( [^"\s():*^]+)*"\*?)( ?(\(|\)|AND|OR|NOT|"[^"\s():*^]+( [^"\s():*^]+)*"\*?))*$)");
  const char* hostile[] = {
      "text:love",
      "NEAR(love hope, 2)",
      "^love",
      "love\"",
      "{text}: love",
      "'); DROP TABLE verse; --",
      "\"a\" \"b\" OR\"c",
      "lo*ve *",
      "- -- --- -x",
      "((((love",
      ")))love(((",
      "NOT NOT love",
      "\"unclosed phrase",
      "a\\\"b",
      "col:\"x y\"",
      "+love",
  };
  for (const char* text : hostile) {
    for (bool whole : {false, true}) {
      auto query = build_fts_query(text, whole);
      if (query) EXPECT_TRUE(std::regex_match(*query, allowed)) << text << " -> " << *query;
    }
  }
}

std::string repeated(std::string_view word, std::size_t n, std::string_view separator = " ") {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) text += separator;
    text += word;
  }
  return text;
}

// Each word of a term, a phrase or a split word counts; past MAX_SEARCH_WORDS the rest of the
// text is ignored, and the query says so.
TEST(SearchQueryTest, AQueryUsesAtMostMaxSearchWordsWords) {
  const std::size_t max = MAX_SEARCH_WORDS;
  struct Case {
    std::string typed;
    std::string expected;
    bool ignored;
  };
  const Case cases[] = {
      {repeated("love", max), repeated(R"("love")", max), false},
      {repeated("love", max + 1), repeated(R"("love")", max), true},
      {repeated("love", 400), repeated(R"("love")", max), true},
      // A phrase crossing the bound keeps its first words.
      {"\"" + repeated("w", max + 8) + "\"", "\"" + repeated("w", max) + "\"", true},
      {repeated("love", max - 1) + " Beth-el", repeated(R"("love")", max - 1) + R"( "Beth")", true},
      // Operators and parentheses after the bound go with the words they joined.
      {repeated("love", max) + " AND (hope OR faith)", repeated(R"("love")", max), true},
      {repeated("love", max - 1) + " (hope OR faith)",
       repeated(R"("love")", max - 1) + R"( AND ("hope"))", true},
  };
  for (const Case& c : cases) {
    auto query = build_bounded_fts_query(c.typed, true);
    ASSERT_TRUE(query) << c.typed;
    EXPECT_EQ(query->text, c.expected) << c.typed;
    EXPECT_EQ(query->words_ignored, c.ignored) << c.typed;
  }
  auto few = build_bounded_fts_query("faith hope", false);
  ASSERT_TRUE(few);
  EXPECT_FALSE(few->words_ignored);
}

TEST(SearchSnippetTest, SplitsMarkedRuns) {
  auto runs = split_snippet_marks(
      "\x01"
      "God\x02 so loved the \x01world\x02\xE2\x80\xA6");
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].text, "God");
  EXPECT_EQ(runs[0].highlighted, 1);
  EXPECT_EQ(runs[1].text, " so loved the ");
  EXPECT_EQ(runs[1].highlighted, 0);
  EXPECT_EQ(runs[2].text, "world");
  EXPECT_EQ(runs[3].text, "\xE2\x80\xA6");
  EXPECT_EQ(runs[3].highlighted, 0);

  auto plain = split_snippet_marks("no marks");
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].highlighted, 0);
  EXPECT_TRUE(split_snippet_marks("").empty());
  EXPECT_TRUE(split_snippet_marks("\x01\x02").empty());
}

TEST(SearchStoryRefTest, ParsesOnlyStoryHits) {
  using Pair = std::pair<std::string, std::int64_t>;
  EXPECT_EQ(parse_story_ref_id("story", "kjv:3"), Pair("kjv", 3));
  EXPECT_EQ(parse_story_ref_id("story", "a:b:-12"), Pair("a:b", -12));
  EXPECT_EQ(parse_story_ref_id("story", "kjv:"), std::nullopt);
  EXPECT_EQ(parse_story_ref_id("story", "kjv:x"), std::nullopt);
  EXPECT_EQ(parse_story_ref_id("story", "kjv"), std::nullopt);
  EXPECT_EQ(parse_story_ref_id("note", "kjv:3"), std::nullopt);
}

TEST(SearchTestamentTest, BooksOfEachTestamentInCanonOrder) {
  auto ot = testament_book_ids(Testament::OT);
  auto dc = testament_book_ids(Testament::DC);
  auto nt = testament_book_ids(Testament::NT);
  ASSERT_EQ(ot.size(), 39u);
  ASSERT_EQ(dc.size(), 19u);
  ASSERT_EQ(nt.size(), 27u);
  EXPECT_EQ(ot.front(), "GEN");
  EXPECT_EQ(dc.front(), "TOB");
  EXPECT_EQ(nt.back(), "REV");
}

class SearchStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db_);
    db_.add_version("kjv");
    db_.add_version("web");
    db_.add_verse("kjv", "JHN", 3, 16, "For God so loved the world");
    db_.add_verse("web", "JHN", 3, 16, "For God so loved the world");
    db_.add_verse("kjv", "GEN", 22, 2, "thine only son Isaac, whom thou lovest");
    db_.add_verse("kjv", "1JN", 4, 8, "He that loveth not knoweth not God; for God is love.");
    db_.add_verse("kjv", "TOB", 4, 13, "love thy brethren");
    db_.add_verse("kjv", "JHN", 4, 1, "living water was not love");
    db_.add_verse("kjv", "ROM", 5, 8, "But God commendeth his l\xC3\xB6ve toward us");
  }

  std::vector<std::string> refs(const VerseSearchResults& results) {
    std::vector<std::string> out;
    for (auto& h : results.hits) {
      out.push_back(h.versionId + ":" + h.bookId + "." + std::to_string(h.chapter) + "." +
                    std::to_string(h.verse));
    }
    return out;
  }

  Result<VerseSearchResults> search(std::string_view text, const SearchScope& scope = {},
                                    std::vector<std::string> versions = {"kjv"},
                                    bool whole_words = false) {
    return search_verses(db_.store(), text, versions, scope, whole_words, 500);
  }

  ScriptureStore db_;
};

TEST_F(SearchStoreTest, ScopesFilterBooksAndChapters) {
  struct Case {
    SearchScope scope;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{SearchScope::WholeBible{}},
       {"kjv:GEN.22.2", "kjv:TOB.4.13", "kjv:JHN.3.16", "kjv:JHN.4.1", "kjv:ROM.5.8",
        "kjv:1JN.4.8"}},
      {{SearchScope::OldTestament{}}, {"kjv:GEN.22.2"}},
      {{SearchScope::Deuterocanon{}}, {"kjv:TOB.4.13"}},
      {{SearchScope::NewTestament{}},
       {"kjv:JHN.3.16", "kjv:JHN.4.1", "kjv:ROM.5.8", "kjv:1JN.4.8"}},
      {{SearchScope::Book{"JHN"}}, {"kjv:JHN.3.16", "kjv:JHN.4.1"}},
      {{SearchScope::Book{"jhn"}}, {}},
      {{SearchScope::BookRange{"ROM", "JHN"}}, {"kjv:JHN.3.16", "kjv:JHN.4.1", "kjv:ROM.5.8"}},
      // A range with a book the canon does not know filters nothing.
      {{SearchScope::BookRange{"JHN", "XYZ"}},
       {"kjv:GEN.22.2", "kjv:TOB.4.13", "kjv:JHN.3.16", "kjv:JHN.4.1", "kjv:ROM.5.8",
        "kjv:1JN.4.8"}},
      {{SearchScope::Chapter{"JHN", 4}}, {"kjv:JHN.4.1"}},
      {{SearchScope::Chapter{"JHN", 5}}, {}},
  };
  for (const Case& c : cases) {
    auto results = search("lov", c.scope);
    ASSERT_TRUE(results) << results.error().format_message();
    EXPECT_EQ(refs(*results), c.expected) << c.scope.value.index();
    EXPECT_EQ(results->total, static_cast<std::int64_t>(c.expected.size()));
  }
}

TEST_F(SearchStoreTest, VersionsSnippetsAndWholeWords) {
  auto both = search("world", {}, {"web", "kjv"});
  ASSERT_TRUE(both);
  EXPECT_EQ(refs(*both), (std::vector<std::string>{"kjv:JHN.3.16", "web:JHN.3.16"}));
  EXPECT_EQ(both->hits[0].snip, "For God so loved the \x01world\x02");
  EXPECT_EQ(both->hits[0].nativeChapter, 3);
  EXPECT_EQ(both->hits[0].nativeVerse, 16);

  auto whole = search("love", {}, {"kjv"}, true);
  ASSERT_TRUE(whole);
  // "löve" matches too: the index folds diacritics.
  EXPECT_EQ(refs(*whole), (std::vector<std::string>{"kjv:TOB.4.13", "kjv:JHN.4.1", "kjv:ROM.5.8",
                                                    "kjv:1JN.4.8"}));
  auto phrase = search("\"living water\" -world");
  ASSERT_TRUE(phrase);
  EXPECT_EQ(refs(*phrase), (std::vector<std::string>{"kjv:JHN.4.1"}));
}

TEST_F(SearchStoreTest, NothingToSearchGivesEmptyResults) {
  for (const char* text : {"", "  ", "()", "!!!", "AND"}) {
    auto results = search(text);
    ASSERT_TRUE(results) << text;
    EXPECT_EQ(results->total, 0);
    EXPECT_TRUE(results->hits.empty());
  }
  auto no_versions = search("love", {}, {});
  ASSERT_TRUE(no_versions);
  EXPECT_EQ(no_versions->total, 0);
}

// Every sequence of up to four words, operators, negations and parentheses makes a query the
// full-text engine accepts: what is typed never ends in a syntax error.
TEST_F(SearchStoreTest, NoTypedSequenceIsASyntaxError) {
  const char* pieces[] = {"love", "\"the world\"", "AND", "OR", "NOT", "-God", "(", ")", "()"};
  std::vector<std::string> texts;
  std::vector<std::string> shorter{""};
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::string> longer;
    for (const std::string& text : shorter) {
      for (const char* piece : pieces) longer.push_back(text + " " + piece);
    }
    texts.insert(texts.end(), longer.begin(), longer.end());
    shorter = std::move(longer);
  }
  std::set<std::optional<std::string>> tried;  // many texts make the same query
  for (const std::string& text : texts) {
    if (!tried.insert(build_fts_query(text, false)).second) continue;
    auto results = search(text);
    ASSERT_TRUE(results) << text << " -> " << build_fts_query(text, false).value_or("-") << ": "
                         << results.error().format_message();
  }
}

// The engine's own parser stops near a hundred nested groups; deeper typing is flattened.
TEST_F(SearchStoreTest, DeepGroupsStillSearch) {
  const std::string deep = repeated("(", 200, "") + "world" + repeated(")", 200, "");
  EXPECT_EQ(build_fts_query(deep, true),
            repeated("(", 16, "") + "\"world\"" + repeated(")", 16, ""));
  for (const std::string& text :
       {deep, repeated("(", 150, "") + "world", repeated("(world OR ", 120, "") + "world",
        repeated("(", 100, " ") + "world" + repeated(")", 300, " ")}) {
    auto results = search(text);
    ASSERT_TRUE(results) << text.substr(0, 40) << ": " << results.error().format_message();
    EXPECT_EQ(results->total, 1) << text.substr(0, 40);
  }
}

TEST_F(SearchStoreTest, HostileTextFindsNothingAndChangesNothing) {
  for (const char* text :
       {"'); DROP TABLE verse; --", "text:love", "NEAR(love world)", "\"\x01\x02\"", "love\"*"}) {
    auto results = search(text);
    if (!results) EXPECT_TRUE(results.error().is_database()) << text;
  }
  auto still = search("world");
  ASSERT_TRUE(still);
  EXPECT_EQ(still->total, 1);
}

// Hyphenated names and possessives as the KJV writes them: the index holds "Beth-el" as the
// words beth and el, and "LORD's" as lord and s.
TEST(SearchStoreWordsTest, HyphensAndApostrophesFindTheTextWrittenThatWay) {
  ScriptureStore db;
  ASSERT_TRUE(db);
  db.add_version("kjv");
  db.add_verse("kjv", "GEN", 28, 19,
               "And he called the name of that place Beth-el: but the name of that city was "
               "called Luz at the first.");
  db.add_verse("kjv", "GEN", 12, 8, "and pitched his tent, having Bethel on the west");
  db.add_verse("kjv", "EXO", 12, 11, "ye shall eat it in haste: it is the LORD's passover.");
  db.add_verse("kjv", "REV", 1, 10, "I was in the Spirit on the Lord\xE2\x80\x99s day");
  db.add_verse("kjv", "DEU", 10, 17,
               "For the LORD your God is God of gods, and Lord of lords, a great God");
  db.add_verse("kjv", "EST", 1, 8, "the officers of the king's house");
  db.add_verse("kjv", "1KI", 20, 1, "and there were thirty and two kings with him");
  db.add_verse("kjv", "DAN", 3, 12, "Shadrach, Meshach, and Abed-nego; these men");
  db.add_verse("kjv", "PSA", 36, 7, "How excellent is thy lovingkindness");
  db.add_verse("kjv", "PSA", 63, 3, "Because thy loving-kindness is better than life");

  struct Case {
    const char* typed;
    bool whole_words;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"Beth-el", false, {"GEN.28.19"}},
      {"Beth-el", true, {"GEN.28.19"}},
      {"beth-EL", false, {"GEN.28.19"}},
      {"Lord's", false, {"EXO.12.11", "REV.1.10"}},  // not "Lord of lords"
      {"Lord's", true, {"EXO.12.11", "REV.1.10"}},
      {"Lord\xE2\x80\x99s", false, {"EXO.12.11", "REV.1.10"}},
      {"Lord\xE2\x80\x99s passover", true, {"EXO.12.11"}},
      {"king's", false, {"EST.1.8"}},  // not "kings"
      {"Abed-nego", false, {"DAN.3.12"}},
      {"Abed-ne", false, {"DAN.3.12"}},  // the last part is still a prefix
      {"loving-kindness", true, {"PSA.63.3"}},
      {"\"thy loving-kindness\"", false, {"PSA.63.3"}},
  };
  for (const Case& c : cases) {
    auto results =
        search_verses(db.store(), c.typed, std::vector<std::string>{"kjv"}, {}, c.whole_words, 500);
    ASSERT_TRUE(results) << c.typed << ": " << results.error().format_message();
    std::vector<std::string> found;
    for (const SearchHit& hit : results->hits) {
      found.push_back(fmt::format("{}.{}.{}", hit.bookId, hit.chapter, hit.verse));
    }
    EXPECT_EQ(found, c.expected) << c.typed << " -> " << *build_fts_query(c.typed, c.whole_words);
  }
}

// The index keeps extra tables for words' first letters, filled by the tokenizer's folded words.
// A prefix query must find exactly what a walk over every term finds, whatever the case,
// diacritics or script of the typed letters.
TEST(SearchStoreWordsTest, ShortPrefixesFindWhatATermScanFinds) {
  ScriptureStore db;
  ASSERT_TRUE(db);
  db.add_version("kjv");
  db.add_version("rv");
  const char* verses[] = {
      "In the beginning God created the heaven and the earth.",
      "Then Thomas thought that three were there; t is a letter.",
      "Ève et élève, été à Thèbes",
      "Straße und Übel, über alles",
      "Ἐν ἀρχῇ ἦν ὁ λόγος",
      "В начале было Слово",
      "the place Beth-el, and Beth-aven; 3:16 and 316",
      "",
  };
  int verse = 1;
  for (const char* text : verses) {
    db.add_verse(verse % 2 ? "kjv" : "rv", "GEN", 1, verse, text);
    ++verse;
  }
  db.write(
      "CREATE VIRTUAL TABLE scan_fts USING fts5(text, content='verse', content_rowid='rowid', "
      "tokenize='unicode61 remove_diacritics 2')");
  db.write("INSERT INTO scan_fts(scan_fts) VALUES ('rebuild')");
  auto rowids = [&](std::string_view table, const std::string& query) {
    return db.store().read([&](Connection& c) -> Result<std::vector<std::int64_t>> {
      auto statement = c.query(
          fmt::format("SELECT rowid FROM {0} WHERE {0} MATCH ? ORDER BY rowid", table), query);
      if (!statement) return fail(std::move(statement.error()));
      return statement->collect([](Statement& row) { return row.column_int64(0); });
    });
  };

  const char* typed_prefixes[] = {"t",  "T", "th", "TH", "the", "thr",     "e",       "é",
                                  "É",  "è", "u",  "Ü",  "st",  "übe",     "ÜBE",     "ἀ",
                                  "λό", "б", "Сл", "3",  "31",  "Beth-av", "beth-EL", "z"};
  for (const char* typed : typed_prefixes) {
    auto query = build_fts_query(typed, false);
    ASSERT_TRUE(query) << typed;
    auto expected = rowids("scan_fts", *query);
    auto found = rowids("verse_fts", *query);
    ASSERT_TRUE(expected && found) << typed;
    EXPECT_EQ(expected->empty(), std::string_view(typed) == "z") << typed;
    EXPECT_EQ(*found, *expected) << typed << " -> " << *query;
    auto results =
        search_verses(db.store(), typed, std::vector<std::string>{"kjv", "rv"}, {}, false, 500);
    ASSERT_TRUE(results) << typed << ": " << results.error().format_message();
    EXPECT_EQ(results->total, static_cast<std::int64_t>(expected->size())) << typed;
  }
}

// Four hundred repeated words took 16 s when every one reached the index; now the first
// MAX_SEARCH_WORDS are searched and the results say that the rest was ignored.
TEST(SearchStoreWordsTest, ALongTextSearchesItsFirstWordsAndSaysSo) {
  ScriptureStore db;
  ASSERT_TRUE(db);
  db.add_version("kjv");
  db.add_verse("kjv", "JHN", 3, 16, "For God so loved the world");
  auto search = [&](const std::string& text) {
    return search_verses(db.store(), text, std::vector<std::string>{"kjv"}, {}, false, 500);
  };
  auto many = search(repeated("love", 400));
  ASSERT_TRUE(many) << many.error().format_message();
  EXPECT_EQ(many->total, 1);
  EXPECT_TRUE(many->words_ignored);
  auto few = search("love world");
  ASSERT_TRUE(few);
  EXPECT_EQ(few->total, 1);
  EXPECT_FALSE(few->words_ignored);
}

TEST(SearchPageTest, CountsAllMatchesAndPagesTheMostRelevantInCanonicalOrder) {
  ScriptureStore db;
  ASSERT_TRUE(db);
  db.add_version("kjv");
  // 1000 weak matches first in canonical order (one "love" in a long verse), then 2000 strong
  // ones (short verses that say little else): the 2000 most relevant are the strong ones.
  const std::string weak =
      "and it came to pass in those days that the people went up unto the mountain to see the "
      "place where the love of the fathers was remembered among all the tribes of the land";
  db.batch([&](Connection& c) {
    auto insert = c.prepare(
        "INSERT INTO verse(versionId, bookId, chapter, verse, nativeChapter, nativeVerse, text) "
        "VALUES ('kjv', ?, ?, ?, ?, ?, ?)");
    ASSERT_TRUE(insert);
    auto add = [&](const char* book, int chapter, int verse, const std::string& text) {
      insert->reset();
      ASSERT_TRUE(insert->bind_all(book, chapter, verse, chapter, verse, text));
      ASSERT_TRUE(insert->run());
    };
    for (int i = 0; i < 1000; ++i) add("GEN", 1 + i / 100, 1 + i % 100, weak);
    // Inserted in reverse canonical order, so the page's order must come from the sort.
    for (int i = 1999; i >= 0; --i)
      add(i < 1000 ? "MAT" : "EXO", 1 + i % 1000 / 100, 1 + i % 100, "love love");
  });
  // The whole Bible lets the index rank every match; a scope ranks only what passes it.
  for (const SearchScope& scope : {SearchScope{SearchScope::WholeBible{}},
                                   SearchScope{SearchScope::BookRange{"REV", "GEN"}}}) {
    auto results =
        search_verses(db.store(), "love", std::vector<std::string>{"kjv"}, scope, true, 500);
    ASSERT_TRUE(results) << results.error().format_message();
    EXPECT_EQ(results->total, 3000);
    ASSERT_EQ(results->hits.size(), 500u);
    for (const SearchHit& hit : results->hits) {
      EXPECT_EQ(hit.bookId, "EXO");
      EXPECT_EQ(hit.snip, "\x01love\x02 \x01love\x02");
    }
    EXPECT_TRUE(std::is_sorted(results->hits.begin(), results->hits.end(),
                               [](const SearchHit& a, const SearchHit& b) {
                                 return std::tie(a.chapter, a.verse) < std::tie(b.chapter, b.verse);
                               }));
    EXPECT_EQ(results->hits.front().chapter, 1);
    EXPECT_EQ(results->hits.front().verse, 1);
    EXPECT_EQ(results->hits.back().chapter, 5);
    EXPECT_EQ(results->hits.back().verse, 100);
  }
}

// The text of the KJV writes "Cæsar" and "manœuvre": each spelling finds both, in any case, as a
// word or a prefix, and the snippet still shows the word as the text writes it.
TEST(SearchStoreWordsTest, LigaturesAndTheirPlainSpellingFindEachOther) {
  ScriptureStore db;
  ASSERT_TRUE(db);
  db.add_version("kjv");
  db.add_verse("kjv", "MAT", 22, 21, "Render therefore unto C\xC3\xA6sar the things");
  db.add_verse("kjv", "LUK", 2, 1, "a decree from Caesar Augustus");
  db.add_verse("kjv", "ACT", 27, 1, "the man\xC5\x93uvre of the ship");
  db.add_verse("kjv", "ACT", 27, 2, "another MANOEUVRE");
  const std::vector<std::string> caesar = {"MAT.22.21", "LUK.2.1"};
  const std::vector<std::string> manoeuvre = {"ACT.27.1", "ACT.27.2"};
  struct Case {
    const char* typed;
    bool whole_words;
    const std::vector<std::string>& expected;
  };
  const Case cases[] = {
      {"Caesar", true, caesar},
      {"C\xC3\xA6sar", true, caesar},
      {"C\xC3\x86SAR", true, caesar},
      {"cae", false, caesar},
      {"c\xC3\xA6", false, caesar},
      {"manoeuvre", true, manoeuvre},
      {"MAN\xC5\x92UVRE", true, manoeuvre},
      {"man\xC5\x93", false, manoeuvre},
  };
  for (const Case& c : cases) {
    auto results =
        search_verses(db.store(), c.typed, std::vector<std::string>{"kjv"}, {}, c.whole_words, 500);
    ASSERT_TRUE(results) << c.typed << ": " << results.error().format_message();
    std::vector<std::string> found;
    for (const SearchHit& hit : results->hits) {
      found.push_back(fmt::format("{}.{}.{}", hit.bookId, hit.chapter, hit.verse));
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected = c.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected) << c.typed;
  }
  auto quoted =
      search_verses(db.store(), "\"unto Caesar\"", std::vector<std::string>{"kjv"}, {}, false, 500);
  ASSERT_TRUE(quoted);
  ASSERT_EQ(quoted->hits.size(), 1u);
  EXPECT_EQ(quoted->hits[0].snip, "Render therefore \x01unto C\xC3\xA6sar\x02 the things");
}

// A library made before the index folded ligatures gets it rebuilt when it is next opened.
TEST(SearchStoreWordsTest, OpeningAnOlderLibraryReindexesItsLigatures) {
  testing::TempDir root;
  DataFolder folder{root / "data"};
  ASSERT_TRUE(folder.create_subfolders());
  {
    auto older = Connection::open(root / "data" / "library.sqlite");
    ASSERT_TRUE(older);
    auto built_in = built_in_migrations();
    ASSERT_TRUE(run_migrations(*older, std::span(built_in).first(4)));
    ASSERT_TRUE(
        older->run("INSERT INTO version(id, title, abbrev, source) "
                   "VALUES ('kjv', 'KJV', 'KJV', 'test')"));
    ASSERT_TRUE(
        older->run("INSERT INTO verse(versionId, bookId, chapter, verse, nativeChapter, "
                   "nativeVerse, text) VALUES ('kjv', 'MAT', 22, 21, 22, 21, ?)",
                   "unto C\xC3\xA6sar"));
    auto before = older->query("SELECT count(*) FROM verse_fts WHERE verse_fts MATCH 'caesar'");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->single_row([](Statement& row) { return row.column_int64(0); }), 0);
  }
  auto store = Store::open(folder);
  ASSERT_TRUE(store) << store.error().format_message();
  auto results = search_verses(**store, "Caesar", std::vector<std::string>{"kjv"}, {}, true, 500);
  ASSERT_TRUE(results) << results.error().format_message();
  EXPECT_EQ(results->total, 1);
  // The rebuilt index agrees with its content, as the self-test checks it.
  EXPECT_TRUE((*store)->write([](Connection& c) {
    return c.exec("INSERT INTO verse_fts(verse_fts) VALUES ('integrity-check')");
  }));
}

// A one-phrase search of everything installed ranks its matches without the page query; the
// page, its order and the count must be those of the page query, ties included. The fixture
// has more matches than the page fetches, few distinct verse lengths (so many equal scores at
// the cut), verses stored out of canonical order, two books outside the canon with the same
// chapter and verse numbers (tied in canonical order, so relevance orders them), and a word with
// few matches far apart.
TEST(SearchPageTest, OnePhraseSearchesMatchThePageQuery) {
  ScriptureStore db;
  ASSERT_TRUE(db);
  db.add_version("kjv");
  db.add_version("web");
  const char* words[] = {"the", "then", "thee", "they", "lord", "love", "and", "said", "thou"};
  db.batch([&](Connection& c) {
    auto insert = c.prepare(
        "INSERT INTO verse(versionId, bookId, chapter, verse, nativeChapter, nativeVerse, text) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    ASSERT_TRUE(insert);
    const char* books[] = {"EXO", "XXB", "GEN", "XXA", "MAT"};
    for (int i = 0; i < 2600; ++i) {
      std::string text;
      for (int w = 0; w < 3 + (i * 7) % 5; ++w) {
        (text += w ? " " : "") += words[(i * 13 + w * 5 + w * w) % 9];
      }
      if (i % 40 == 7) text += " rare";  // few matches far apart
      const char* version = i % 10 == 3 ? "web" : "kjv";
      int chapter = 1 + (i / 35) % 50;
      int verse = 1 + i % 7 + 7 * (i / 35 / 50);
      insert->reset();
      ASSERT_TRUE(
          insert->bind_all(version, books[i / 7 % 5], chapter, verse, chapter, verse, text));
      ASSERT_TRUE(insert->run());
    }
  });
  const BookOrderMap order = book_order_map(global_canon());
  const std::vector<std::string> both = {"kjv", "web"};
  const std::vector<std::string> kjv = {"kjv"};
  struct Case {
    const char* typed;
    bool whole_words;
  };
  const Case cases[] = {{"t", false},   {"th", false},   {"the", true},
                        {"the", false}, {"lord", true},  {"\"the lord\"", false},
                        {"love", true}, {"rare", false}, {"zzz", false}};
  for (const auto* versions : {&both, &kjv}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{} ({} versions)", c.typed, versions->size()));
      auto fast = search_verses(db.store(), c.typed, *versions, {}, c.whole_words, 200);
      ASSERT_TRUE(fast) << fast.error().format_message();
      std::vector<SqlValue> values{*build_fts_query(c.typed, c.whole_words)};
      values.insert(values.end(), versions->begin(), versions->end());
      // 2000: the rows search_verses fetches for a page of 200.
      auto plain = db.store().read([&](Connection& connection) {
        return run_verse_search(connection,
                                fmt::format("verse_fts MATCH ? AND v.versionId IN ({})",
                                            sql_placeholders(versions->size())),
                                values, 2000, order, 200);
      });
      ASSERT_TRUE(plain) << plain.error().format_message();
      EXPECT_EQ(fast->total, plain->total);
      ASSERT_EQ(fast->hits.size(), plain->hits.size());
      for (std::size_t i = 0; i < fast->hits.size(); ++i) {
        const SearchHit& a = fast->hits[i];
        const SearchHit& b = plain->hits[i];
        EXPECT_EQ(std::tie(a.versionId, a.bookId, a.chapter, a.verse, a.nativeChapter,
                           a.nativeVerse, a.snip),
                  std::tie(b.versionId, b.bookId, b.chapter, b.verse, b.nativeChapter,
                           b.nativeVerse, b.snip))
            << "hit " << i;
      }
    }
  }
}

// What search_verses returned before it bounded the index by the versions' rowids: the count and
// the ranked page over every match, filtered by version (and book) afterwards.
Result<VerseSearchResults> page_query_search(Store& store, std::string_view typed,
                                             const std::vector<std::string>& versions,
                                             const std::optional<std::string>& book,
                                             bool whole_words, std::size_t limit) {
  auto query = build_fts_query(typed, whole_words);
  if (!query) return VerseSearchResults{};
  std::string where =
      fmt::format("verse_fts MATCH ? AND v.versionId IN ({})", sql_placeholders(versions.size()));
  std::vector<SqlValue> values{*query};
  values.insert(values.end(), versions.begin(), versions.end());
  if (book) {
    where += " AND v.bookId IN (?)";
    values.emplace_back(*book);
  }
  return store.read([&](Connection& connection) {
    return run_verse_search(connection, where, values, std::max<std::int64_t>(4 * limit, 2000),
                            book_order_map(global_canon()), limit,
                            book ? RelevanceOrder::Filtered : RelevanceOrder::Rank);
  });
}

void expect_same_results(const VerseSearchResults& got, const VerseSearchResults& want) {
  EXPECT_EQ(got.total, want.total);
  ASSERT_EQ(got.hits.size(), want.hits.size());
  for (std::size_t i = 0; i < got.hits.size(); ++i) {
    const SearchHit& a = got.hits[i];
    const SearchHit& b = want.hits[i];
    ASSERT_EQ(
        std::tie(a.versionId, a.bookId, a.chapter, a.verse, a.nativeChapter, a.nativeVerse, a.snip),
        std::tie(b.versionId, b.bookId, b.chapter, b.verse, b.nativeChapter, b.nativeVerse, b.snip))
        << "hit " << i;
  }
}

// A search of some of the installed versions gives the count, the page and its order that the
// page query over every version gave. The fixture stores five versions, each in one block as an
// import writes them, except "mix" and "ndb", whose verses alternate; each version has more
// matches of its common words than a page fetches, verses out of canonical order and two books
// outside the canon whose verses tie in canonical order ("pair" finds only such verses, which
// relevance orders). "none" has no verses. "t th" and "t the" match more verses than a page
// fetches with two phrases that match the same words, or some of them.
TEST(SearchPageTest, SearchesOfSomeVersionsMatchThePageQuery) {
  ScriptureStore db;
  ASSERT_TRUE(db);
  for (const char* id : {"kjv", "web", "mix", "ndb", "asv", "none"}) db.add_version(id);
  const char* words[] = {"the", "then", "thee", "they", "lord", "love", "and", "said", "thou"};
  db.batch([&](Connection& c) {
    auto insert = c.prepare(
        "INSERT INTO verse(versionId, bookId, chapter, verse, nativeChapter, nativeVerse, text) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    ASSERT_TRUE(insert);
    const char* books[] = {"EXO", "XXB", "GEN", "XXA", "MAT"};
    auto add = [&](const char* version, int i, int shift) {
      std::string text;
      for (int w = 0; w < 3 + (i * 7 + shift) % 5; ++w) {
        (text += w ? " " : "") += words[(i * 13 + w * 5 + w * w + shift) % 9];
      }
      if (i % 40 == 7) text += " rare";
      if (i % 35 == 9 || i % 35 == 23) text += " pair";  // XXB and XXA at one chapter and verse
      int chapter = 1 + (i / 35) % 50;
      int verse = 1 + i % 7 + 7 * (i / 35 / 50);
      insert->reset();
      ASSERT_TRUE(
          insert->bind_all(version, books[i / 7 % 5], chapter, verse, chapter, verse, text));
      ASSERT_TRUE(insert->run());
    };
    for (int i = 0; i < 2600; ++i) add("kjv", i, 0);
    for (int i = 0; i < 2600; ++i) add("web", i, 1);
    for (int i = 0; i < 2600; ++i) {
      add("mix", i, 2);
      add("ndb", i, 3);
    }
    for (int i = 0; i < 2600; ++i) add("asv", i, 4);
  });
  // With each version's word counts, as an import writes them, searches of several words rank
  // their matches themselves.
  ASSERT_TRUE(db.store().write([](Connection& c) { return count_missing_verse_terms(c); }));
  using Versions = std::vector<std::string>;
  const Versions version_sets[] = {{"kjv"},        {"web"},        {"mix"},  {"web", "kjv"},
                                   {"kjv", "asv"}, {"ndb", "asv"}, {"none"}, {"asv", "none"}};
  struct Case {
    const char* typed;
    bool whole_words;
    std::optional<std::string> book;
  };
  const Case cases[] = {{"t", false, {}},        {"the", true, {}},
                        {"lord", true, {}},      {"\"the lord\"", false, {}},
                        {"the lord", false, {}}, {"love -said", true, {}},
                        {"t th", false, {}},     {"t the", false, {}},
                        {"the lord", true, {}},  {"th lo thou", false, {}},
                        {"rare", false, {}},     {"rare thou", false, {}},
                        {"pair", true, {}},      {"pair the", false, {}},
                        {"zzz", false, {}},      {"the", false, "GEN"},
                        {"rare", true, "XXA"}};
  for (const Versions& versions : version_sets) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{} in {} of {}", c.typed, c.book.value_or("all books"),
                               fmt::join(versions, ", ")));
      SearchScope scope;
      if (c.book) scope = SearchScope{SearchScope::Book{*c.book}};
      auto got = search_verses(db.store(), c.typed, versions, scope, c.whole_words, 200);
      ASSERT_TRUE(got) << got.error().format_message();
      auto want = page_query_search(db.store(), c.typed, versions, c.book, c.whole_words, 200);
      ASSERT_TRUE(want) << want.error().format_message();
      expect_same_results(*got, *want);
    }
  }
}

// Scores that differ by a rounding step may or may not be equal once the word's weight in the
// whole index multiplies them; the page is then ranked with that weight. At an average verse
// length of 1.5 tokens a verse holding "the" once in one token and one holding it three times in
// four lie that close, and with 140 more such verses in another version the weight makes them
// equal, so the page cut falls among verses the index ranks by rowid alone. The verses come in
// the opposite of canonical order, so that which of them are fetched shows on the page.
TEST(SearchPageTest, NearlyEqualScoresAtThePageCutAreRankedAsTheIndexRanksThem) {
  ScriptureStore db;
  ASSERT_TRUE(db);
  db.add_version("kjv");
  db.add_version("web");
  db.batch([&](Connection& c) {
    auto insert = c.prepare(
        "INSERT INTO verse(versionId, bookId, chapter, verse, nativeChapter, nativeVerse, text) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    ASSERT_TRUE(insert);
    auto add = [&](const char* version, const char* book, int n, const char* text) {
      insert->reset();
      int chapter = 1 + n / 100;
      int verse = 1 + n % 100;
      ASSERT_TRUE(insert->bind_all(version, book, chapter, verse, chapter, verse, text));
      ASSERT_TRUE(insert->run());
    };
    for (int i = 0; i < 2500; ++i) {
      add("kjv", i % 2 ? "GEN" : "EXO", 2499 - i,
          i % 5 == 0 || i % 5 == 2 ? "the the the x" : "the");
    }
    for (int i = 0; i < 140; ++i) add("web", "GEN", i, "the");
    for (int i = 0; i < 3360; ++i) add("web", "MAT", i, "x");
  });
  const std::vector<std::string> kjv = {"kjv"};
  auto got = search_verses(db.store(), "the", kjv, {}, true, 500);
  ASSERT_TRUE(got) << got.error().format_message();
  auto want = page_query_search(db.store(), "the", kjv, std::nullopt, true, 500);
  ASSERT_TRUE(want) << want.error().format_message();
  EXPECT_EQ(got->total, 2500);
  expect_same_results(*got, *want);
}

// The statements' work on the read connection, in steps of the database's virtual machine: each
// match the index lists costs a few of them, whichever version it belongs to.
std::int64_t search_steps(Store& store, std::string_view typed,
                          const std::vector<std::string>& versions) {
  std::int64_t steps = 0;
  auto count = [](void* counter) {
    ++*static_cast<std::int64_t*>(counter);
    return 0;
  };
  (void)store.read([&](Connection& c) -> Status {
    sqlite3_progress_handler(c.handle(), 10, count, &steps);
    return {};
  });
  auto found = search_verses(store, typed, versions, {}, false, 200);
  EXPECT_TRUE(found) << found.error().format_message();
  (void)store.read([&](Connection& c) -> Status {
    sqlite3_progress_handler(c.handle(), 0, nullptr, nullptr);
    return {};
  });
  return steps;
}

// A search of the Bible being read walks its own matches only: with four more Bibles of the same
// text installed it does hardly more work than with that Bible alone.
TEST(SearchPageTest, ASearchOfOneVersionDoesNotWalkTheOthersMatches) {
  ScriptureStore db;
  ASSERT_TRUE(db);
  const char* words[] = {"the", "lord", "said", "unto", "moses", "and", "thou", "shalt"};
  auto add_bible = [&](const char* id) {
    db.add_version(id);
    db.batch([&](Connection& c) {
      auto insert = c.prepare(
          "INSERT INTO verse(versionId, bookId, chapter, verse, nativeChapter, nativeVerse, text) "
          "VALUES (?, 'GEN', ?, ?, ?, ?, ?)");
      ASSERT_TRUE(insert);
      for (int i = 0; i < 3000; ++i) {
        std::string text;
        for (int w = 0; w < 4 + i % 5; ++w) (text += w ? " " : "") += words[(i * 3 + w * 5) % 8];
        insert->reset();
        ASSERT_TRUE(insert->bind_all(id, 1 + i / 100, 1 + i % 100, 1 + i / 100, 1 + i % 100, text));
        ASSERT_TRUE(insert->run());
      }
    });
  };
  add_bible("kjv");
  const std::vector<std::string> kjv = {"kjv"};
  const char* queries[] = {"the", "mos", "the lord", "moses shalt"};
  std::vector<std::int64_t> alone;
  for (const char* typed : queries) alone.push_back(search_steps(db.store(), typed, kjv));
  for (const char* id : {"web", "asv", "ylt", "drb"}) add_bible(id);
  for (std::size_t i = 0; i < std::size(queries); ++i) {
    SCOPED_TRACE(queries[i]);
    EXPECT_LT(search_steps(db.store(), queries[i], kjv), alone[i] * 3 / 2);
  }
}

TEST(SearchPageTest, RunVerseSearchRejectsAMismatchedValueList) {
  ScriptureStore db;
  ASSERT_TRUE(db);
  std::vector<SqlValue> values{std::string("\"love\"")};
  auto results = db.store().read([&](Connection& c) {
    return run_verse_search(c, "verse_fts MATCH ? AND v.versionId = ?", values, 2000,
                            book_order_map(global_canon()), 10);
  });
  ASSERT_FALSE(results);
  EXPECT_TRUE(results.error().is_database());
}

}  // namespace
}  // namespace corvanel
