/*
 * Checks the conversion of answer HTML to RTF and the bundle of formats placed on the clipboard
 * for a rich copy. Small fragments go through html_to_rtf() and are compared exactly, line feeds
 * included. Entity decoding and attribute lookup are also tested alone, since links and images
 * depend on both. The last tests cover the HTML clipboard wrapper and the path from Markdown to
 * plain text, HTML and RTF together.
 */
#include "ai/html_rtf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanel {
namespace {

const std::string H =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Segoe UI;}{\\f1\\fmodern "
    "Consolas;}}\\f0\\fs22\n";

struct Case {
  const char* name;
  std::string html;
  std::string body;  // the RTF between the header and the final brace
};

// Adds the fixed header and the closing brace, so the cases state just the part that varies.
void expect_rtf(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(html_to_rtf(c.html), H + c.body + "}") << c.name;
  }
}

// RTF font sizes are in half points, so \fs36 is 18 point. Lists indent by 360 twips a level, with
// a negative first-line indent that hangs the marker. A nested list sits inside its parent item's
// group, after a \par that ends the parent's text, and numbers from 1 again.
TEST(HtmlRtf, Structure) {
  ASSERT_EQ(H.size(), 93u);
  expect_rtf({
      {"empty", "", ""},
      {"paragraph", "<p>Hello</p>", "Hello\\par\n"},
      {"two paragraphs, block line feeds", "<p>a</p>\n<p>b</p>\n", "a\\par\nb\\par\n"},
      {"blanks around bold", "a <b>bold</b>  c", "a {\\b bold} c"},
      {"heading", "<h1>T</h1><h4>U</h4>", "{\\b\\fs36 T}\\par\n{\\b\\fs24 U}\\par\n"},
      {"bullets", "<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n",
       "{\\li360 \\fi-360 \\bullet\\tab a\\par}\n{\\li360 \\fi-360 \\bullet\\tab b\\par}\n"},
      {"nested ordered", "<ol><li>x<ol><li>y</li><li>z</li></ol></li></ol>",
       "{\\li360 \\fi-360 1.\\tab x\\par\n{\\li720 \\fi-360 1.\\tab y\\par}\n"
       "{\\li720 \\fi-360 2.\\tab z\\par}\n\\par}\n"},
      {"table",
       "<table><tr><th>A</th><th>B</th><th>C</th></tr><tr><td>1</td><td>2</td><td>3</td></tr></"
       "table>",
       "{\\b A}\\tab {\\b B}\\tab {\\b C}\\par\n1\\tab 2\\tab 3\\par\n"},
      {"preformatted", "<pre><code>a {x}\n  \\b</code></pre>",
       "{\\f1\\fs20 a \\{x\\}\\line\n  \\\\b}\\par\n"},
      {"inline code", "<code>c</code>", "{\\f1 c}"},
      {"quote", "<blockquote><p>q</p></blockquote>", "{\\li720\\i q\\par\n\\par}\n"},
      {"rule and breaks", "a<br/>b<hr>", "a\\line\nb\\par\n\\emdash\\emdash\\emdash\\par\n"},
      {"comment, unknown tag, stray less-than", "<!-- x --><span>x</span>a < b", "xa < b"},
      {"script dropped, any case", "a<SCRIPT>x</Script >b<style>p{}</style>", "ab"},
      {"unclosed script keeps its text", "a<script>x", "ax"},
      {"image alt decoded twice", "<img alt=\"a &amp;lt; b\" src=x><img src=y>",
       "[Image: a < b][Image: ]"},
  });
}

// RTF takes signed 16-bit units, so the emoji U+1F600 is split into D83D and DE00, and 55357 -
// 65536 gives -10179. Entities are decoded in one pass: &amp;lt; ends as &lt;, not as a less-than
// sign.
TEST(HtmlRtf, TextAndEntities) {
  expect_rtf({
      {"latin and astral", "é 😀", "\\u233? \\u-10179?\\u-8704?"},
      {"no-break space collapses outside pre", "a&nbsp; b", "a b"},
      {"no-break space in pre", "<pre>a&nbsp;b</pre>", "{\\f1\\fs20 a\\~b}\\par\n"},
      {"entities decode once", "&amp;lt; &NBSP; &#xZZ; &#65;&#x42;&hellip;",
       "&lt; &NBSP; &#xZZ; AB\\u8230?"},
  });
  struct Entity {
    std::string in, out;
  };
  // Lone surrogates, values past 10FFFF and entities without digits or a semicolon stay as
  // written. The zero character needs the counted constructor, because a "\0" literal would make
  // an empty string.
  for (const Entity& e : std::vector<Entity>{
           {"&#0;", std::string(1, '\0')},
           {"&#+65;&#X+41;", "AA"},
           {"&#xD800;&#x110000;&#;&#x;", "&#xD800;&#x110000;&#;&#x;"},
           {"&longername;&amp", "&longername;&amp"},
           {"&quot;&apos;&ndash;&mdash;", "\"'\u2013\u2014"},
       }) {
    EXPECT_EQ(decode_html_entities(e.in), e.out) << e.in;
  }
}

