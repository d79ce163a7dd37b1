// The HTML5 tokenizer and tree construction: tree shapes in the html5lib text format, the token
// details the tree does not keep, and input that must not bring the parser down.
#include <gtest/gtest.h>

#include <string>

#include "epub/html.h"
#include "epub/html_dump.h"
#include "epub/html_tokenizer.h"
#include "epub/html_tree_builder.h"

namespace corvanel {
namespace {

std::string tree(std::string_view html) {
  return dump_html_tree(parse_html_document(html));
}

struct TreeCase {
  const char* name;
  const char* html;
  const char* expected;
};

TEST(HtmlTreeConstruction, BuildsTheStandardTrees) {
  const TreeCase cases[] = {
      {"implied html, head and body", "x", "| <html>\n|   <head>\n|   <body>\n|     \"x\"\n"},
      {"p closed by a block", "<p>a<div>b</div>",
       "| <html>\n|   <head>\n|   <body>\n|     <p>\n|       \"a\"\n|     <div>\n|       \"b\"\n"},
      {"table in p without doctype stays in p (quirks)", "<p><table></table>",
       "| <html>\n|   <head>\n|   <body>\n|     <p>\n|       <table>\n"},
      {"table in p with doctype closes p", "<!DOCTYPE html><p><table></table>",
       "| <!DOCTYPE>\n| <html>\n|   <head>\n|   <body>\n|     <p>\n|     <table>\n"},
      {"foster parenting of text and elements", "<table>a<tr><td>b</td></tr><i>c</table>",
       "| <html>\n|   <head>\n|   <body>\n|     \"a\"\n|     <i>\n|       \"c\"\n|     <table>\n"
       "|       <tbody>\n|         <tr>\n|           <td>\n|             \"b\"\n"},
      {"misnested formatting", "<b>1<i>2</b>3</i>",
       "| <html>\n|   <head>\n|   <body>\n|     <b>\n|       \"1\"\n|       <i>\n|         \"2\"\n"
       "|     <i>\n|       \"3\"\n"},
      {"adoption agency with a block", "<a>1<p>2</a>3",
       "| <html>\n|   <head>\n|   <body>\n|     <a>\n|       \"1\"\n|     <p>\n|       <a>\n"
       "|         \"2\"\n|       \"3\"\n"},
      {"template contents", "<template><td>x</td></template>",
       "| <html>\n|   <head>\n|     <template>\n|       content\n|         <td>\n|           "
       "\"x\"\n"
       "|   <body>\n"},
      {"svg names and attributes", "<svg viewbox=0 xlink:href=a><foreignobject><b>h</b>",
       "| <html>\n|   <head>\n|   <body>\n|     <svg svg>\n|       viewBox=\"0\"\n"
       "|       xlink href=\"a\"\n|       <svg foreignObject>\n|         <b>\n|           \"h\"\n"},
      {"mathml text integration point", "<math><mi><i>x</i></mi><p>",
       "| <html>\n|   <head>\n|   <body>\n|     <math math>\n|       <math mi>\n|         <i>\n"
       "|           \"x\"\n|     <p>\n"},
      {"raw text and rcdata", "<title>a<b>&amp;</title><script>1<2</script>",
       "| <html>\n|   <head>\n|     <title>\n|       \"a<b>&\"\n|     <script>\n|       \"1<2\"\n"
       "|   <body>\n"},
      {"comments everywhere", "<!--a--><html><!--b--><body>c</body><!--d--></html><!--e-->",
       "| <!-- a -->\n| <html>\n|   <!-- b -->\n|   <head>\n|   <body>\n|     \"c\"\n"
       "|   <!-- d -->\n| <!-- e -->\n"},
      {"xml declaration becomes a comment", "<?xml version=\"1.0\"?><p/>x",
       "| <!-- ?xml version=\"1.0\"? -->\n| <html>\n|   <head>\n|   <body>\n|     <p>\n"
       "|       \"x\"\n"},
      {"character references in attributes", "<a title='&lt;&copy=&notin;&amp'>",
       "| <html>\n|   <head>\n|   <body>\n|     <a>\n|       title=\"<&copy=\xE2\x88\x89&\"\n"},
      {"end tag of a table section that is not open leaves the row alone",
       "<table><tr><td>a</td></thead><td>b</table>",
       "| <html>\n|   <head>\n|   <body>\n|     <table>\n|       <tbody>\n|         <tr>\n"
       "|           <td>\n|             \"a\"\n|           <td>\n|             \"b\"\n"},
      {"cdata at a mathml text integration point", "<math><mi><![CDATA[x<y]]></mi></math>",
       "| <html>\n|   <head>\n|   <body>\n|     <math math>\n|       <math mi>\n"
       "|         \"x<y\"\n"},
      {"newline after pre dropped", "<pre>\n\nx</pre>",
       "| <html>\n|   <head>\n|   <body>\n|     <pre>\n|       \"\nx\"\n"},
  };
  for (const TreeCase& c : cases) EXPECT_EQ(tree(c.html), c.expected) << c.name;
}

TEST(HtmlTokenizer, CharacterReferences) {
  struct Case {
    const char* html;
    const char* text;
  };
  const Case cases[] = {
      {"&amp;&lt;&gt;&quot;", "&<>\""},
      {"&notit; &notin;", "\xC2\xACit; \xE2\x88\x89"},  // longest legacy match without ';'
      {"&#65;&#x42;&#X43", "ABC"},
      {"&#0;&#xD800;&#x110000;&#99999999999;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"&#128;&#x9F;", "\xE2\x82\xAC\xC5\xB8"},  // Windows-1252 meanings of C1 controls
      {"&#; &#x; &nosuch; &", "&#; &#x; &nosuch; &"},
      {"&NotNestedGreaterGreater;", "\xE2\xAA\xA2\xCC\xB8"},  // two code points
  };
  for (const Case& c : cases) {
    HtmlDocument doc = parse_html_document(c.html);
    EXPECT_EQ(collect_text(doc, *find_body(doc)), c.text) << c.html;
  }
}

TEST(HtmlTokenizer, DoctypeDetails) {
  html::Tokenizer tokenizer(
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" 'http://x/y.dtd'><!doctype><!DOCTYPE a "
      "b><!DOCTYPE html SYSTEM\"about:legacy-compat\"><!DOCTYPE html PUBLIC>");
  html::Token first = tokenizer.next();
  ASSERT_EQ(first.kind, html::Token::Kind::Doctype);
  EXPECT_EQ(first.data, "html");
  EXPECT_EQ(first.public_id, "-//W3C//DTD XHTML 1.1//EN");
  EXPECT_EQ(first.system_id, "http://x/y.dtd");
  EXPECT_FALSE(first.force_quirks);
  html::Token empty = tokenizer.next();
  EXPECT_FALSE(empty.has_name);
  EXPECT_TRUE(empty.force_quirks);
  html::Token bogus = tokenizer.next();
  EXPECT_EQ(bogus.data, "a");
  EXPECT_TRUE(bogus.force_quirks);
  html::Token system = tokenizer.next();
  EXPECT_FALSE(system.public_id);
  EXPECT_EQ(system.system_id, "about:legacy-compat");
  EXPECT_FALSE(system.force_quirks);
  html::Token missing_id = tokenizer.next();
  EXPECT_FALSE(missing_id.public_id);
  EXPECT_TRUE(missing_id.force_quirks);
  EXPECT_EQ(tokenizer.next().kind, html::Token::Kind::EndOfFile);
  EXPECT_EQ(tokenizer.next().kind, html::Token::Kind::EndOfFile);
}

TEST(HtmlTokenizer, DecodesTheInput) {
  // A byte order mark is dropped, CR LF and CR become LF, ill-formed UTF-8 becomes U+FFFD.
  HtmlDocument doc = parse_html_document("\xEF\xBB\xBF<pre>\na\r\nb\rc\xFF</pre>");
  EXPECT_EQ(dump_html_tree(doc),
            "| <html>\n|   <head>\n|   <body>\n|     <pre>\n|       \"a\nb\nc\xEF\xBF\xBD\"\n");
}

TEST(HtmlTokenizer, UnfinishedInputStillEnds) {
  for (const char* html :
       {"<", "</", "<a", "<a b='", "<!--", "<!-- x -", "<!DOCTYPE", "&#x", "<svg><![CDATA[x]",
        "<script><!--<script>", "<textarea>x</text", "<p title=&amp"}) {
    HtmlDocument doc = parse_html_document(html);
    EXPECT_TRUE(find_body(doc)) << html;
  }
  EXPECT_EQ(tree("<!-- open"), "| <!--  open -->\n| <html>\n|   <head>\n|   <body>\n");
}

std::size_t tree_depth(const HtmlDocument& doc) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  for (TraverseEvent e : doc.traverse(ROOT_NODE)) {
    if (e.kind == TraverseEvent::Open) {
      deepest = std::max(deepest, ++depth);
    } else {
      --depth;
    }
  }
  return deepest;
}

std::string repeat(std::string_view unit, int count) {
  std::string out;
  out.reserve(unit.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.append(unit);
  return out;
}

TEST(HtmlParserLimits, FiftyThousandDeepNestingParsesWalksAndFrees) {
  const std::string documents[] = {
      repeat("<div>", 50000) + "deep text" + repeat("</div>", 50000),
      repeat("<span><i>", 25000) + "deep text",
      "<svg>" + repeat("<g>", 50000) + "deep text",
      repeat("<table><tr><td>", 20000) + "deep text",
  };
  for (const std::string& html : documents) {
    auto doc = std::make_unique<HtmlDocument>(parse_html_document(html));
    // Content below the depth cap attaches to the deepest allowed element.
    EXPECT_LE(tree_depth(*doc), html::kMaxTreeDepth + 3) << html.substr(0, 20);
    auto body = find_body(*doc);
    ASSERT_TRUE(body);
    EXPECT_NE(collect_text(*doc, *body).find("deep text"), std::string::npos);
    EXPECT_FALSE(paragraph_like_elements(*doc, *body).empty() && html.starts_with("<div>"));
    doc.reset();
  }
}

TEST(HtmlParserLimits, ContentBeyondTheCapFlattensInDocumentOrder) {
  // The p opens below the cap: it stays empty and its text joins the deepest allowed element.
  std::string html = repeat("<div>", 600) + "a<p>b</p>c" + repeat("</div>", 600) + "<p>after";
  HtmlDocument doc = parse_html_document(html);
  EXPECT_EQ(collect_text(doc, *find_body(doc)), "a bc after");
  EXPECT_EQ(tree_depth(doc), html::kMaxTreeDepth + 2);  // the document, then html and body
}

// Shapes that once made each token walk the whole stack of open elements, or made the end of the
// file nest one call per open template. Each must parse in linear time to the same tree a
// small copy shows (the small copies are in the parse5 comparison corpus too).
TEST(HtmlParserLimits, HostileShapesParseToTheirTrees) {
  // Ten thousand open templates close at the end of the file.
  HtmlDocument templates = parse_html_document(repeat("<template>", 100000) + "x");
  // Each template holds its contents one level further down.
  EXPECT_EQ(tree_depth(templates), 2 * html::kMaxTreeDepth + 1);
  // End tags of a name not open, or open below a special element, are ignored.
  for (const std::string& html : {repeat("<b>", 10000) + repeat("</x>", 10000) + "t",
                                  "<x><div>" + repeat("<b>", 10000) + repeat("</x>", 10000) + "t"}) {
    HtmlDocument doc = parse_html_document(html);
    EXPECT_EQ(doc.size(), html.starts_with("<x>") ? 10007u : 10005u);
    EXPECT_EQ(collect_text(doc, *find_body(doc)), "t");
  }
  EXPECT_EQ(tree("<b>" + repeat("<i>", 3) + repeat("</x>", 3) + "t"),
            "| <html>\n|   <head>\n|   <body>\n|     <b>\n|       <i>\n|         <i>\n"
            "|           <i>\n|             \"t\"\n");
  // A p behind an object is out of scope for every div that follows.
  EXPECT_EQ(tree("<p><object><b><div></div></p><div></div></p>"),
            "| <html>\n|   <head>\n|   <body>\n|     <p>\n|       <object>\n|         <b>\n"
            "|           <div>\n|           <p>\n|           <div>\n|           <p>\n");
  HtmlDocument scope =
      parse_html_document("<p><object>" + repeat("<b>", 10000) + repeat("<div></div>", 10000));
  EXPECT_EQ(scope.size(), 20006u);
  // Closing a table resets the mode past thousands of formatting elements.
  HtmlDocument reset = parse_html_document("<table><tr><td>" + repeat("<b>", 10000) +
                                           repeat("<table></table>", 10000) + "t");
  EXPECT_EQ(reset.size(), 20009u);
  EXPECT_NE(collect_text(reset, *find_body(reset)).find('t'), std::string::npos);
}

TEST(HtmlParserLimits, ANodeLimitGivesUpOnlyPastIt) {
  std::string html = "<p>a</p><p>b</p>";
  auto whole = parse_html_document_within(html, 100);
  ASSERT_TRUE(whole);
  EXPECT_EQ(dump_html_tree(*whole), tree(html));
  EXPECT_FALSE(parse_html_document_within(repeat("<p>a</p>", 1000), 100));
}

}  // namespace
}  // namespace corvanel
