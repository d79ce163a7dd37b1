/*
 * Checks the tolerant XML reader that turns text into a tree of elements and text nodes. Most
 * tests parse a short input and compare either the whole tree, written out by dump, or the result
 * of text, raw_text, find or attr. Malformed input is expected to give some tree rather than an
 * error. Other tests cover very deep nesting, the limit on nodes and the parent_dir path helper.
 */
#include "epub/xml.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

// A compact picture of a tree: elements as name[attr=value,…]{children}, texts in quotes.
std::string dump(const XmlElement& element);

// Joins the children with single blanks. Text is written in quotes, so even an empty text node
// leaves a visible "" and the next child is still set apart. This function and dump call each
// other once per level, so they suit small trees and not the deep one further down.
std::string dump_children(const XmlElement& element) {
  std::string out;
  for (const XmlNode& child : element.children) {
    if (!out.empty()) out += ' ';
    out += child.is_element() ? dump(*child.element) : "\"" + child.text + "\"";
  }
  return out;
}

std::string dump(const XmlElement& element) {
  std::string out = element.name;
  if (!element.attributes.empty()) {
    out += '[';
    for (std::size_t i = 0; i < element.attributes.size(); ++i) {
      if (i) out += ',';
      out += element.attributes[i].name + "=" + element.attributes[i].value;
    }
    out += ']';
  }
  return out + "{" + dump_children(element) + "}";
}

// Expected trees are those of the children of the root that parse_xml adds, so several elements
// and loose text can stand side by side at the top. An end tag closes everything opened inside its
// match, and one without a match is ignored. An unquoted value swallows a slash, so href=x/ leaves
// the element open and the text lands inside it. Cut-off input differs by kind: an open CDATA
// section keeps its text, while an open comment or processing instruction swallows the rest.
TEST(XmlReader, BuildsTheTreeThatEachQuirkCallsFor) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<r><a x='1'>t</a><b/></r>", R"(r{a[x=1]{"t"} b{}})"},
      {"<a>x</A>", R"(a{"x"})"},
      {"<a><b>x</a>y", R"(a{b{"x"}} "y")"},
      {"<b>x</c>", R"(b{"x"})"},
      {"<a>x</ a >", R"(a{"x"})"},
      {"<a>x</\u3000a\u00A0>", R"(a{"x"})"},
      {"a < b", R"("a " "< b")"},
      {"x<", R"("x" "<")"},
      {"<a></>b</a>", R"(a{"b"})"},
      {"<input checked>", "input[checked=]{}"},
      {"<a href=x/>t", R"(a[href=x/]{"t"})"},
      {"<a href='x'/>t", R"(a[href=x]{} "t")"},
      {"<a t=a&amp;b u=\"&lt;\">", "a[t=a&b,u=<]{}"},
      {"<a x=\"1\" x=\"2\"/>", "a[x=1,x=2]{}"},
      {"<a\tb\n=\n'c'\f>", "a[b=c]{}"},
      {"<p ='v'>t</p>", "p[t<=,p=]{}"},
      {"<a></#root>x</a>", R"(a{"x"})"},
      {"</#root>x", R"("x")"},
      {"<![CDATA[a &amp; <b>]]>", R"("a &amp; <b>")"},
      {"<r><![CDATA[]]></r>", R"(r{""})"},
      {"<r><![CDATA[open", R"(r{"open"})"},
      {"<!DOCTYPE html [<!ENTITY x 'y'>]><r/>", "r{}"},
      {"<?xml version=\"1.0\"?>\n<r/>", "\"\n\" r{}"},
      {"<?unterminated <r/>", ""},
      {"<!--c--><r/>", "r{}"},
      {"<!-->x", R"("x")"},
      {"a<!-- unterminated <r/>", R"("a")"},
      {"\xEF\xBB\xBF<r/>", "r{}"},
      {"<r>  </r>", R"(r{"  "})"},
      {"<dc:title>T</dc:title>", R"(dc:title{"T"})"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(dump_children(parse_xml(input)), expected) << input;
  }
  EXPECT_EQ(parse_xml("<r/>").name, "#root");
}

// Six names are known, in lower case only; anything else stays as written. Numeric references may
// carry a plus sign, but surrogates and values above 10FFFF in hexadecimal are left alone.
// 4294967296 is 2 to the power of 32, which would wrap to 0 in 32-bit arithmetic. A stray
// ampersand must not swallow the reference after it.
TEST(XmlReader, DecodesOnlyTheFixedEntities) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a &amp; b &unknown; &#65;&#x42;&#X43; &#xD800; & c", "a & b &unknown; ABC &#xD800; & c"},
      {"&lt;&gt;&amp;&quot;&apos;&nbsp;", "<>&\"'\u00A0"},
      {"&AMP; &hellip; &eacute;", "&AMP; &hellip; &eacute;"},
      {"&; &#; &#x; &#xZ1;", "&; &#; &#x; &#xZ1;"},
      {"&#+65;&#x+41;&#x1F600;", "AA\U0001F600"},
      {"&#x110000; &#4294967296; &#-1;", "&#x110000; &#4294967296; &#-1;"},
      {"&amp", "&amp"},
      {"& amp; &a&amp;", "& amp; &a&"},
      {"&amp\u00A0x;", "&amp\u00A0x;"},
      {"&amp\u2003x;", "&amp\u2003x;"},
      {"no ampersand", "no ampersand"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(decode_xml_entities(input), expected) << input;
  }
  EXPECT_EQ(
      parse_xml("<p>a &amp; b &unknown; &#65;&#x42;&#X43; &#xD800; & c</p>").find("p")->text(),
      "a & b &unknown; ABC &#xD800; & c");
}

