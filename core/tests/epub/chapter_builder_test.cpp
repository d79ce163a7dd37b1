#include "epub/chapter_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "segment_test_support.h"

namespace corvanel {
namespace {

using testing::gen_verse;
using testing::genesis;

std::vector<BuiltChapter> finish(ChapterBuilder& builder) {
  return std::move(builder).finish();
}

// Builder used for a single chapter; returns it.
BuiltChapter only_chapter(ChapterBuilder& builder) {
  auto chapters = finish(builder);
  EXPECT_EQ(chapters.size(), 1u);
  return chapters.empty() ? BuiltChapter{} : chapters.front();
}

TEST(CollapseWhitespace, CollapsesUnicodeWhiteSpaceToSingleBlanks) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"a", "a"},
      {"  In the\n   beginning\t", "In the beginning"},
      {"a\u00A0b\u2009c\u3000d\u2028e\u0085f", "a b c d e f"},
      {"no\u200Bbreak", "no\u200Bbreak"},  // zero-width space is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(collapse_whitespace(c.in), c.out) << c.in;
}

TEST(EscapeHtml, EscapesOnlyTheFourMarkupCharacters) {
  EXPECT_EQ(escape_html(R"(Tom & "Jerry" <b> it's)"), "Tom &amp; &quot;Jerry&quot; &lt;b&gt; it's");
}

TEST(ChapterBuilder, WhiteSpaceInsideOneRunCollapses) {
  auto b = genesis();
  b.start_chapter(1);
  b.start_verse(1);
  b.append_text("In the\n   beginning");
  BuiltChapter chapter = only_chapter(b);
  EXPECT_EQ(chapter.html,
            "<p class=\"p\"><sup class=\"vn\" data-ref=\"GEN.1.1\">1</sup>"
            "<span class=\"v\" data-ref=\"GEN.1.1\" data-native=\"1:1\">In the beginning</span>"
            "</p>");
  EXPECT_EQ(chapter.verses, std::vector<BuiltVerse>{gen_verse(1, 1, "In the beginning")});
  EXPECT_EQ(chapter.chapter, 1);
}

TEST(ChapterBuilder, RunsJoinWithABlankOnlyWhereTheSourceHadWhiteSpace) {
  auto b = genesis();
  b.start_chapter(1);
  b.start_verse(1);
  b.append_text("God");
  b.push_span("it");
  b.append_text("s");
  b.pop_span();
  b.append_text(" word ");
  b.append_text("next");
  BuiltChapter chapter = only_chapter(b);
  const std::string span = "<span class=\"v\" data-ref=\"GEN.1.1\" data-native=\"1:1\">";
  EXPECT_EQ(chapter.html, "<p class=\"p\"><sup class=\"vn\" data-ref=\"GEN.1.1\">1</sup>" + span +
                              "God</span><span class=\"it\">" + span + "s</span></span> " + span +
                              "word</span> " + span + "next</span></p>");
  EXPECT_EQ(chapter.verses.at(0).text, "Gods word next");
}

TEST(ChapterBuilder, WhiteSpaceBeforeAVerseNumberBecomesOneBlank) {
  auto b = genesis();
  b.start_chapter(1);
  b.start_verse(1);
  b.append_text("end. ");
  b.start_verse(2);
  b.append_text("glued");
  b.start_verse(3);
  b.append_text("x");
  std::string html = only_chapter(b).html;
  EXPECT_NE(html.find("end.</span> <sup class=\"vn\" data-ref=\"GEN.1.2\">"), std::string::npos);
  EXPECT_NE(html.find("glued</span><sup class=\"vn\" data-ref=\"GEN.1.3\">"), std::string::npos);
}

TEST(ChapterBuilder, ARangeRegistersEveryVerseAndMarksItsSpans) {
  auto b = genesis();
  b.start_chapter(2);
  b.start_verse(3, 5);
  b.append_text("Three to five");
  BuiltChapter chapter = only_chapter(b);
  EXPECT_EQ(chapter.html,
            "<p class=\"p\"><sup class=\"vn\" data-ref=\"GEN.2.3\">3-5</sup>"
            "<span class=\"v\" data-ref=\"GEN.2.3\" data-native=\"2:3\" data-end=\"5\">"
            "Three to five</span></p>");
  EXPECT_EQ(chapter.verses, (std::vector<BuiltVerse>{gen_verse(2, 3, "Three to five"),
                                                     gen_verse(2, 4, ""), gen_verse(2, 5, "")}));
}

TEST(ChapterBuilder, AHugeRangeRegistersABoundedNumberOfVerses) {
  auto b = genesis();
  b.start_chapter(1);
  b.start_verse(1, 9'999'999);
  b.append_text("x");
  BuiltChapter chapter = only_chapter(b);
  EXPECT_LE(chapter.verses.size(), 201u);
  EXPECT_NE(chapter.html.find(">1-9999999</sup>"), std::string::npos);
}

