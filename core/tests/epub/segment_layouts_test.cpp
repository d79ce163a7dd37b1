// One small content document per publisher layout, each checked against the exact chapter HTML
// and verse rows it must store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "epub/markup_segmenter.h"
#include "epub/markup_walk.h"
#include "segment_test_support.h"

namespace corvanel {
namespace {

using testing::body_document;
using testing::gen_verse;
using testing::vn;

// A verse-text span of GEN; the native label follows the key.
std::string v(std::int64_t chapter, std::int64_t verse, std::string_view text,
              std::string_view end = "") {
  std::string span = "<span class=\"v\" data-ref=\"GEN." + std::to_string(chapter) + "." +
                     std::to_string(verse) + "\" data-native=\"" + std::to_string(chapter) + ":" +
                     std::to_string(verse) + "\"";
  if (!end.empty()) span += " data-end=\"" + std::string(end) + "\"";
  return span + ">" + std::string(text) + "</span>";
}

std::string fn(std::string_view note, std::string_view label) {
  return "<span class=\"fn\" role=\"button\" tabindex=\"0\" data-note=\"" + std::string(note) +
         "\">" + std::string(label) + "</span>";
}

SegmentedBook segment_markup(std::string_view body) {
  std::vector<HtmlDocument> documents;
  documents.push_back(parse_html_document(body_document(body)));
  return segment_verse_markup(documents, "GEN", versification_map("kjv"));
}

TEST(SegmentLayouts, EbibleMainDivWithVerseSpansAndFootnotes) {
  const char* body = R"(<div class="main" id="GEN0_0">
<div class="mt">The First Book of Moses</div>
<p class="ip">Genesis tells of beginnings.</p>
<div class="chapterlabel" id="GEN1_0"> 1</div>
<div class="s">The Creation</div>
<p class="p"><span class="verse" id="GEN1_1">1&#160;</span>In the beginning, God created the heavens and the earth.<a href="#FN1" class="noteref">*</a> <span class="verse" id="GEN1_2">2&#160;</span>The earth was formless.</p>
<div class="q1"><span class="verse" id="GEN1_3">3&#160;</span>God said, <span class="wj">“Let there be light,”</span></div>
<div class="q2">and there was light.</div>
<div class="chapterlabel" id="GEN2_0"> 2</div>
<p class="p"><span class="verse" id="GEN2_1">1-2&#160;</span>The heavens were finished.</p>
<ul class="tnav"><li><a href="GEN01.htm">&lt;</a></li></ul>
<div class="footnote"><hr /><p class="f" id="FN1"><span class="notemark">*</span><a class="notebackref" href="#GEN1_1">1:1</a> Or, <i>In a beginning</i></p></div>
</div>)";
  MarkupHooks hooks{ebible_verse_marker,
                    [](const HtmlDocument& doc, NodeId element) {
                      return ebible_chapter_anchor("GEN", doc, element);
                    },
                    is_skipped_ebible_element, collect_notes};
  ChapterBuilder builder("GEN", versification_map("kjv"));
  process_document(hooks, parse_html_document(body_document(body)), builder);
  auto chapters = std::move(builder).finish();

