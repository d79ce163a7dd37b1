/*
 * Fixes the behaviour callers can rely on from the Regex wrapper: Unicode rules for classes,
 * boundaries and case folding, and positions given as byte offsets into UTF-8 text. Patterns go
 * through compiled(), then find, find_all, full_match, replace_all or split run on literal texts,
 * and the tests compare text, offsets and groups with worked values. Bad patterns are reported as
 * errors by Regex::compile, while excessive backtracking shows up as no match. The last test
 * shares one LazyRegex among threads, which must all get the same compiled object.
 */
#include "util/regex.h"

#include <gtest/gtest.h>

#include <cctype>
#include <thread>

#include "util/unicode.h"

namespace corvanel {
namespace {

// A failed compile records a test failure and hands back (?!), which can never match, so the
// caller's test runs on instead of dereferencing an error. The streamed text is evaluated only
// when the expectation fails, which is why calling error() there does not touch a good result.
Regex compiled(std::string_view pattern) {
  auto regex = Regex::compile(pattern);
  EXPECT_TRUE(regex) << pattern << ": " << regex.error().format_message();
  return regex ? *regex : *Regex::compile("(?!)");
}

// The first match of each pattern: its text and byte offset, or none (match == nullptr).
TEST(RegexTest, FirstMatchByUnicodeRules) {
  struct Case {
    const char* pattern;
    const char* text;
    const char* match;
    // A byte offset, not a character index: in "¿Ελληνική?" the leading ¿ takes two bytes, so the
    // word starts at 2.
    std::size_t start;
  } cases[] = {
      // Classes follow Unicode, not the C library's locale.
      {"\\s+", "a\u00A0\u3000b", "\u00A0\u3000", 1},
      {"\\w+", "¿Ελληνική?", "Ελληνική", 2},
      {"\\w+", "e\u0301x_1", "e\u0301x_1", 0},  // marks and _ are word characters
      {"\\d+", "verse ٣٤", "٣٤", 6},            // Arabic-Indic digits
      {"\\D+", "١٢x", "x", 4},
      {"\\W", "ab ç", " ", 2},
      {"\\W+", "né–x", "–", 3},
      {"\\S+", " \u00A0é ", "é", 3},
      {"[[:upper:]]+", "abcÉΩd", "ÉΩ", 3},
      {"[[:alpha:]]+", "1Ⅻa2", "Ⅻa", 1},
      {"\\p{Lu}\\p{Ll}+", "xxÉcole", "École", 2},
      {"\\p{Pd}", "a–b", "–", 1},
      {"\\P{L}", "aβ3", "3", 3},
      {"\\p{Sc}|\\p{Symbol}", "a: €5", "€", 3},
      {"\\p{Uppercase Letter}+", "aÉB", "ÉB", 1},
      {"\\pN+", "x²٣", "²٣", 1},
      // Word boundaries see non-ASCII letters as letters.
      {"\\bis\\b", "Θis", nullptr, 0},
      {"\\bis\\b", "–is–", "is", 3},
      {"(^|\\s)vn\\b", "x vn", " vn", 1},
      {"vn\\b", "vné", nullptr, 0},
      // Non-ASCII characters inside classes are themselves.
      {"['’]s\\b", "David’s harp", "’s", 5},
      {"['’]s\\b", "David’sé", nullptr, 0},
      {"\\d\\s*[-–]\\s*\\d", "3 – 4", "3 – 4", 0},
      {"[^–]+", "–ab–", "ab", 3},
      // Case-insensitive by simple case folding.
      {"(?i)élie", "ÉLIE", "ÉLIE", 0},
      {"(?i)ÉLIE", "élie", "élie", 0},
      {"(?i)straße", "STRAẞE", "STRAẞE", 0},
      {"(?i)straße", "STRASSE", nullptr, 0},  // one code point never matches two
      {"(?i)σ+", "ΣσςX", "Σσς", 0},
      {"(?i)k", "\u212A", "\u212A", 0},  // Kelvin sign
      {"(?i)μ", "µ", "µ", 0},            // micro sign folds into Greek
      {"(?i)ÿ+", "Ÿÿ", "Ÿÿ", 0},
      {"(?i)x[a-z]", "xſ", "xſ", 0},  // long s folds to s
      {"(?i)king james", "The KING JAMES Version", "KING JAMES", 4},
      {"(?i)[à-þ]+", "xÉÀ", "ÉÀ", 1},
      {"(?i)[[:lower:]]+", "ÉÀ", "ÉÀ", 0},
      {"é", "É", nullptr, 0},
      // Anchors and dot: the ends of the text unless the pattern asks otherwise.
      {"^abc$", "x\nabc\n", nullptr, 0},
      {"(?m)^abc$", "x\nabc\n", "abc", 2},
      {"a$", "a\n", nullptr, 0},
      {"a.b", "a\nb", nullptr, 0},
      {"(?s)a.b", "a\nb", "a\nb", 0},
      {"(\\d{1,3})(?::|;)(\\d{1,3})(?:\\.|:)?(?:\\s+|$)", "Gen 1:1 In the", "1:1 ", 4},
      {"(\\d{1,3})(?::|;)(\\d{1,3})(?:\\.|:)?(?:\\s+|$)", "end 2;3.", "2;3.", 4},
      {"(?i)^(?:chapter|psalm|ps\\.?|ch\\.?)?\\s*(\\d{1,3})\\.?$", "CHAPTER 12.", "CHAPTER 12.", 0},
      {"(?i)^(?:chapter|psalm|ps\\.?|ch\\.?)?\\s*(\\d{1,3})\\.?$", "Chapter 12 ends", nullptr, 0},
      {"^((?:[1-4] )?[A-Za-z][A-Za-z.]*(?: (?:of )?[A-Za-z]+)?)\\.? "
       "(\\d{1,3})(?:\\s*[-–]\\s*(\\d{1,3}))?$",
       "1 Kings 3–4", "1 Kings 3–4", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.pattern << " in " << c.text);
    auto match = compiled(c.pattern).find(c.text);
    if (c.match == nullptr) {
      EXPECT_FALSE(match) << match->text();
      continue;
    }
    ASSERT_TRUE(match);
    EXPECT_EQ(match->text(), c.match);
    EXPECT_EQ(match->start(), c.start);
    EXPECT_EQ(match->end(), c.start + std::string_view(c.match).size());
  }
}

TEST(RegexTest, CapturesReportByteOffsetsAndUnmatchedGroups) {
  Regex regex = compiled("(\\w+) (?<chapter>\\d+)(?::(\\d+))?");
  EXPECT_EQ(regex.group_count(), 3u);
  EXPECT_EQ(regex.group_index("chapter"), 2u);
  EXPECT_FALSE(regex.group_index("verse"));

  auto match = regex.find("«Ἰωάννης 3» rest");
  ASSERT_TRUE(match);
  // groups holds the whole match at index 0 before the three captures, while group_count() counts
  // the captures alone.
  ASSERT_EQ(match->groups.size(), 4u);
  EXPECT_EQ(match->start(), 2u);  // after the two bytes of «
  EXPECT_EQ(match->group(1), "Ἰωάννης");
  EXPECT_EQ(match->groups[1].start, 2u);
  EXPECT_EQ(match->groups[1].end, 2u + std::string_view("Ἰωάννης").size());
  EXPECT_EQ(match->group(2), "3");
  EXPECT_EQ(match->groups[2].start, match->groups[1].end + 1);
  // The optional last group took no part, yet keeps its entry. Its text reads as empty, just like
  // that of index 99, so only matched tells an unset group from one that captured nothing.
  EXPECT_FALSE(match->groups[3].matched);
  EXPECT_EQ(match->group(3), "");
  EXPECT_EQ(match->group(99), "");
}

TEST(RegexTest, FindFromAnOffsetStillSeesTheTextBefore) {
  Regex word_start = compiled("\\bb");
  EXPECT_EQ(word_start.find("ab b", 1)->start(), 3u);  // "a" before offset 1 blocks \b
  EXPECT_FALSE(compiled("^a").find("aa", 1));
  EXPECT_EQ(compiled("(?<=a)b").find("ab", 1)->start(), 1u);
  EXPECT_EQ(compiled("é").find("éé", 1)->start(), 2u);  // inside a character: the next one
  EXPECT_EQ(compiled("$").find("ab", 2)->start(), 2u);
  // An offset beyond the two-byte text gives no match, while offset 2, exactly at the end, still
  // lets $ match.
  EXPECT_FALSE(compiled("x").find("ab", 7));
}

// The stray FF counts as one byte, which puts the match at 1, and the dot takes the lone C3. The
// returned text holds the original bytes, not a replacement character.
TEST(RegexTest, IllFormedUtf8KeepsItsBytesInMatches) {
  auto match = compiled("a.b").find(
      "\xFF"
      "a\xC3"
      "b");
  ASSERT_TRUE(match);
  EXPECT_EQ(match->text(),
            "a\xC3"
            "b");
  EXPECT_EQ(match->start(), 1u);
}

TEST(RegexTest, AllMatchesAndFullMatch) {
  std::vector<std::string> words;
  for (const auto& m : compiled("\\w+").find_all("Au commencement, Dieu créa")) {
    words.push_back(m.text());
  }
  EXPECT_EQ(words, (std::vector<std::string>{"Au", "commencement", "Dieu", "créa"}));

  auto empty = compiled("x*").find_all("ab");  // empty matches advance one character
  ASSERT_EQ(empty.size(), 3u);
  EXPECT_EQ(empty[2].start(), 2u);
  EXPECT_EQ(compiled("é*").find_all("aé").size(), 3u);  // "", "é" and "" at the end

  int visited = 0;
  // Returning false stops the walk: the first call gives 1 < 2 and goes on, the second gives 2 < 2
  // and ends it before the 3 is seen.
  compiled("\\d").for_each_match("1 2 3", [&](const RegexMatch&) { return ++visited < 2; });
  EXPECT_EQ(visited, 2);

  // The first alternative alone would stop after the 3; full_match has to go on to the second,
  // which covers all of 3:16.
  EXPECT_TRUE(compiled("\\d+|\\d+:\\d+").full_match("3:16"));
  EXPECT_FALSE(compiled("\\d+").full_match("3:16"));
  EXPECT_EQ(compiled("(\\w+)").full_match("βίβλος")->group(1), "βίβλος");
  EXPECT_TRUE(compiled("(?i)ü").is_match("MÜLLER"));
  EXPECT_FALSE(compiled("ü").is_match("MÜLLER"));
}

TEST(RegexTest, ReplaceExpandsGroupReferences) {
  struct Case {
    const char* pattern;
    const char* replacement;
    const char* text;
    const char* result;
  } cases[] = {
      {"(\\w+) (\\w+)", "$2 $1", "Ελληνική Βίβλος", "Βίβλος Ελληνική"},
      {"(\\d)", "${1}0", "1 2", "10 20"},
      {"(?<n>\\d)", "<${n}>", "a1", "a<1>"},
      {"\\d", "$$", "a1", "a$"},
      {"(a)", "[$2][$x][${nope}]$", "a", "[][$x][]$"},
      {"(?i)king james", "", "King James Version", " Version"},
      {"['’]s\\b", "", "Moses’ Solomon’s Song", "Moses’ Solomon Song"},
      {"x*", "-", "ab", "-a-b-"},
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "$10$1", "abcdefghij", "ja"},
  };
  // $10 means group ten, so $10$1 gives ja, while the braces in ${1}0 end the number and turn 1
  // into 10. A missing numbered group or an unknown name in braces expands to nothing, but $x and
  // a final $ stay as written.
  for (const auto& c : cases) {
    EXPECT_EQ(compiled(c.pattern).replace_all(c.text, c.replacement), c.result) << c.pattern;
  }
  auto upper = [](const RegexMatch& m) { return unicode::to_upper(m.text()); };
  EXPECT_EQ(compiled("\\b\\w").replace_all("straße ölberg", upper), "Straße Ölberg");
}

TEST(RegexTest, SplitKeepsEmptyPieces) {
  using Pieces = std::vector<std::string>;
  EXPECT_EQ(compiled("\\s*[,;]\\s*").split("a, b ;c"), (Pieces{"a", "b", "c"}));
  EXPECT_EQ(compiled(",").split(",a,,"), (Pieces{"", "a", "", ""}));
  EXPECT_EQ(compiled(",").split(""), (Pieces{""}));
}

TEST(RegexTest, BadPatternsAreErrorsNamingThePattern) {
  for (const char* pattern : {"(abc", "[z-a]", "a{2,1}", "\\p{NoSuchClass}", "*a", "(?<n>a)(?<"}) {
    auto regex = Regex::compile(pattern);
    ASSERT_FALSE(regex) << pattern;
    EXPECT_NE(regex.error().format_message().find(pattern), std::string::npos)
        << regex.error().format_message();
  }
}

TEST(RegexTest, RunawayBacktrackingEndsAsNoMatch) {
  // Nested stars can divide the forty a's in exponentially many ways before giving up on the
  // absent b. The caller sees no match, and replace_all returns the text unchanged.
  Regex runaway = compiled("(a*)*b");
  std::string text(40, 'a');
  EXPECT_FALSE(runaway.is_match(text));
  EXPECT_FALSE(runaway.find(text));
  EXPECT_EQ(runaway.replace_all(text, "x"), text);
}

TEST(RegexTest, EscapedTextMatchesItself) {
  const char* text = "a.b*(c)[d]{1} ^$5 - #|+?\\ x";
  Regex regex = compiled(Regex::escape(text));
  EXPECT_TRUE(regex.full_match(text));
  EXPECT_FALSE(regex.is_match("aXb*(c)[d]{1} ^$5 - #|+?\\ x"));
  // Under (?x) a bare space in the pattern is ignored, so escape must cover spaces too.
  EXPECT_TRUE(compiled("(?x)" + Regex::escape("a b")).full_match("a b"));
}

TEST(RegexTest, LazyPatternCompilesOnceAcrossThreads) {
  static const LazyRegex pattern{"(?i)psalm (\\d+)"};
  std::vector<const Regex*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // i is captured by value because the loop goes on changing it while the threads run. Each
    // thread writes only its own element, so seen needs no lock.
    threads.emplace_back([&, i] {
      seen[i] = pattern.regex();
      if (seen[i] != nullptr && seen[i]->find("PSALM 23")->group(1) != "23") seen[i] = nullptr;
    });
  }
  for (auto& t : threads) t.join();
  for (const Regex* regex : seen) EXPECT_EQ(regex, seen[0]);
  EXPECT_NE(seen[0], nullptr);

  static const LazyRegex broken{"(unclosed"};
  EXPECT_EQ(broken.regex(), nullptr);
  EXPECT_FALSE(broken.get());
  // Repeated calls return the same object, so a failed compile is kept as well.
  EXPECT_EQ(&broken.get(), &broken.get());
}

}  // namespace
}  // namespace corvanel