TEST(ChapterBuilder, EscapesTextLabelsAndNotes) {
  auto b = genesis();
  b.start_chapter(1);
  b.start_verse(1);
  b.append_text(R"(a & b < c > "d" it's)");
  b.append_note_marker(R"(see "x" & <y>)", "<1>");
  BuiltChapter chapter = only_chapter(b);
  EXPECT_NE(chapter.html.find(">a &amp; b &lt; c &gt; &quot;d&quot; it's</span>"),
            std::string::npos);
  EXPECT_NE(chapter.html.find("<span class=\"fn\" role=\"button\" tabindex=\"0\" "
                              "data-note=\"see &quot;x&quot; &amp; &lt;y&gt;\">&lt;1&gt;</span>"),
            std::string::npos);
  EXPECT_EQ(chapter.verses.at(0).text, R"(a & b < c > "d" it's)");
}

TEST(ChapterBuilder, PilcrowStaysInHtmlButNotInPlainText) {
  auto b = genesis();
  b.start_chapter(1);
  b.start_verse(1);
  b.append_text("\u00B6 In the beginning");
  BuiltChapter chapter = only_chapter(b);
  EXPECT_NE(chapter.html.find(">\u00B6 In the beginning</span>"), std::string::npos);
  EXPECT_EQ(chapter.verses.at(0).text, "In the beginning");
}

TEST(ChapterBuilder, FootnoteMarkerFollowsThePrecedingWordDirectly) {
  auto b = genesis();
  b.start_chapter(1);
  b.start_verse(1);
  b.append_text("light");
  b.append_note_marker("Or day", "");
  b.append_text(" and dark");
  BuiltChapter chapter = only_chapter(b);
  EXPECT_NE(chapter.html.find("light</span><span class=\"fn\" role=\"button\" tabindex=\"0\" "
                              "data-note=\"Or day\">*</span> <span class=\"v\""),
            std::string::npos);
  EXPECT_EQ(chapter.verses.at(0).text, "light and dark");
}

TEST(ChapterBuilder, RepeatedChapterStartBeforeAnyVerseKeepsOneChapter) {
  auto b = genesis();
  b.start_chapter(1);
  b.append_text("Heading text");
  b.start_chapter(1);
  b.start_verse(1);
  b.append_text("a");
  b.start_chapter(1);  // after a verse number: a second chapter 1
  b.start_verse(1);
  b.append_text("b");
  auto chapters = finish(b);
  ASSERT_EQ(chapters.size(), 2u);
  EXPECT_EQ(chapters[0].chapter, 1);
  EXPECT_EQ(chapters[1].chapter, 1);
  EXPECT_EQ(chapters[0].html.find("<p class=\"p\">Heading text<sup class=\"vn\""), 0u);
}

TEST(ChapterBuilder, AnEmptyChapterLeavesNoTraceButOneWithHtmlIsKept) {
  auto b = genesis();
  b.start_chapter(1);
  b.start_chapter(2);
  b.append_text("only prose");
  b.start_chapter(3);
  auto chapters = finish(b);
  ASSERT_EQ(chapters.size(), 1u);
  EXPECT_EQ(chapters[0].chapter, 2);
  EXPECT_EQ(chapters[0].html, "<p class=\"p\">only prose</p>");
  EXPECT_TRUE(chapters[0].verses.empty());
}

TEST(ChapterBuilder, TextBeforeTheFirstChapterFormsTheIntroduction) {
  auto b = genesis();
  b.append_text("The First Book");
  b.append_intro_paragraph("Of <beginnings>");
  b.start_verse(1);  // ignored: no chapter
  b.append_text("Moses");
  b.start_chapter(1);
  b.start_verse(1);
  b.append_text("In");
  b.start_chapter(2);
  b.start_verse(1);
  b.append_text("Thus");
  auto chapters = finish(b);
  ASSERT_EQ(chapters.size(), 2u);
  EXPECT_EQ(chapters[0].html,
            "<div class=\"intro\">The First Book <p class=\"ip\">Of &lt;beginnings&gt;</p>Moses "
            "</div><p class=\"p\"><sup class=\"vn\" data-ref=\"GEN.1.1\">1</sup>"
            "<span class=\"v\" data-ref=\"GEN.1.1\" data-native=\"1:1\">In</span></p>");
  EXPECT_EQ(chapters[0].verses, std::vector<BuiltVerse>{gen_verse(1, 1, "In")});
  EXPECT_EQ(chapters[1].html.find("<div"), std::string::npos);
}