// Names match in any case and blanks around the equals sign are allowed. The value comes back with
// its entities decoded. An unclosed quote is kept as part of the value, and an attribute without a
// value reads like a missing one.
TEST(HtmlRtf, Attributes) {
  EXPECT_EQ(html_attribute("a HREF = 'x y' title=t", "href"), "x y");
  EXPECT_EQ(html_attribute("a data-href=1 href=2", "href"), "1");  // a hyphen is a boundary
  EXPECT_EQ(html_attribute("a xhref=1 href=\"&lt;2\"", "href"), "<2");
  EXPECT_EQ(html_attribute("a href=\"open", "href"), "\"open");
  EXPECT_EQ(html_attribute("a href", "href"), std::nullopt);
  EXPECT_EQ(html_attribute("img src=x", "alt"), std::nullopt);
}

// The target is judged after decoding, so &#106;avascript: is refused like the plain spelling. A
// refused link keeps its text. In an accepted target a quote becomes %22, and braces and
// backslashes are escaped, so it cannot close the field early.
TEST(HtmlRtf, LinksKeepOnlySafeTargets) {
  expect_rtf({
      {"web link", "<a href=\"https://x/?a=1&amp;b=2\">site</a>",
       "{\\field{\\*\\fldinst HYPERLINK \"https://x/?a=1&b=2\"}{\\fldrslt \\ul site}}"},
      {"quote in target cannot end the argument", "<a href='https://x/\"}{\\evil'>s</a>",
       "{\\field{\\*\\fldinst HYPERLINK \"https://x/%22\\}\\{\\\\evil\"}{\\fldrslt \\ul s}}"},
      {"study image link", "<a href=asset://m.png>m</a>",
       "{\\field{\\*\\fldinst HYPERLINK \"asset://m.png\"}{\\fldrslt \\ul m}}"},
      {"no target", "<a>text</a>", "text"},
      {"script target", "<a href=\"javascript:alert(1)\">x</a>", "x"},
      {"encoded script target", "<a href=\"&#106;avascript:alert(1)\">x</a>", "x"},
      {"file target", "<a href='file:///c:/x'>f</a>", "f"},
      {"data target", "<a href=data:text/html,x>d</a>", "d"},
  });
}

// The offsets count bytes from the start of the document. Their fixed ten digits keep the header
// at 105 bytes whatever the values: the fragment starts at 172 and, being 10 bytes long, ends at
// 182.
TEST(HtmlRtf, ClipboardDocument) {
  std::string fragment = "0123456789";
  std::string doc = cf_html_document(fragment);
  EXPECT_EQ(doc,
            "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000000214\r\n"
            "StartFragment:0000000172\r\nEndFragment:0000000182\r\n"
            "<html><head><meta charset=\"utf-8\"></head><body><!--StartFragment-->0123456789"
            "<!--EndFragment--></body></html>");
  EXPECT_EQ(doc.size(), 214u);
  EXPECT_EQ(doc.substr(105, 6), "<html>");
  EXPECT_EQ(doc.substr(172, 10), fragment);
}

TEST(HtmlRtf, RichCopy) {
  // Without page HTML the Markdown is rendered. The refused link stays visible as raw Markdown, in
  // the HTML as well as in the RTF made from it.
  RichCopy own = rich_copy_of_answer("**a** [x](javascript:y)", std::nullopt);
  EXPECT_EQ(own.plain_text, "**a** [x](javascript:y)");
  EXPECT_EQ(own.html, "<p><strong>a</strong> [x](javascript:y)</p>\n");
  EXPECT_EQ(own.cf_html, cf_html_document(own.html));
  EXPECT_EQ(own.rtf, H + "{\\b a} [x](javascript:y)\\par\n}");

  // The session's own images and files, as the answer links them, are no raw Markdown.
  RichCopy local =
      rich_copy_of_answer("![Map](assets/map.png) [map](assets/map.png)", std::nullopt);
  EXPECT_EQ(local.html,
            "<p><img alt=\"Map\" src=\"assets/map.png\"> <a href=\"assets/map.png\">map</a></p>\n");
  EXPECT_EQ(local.rtf, H + "[Image: Map] {\\field{\\*\\fldinst HYPERLINK \"assets/map.png\"}"
                           "{\\fldrslt \\ul map}}\\par\n}");

  // An empty page differs from no page: it is used as given, so the Markdown is not rendered in
  // its place.
  RichCopy page = rich_copy_of_answer("**a**", std::string());
  EXPECT_EQ(page.html, "");
  EXPECT_EQ(page.rtf, H + "}");
}

}  // namespace
}  // namespace corvanel