// Soft hyphens have to go before white space is collapsed, or the blanks on either side of one
// would both survive. A zero-width joiner is kept, since it is part of the text.
TEST(XmlReader, TextCollapsesWhiteSpaceAndDropsSoftHyphens) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<e>  a\n\t b\u00ADc  </e>", "a bc"},
      {"<e>a \u00AD b</e>", "a b"},
      {"<e>\u200Bx\u00A0\u00A0y\u200B</e>", "x y"},
      {"<e> <i>a</i> <b> b </b> </e>", "a b"},
      {"<e>   </e>", ""},
      {"<e>\u3000a\u2003\u2029b\u1680</e>", "a b"},
      {"<e>a\u200Db\u0085\u202Fc</e>", "a\u200Db c"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(parse_xml(input).find("e")->text(), expected) << input;
  }
  // raw_text joins the text nodes untouched, so the blanks between and inside the elements add up.
  EXPECT_EQ(parse_xml("<e> <i>a</i> <b> b </b> </e>").find("e")->raw_text(), " a  b  ");
}

// The element a search starts from is not part of it, so searching from point 1 finds the nested
// point 2. Element and attribute names are both matched without regard to ASCII case, and an
// absent attribute reads as an empty string. The pointers lead into root, which has to outlive
// them.
TEST(XmlReader, FindSearchesBelowInDocumentOrderWithFoldedNames) {
  const XmlElement root = parse_xml(
      "<navMap><NavPoint id='1'><navpoint id='2'/></NavPoint><navPoint id='3'/>"
      "</navMap>");
  const XmlElement* map = root.find("navmap");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->find("navPoint")->attr("id"), "1");
  std::vector<std::string> ids;
  for (const XmlElement* point : map->find_all("NAVPOINT")) ids.push_back(point->attr("ID"));
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(map->find("navMap"), nullptr) << "the element itself is not a match";
  EXPECT_EQ(root.find("missing"), nullptr);
  EXPECT_EQ(map->attr("absent"), "");
  EXPECT_EQ(root.find("navPoint")->find("navPoint")->attr("id"), "2");
  EXPECT_FALSE(xml_name_equals("É", "é")) << "only ASCII letters fold";
}

// The declarations are skipped together with the DOCTYPE, so references to them are unknown names
// and stay in the text literally.
TEST(XmlReader, NothingOutsideTheTextIsFetchedOrExpanded) {
  const XmlElement root = parse_xml(
      "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\"><!ENTITY y \"boom\">]>"
      "<r>&x;&y;</r>");
  EXPECT_EQ(root.find("r")->text(), "&x;&y;");
}

TEST(XmlReader, DeepNestingNeedsNoRecursion) {
  constexpr int DEPTH = 300000;
  std::string text;
  for (int i = 0; i < DEPTH; ++i) text += "<a>";
  text += "<b>deep</b>";
  {
    const XmlElement root = parse_xml(text);
    ASSERT_NE(root.find("b"), nullptr);
    EXPECT_EQ(root.find_all("a").size(), static_cast<std::size_t>(DEPTH));
    EXPECT_EQ(root.text(), "deep");
  }  // and the tree is freed without recursion
  // Closing tags that match nothing, each searched for down a deep stack.
  for (int i = 0; i < DEPTH; ++i) text += "</x>";
  for (int i = 0; i < DEPTH; ++i) text += "</a>";
  EXPECT_EQ(parse_xml(text).find("a")->raw_text(), "deep");
}

// Elements and text nodes both count towards the limit, but the added root does not. With 3 the
// tree ends after a, b and "x", and the rest is dropped without an error; the full input has
// exactly 6 nodes, so that limit loses nothing.
TEST(XmlReader, StopsGrowingTheTreeAtItsNodeLimit) {
  const XmlElement root = parse_xml("<a><b/>x<c/>y</a>z", 3);
  EXPECT_EQ(dump_children(root), R"(a{b{} "x"})");
  EXPECT_EQ(dump_children(parse_xml("<a><b/>x<c/>y</a>z", 6)), R"(a{b{} "x" c{} "y"} "z")");
}

// A file at the top level and one directly below a leading slash both give an empty folder, so the
// two cannot be told apart by the result.
TEST(XmlReader, ParentDirIsThePartBeforeTheLastSlash) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"OEBPS/content.opf", "OEBPS"}, {"a/b/c.opf", "a/b"}, {"content.opf", ""},
      {"/content.opf", ""},           {"a/", "a"},          {"", ""},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(parent_dir(path), expected) << path;
}

}  // namespace
}  // namespace corvanel