  ASSERT_EQ(chapters.size(), 2u);
  EXPECT_EQ(chapters[0].chapter, 1);
  EXPECT_EQ(chapters[0].html,
            "<div class=\"intro\"><p class=\"ip\">Genesis tells of beginnings.</p></div>"
            "<h3 class=\"s\">The Creation</h3>"
            "<p class=\"p\">" +
                vn("GEN.1.1", "1") +
                v(1, 1, "In the beginning, God created the heavens and the earth.") +
                fn("Or, In a beginning", "*") + " " + vn("GEN.1.2", "2") +
                v(1, 2, "The earth was formless.") +
                "</p>"
                "<p class=\"q1\">" +
                vn("GEN.1.3", "3") + v(1, 3, "God said,") + "<span class=\"wj\"> " +
                v(1, 3, "“Let there be light,”") +
                "</span></p>"
                "<p class=\"q2\">" +
                v(1, 3, "and there was light.") + "</p>");
  EXPECT_EQ(chapters[0].verses,
            (std::vector<BuiltVerse>{
                gen_verse(1, 1, "In the beginning, God created the heavens and the earth."),
                gen_verse(1, 2, "The earth was formless."),
                gen_verse(1, 3, "God said, “Let there be light,” and there was light.")}));
  EXPECT_EQ(chapters[1].chapter, 2);
  EXPECT_EQ(chapters[1].html, "<p class=\"p\">" + vn("GEN.2.1", "1-2") +
                                  v(2, 1, "The heavens were finished.", "2") + "</p>");
  EXPECT_EQ(chapters[1].verses,
            (std::vector<BuiltVerse>{gen_verse(2, 1, "The heavens were finished."),
                                     gen_verse(2, 2, "")}));
}

TEST(SegmentLayouts, InlineChapterVerseNumbersInPlainText) {
  SegmentedBook book = segment_markup(R"(<h2>THE FIRST BOOK OF MOSES, CALLED GENESIS</h2>
<p>1:1 In the beginning God created the heaven and the earth.</p>
<p>1:2 And the earth was without form, and void. 1:3 And God said, Let there be light: and there was light.</p>
<p>See also John 1:1, which echoes it.</p>
<p>2:1 Thus the heavens and the earth were finished.</p>)");

  EXPECT_TRUE(book.verses_found);
  ASSERT_EQ(book.chapters.size(), 2u);
  EXPECT_EQ(book.chapters[0].html,
            "<p class=\"p\">" + vn("GEN.1.1", "1") +
                v(1, 1, "In the beginning God created the heaven and the earth.") +
                "</p>"
                "<p class=\"p\">" +
                vn("GEN.1.2", "2") + v(1, 2, "And the earth was without form, and void.") + " " +
                vn("GEN.1.3", "3") +
                v(1, 3, "And God said, Let there be light: and there was light.") +
                "</p>"
                "<p class=\"d\">See also John 1:1, which echoes it.</p><p class=\"p\"></p>");
  EXPECT_EQ(book.chapters[0].verses,
            (std::vector<BuiltVerse>{
                gen_verse(1, 1, "In the beginning God created the heaven and the earth."),
                gen_verse(1, 2, "And the earth was without form, and void."),
                gen_verse(1, 3, "And God said, Let there be light: and there was light.")}));
  EXPECT_EQ(book.chapters[1].html, "<p class=\"p\">" + vn("GEN.2.1", "1") +
                                       v(2, 1, "Thus the heavens and the earth were finished.") +
                                       "</p>");
}

TEST(SegmentLayouts, VerseNumSpansUnderChapterHeadings) {
  SegmentedBook book = segment_markup(R"(<section id="chapter-1" epub:type="chapter">
<h2 epub:type="title">Chapter 1</h2>
<p><span class="verse-num" id="v1-1">1</span> In the beginning God created the heaven and the earth.</p>
<p><span class="verse-num">2</span> And the earth was <i>without</i> form.</p>
</section>
<section id="chapter-2" epub:type="chapter">
<h2>Chapter 2</h2>
<p><span class="verse-num">1</span> Thus the heavens were finished.</p>
</section>)");

  EXPECT_TRUE(book.verses_found);
  ASSERT_EQ(book.chapters.size(), 2u);
  EXPECT_EQ(book.chapters[0].chapter, 1);
  EXPECT_EQ(book.chapters[0].html,
            "<p class=\"p\">" + vn("GEN.1.1", "1") + " " +
                v(1, 1, "In the beginning God created the heaven and the earth.") +
                "</p>"
                "<p class=\"p\">" +
                vn("GEN.1.2", "2") + " " + v(1, 2, "And the earth was") + "<span class=\"it\"> " +
                v(1, 2, "without") + "</span> " + v(1, 2, "form.") + "</p>");
  EXPECT_EQ(book.chapters[0].verses,
            (std::vector<BuiltVerse>{
                gen_verse(1, 1, "In the beginning God created the heaven and the earth."),
                gen_verse(1, 2, "And the earth was without form.")}));
  EXPECT_EQ(book.chapters[1].html, "<p class=\"p\">" + vn("GEN.2.1", "1") + " " +
                                       v(2, 1, "Thus the heavens were finished.") + "</p>");
}

TEST(SegmentLayouts, BareSupNumbersWithANoteReference) {
  SegmentedBook book = segment_markup(R"(<h3>Chapter 1</h3>
<p><sup>1</sup>In the beginning God created the heaven and the earth.<a epub:type="noteref" href="#n1"><sup>a</sup></a> <sup>2</sup>And the earth was without form.</p>
<h3>Chapter 2</h3>
<p><sup>1</sup>Thus the heavens were finished.</p>
<aside id="n1" epub:type="footnote">Or: <em>at first</em></aside>)");

  EXPECT_TRUE(book.verses_found);
  ASSERT_EQ(book.chapters.size(), 2u);
  EXPECT_EQ(book.chapters[0].html,
            "<p class=\"p\">" + vn("GEN.1.1", "1") +
                v(1, 1, "In the beginning God created the heaven and the earth.") +
                fn("Or: at first", "a") + " " + vn("GEN.1.2", "2") +
                v(1, 2, "And the earth was without form.") + "</p>");
  EXPECT_EQ(book.chapters[0].verses,
            (std::vector<BuiltVerse>{
                gen_verse(1, 1, "In the beginning God created the heaven and the earth."),
                gen_verse(1, 2, "And the earth was without form.")}));
  EXPECT_EQ(book.chapters[1].html, "<p class=\"p\">" + vn("GEN.2.1", "1") +
                                       v(2, 1, "Thus the heavens were finished.") + "</p>");
}

TEST(SegmentLayouts, NoteReferencesToAsidesWithBackLinks) {
  SegmentedBook book = segment_markup(R"(
<p><span class="verse-num">1</span>In the beginning<a epub:type="noteref" href="notes.xhtml#note-1" id="noteref-1">1</a> God created.</p>
<p><span class="verse-num">2</span>And the earth<a class="noteref" href="#note-2">2</a> was void.</p>
<p><span class="verse-num">3</span>Let there be light.<a epub:type="noteref" href="#note-9">9</a></p>
<aside epub:type="footnote" id="note-1"><p>Hebrew <i>bereshit</i>. <a href="#noteref-1" epub:type="backlink">↩</a></p></aside>
<aside epub:type="endnote" id="note-2"><p><span class="notemark">2</span> Or <i>empty</i>. <a class="notebackref" href="#r2">back</a></p></aside>)");

  EXPECT_TRUE(book.verses_found);
  ASSERT_EQ(book.chapters.size(), 1u);
  EXPECT_EQ(book.chapters[0].html,
            "<p class=\"p\">" + vn("GEN.1.1", "1") + v(1, 1, "In the beginning") +
                fn("Hebrew bereshit.", "1") + " " + v(1, 1, "God created.") +
                "</p>"
                "<p class=\"p\">" +
                vn("GEN.1.2", "2") + v(1, 2, "And the earth") + fn("Or empty.", "2") + " " +
                v(1, 2, "was void.") +
                "</p>"
                "<p class=\"p\">" +
                vn("GEN.1.3", "3") + v(1, 3, "Let there be light.") + "</p>");
  EXPECT_EQ(book.chapters[0].verses,
            (std::vector<BuiltVerse>{gen_verse(1, 1, "In the beginning God created."),
                                     gen_verse(1, 2, "And the earth was void."),
                                     gen_verse(1, 3, "Let there be light.")}));
}

}  // namespace
}  // namespace corvanel
