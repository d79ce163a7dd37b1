/*
 * Fixes the exact HTML that markdown_to_html returns for short Markdown inputs. Block structure,
 * inline markup and refused link targets each have a table of cases, and one shared loop compares
 * whole results, so a lost line feed or a changed attribute order fails too. The last test builds
 * its two large inputs in code and checks only part of their output.
 */
#include "ai/markdown_html.h"

#include <gtest/gtest.h>

#include <string>

namespace corvanel {
namespace {

// The html spells out the line feed after a block; the last block inside a blockquote has none
// before the closing tag.
struct Spec {
  const char* name;
  std::string markdown;
  std::string html;
};

// EXPECT lets the later cases run after a failure. All failures point at this one line, so the
// case name tells them apart.
void expect_cases(const std::vector<Spec>& cases) {
  for (const Spec& c : cases) {
    EXPECT_EQ(markdown_to_html(c.markdown), c.html) << c.name;
  }
}

TEST(MarkdownHtml, Blocks) {
  // A heading or list marker counts only with a blank after it. Lists are flat: an indented item
  // joins the list around it, and the numbers of ordered items are not kept. A table needs its
  // separator line, drops the alignment colons and lets a body row have more cells than the head.
  // Quote markers written together, as in >>, count as one level, while > > makes two.
  expect_cases({
      {"empty", "", ""},
      {"heading", "# Title", "<h1>Title</h1>\n"},
      {"heading level 6, text trimmed", "###### Six  ", "<h6>Six</h6>\n"},
      {"no blank after hashes", "#Title", "<p>#Title</p>\n"},
      {"seven hashes", "####### x", "<p>####### x</p>\n"},
      {"only hashes", "###", "<p>###</p>\n"},
      {"hard line breaks", "a\r\nb\n\nc\n", "<p>a<br>\nb</p>\n<p>c</p>\n"},
      {"indented lines trimmed", "  a  \n\tb", "<p>a<br>\nb</p>\n"},
      {"rules", "---\n***\n___", "<hr>\n<hr>\n<hr>\n"},
      {"spaced hyphens are an item", "- - -", "<ul>\n<li>- -</li>\n</ul>\n"},
      {"ordered markers mix", "1. a\n2) b\n10. c",
       "<ol>\n<li>a</li>\n<li>b</li>\n<li>c</li>\n</ol>\n"},
      {"kind change ends a list", "- a\n1. b",
       "<ul>\n<li>a</li>\n</ul>\n<ol>\n<li>b</li>\n</ol>\n"},
      {"nested item joins the list", "- a\n  - b\n- c",
       "<ul>\n<li>a</li>\n<li>b</li>\n<li>c</li>\n</ul>\n"},
      {"blank line ends a list", "- a\n\n- b",
       "<ul>\n<li>a</li>\n</ul>\n<ul>\n<li>b</li>\n</ul>\n"},
      {"item text keeps its inner blank", "-  x", "<ul>\n<li> x</li>\n</ul>\n"},
      {"marker without blank", "-x\n1.x", "<p>-x<br>\n1.x</p>\n"},
      {"paragraph then list", "a\n- b", "<p>a</p>\n<ul>\n<li>b</li>\n</ul>\n"},
      {"fence", "```abc\n  x < y & z\n```\nafter",
       "<pre><code class=\"language-abc\">  x &lt; y &amp; z</code></pre>\n<p>after</p>\n"},
      {"fence language escaped", "```a\"b\n```",
       "<pre><code class=\"language-a&quot;b\"></code></pre>\n"},
      {"unclosed fence takes the rest", "```\na\n\n# b", "<pre><code>a\n\n# b</code></pre>\n"},
      {"table", "| A | *B* |\n|:--|--:|\n| 1 | 2 | 3 |\nafter",
       "<table>\n<thead><tr><th>A</th><th><em>B</em></th></tr></thead>\n<tbody>\n"
       "<tr><td>1</td><td>2</td><td>3</td></tr>\n</tbody></table>\n<p>after</p>\n"},
      {"bars without separator", "| a |\n| b |", "<p>| a |<br>\n| b |</p>\n"},
      {"quote flattens markers", "> a\n>> b\nc",
       "<blockquote><p>a<br>\nb</p></blockquote>\n<p>c</p>\n"},
      {"quote with blocks", "> # H\n> - i",
       "<blockquote><h1>H</h1>\n<ul>\n<li>i</li>\n</ul></blockquote>\n"},
      {"spaced markers nest", "> > a",
       "<blockquote><blockquote><p>a</p></blockquote></blockquote>\n"},
  });
}

TEST(MarkdownHtml, Inline) {
  // Text in a code span is escaped but not formatted. An underscore inside a word opens nothing,
  // which the Greek case extends to letters outside ASCII. A relative target works only under
  // assets/ or ./assets/ and is written out as given, with %20 still encoded.
  expect_cases({
      {"strong and em", "**b** __c__ *i* _u_",
       "<p><strong>b</strong> <strong>c</strong> <em>i</em> <em>u</em></p>\n"},
      {"nested emphasis", "***a***", "<p><em><strong>a</strong></em></p>\n"},
      {"em needs non-blank start", "a * b * c", "<p>a * b * c</p>\n"},
      {"code span keeps stars", "`**x** <b>` **y**",
       "<p><code>**x** &lt;b&gt;</code> <strong>y</strong></p>\n"},
      {"empty code span and lone backquote", "`` a ` b", "<p><code></code> a ` b</p>\n"},
      {"snake case stays", "snake_case_name and _em_", "<p>snake_case_name and <em>em</em></p>\n"},
      {"neighbouring underscore emphases", "_a_ _b_", "<p><em>a</em> <em>b</em></p>\n"},
      {"non-ASCII word characters", "λόγος_ἦν_ _ἀρχῇ_", "<p>λόγος_ἦν_ <em>ἀρχῇ</em></p>\n"},
      {"no-break space is white space", "*\u00a0a*", "<p>*\u00a0a*</p>\n"},
      {"scripture link", "See [[ref:ROM.5.1-11]].", "<p>See ROM.5.1-11.</p>\n"},
      {"link", "[site](https://a.b/c?x=1&y=2)",
       "<p><a href=\"https://a.b/c?x=1&amp;y=2\">site</a></p>\n"},
      {"image title dropped", "![Alt](https://x/i.png \"T\")",
       "<p><img alt=\"Alt\" src=\"https://x/i.png\"></p>\n"},
      {"study image", "![Map](asset://map.png)",
       "<p><img alt=\"Map\" src=\"asset://map.png\"></p>\n"},
      // What the system prompt has Claude Code write: images relative to the session folder.
      {"session image", "![Map](assets/map.png)",
       "<p><img alt=\"Map\" src=\"assets/map.png\"></p>\n"},
      {"session file link", "[the map](./assets/Map%20v2.svg)",
       "<p><a href=\"./assets/Map%20v2.svg\">the map</a></p>\n"},
      {"linked image", "[![b](https://i/b.png)](mailto:a@b.c)",
       "<p><a href=\"mailto:a@b.c\"><img alt=\"b\" src=\"https://i/b.png\"></a></p>\n"},
      {"strong link", "**[x](http://a)**", "<p><strong><a href=\"http://a\">x</a></strong></p>\n"},
      {"raw HTML is text", "<script>alert('x')</script>",
       "<p>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;</p>\n"},
  });
}

// Targets other than http, https, mailto and asset stay as written, and no later rule reaches
// into an attribute an earlier rule wrote.
TEST(MarkdownHtml, UnsafeTargetsAndAttributesStayInert) {
  expect_cases({
      {"javascript link", "[x](javascript:alert(1))", "<p>[x](javascript:alert(1))</p>\n"},
      {"script scheme in capitals", "[x](JavaScript:go)", "<p>[x](JavaScript:go)</p>\n"},
      {"data image", "![a](data:image/png;base64,AA)", "<p>![a](data:image/png;base64,AA)</p>\n"},
      {"file link", "[f](file:///c:/x)", "<p>[f](file:///c:/x)</p>\n"},
      {"relative link", "[f](notes.md)", "<p>[f](notes.md)</p>\n"},
      {"out of the assets folder", "![a](assets/../context/x.md)",
       "<p>![a](assets/../context/x.md)</p>\n"},
      {"out of the assets folder, encoded", "[a](assets/%2E%2E/x)",
       "<p>[a](assets/%2E%2E/x)</p>\n"},
      {"backslash", "[a](assets/x\\y.png)", "<p>[a](assets/x\\y.png)</p>\n"},
      {"the folder itself", "[a](assets/)", "<p>[a](assets/)</p>\n"},
      {"another folder named alike", "[a](assetsx/y.png)", "<p>[a](assetsx/y.png)</p>\n"},
      {"link inside alt text", "![x [y](https://e) z](https://i)",
       "<p><img alt=\"x [y\" src=\"https://e\"> z](https://i)</p>\n"},
      {"emphasis inside a target", "[a](https://x/_b_/**c**)",
       "<p><a href=\"https://x/_b_/**c**\">a</a></p>\n"},
  });
}

TEST(MarkdownHtml, HostileShapesGiveAFragment) {
  // Deep quotes, long delimiter runs and ill-formed UTF-8 all convert (the benchmark checks
  // that they stay linear).
  std::string deep;
  // Spaced markers nest, so this asks for 20,000 quotes inside one another. Only the innermost
  // paragraph is searched for, which leaves the number of blockquote tags open.
  for (int i = 0; i < 20000; ++i) deep += "> ";
  deep += "a";
  std::string html = markdown_to_html(deep);
  EXPECT_NE(html.find("<p>a</p>"), std::string::npos);
  // The x keeps the line from being read as a rule. How the stars come out is left open.
  EXPECT_EQ(markdown_to_html("x" + std::string(50000, '*')).substr(0, 4), "<p>x");
  // The byte 0xFF can't occur in UTF-8; it becomes one U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(markdown_to_html("a\xff"), "<p>a\xef\xbf\xbd</p>\n");
}

}  // namespace
}  // namespace corvanel