TEST(ChapterBuilder, VulgateNumberingWritesCanonicalRefAndNativeLabel) {
  ChapterBuilder b("PSA", versification_map("vulgate"));
  b.start_chapter(9);
  b.start_verse(22);
  b.append_text("Why, O Lord");
  BuiltChapter chapter = only_chapter(b);
  EXPECT_EQ(chapter.html,
            "<p class=\"p\"><sup class=\"vn\" data-ref=\"PSA.10.1\">22</sup>"
            "<span class=\"v\" data-ref=\"PSA.10.1\" data-native=\"9:22\">Why, O Lord</span></p>");
  EXPECT_EQ(chapter.verses,
            (std::vector<BuiltVerse>{BuiltVerse{"PSA", 10, 1, "Why, O Lord", 9, 22}}));
}

TEST(ChapterBuilder, TwoNativeVersesOnOneCanonicalKeyShareOneRow) {
  auto map = std::make_shared<const VersificationMap>(
      "test", std::vector<Rule>{Rule{"GEN", 1, 2, 2, "GEN", 1, -1}});
  ChapterBuilder b("GEN", map);
  b.start_chapter(1);
  b.start_verse(1);
  b.append_text("first ");
  b.start_verse(2);
  b.append_text("second");
  BuiltChapter chapter = only_chapter(b);
  EXPECT_NE(chapter.html.find("<sup class=\"vn\" data-ref=\"GEN.1.1\">2</sup>"), std::string::npos);
  EXPECT_NE(chapter.html.find("data-ref=\"GEN.1.1\" data-native=\"1:2\">second"),
            std::string::npos);
  EXPECT_EQ(chapter.verses, std::vector<BuiltVerse>{gen_verse(1, 1, "first second")});
}

TEST(ChapterBuilder, InlineSpansReopenAcrossParagraphsAndChapters) {
  auto b = genesis();
  b.start_chapter(1);
  b.open_paragraph("p");
  b.push_span("wj");
  b.append_text("Follow");
  b.open_paragraph("q1");
  b.append_text("me");
  b.start_chapter(2);
  b.append_text("still");
  b.pop_span();
  b.append_text("after");
  auto chapters = finish(b);
  ASSERT_EQ(chapters.size(), 2u);
  EXPECT_EQ(chapters[0].html,
            "<p class=\"p\"><span class=\"wj\">Follow</span></p>"
            "<p class=\"q1\"><span class=\"wj\">me</span></p>");
  EXPECT_EQ(chapters[1].html, "<p class=\"p\"><span class=\"wj\">still</span>after</p>");
}

TEST(ChapterBuilder, ParagraphKindsHeadingsAndLooseLines) {
  auto b = genesis();
  b.start_chapter(1);
  b.open_paragraph("b");
  b.close_paragraph();
  b.open_paragraph("h4");
  b.append_text("Kind heading");
  b.append_heading(3, "The <Creation>");
  b.append_loose_text("  a loose  line ");
  b.append_loose_text("more");
  b.start_verse(1);
  b.append_text("In");
  BuiltChapter chapter = only_chapter(b);
  EXPECT_EQ(chapter.html,
            "<p class=\"b\"></p><h4 class=\"s\">Kind heading</h4>"
            "<h3 class=\"s\">The &lt;Creation&gt;</h3><p class=\"d\">a loose line more"
            "<sup class=\"vn\" data-ref=\"GEN.1.1\">1</sup>"
            "<span class=\"v\" data-ref=\"GEN.1.1\" data-native=\"1:1\">In</span></p>");
  EXPECT_EQ(chapter.verses, std::vector<BuiltVerse>{gen_verse(1, 1, "In")});
}

TEST(ChapterBuilder, AVerseAcrossParagraphsGetsABlankAtTheBreak) {
  auto b = genesis();
  b.start_chapter(1);
  b.open_paragraph("q1");
  b.start_verse(1);
  b.append_text("line one");
  b.open_paragraph("q2");
  b.append_text("line two");
  BuiltChapter chapter = only_chapter(b);
  EXPECT_EQ(chapter.verses.at(0).text, "line one line two");
}

TEST(ChapterBuilder, ARepeatedVerseNumberAppendsToTheFirstRow) {
  auto b = genesis();
  b.start_chapter(1);
  b.start_verse(1);
  b.append_text("a ");
  b.start_verse(1);
  b.append_text("b");
  b.start_verse(2);
  b.append_text("c");
  b.start_verse(1);
  b.append_text("d");
  BuiltChapter chapter = only_chapter(b);
  EXPECT_EQ(chapter.verses,
            (std::vector<BuiltVerse>{gen_verse(1, 1, "a b d"), gen_verse(1, 2, "c")}));
}

}  // namespace
}  // namespace corvanel
