/*
 * Pins down which markup counts as a verse number or a chapter heading, mostly through tables of
 * input and expected result. The plain parsers for markers, decimals and roman numerals are tested
 * on bare strings. The functions that judge an element get a document parsed from a small body, in
 * which find_element looks up the node to test. An empty optional means that the text or element
 * is not a marker or heading, so the refused cases matter as much as the accepted ones.
 */
#include "epub/verse_markers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "epub/segment_text.h"
#include "segment_test_support.h"

namespace corvanel {

// GoogleTest finds this through argument-dependent lookup, so it has to sit in the namespace of
// VerseMarker and not in the unnamed one below. A failed comparison then shows a range as 3-5
// instead of raw bytes.
void PrintTo(const VerseMarker& m, std::ostream* out) {
  *out << m.start;
  if (m.end) *out << "-" << *m.end;
}

namespace {

using testing::body_document;
using testing::find_element;

// Returns an optional so that table rows can hold either a marker or std::nullopt and be compared
// directly with what the parsers return.
std::optional<VerseMarker> marker(std::int64_t start, std::optional<std::int64_t> end = {}) {
  return VerseMarker{start, end};
}

// The start has to lie between 1 and 199, while the end has to be greater than the start but may
// go far beyond 199. A dash with a number on one side gives a single verse, so both "-5" and "5-"
// read as 5. The length is limited too: "1-9999999" has nine characters and passes, while one more
// 9 makes ten and is refused.
TEST(ParseVerseMarker, ReadsNumbersAndRanges) {
  struct Case {
    std::string text;
    std::optional<VerseMarker> expected;
  } cases[] = {
      {"12", marker(12)},
      {"  12\t", marker(12)},
      {"\u00A012\u00A0", marker(12)},
      {"+7", marker(7)},
      {"199", marker(199)},
      {"3-5", marker(3, 5)},
      {"3\u20135", marker(3, 5)},
      {"3 \u2014 5", marker(3, 5)},
      {"-5", marker(5)},
      {"5-", marker(5)},
      {"1-9999999", marker(1, 9999999)},
      {"", std::nullopt},
      {" \u00A0 ", std::nullopt},
      {"5-3", std::nullopt},
      {"3-3", std::nullopt},
      {"0", std::nullopt},
      {"200", std::nullopt},
      {"1a", std::nullopt},
      {"1.", std::nullopt},
      {"1-2-3", std::nullopt},
      {"\u0661", std::nullopt},      // an Arabic-Indic digit is not a verse number
      {"1-99999999", std::nullopt},  // ten characters
      {"12345678", std::nullopt},
      {"1-+", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_verse_marker(c.text), c.expected) << c.text;
}

// The edges are those of a signed 64-bit integer. The digits 9223372036854775808 are one too many
// for a positive value, but fit once a minus sign is allowed and present. A sign without digits is
// no number, and leading zeros are harmless.
TEST(ParseDecimal, AcceptsOnlyAsciiDigitsThatFit) {
  EXPECT_EQ(parse_decimal("9223372036854775807", SignsAllowed::None), INT64_MAX);
  EXPECT_EQ(parse_decimal("9223372036854775808", SignsAllowed::None), std::nullopt);
  EXPECT_EQ(parse_decimal("-9223372036854775808", SignsAllowed::PlusOrMinus), INT64_MIN);
  EXPECT_EQ(parse_decimal("-1", SignsAllowed::PlusOnly), std::nullopt);
  EXPECT_EQ(parse_decimal("+1", SignsAllowed::None), std::nullopt);
  EXPECT_EQ(parse_decimal("+", SignsAllowed::PlusOrMinus), std::nullopt);
  EXPECT_EQ(parse_decimal("007", SignsAllowed::None), 7);
}

struct ElementCase {
  std::string body;  // the tested element has the id "t", or is the first of its name
  std::string target;
  std::optional<VerseMarker> expected;
};

// Runs one table against a function that judges an element; the functions passed in share this
// signature. A target that is not found ends the whole table, since ASSERT_NE returns from here,
// so the function under test is not called with NO_NODE.
void check_marker_cases(const std::vector<ElementCase>& cases,
                        std::optional<VerseMarker> (*test)(const HtmlDocument&, NodeId)) {
  for (const auto& c : cases) {
    HtmlDocument doc = parse_html_document(body_document(c.body));
    NodeId element = find_element(doc, c.target);
    ASSERT_NE(element, NO_NODE) << c.body;
    EXPECT_EQ(test(doc, element), c.expected) << c.body;
  }
}

// The name has to start a word, in either letter case: "x-v3" counts because a hyphen comes before
// the v, while "nv3" does not. The number is read from the text, as "vn" with the text 4-6 shows,
// so a verse class around "Genesis" gives nothing. A div is refused even when its class and text
// would fit.
TEST(VerseMarkerFromAttributes, FindsVerseNamesInIdOrClass) {
  check_marker_cases(
      {
          {R"(<span id="t" class="verse-num">3</span>)", "t", marker(3)},
          {R"(<sup id="t" class="v12">12</sup>)", "t", marker(12)},
          {R"(<b id="t" class="vn">4-6</b>)", "t", marker(4, 6)},
          {R"(<span id="v5">5</span>)", "v5", marker(5)},
          {R"(<span id="t" class="x-v3">3</span>)", "t", marker(3)},
          {R"(<a id="t" class="VerseNum">8</a>)", "t", marker(8)},
          {R"(<small id="t" class="a versenum">9</small>)", "t", marker(9)},
          {R"(<span id="t" class="vnum">3</span>)", "t", std::nullopt},
          {R"(<span id="t" class="nv3">3</span>)", "t", std::nullopt},
          {R"(<div id="t" class="verse">3</div>)", "t", std::nullopt},
          {R"(<i id="t" class="verse">3</i>)", "t", std::nullopt},
          {R"(<span id="t" class="verse">Genesis</span>)", "t", std::nullopt},
      },
      verse_marker_from_attributes);
}

// A superscript number linked to something is taken for a footnote, whether the link is around the
// sup or inside it.
TEST(VerseMarkerFromSup, TakesBareSupsButNotFootnoteLinks) {
  check_marker_cases(
      {
          {R"(<p><sup id="t">7</sup></p>)", "t", marker(7)},
          {R"(<p><sup id="t"> 2-3 </sup></p>)", "t", marker(2, 3)},
          {R"(<p><a href="#n"><sup id="t">7</sup></a></p>)", "t", std::nullopt},
          {R"(<p><sup id="t"><a href="#n">7</a></sup></p>)", "t", std::nullopt},
          {R"(<p><sub id="t">7</sub></p>)", "t", std::nullopt},
      },
      verse_marker_from_sup);
}

// The class is compared as a whole token without regard to case, so "x  VERSE" matches despite the
// double blank and "verse-num" does not.
TEST(EbibleVerseMarker, TakesSpansOfClassVerse) {
  check_marker_cases(
      {
          {R"(<span id="t" class="verse">1</span>)", "t", marker(1)},
          {R"(<span id="t" class="x  VERSE">2</span>)", "t", marker(2)},
          {R"(<span id="t" class="verse-num">3</span>)", "t", std::nullopt},
          {R"(<sup id="t" class="verse">4</sup>)", "t", std::nullopt},
      },
      ebible_verse_marker);
}

// Heading elements qualify by themselves, while a p, div or span needs an id or class that names a
// chapter: "5" in a plain p is refused. Unlike a verse, a chapter may be 0, and four digits are
// too many.
TEST(ChapterHeadingNumber, ReadsShortHeadingsOnly) {
  struct Case {
    std::string body;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {R"(<h3 id="t">Chapter 5</h3>)", 5},
      {R"(<div id="t" class="chapter-title">PSALM 23</div>)", 23},
      {R"(<p id="t" class="x" title="y"><span>Ch.</span> 12.</p>)", std::nullopt},
      {R"(<p id="chap12">Ch. 12.</p>)", 12},
      {R"(<h4 id="t">ps.119</h4>)", 119},
      {R"(<h1 id="t">1</h1>)", 1},
      {R"(<h2 id="t">Chapter 0</h2>)", 0},
      {R"(<h2 id="t">Genesis</h2>)", std::nullopt},
      {R"(<h3 id="t">Chapter III</h3>)", std::nullopt},
      {R"(<h3 id="t">Chapter 1234</h3>)", std::nullopt},
      {R"(<h3 id="t">Chapter                     5</h3>)", 5},  // white space collapses first
      {R"(<h3 id="t">The twenty-fifth chapter 25</h3>)", std::nullopt},
      {R"(<p id="t">5</p>)", std::nullopt},
      // A superscript whose id names its chapter is a verse number, not a heading.
      {R"(<p><sup id="chapter-1-sup-5">5</sup>And</p>)", std::nullopt},
      {R"(<span id="t" class="chapter-num">5</span>)", 5},
  };
  for (const auto& c : cases) {
    HtmlDocument doc = parse_html_document(body_document(c.body));
    NodeId element = find_element(doc, "t");
    // The fallbacks run from specific to general. The sup has to be tried before "p", or its case
    // would test the surrounding paragraph instead of the superscript.
    if (element == NO_NODE) element = find_element(doc, "chapter-1-sup-5");
    if (element == NO_NODE) element = find_element(doc, "p");
    EXPECT_EQ(chapter_heading_number(doc, element), c.expected) << c.body;
  }
}

// A numeral is trusted when epub:type marks the heading as an ordinal or as roman, or when the
// enclosing section's id gives the same number: XLII is 50 - 10 + 1 + 1 = 42, which agrees with
// chapter-42 but not with chapter-41. The numeral has to be the entire text, and white space
// before the heading does not stop it from being first in its section.
TEST(ChapterHeadingNumber, RomanNumeralsCountOnlyWhereTheMarkupSaysSo) {
  struct Case {
    std::string body;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {R"(<h4 id="t" epub:type="ordinal z3998:roman">I</h4>)", 1},
      {R"(<h4 id="t" epub:type="z3998:roman">IV</h4>)", 4},
      {R"(<h4 id="t" epub:type="ordinal">xlii</h4>)", 42},
      {R"(<section id="chapter-42" epub:type="chapter"> <h4 id="t">XLII</h4></section>)", 42},
      {R"(<article id="chapter-150"><h4 id="t" epub:type="ordinal z3998:roman">CL</h4></article>)",
       150},
      // No chapter markup: a bare numeral may be a part or a list item.
      {R"(<h3 id="t">IV</h3>)", std::nullopt},
      {R"(<h3 id="t" epub:type="title">IV</h3>)", std::nullopt},
      {R"(<h3 id="t" epub:type="ordinal">Chapter IV</h3>)", std::nullopt},
      // The id and the numeral disagree, even when the heading is marked as an ordinal.
      {R"(<section id="chapter-41"><h4 id="t" epub:type="ordinal">XLII</h4></section>)",
       std::nullopt},
      // Not the first thing in the chapter's section.
      {R"(<section id="chapter-4"><p>Intro</p><h4 id="t">IV</h4></section>)", std::nullopt},
      {R"(<h4 id="t" epub:type="ordinal">IIII</h4>)", std::nullopt},
      {R"(<h4 id="t" epub:type="ordinal">Iv</h4>)", std::nullopt},
      {R"(<p id="t" epub:type="ordinal">IV</p>)", std::nullopt},
  };
  for (const auto& c : cases) {
    HtmlDocument doc = parse_html_document(body_document(c.body));
    EXPECT_EQ(chapter_heading_number(doc, find_element(doc, "t")), c.expected) << c.body;
  }
}

// The largest value is 3999, from MMM, CM, XC and IX as 3000 + 900 + 90 + 9. Either case is read,
// but not a mixture, and nothing is trimmed, so a trailing dot makes the text invalid.
TEST(RomanNumeralValue, ReadsCanonicalNumeralsOnly) {
  const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
      {"I", 1},
      {"IV", 4},
      {"IX", 9},
      {"XLII", 42},
      {"CL", 150},
      {"cxix", 119},
      {"MMMCMXCIX", 3999},
      {"", std::nullopt},
      {"IIII", std::nullopt},
      {"IC", std::nullopt},
      {"VX", std::nullopt},
      {"Iv", std::nullopt},
      {"XLII.", std::nullopt},
      {"I I", std::nullopt},
      {"MMMM", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(roman_numeral_value(text), expected) << text;
}

TEST(VersePatterns, CompileAndBookChapterHeadingsMatch) {
  ASSERT_NE(VERSE_MARKER_CLASS_PATTERN.regex(), nullptr);
  ASSERT_NE(CHAPTER_HEADING_PATTERN.regex(), nullptr);
  const Regex* book_chapter = BOOK_CHAPTER_PATTERN.regex();
  ASSERT_NE(book_chapter, nullptr);
  auto match = book_chapter->find("Song of Songs 2\u20133");
  ASSERT_TRUE(match);
  EXPECT_EQ(match->group(1), "Song of Songs");
  EXPECT_EQ(match->group(2), "2");
  EXPECT_EQ(match->group(3), "3");
  // The leading 1 belongs to the book's name, and the last number is the chapter.
  match = book_chapter->find("1 Kings 3");
  ASSERT_TRUE(match);
  EXPECT_EQ(match->group(1), "1 Kings");
  EXPECT_FALSE(book_chapter->find("Genesis"));
}

}  // namespace
}  // namespace corvanel
