#include "epub/markup_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "epub/markup_segmenter.h"
#include "segment_test_support.h"

namespace corvanel {
namespace {

using testing::body_document;
using testing::find_element;

MarkupHooks markup_hooks() {
  return MarkupHooks{verse_marker_from_attributes, chapter_heading_number,
                     is_skipped_markup_element, collect_notes};
}

MarkupHooks ebible_hooks(std::string prefix) {
  return MarkupHooks{ebible_verse_marker,
                     [prefix](const HtmlDocument& doc, NodeId element) {
                       return ebible_chapter_anchor(prefix, doc, element);
                     },
                     is_skipped_ebible_element, collect_notes};
}

// Walks one body with chapter 1 already open and returns that chapter's HTML.
std::string walk_in_chapter(std::string_view body, const MarkupHooks& hooks = markup_hooks()) {
  ChapterBuilder builder("GEN", versification_map("kjv"));
  builder.start_chapter(1);
  process_document(hooks, parse_html_document(body_document(body)), builder);
  auto chapters = std::move(builder).finish();
  return chapters.empty() ? std::string() : chapters.front().html;
}

std::vector<BuiltChapter> walk_book(std::string_view body, const MarkupHooks& hooks) {
  ChapterBuilder builder("GEN", versification_map("kjv"));
  process_document(hooks, parse_html_document(body_document(body)), builder);
  return std::move(builder).finish();
}

TEST(MarkupWalk, ParagraphKindsComeFromTheFirstClassToken) {
  EXPECT_EQ(walk_in_chapter(R"(<div class="q1">a</div><div class="qm2">b</div>)"
                            R"(<div class="q4">c</div><div class="pi2 indent">d</div>)"
                            R"(<div class="indent pi2">e</div><ul><li>f</li></ul>)"
                            R"(<table><tr><td>g</td></tr></table><p class=" m ">h</p>)"
                            R"(<dl><dt>i</dt><dd class="nb">j</dd></dl><p class="b"></p>)"),
            "<p class=\"q1\">a</p><p class=\"q2\">b</p><p class=\"q3\">c</p>"
            "<p class=\"pi2\">d</p><p class=\"p\">e</p><p class=\"li\">f</p><p class=\"p\">g</p>"
            "<p class=\"m\">h</p><p class=\"p\">i</p><p class=\"nb\">j</p><p class=\"b\"></p>");
}

TEST(MarkupWalk, TitlesAreDroppedAndSectionHeadingsKept) {
  EXPECT_EQ(walk_in_chapter(R"(<div class="mt1">Genesis</div><h1>Genesis</h1>)"
                            R"(<p class="toc2">Gen</p><h2>Also dropped</h2>)"
                            R"(<h3>Psalm of  <i>David</i></h3><p class="s2">Part two</p>)"
                            R"(<div class="ms">Book One</div><h6 class="x">Small</h6><p>text</p>)"),
            "<h3 class=\"s\">Psalm of David</h3><h4 class=\"s\">Part two</h4>"
            "<h3 class=\"s\">Book One</h3><h3 class=\"s\">Small</h3><p class=\"p\">text</p>");
}

TEST(MarkupWalk, TitleAndSubtitleLinesAreDroppedAndTitleHeadingsKept) {
  // A book's second part opens with its header while the first part's last verse is current.
  EXPECT_EQ(
      walk_in_chapter(R"(<p><span class="verse-num">3</span>Amen.</p>)"
                      R"(<header><h3 epub:type="title">Psalms</h3>)"
                      R"(<p epub:type="subtitle">The Second Book of</p>)"
                      R"(<p epub:type="z3998:title">Psalms</p></header>)"
                      R"(<p epub:type="fulltitle">kept</p><p class="s" epub:type="title">S</p>)"),
      "<p class=\"p\"><sup class=\"vn\" data-ref=\"GEN.1.3\">3</sup><span class=\"v\" "
      "data-ref=\"GEN.1.3\" data-native=\"1:3\">Amen.</span></p>"
      "<h3 class=\"s\">Psalms</h3><p class=\"p\"><span class=\"v\" data-ref=\"GEN.1.3\" "
      "data-native=\"1:3\">kept</span></p><h3 class=\"s\">S</h3>");
}

TEST(MarkupWalk, ContainersAddNoParagraphOfTheirOwn) {
  EXPECT_EQ(walk_in_chapter(R"(<section><p>a</p><p>b</p></section>)"
                            R"(<div><span>c</span> d<br/>e</div>)"
                            R"(<blockquote><div><p>f</p></div></blockquote>)"),
            "<p class=\"p\">a</p><p class=\"p\">b</p><p class=\"p\">c d e</p>"
            "<p class=\"p\">f</p>");
}

TEST(MarkupWalk, InlineStylesBecomeSpansThatReopenInEachParagraph) {
  EXPECT_EQ(walk_in_chapter(R"(<div><span class="wj">Follow<p>me</p></span></div>)"),
            "<p class=\"p\"><span class=\"wj\">Follow</span></p>"
            "<p class=\"p\"><span class=\"wj\">me</span></p>");
  EXPECT_EQ(walk_in_chapter(R"(<p><em>it</em> <strong>bd</strong> <small>sc</small> )"
                            R"(<span class="wj x">w</span> <span class="x wj">none</span> )"
                            R"(<span class="add">add</span><b>b</b><i>i</i></p>)"),
            "<p class=\"p\"><span class=\"it\">it</span><span class=\"bd\"> bd</span>"
            "<span class=\"sc\"> sc</span><span class=\"wj\"> w</span> none"
            "<span class=\"add\"> add</span><span class=\"bd\">b</span>"
            "<span class=\"it\">i</span></p>");
}

TEST(MarkupWalk, NoteReferencesCarryTheirNoteText) {
  const std::string notes =
      R"(<aside epub:type="footnote" id="fn7"><p>Seven <a class="notebackref" href="#r7">back</a></p></aside>)"
      R"(<aside id="fn9">Nine &amp; <b>more</b></aside>)";
  EXPECT_EQ(walk_in_chapter(R"(<p>word<a epub:type="noteref" href="notes.xhtml#fn7">7</a> next)"
                            R"(<a epub:type="noteref" href="#missing">8</a>)"
                            R"(<a class="footnote-ref" href="#fn9"> </a>)"
                            R"(<a class="noteref" href="fn9#">x</a><a href="#fn9">plain</a></p>)" +
                            notes),
            "<p class=\"p\">word<span class=\"fn\" role=\"button\" tabindex=\"0\" "
            "data-note=\"Seven\">7</span> next<span class=\"fn\" role=\"button\" tabindex=\"0\" "
            "data-note=\"Nine &amp; more\">*</span><span class=\"fn\" role=\"button\" "
            "tabindex=\"0\" data-note=\"Nine &amp; more\">x</span>plain</p>");
}

TEST(MarkupWalk, BeforeTheFirstChapterNotesAndHeadingsAreLostAndIntroductionsKept) {
  auto chapters = walk_book(
      R"(<div class="main" id="GEN0_0"><h3>Lost heading</h3>)"
      R"(<p>Before<a epub:type="noteref" href="#fn1">1</a></p><p class="ip">Intro one</p>)"
      R"(<p class="io1">Outline</p><div class="chapterlabel" id="GEN1_0">1</div>)"
      R"(<p class="ip">Now a paragraph</p><p><span class="verse" id="V1">1</span>In it</p>)"
      R"(</div><div class="footnote"><p id="fn1">A note</p></div>)",
      ebible_hooks("GEN"));
  ASSERT_EQ(chapters.size(), 1u);
  EXPECT_EQ(chapters[0].html,
            "<div class=\"intro\">Before <p class=\"ip\">Intro one</p><p class=\"ip\">Outline</p>"
            "</div><p class=\"p\">Now a paragraph</p><p class=\"p\"><sup class=\"vn\" "
            "data-ref=\"GEN.1.1\">1</sup><span class=\"v\" data-ref=\"GEN.1.1\" "
            "data-native=\"1:1\">In it</span></p>");
}

TEST(MarkupWalk, EbibleSkipsFootnoteBodiesAndNavigation) {
  EXPECT_EQ(walk_in_chapter(R"(<nav class="tnav">prev next</nav><div class="tnav">Top</div>)"
                            R"(<p>kept</p><div class="footnote"><p>note</p></div><hr/>)"
                            R"(<script>x()</script>)",
                            ebible_hooks("GEN")),
            "<p class=\"p\">kept</p>");
}

// Script and style are code: their text never shows as a heading, a marker, a note or an
// introduction, whichever way the element's text is gathered.
TEST(MarkupWalk, ScriptAndStyleTextNeverBecomesReadableText) {
  EXPECT_EQ(
      walk_in_chapter(R"(<h3>Psalm<script>alert(1)</script></h3>)"
                      R"(<p>word<a epub:type="noteref" href="#n1">a<style>b{}</style></a></p>)"
                      R"(<aside id="n1">Or, <script>alert(2)</script>Heb.</aside>)"),
      "<h3 class=\"s\">Psalm</h3><p class=\"p\">word<span class=\"fn\" role=\"button\" "
      "tabindex=\"0\" data-note=\"Or, Heb.\">a</span></p>");
  auto chapters =
      walk_book(R"(<div class="main" id="GEN0_0"><p class="ip">Intro<script>x()</script></p>)"
                R"(<div class="chapterlabel" id="GEN1_0">1</div><p>text</p></div>)",
                ebible_hooks("GEN"));
  ASSERT_EQ(chapters.size(), 1u);
  EXPECT_EQ(chapters[0].html,
            "<div class=\"intro\"><p class=\"ip\">Intro</p></div><p class=\"p\">text</p>");
}

TEST(EbibleChapterAnchor, AcceptsPrefixNumberAndZeroSuffix) {
  struct Case {
    std::string prefix, id;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"GEN", "GEN12_0", 12},
      {"GEN", "GEN+3_0", 3},
      {"GEN", "GEN0_0", std::nullopt},
      {"GEN", "GEN_0", std::nullopt},
      {"GEN", "GENx_0", std::nullopt},
      {"GEN", "GEN12_1", std::nullopt},
      {"GEN", "GEN12", std::nullopt},
      {"GEN", "GEN-3_0", std::nullopt},
      {"GEN", "EXO1_0", std::nullopt},
      {"", "12_0", std::nullopt},
      {"GEN", "GEN99999999999999999999_0", std::nullopt},
  };
  for (const auto& c : cases) {
    HtmlDocument doc = parse_html_document(body_document("<div id=\"" + c.id + "\">x</div>"));
    EXPECT_EQ(ebible_chapter_anchor(c.prefix, doc, find_element(doc, c.id)), c.expected)
        << c.prefix << " " << c.id;
  }
}

TEST(CollectNotes, GathersNotesByIdWithoutBackLinks) {
  HtmlDocument doc = parse_html_document(body_document(
      R"(<aside>no id</aside>)"
      R"(<div id="fn12">Twelve</div><p id="fn13">not a note</p><li id="f">nor this</li>)"
      R"(<ol><li id="fn2">Two <span class="notemark">*</span><a epub:type="backlink">↩</a></li></ol>)"
      R"(<div class="footnote"><p id="FN1"><a class="notebackref" href="#V1">1:1</a> First</p></div>)"
      R"(<section epub:type="endnote" id="e1">End  note</section>)"
      R"(<aside id="dup">old</aside><aside id="dup">new</aside><aside id="empty"> </aside>)"));
  NoteMap notes = collect_notes(doc);
  NoteMap expected{
      {"fn12", "Twelve"}, {"fn2", "Two"}, {"FN1", "First"}, {"e1", "End note"}, {"dup", "new"}};
  EXPECT_EQ(notes, expected);
}

// A crafted book may nest far deeper than any parser allows; the walk and the segmenters must
// cope without running out of stack.
TEST(MarkupWalk, TwentyThousandNestedElementsWalkWithoutCrashing) {
  HtmlDocument doc = parse_html_document("<html><body></body></html>");
  NodeId at = *find_body(doc);
  for (int depth = 0; depth < 20000; ++depth) {
    bool is_div = depth % 2 == 0;
    ElementData element{QualifiedName{Namespace::Html, is_div ? "div" : "span", ""}, {}};
    if (!is_div) element.attributes.push_back({QualifiedName{Namespace::None, "class", ""}, "wj"});
    NodeId child = doc.add(std::move(element));
    doc.link_last_child(at, child);
    at = child;
  }
  doc.link_last_child(at, doc.add(TextNode{"1:1 In the beginning"}));

  ChapterBuilder builder("GEN", versification_map("kjv"));
  builder.start_chapter(1);
  process_document(markup_hooks(), doc, builder);
  auto chapters = std::move(builder).finish();
  ASSERT_EQ(chapters.size(), 1u);
  EXPECT_NE(chapters[0].html.find("1:1 In the beginning"), std::string::npos);

  EXPECT_TRUE(collect_notes(doc).empty());
  SegmentedBook book = segment_verse_markup(std::span(&doc, 1), "GEN", versification_map("kjv"));
  EXPECT_TRUE(book.verses_found);  // by the inline attempt
  ASSERT_EQ(book.chapters.size(), 1u);
  EXPECT_EQ(book.chapters[0].verses.at(0).text, "In the beginning");
}

}  // namespace
}  // namespace corvanel
