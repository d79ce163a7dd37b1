/*
 * Checks how the HTML of a story book is cut into titled stories with linked passages. Most tests
 * put small bodies through one segmenter, which collects sections and reference marks as it walks
 * the nodes, and then pass both to the linking step. The last story has to be flushed before the
 * sections are read. The final tests run the complete path on generated EPUB files, where a book
 * has to pass certain thresholds to count as a companion.
 */
#include "library/companion_segmenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "companion_test_support.h"
#include "epub/parser.h"
#include "fixtures/companion_epub.h"

namespace corvanel {
namespace {

using Lines = std::vector<std::string>;
using Spans = std::vector<PassageSpan>;

HtmlDocument body_document(const std::string& body) {
  return parse_html_document("<!DOCTYPE html><html><head><title>t</title></head><body>" + body +
                             "</body></html>");
}

// Every document's body through one segmenter, then the reference pass, without the companion
// thresholds.
std::vector<SegmentedSection> segment_bodies(const std::vector<std::string>& bodies) {
  // One segmenter serves the whole list of bodies, so an open heading or a reference carries over
  // from one document to the next, as it would between the files of a book.
  CompanionSegmenter segmenter(global_canon());
  for (const std::string& body : bodies) {
    HtmlDocument doc = body_document(body);
    // The wrapper markup above always contains a body, so the result can be dereferenced. The
    // document ends with this round of the loop, so nothing kept by the segmenter may point into
    // it.
    segmenter.segment_node(doc, *find_body(doc));
  }
  // A story is otherwise closed by what follows it, and nothing follows the last one.
  segmenter.flush_section();
  return link_section_passages(std::move(segmenter.sections), segmenter.marks);
}

std::vector<SegmentedSection> segment_body(const std::string& body) {
  return segment_bodies({body});
}

TEST(TitleCaseHeading, OnlyAllCapitalHeadingsAreRecased) {
  struct Case {
    const char* heading;
    const char* expected;
  };
  // Small words such as "of" and "the" go to lower case except at the start, even after a dash.
  // Roman numerals keep their capitals, also inside quotes and with a full stop. One lower-case
  // letter anywhere, as in "THE BOOK of Ruth", leaves the heading untouched, and double spaces
  // survive.
  const std::vector<Case> cases = {
      {"THE BOOK OF RUTH", "The Book of Ruth"},
      {"PART II—THE KINGS", "Part II—the Kings"},
      {"CHAPTER XIV", "Chapter XIV"},
      {"OF KINGS AND PROPHETS", "Of Kings and Prophets"},
      {"THE LAST—AND THE BEST", "The Last—and the Best"},
      {"ST. PAUL'S VOYAGE", "St. Paul's Voyage"},
      {"\"IV.\" MORE", "\"IV.\" More"},
      {"ÉDEN À L'EST", "Éden À L'est"},
      {"ELIJAH  AND  AHAB", "Elijah  and  Ahab"},
      {"The Book of Ruth", "The Book of Ruth"},
      {"THE BOOK of Ruth", "THE BOOK of Ruth"},
      {"Élie", "Élie"},
      {"1 2 3", "1 2 3"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(title_case_heading(c.heading), c.expected) << c.heading;
}

TEST(HeadingLines, SplitsAtLineBreaksAndCollapsesWhiteSpace) {
  // The line break inside the word group is plain white space and becomes one space; only br
  // elements split. The leading br and the doubled one add no empty lines.
  HtmlDocument doc = body_document(
      "<h2 id=\"h\"><br/> CHAPTER\n IV <br/><br/><span>THE <i>FLOOD</i></span> </h2>");
  // The heading follows the body tag directly, with no white space between, so it is the first
  // child.
  NodeId heading = doc.node(*find_body(doc)).first_child;
  EXPECT_EQ(heading_lines(doc, heading), (Lines{"CHAPTER IV", "THE FLOOD"}));
}

TEST(CompanionSegmenter, HeadingsOpenStoriesThatPassageLinesLinkAndParagraphsFill) {
  // A paragraph that is a reference becomes a link and does not show up in the story text.
  auto stories = segment_body(
      "<h2>The Creation</h2><p>Genesis 1</p><p>In the beginning.</p>"
      "<p>Light &amp; <b>darkness</b>\n were   parted.</p>"
      "<h2>THE FLOOD</h2><p class=\"x\">Genesis 6</p><blockquote>Rain <i>fell</i>.</blockquote>");
  ASSERT_EQ(stories.size(), 2u);
  EXPECT_EQ(stories[0].title, "The Creation");
  EXPECT_EQ(stories[0].groupTitle, "");
  // Inline tags are dropped and their text kept. The ampersand is escaped in the HTML but plain in
  // the search text, where a line feed separates the paragraphs.
  EXPECT_EQ(stories[0].html,
            "<p class=\"p\">In the beginning.</p><p class=\"p\">Light &amp; darkness were "
            "parted.</p>");
  EXPECT_EQ(stories[0].plainText, "In the beginning.\nLight & darkness were parted.");
  // The next reference is Genesis 6, so the single chapter 1 stretches by two, to 3.
  EXPECT_EQ(stories[0].refs, (Spans{{"GEN", 1, 3}}));
  EXPECT_EQ(stories[1].title, "The Flood");
  EXPECT_EQ(stories[1].html, "<p class=\"p\">Rain fell.</p>");
  EXPECT_EQ(stories[1].refs, (Spans{{"GEN", 6, 6}}));
  EXPECT_EQ(stories[1].idx, 1u);
}

TEST(CompanionSegmenter, EarlierHeadingsBecomePartBookAndGroupTitles) {
  // A heading followed by another heading, with no text between, becomes a title above the story.
  // Part and book titles stay in force for later stories, while a plain group such as "The
  // Patriarchs" covers just the story right after it, so Isaac no longer has it. A new part also
  // ends the book: Moses stands under "Part Two" alone.
  auto stories = segment_body(
      "<h1>PART ONE</h1><h2>IN THE BEGINNING</h2><p>Genesis 1–2</p><p>a</p>"
      "<h2>The Fall</h2><p>Genesis 3</p><p>b</p>"
      "<h2>BOOK I</h2><h3>The Patriarchs</h3><h4>Abraham</h4><p>Genesis 12</p><p>c</p>"
      "<h4>Isaac</h4><p>Genesis 24</p><p>d</p>"
      "<h3>Judges</h3><h4>Genesis 38</h4><p>e</p>"
      "<h1>PART TWO</h1><h2>Moses</h2><p>Exodus 2</p><p>f</p>");
  struct Expected {
    const char* group;
    const char* title;
  };
  const std::vector<Expected> expected = {
      {"Part One", "In the Beginning"},
      {"Part One", "The Fall"},
      {"Part One · Book I · The Patriarchs", "Abraham"},
      {"Part One · Book I", "Isaac"},
      {"Part One · Book I · Judges", "Genesis 38"},
      {"Part Two", "Moses"},
  };
  ASSERT_EQ(stories.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(stories[i].groupTitle, expected[i].group) << i;
    EXPECT_EQ(stories[i].title, expected[i].title) << i;
  }
}

TEST(CompanionSegmenter, HeadingReferenceKeepsTheGroupTitle) {
  // "JUDGES 16" is a heading and a reference at once, so it continues the group "Judges"; the
  // ordinary heading "Ruth" after it ends the group.
  auto stories = segment_body(
      "<h3>Judges</h3><h4>Samson</h4><p>Judges 13</p><p>a</p>"
      "<h4>JUDGES 16</h4><p>b</p><h4>Ruth</h4><p>Ruth 1</p><p>c</p>");
  ASSERT_EQ(stories.size(), 3u);
  EXPECT_EQ(stories[1].groupTitle, "Judges");
  EXPECT_EQ(stories[1].title, "Judges 16");
  EXPECT_EQ(stories[2].groupTitle, "");
}

TEST(CompanionSegmenter, TwoLineHeadingsJoinIntoOneTitle) {
  // The first two lines are joined with a colon and further lines with a space. The second and
  // third stories have no passage line; they are kept because they inherit a chapter from the
  // story before.
  auto stories = segment_body(
      "<h2>CHAPTER IV<br/>THE FLOOD</h2><p>Genesis 6</p><p>a</p>"
      "<h2>Chapter 5<br/>The Tower<br/>of Babel</h2><p>b</p>"
      "<h2>The Call<br/>Abram Leaves</h2><p>c</p>");
  ASSERT_EQ(stories.size(), 3u);
  EXPECT_EQ(stories[0].title, "Chapter IV: The Flood");
  EXPECT_EQ(stories[1].title, "Chapter 5: The Tower of Babel");
  EXPECT_EQ(stories[2].title, "The Call: Abram Leaves");
}

TEST(CompanionSegmenter, HeadingThatIsAReferenceIsNotStretched) {
  // The two bodies differ only in where Genesis 6 is written. As a heading it counts as exact and
  // stays 6. As a paragraph it may stretch towards Genesis 11, and the limit of two chapters ends
  // it at 8.
  auto as_heading =
      segment_body("<h2>Genesis 6</h2><p>a</p><h2>Babel</h2><p>Genesis 11</p><p>b</p>");
  auto as_line =
      segment_body("<h2>Flood</h2><p>Genesis 6</p><p>a</p><h2>Babel</h2><p>Genesis 11</p><p>b</p>");
  ASSERT_EQ(as_heading.size(), 2u);
  ASSERT_EQ(as_line.size(), 2u);
  EXPECT_EQ(as_heading[0].refs, (Spans{{"GEN", 6, 6}}));
  EXPECT_EQ(as_line[0].refs, (Spans{{"GEN", 6, 8}}));
}

TEST(CompanionSegmenter, WhichElementsCanBePassageLines) {
  struct Case {
    const char* element;
    bool reference;  // false: kept as content, or dropped
  };
  // "Luk" and dots make a passage line of exactly 40 and of 41 characters.
  const std::string line40 = "<p>Luk" + std::string(35, '.') + " 2 </p>";
  // The other line has 3 letters, 35 dots, a space and a digit, which makes 40. Its trailing space
  // does not count, so the length is measured after trimming. One more dot gives 41, and the line
  // is no longer a reference.
  const std::string line41 = "<p>Luk" + std::string(36, '.') + " 2</p>";
  // A div with inner tags needs a class that marks it as a reference, while a div holding bare
  // text needs none. The rows keep pointers into the two strings above, which therefore have to
  // outlive the table.
  const std::vector<Case> cases = {
      {"<p>St. Luke 2</p>", true},
      {line40.c_str(), true},
      {line41.c_str(), false},
      {"<div>Luke 2</div>", true},
      {"<span>Luke 2</span>", true},
      {"<div class=\"Sidenote\"><i>Luke</i> 2</div>", true},
      {"<div class=\"citation left\"><i>Luke</i> 2</div>", true},
      {"<div class=\"other\"><i>Luke</i> 2</div>", false},
      {"<p>Luke 2 tells of the birth in Bethlehem of Judea</p>", false},
  };
  for (const Case& c : cases) {
    // The first story takes its chapter from its heading, so it does not stretch. If the tested
    // element is no reference, "Birth" inherits Genesis 1, and that makes the refusal visible in
    // the links.
    auto stories = segment_body(std::string("<h2>Genesis 1</h2><p>a</p><h2>Birth</h2>") +
                                c.element + "<p>b</p>");
    ASSERT_EQ(stories.size(), 2u) << c.element;
    Spans expected = c.reference ? Spans{{"LUK", 2, 2}} : Spans{{"GEN", 1, 1}};
    EXPECT_EQ(stories[1].refs, expected) << c.element;
  }
}

TEST(CompanionSegmenter, LongParagraphStartingWithAReferenceIsContent) {
  auto stories = segment_body(
      "<h2>Birth</h2><p>Luke 2</p><p>Luke 2 tells of the birth in Bethlehem of Judea</p>");
  ASSERT_EQ(stories.size(), 1u);
  // The short line turned into a link and left the text. The long one has 47 characters, above the
  // limit of 40, and stays as content.
  EXPECT_EQ(stories[0].plainText, "Luke 2 tells of the birth in Bethlehem of Judea");
}

TEST(CompanionSegmenter, PoemLinesBecomeVerseParagraphs) {
  // Each br ends a verse line, and the doubled one adds no empty line. A line feed in the source
  // is just a space.
  auto stories = segment_body(
      "<h2>Song</h2><p>Exodus 15</p>"
      "<div class=\"poem\"><span>I will sing &lt;loud&gt;,</span><br/>for he has\n triumphed"
      "<br/><br/><span>gloriously.</span></div>");
  ASSERT_EQ(stories.size(), 1u);
  // An empty paragraph of class b closes the poem.
  EXPECT_EQ(stories[0].html,
            "<p class=\"q1\">I will sing &lt;loud&gt;,</p><p class=\"q1\">for he has "
            "triumphed</p><p class=\"q1\">gloriously.</p><p class=\"b\"></p>");
  // The lines of a poem count as one block here, so spaces join them, not the line feeds used
  // between paragraphs.
  EXPECT_EQ(stories[0].plainText, "I will sing <loud>, for he has triumphed gloriously.");
}

TEST(CompanionSegmenter, WrappersAddOnlyTheBlocksInside) {
  // Text placed directly in a nested div or span is dropped, as no paragraph or list holds it. The
  // list becomes one paragraph with its items joined by a space.
  auto stories = segment_body(
      "<h2>Ark</h2><div class=\"chapter\"><p>Genesis 6</p><div>loose text</div>"
      "<section><p>one</p><span>also loose</span><ul><li>two</li><li>three</li></ul></section>"
      "</div>");
  ASSERT_EQ(stories.size(), 1u);
  EXPECT_EQ(stories[0].html, "<p class=\"p\">one</p><p class=\"p\">two three</p>");
  EXPECT_EQ(stories[0].plainText, "one\ntwo three");
}

TEST(CompanionSegmenter, SkippedElementsAndGutenbergPartsAddNothing) {
  // The header id carries a suffix and is still recognised. Its heading and reference are skipped
  // along with the text, so it does not open a story.
  auto stories = segment_body(
      "<section id=\"pg-header-2\"><h2>Project Gutenberg</h2><p>Genesis 1</p><p>licence</p>"
      "</section>"
      "<h2>Ark</h2><p>Genesis 6</p><script>var x;</script><nav><p>menu</p></nav>"
      "<figure><p>caption</p></figure><p>story</p>"
      "<div id=\"pg-footer\"><h2>End</h2><p>Genesis 9</p><p>licence</p></div>");
  ASSERT_EQ(stories.size(), 1u);
  EXPECT_EQ(stories[0].title, "Ark");
  EXPECT_EQ(stories[0].plainText, "story");
  // The footer's Genesis 9 left no mark; if it had, chapter 6 would have stretched to 8.
  EXPECT_EQ(stories[0].refs, (Spans{{"GEN", 6, 6}}));
}

TEST(CompanionSegmenter, TextBeforeTheFirstHeadingAndEmptyStoriesAreDropped) {
  // "Creation" has a reference but no text, so it is not kept, yet its Genesis 1 reaches "Eden" in
  // the next document, the first story with content. The preface has no heading to belong to, and
  // the last heading has no text.
  auto stories = segment_bodies({
      "<p>Preface text.</p><h2>Creation</h2><p>Genesis 1</p>",
      "<h2>Eden</h2><p>in the garden</p><h2>Trailing heading</h2>",
  });
  ASSERT_EQ(stories.size(), 1u);
  EXPECT_EQ(stories[0].title, "Eden");
  EXPECT_EQ(stories[0].idx, 0u);
  EXPECT_EQ(stories[0].refs, (Spans{{"GEN", 1, 1}}));
}

// Empty both when the package cannot be read and when the book is not taken for a companion. The
// same bytes go to both steps, because the package describes that very archive.
std::optional<std::vector<SegmentedSection>> segment_fixture(
    const std::vector<fixtures::CompanionStory>& stories) {
  auto bytes = fixtures::companion_epub(stories).build_shared();
  auto package = read_epub_package(bytes);
  if (!package) return std::nullopt;
  return segment_companion_book(global_canon(), *package, bytes);
}

TEST(SegmentCompanionBook, RetoldStoryBookBecomesLinkedStories) {
  auto stories = segment_fixture(fixtures::companion_stories());
  ASSERT_TRUE(stories.has_value());
  struct Expected {
    const char* group;
    const char* title;
    Spans refs;
  };
  const char* old_testament = "Part I—the Old Testament";
  const char* new_testament = "Part II—the New Testament";
  // The rows follow reading order, and the position of a row is also the expected index of its
  // story.
  const std::vector<Expected> expected = {
      {old_testament, "The Creation", {{"GEN", 1, 1}}},
      {old_testament, "The Garden of Eden", {{"GEN", 2, 3}}},
      {old_testament, "Chapter III: The Flood", {{"GEN", 6, 8}}},
      {old_testament, "Genesis 22", {{"GEN", 22, 22}}},
      {old_testament, "The Burning Bush", {{"EXO", 3, 5}}},
      {old_testament, "The Crossing of the Red Sea", {{"EXO", 14, 14}}},
      {old_testament, "David and Goliath", {{"1SA", 17, 17}}},
      {old_testament, "Daniel in the Lions’ Den", {{"DAN", 6, 6}}},
      {new_testament, "The Birth of Jesus", {{"LUK", 2, 4}}},
      {new_testament, "The Good Samaritan", {{"LUK", 10, 10}}},
      {new_testament, "The Lost Sheep", {{"LUK", 10, 10}}},
      {new_testament, "The Day of Pentecost", {{"ACT", 2, 2}}},
  };
  ASSERT_EQ(stories->size(), expected.size());
  // Sets, so a chapter told by two stories counts once. Genesis gives 7 chapters, Exodus 4, Luke 4
  // and the other three books one each: 18 chapters in 6 books, with Luke 10 listed twice.
  std::set<std::string> books;
  std::set<std::pair<std::string, std::uint64_t>> chapters;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const SegmentedSection& story = (*stories)[i];
    EXPECT_EQ(story.idx, i);
    EXPECT_EQ(story.groupTitle, expected[i].group) << i;
    EXPECT_EQ(story.title, expected[i].title) << i;
    EXPECT_EQ(story.refs, expected[i].refs) << i;
    for (const PassageSpan& span : story.refs) {
      books.insert(span.bookId);
      for (auto c = span.chapterStart; c <= span.chapterEnd; ++c) chapters.emplace(span.bookId, c);
    }
  }
  // The fixture's own totals have to agree with the table above, so a change to the fixture
  // stories touches both places.
  EXPECT_EQ(stories->size(), fixtures::COMPANION_FIXTURE_STORIES);
  EXPECT_EQ(books.size(), fixtures::COMPANION_FIXTURE_BOOKS);
  EXPECT_EQ(chapters.size(), fixtures::COMPANION_FIXTURE_CHAPTERS);
  EXPECT_EQ((*stories)[2].plainText,
            "Noah built an ark of gopher wood, as he was told.\n"
            "The rain was upon the earth forty days and forty nights.\n"
            "The waters rose above the hills, and the ark went on the face of the waters.");
}

TEST(SegmentCompanionBook, BooksBelowTheThresholdsAreNotCompanions) {
  // The full fixture, with twelve stories from six books, passes the same call; these two sets
  // have to give an empty result.
  EXPECT_FALSE(segment_fixture(fixtures::nine_companion_stories()).has_value());
  EXPECT_FALSE(segment_fixture(fixtures::four_book_companion_stories()).has_value());
}

TEST(SegmentCompanionBook, UnreadableArchiveIsNotACompanion) {
  // The package comes from a good archive and only the bytes passed on are replaced, so the empty
  // result stems from reading those bytes. The function reports this as no companion, not as an
  // error of its own.
  auto package = read_epub_package(fixtures::companion_epub().build_shared());
  ASSERT_TRUE(package.has_value());
  auto garbage = std::make_shared<const std::string>("not a zip archive");
  EXPECT_FALSE(segment_companion_book(global_canon(), *package, garbage).has_value());
}

TEST(SegmentCompanionBook, TheBibleParserRefusesTheCompanionFixture) {
  auto bytes = fixtures::companion_epub().build_shared();
  auto package = read_epub_package(bytes);
  ASSERT_TRUE(package.has_value());
  // Stays false throughout, so a cancelled run cannot be the cause of the error checked below.
  std::atomic<bool> cancel{false};
  auto bible = parse_bible_content(
      versification_map("kjv"), *package, bytes, [](double, const std::string&) {}, cancel, 1);
  ASSERT_FALSE(bible.has_value());
  // Either error counts as a refusal: finding no Bible books, or finding a structure that does not
  // fit.
  EXPECT_TRUE(bible.error().is<ImportError::NoBibleBooks>() ||
              bible.error().is<ImportError::StructureMismatch>())
      << bible.error().message();
}

}  // namespace
}  // namespace corvanel
