#include "epub/inline_segmenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "segment_test_support.h"

namespace corvanel {
namespace {

using testing::body_document;
using testing::genesis;
using testing::vn;

bool segment(std::string_view body, ChapterBuilder& builder) {
  return segment_inline_references(parse_html_document(body_document(body)), builder);
}

std::string v(std::string_view key, std::string_view native, std::string_view text) {
  return "<span class=\"v\" data-ref=\"" + std::string(key) + "\" data-native=\"" +
         std::string(native) + "\">" + std::string(text) + "</span>";
}

TEST(InlineSegmenter, FirstReferenceOpensTheBookAndCutsVerses) {
  auto b = genesis();
  EXPECT_TRUE(
      segment("<p>1:1 In the beginning God created. 1:2 And the earth was without form.</p>", b));
  auto chapters = std::move(b).finish();
  ASSERT_EQ(chapters.size(), 1u);
  EXPECT_EQ(chapters[0].html, "<p class=\"p\">" + vn("GEN.1.1", "1") +
                                  v("GEN.1.1", "1:1", "In the beginning God created.") + " " +
                                  vn("GEN.1.2", "2") +
                                  v("GEN.1.2", "1:2", "And the earth was without form.") + "</p>");
  ASSERT_EQ(chapters[0].verses.size(), 2u);
  EXPECT_EQ(chapters[0].verses[0].text, "In the beginning God created.");
  EXPECT_EQ(chapters[0].verses[1].text, "And the earth was without form.");
}

// Builder at 3:16; whether the paragraph "<reference> text" starts a verse, and which.
struct AcceptCase {
  std::string paragraph;
  bool accepted;
  std::string first_key;  // the data-ref of the verse number written, when accepted
};

TEST(InlineSegmenter, AcceptsOnlyNumbersThatContinueTheBook) {
  const AcceptCase cases[] = {
      {"3:17 text", true, "GEN.3.17"},
      {"3:18 text", true, "GEN.3.18"},
      {"3:19 text", true, "GEN.3.19"},
      {"3:20 text", false, ""},
      {"3:16 text", false, ""},
      {"3:15 text", false, ""},
      {"4:2 text", false, ""},
      {"5:1 text", false, ""},
      {"4:1 text", true, "GEN.4.1"},
      {"3;17 text", true, "GEN.3.17"},
      {"3:17. text", true, "GEN.3.17"},
      {"text 3:17", true, "GEN.3.17"},
      {"text 3:17:\u00A0more", true, "GEN.3.17"},
      {"see John 3:17, compare", false, ""},
      {"Jn3:17 text", false, ""},
      {"13:17 text", false, ""},
      {"1234:5 text", false, ""},
      {"3:170 text", false, ""},
      {"3:17a text", false, ""},
      {"\u0663:\u0661\u0667 text", false, ""},  // Arabic-Indic digits are not chapter numbers
  };
  for (const auto& c : cases) {
    auto b = genesis();
    b.start_chapter(3);
    b.start_verse(16);
    b.append_text("For God so loved the world ");
    EXPECT_EQ(segment("<p>" + c.paragraph + "</p>", b), c.accepted) << c.paragraph;
    std::string html;
    for (const auto& chapter : std::move(b).finish()) html += chapter.html;
    if (c.accepted) {
      EXPECT_NE(html.find("<sup class=\"vn\" data-ref=\"" + c.first_key + "\">"), std::string::npos)
          << c.paragraph;
    } else {
      EXPECT_NE(html.find("<p class=\"d\">"), std::string::npos) << c.paragraph;
    }
  }
}

TEST(InlineSegmenter, NumbersInOneParagraphAreJudgedAgainstEachOther) {
  auto b = genesis();
  b.start_chapter(1);
  b.start_verse(31);
  b.append_text("very good.");
  EXPECT_TRUE(segment("<p>2:1 Thus. 2:2 And. 2:2 again 2:6 far 2:4 on</p>", b));
  auto chapters = std::move(b).finish();
  ASSERT_EQ(chapters.size(), 2u);
  std::vector<std::string> texts;
  for (const auto& verse : chapters[1].verses) {
    texts.push_back(std::to_string(verse.nativeVerse) + " " + verse.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"1 Thus.", "2 And. 2:2 again 2:6 far", "4 on"}));
}

TEST(InlineSegmenter, LeadContinuesTheOpenVerseBeforeTheNextChapter) {
  auto b = genesis();
  b.start_chapter(22);
  b.start_verse(31);
  b.append_text("end of the psalm.");
  EXPECT_TRUE(segment("<p>Psalm of David. 23:1 The LORD is my shepherd</p>", b));
  auto chapters = std::move(b).finish();
  ASSERT_EQ(chapters.size(), 2u);
  EXPECT_EQ(chapters[0].verses.at(0).text, "end of the psalm. Psalm of David.");
  EXPECT_EQ(chapters[1].html, "<p class=\"p\">" + vn("GEN.23.1", "1") +
                                  v("GEN.23.1", "23:1", "The LORD is my shepherd") + "</p>");
}

TEST(InlineSegmenter, UnnumberedParagraphsBecomeLooseLinesOrPoetry) {
  auto b = genesis();
  EXPECT_FALSE(segment("<p>THE FIRST BOOK OF MOSES</p><dl><dd>Front matter</dd></dl>", b));
  EXPECT_TRUE(
      segment("<p>1:1 In the beginning</p><p>A note &amp; aside</p>"
              "<dl><dt>poetry line</dt><dd>second line</dd></dl><p> \t </p>",
              b));
  auto chapters = std::move(b).finish();
  ASSERT_EQ(chapters.size(), 1u);
  EXPECT_EQ(chapters[0].html, "<p class=\"p\">" + vn("GEN.1.1", "1") +
                                  v("GEN.1.1", "1:1", "In the beginning") +
                                  "</p><p class=\"d\">A note &amp; aside</p><p class=\"q1\">" +
                                  v("GEN.1.1", "1:1", "poetry line") + "</p><p class=\"q2\">" +
                                  v("GEN.1.1", "1:1", "second line") + "</p>");
  EXPECT_EQ(chapters[0].verses.at(0).text, "In the beginning poetry line second line");
}

TEST(InlineSegmenter, ADocumentWithoutNumbersReturnsFalse) {
  auto b = genesis();
  EXPECT_FALSE(segment("<p>Preface</p><p>John 3:16, a verse</p>", b));
  EXPECT_FALSE(segment_inline_references(HtmlDocument(), b));  // no body at all
  EXPECT_TRUE(std::move(b).finish().empty());
}

TEST(InlineSegmenter, NestedParagraphsAreReadOnce) {
  auto b = genesis();
  EXPECT_TRUE(
      segment("<ul><li><p>1:1 In the beginning</p><p>1:2 And the earth</p></li></ul>"
              "<table><tr><td><p>more text</p></td></tr></table>",
              b));
  auto chapters = std::move(b).finish();
  ASSERT_EQ(chapters.size(), 1u);
  EXPECT_EQ(chapters[0].html, "<p class=\"p\">" + vn("GEN.1.1", "1") +
                                  v("GEN.1.1", "1:1", "In the beginning") + " " +
                                  vn("GEN.1.2", "2") + v("GEN.1.2", "1:2", "And the earth") +
                                  "</p><p class=\"d\">more text</p>");
}

}  // namespace
}  // namespace corvanel
