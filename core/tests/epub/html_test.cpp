// The document tree, its sink operations and the queries the segmenters share.
#include "epub/html.h"

#include <gtest/gtest.h>

#include "epub/html_tree_sink.h"

namespace corvanel {
namespace {

QualifiedName html_name(std::string local) {
  return {Namespace::Html, std::move(local), ""};
}

Attribute attr(std::string name, std::string value) {
  return {QualifiedName{Namespace::None, std::move(name), ""}, std::move(value)};
}

std::vector<std::string> texts_of(const HtmlDocument& doc, NodeId parent) {
  std::vector<std::string> out;
  for (NodeId c : doc.children(parent)) {
    if (const std::string* t = doc.node(c).text()) out.push_back(*t);
  }
  return out;
}

TEST(HtmlTreeSink, MergesAdjacentTextUnlessANodeSeparatesIt) {
  HtmlTreeSink sink;
  NodeId p = sink.create_element(html_name("p"), {}, {});
  sink.append(sink.get_document(), p);
  sink.append(p, std::string_view("abc"));
  sink.append(p, std::string_view("def"));
  EXPECT_EQ(texts_of(sink.document(), p), (std::vector<std::string>{"abcdef"}));

  sink.append(p, sink.create_element(html_name("br"), {}, {}));
  sink.append(p, std::string_view("ghi"));
  EXPECT_EQ(texts_of(sink.document(), p), (std::vector<std::string>{"abcdef", "ghi"}));
}

TEST(HtmlTreeSink, InsertsTextBeforeASiblingMergingWithThePreviousText) {
  HtmlTreeSink sink;
  NodeId div = sink.create_element(html_name("div"), {}, {});
  NodeId table = sink.create_element(html_name("table"), {}, {});
  sink.append(div, std::string_view("a"));
  sink.append(div, table);
  sink.append_before_sibling(table, std::string_view("b"));
  EXPECT_EQ(texts_of(sink.document(), div), (std::vector<std::string>{"ab"}));

  NodeId loose = sink.create_element(html_name("table"), {}, {});
  sink.append_before_sibling(loose, std::string_view("dropped"));
  NodeId span = sink.create_element(html_name("span"), {}, {});
  sink.append_before_sibling(loose, span);
  EXPECT_EQ(sink.document().node(span).parent, NO_NODE);
}

TEST(HtmlTreeSink, AppendBasedOnParentNodeFallsBackToThePreviousElement) {
  HtmlTreeSink sink;
  NodeId body = sink.create_element(html_name("body"), {}, {});
  NodeId table = sink.create_element(html_name("table"), {}, {});
  sink.append_based_on_parent_node(table, body, std::string_view("x"));
  EXPECT_EQ(texts_of(sink.document(), body), (std::vector<std::string>{"x"}));
  sink.append(body, table);
  NodeId b = sink.create_element(html_name("b"), {}, {});
  sink.append_based_on_parent_node(table, body, b);
  auto kids = sink.document().children(body);
  ASSERT_EQ(kids.size(), 3u);
  EXPECT_EQ(kids[1], b);
  EXPECT_EQ(kids[2], table);
}

TEST(HtmlTreeSink, MovesANodeRatherThanLinkingItTwice) {
  HtmlTreeSink sink;
  NodeId a = sink.create_element(html_name("div"), {}, {});
  NodeId b = sink.create_element(html_name("div"), {}, {});
  NodeId child = sink.create_element(html_name("span"), {}, {});
  sink.append(a, child);
  sink.append(b, child);
  EXPECT_TRUE(sink.document().children(a).empty());
  EXPECT_EQ(sink.document().children(b), std::vector<NodeId>{child});
  EXPECT_THROW(sink.append(child, child), HtmlTreeFault);
  EXPECT_THROW(sink.append_before_sibling(child, child), HtmlTreeFault);
}

TEST(HtmlTreeSink, TemplateGetsAFragmentForItsContents) {
  HtmlTreeSink sink;
  NodeId tmpl = sink.create_element(html_name("template"), {}, {});
  NodeId contents = sink.get_template_contents(tmpl);
  ASSERT_NE(contents, tmpl);
  EXPECT_TRUE(std::holds_alternative<FragmentNode>(sink.document().node(contents).value));
  EXPECT_EQ(sink.document().children(tmpl), std::vector<NodeId>{contents});

  NodeId svg_template = sink.create_element(QualifiedName{Namespace::Svg, "template", ""}, {}, {});
  EXPECT_EQ(sink.get_template_contents(svg_template), svg_template);
}

TEST(HtmlTreeSink, ElementNameOfANonElementIsDiv) {
  HtmlTreeSink sink;
  NodeId p = sink.create_element(html_name("p"), {}, {});
  sink.append(p, std::string_view("t"));
  NodeId text = sink.document().node(p).first_child;
  const QualifiedName div = html_name("div");
  EXPECT_EQ(sink.elem_name(ROOT_NODE), div);
  EXPECT_EQ(sink.elem_name(text), div);
  EXPECT_EQ(sink.elem_name(9999), div);
  EXPECT_EQ(sink.elem_name(p), html_name("p"));
}

TEST(HtmlTreeSink, AddsOnlyMissingAttributes) {
  HtmlTreeSink sink;
  NodeId p = sink.create_element(html_name("p"), {attr("id", "old")}, {});
  sink.add_attributes_if_missing(p, {attr("id", "new"), attr("class", "c"), attr("class", "d")});
  const auto& attributes = sink.document().node(p).element()->attributes;
  EXPECT_EQ(attributes, (std::vector<Attribute>{attr("id", "old"), attr("class", "c")}));
  sink.add_attributes_if_missing(ROOT_NODE, {attr("id", "x")});  // not an element: nothing
}

TEST(HtmlTreeSink, IgnoresIdsOutsideTheDocument) {
  HtmlTreeSink sink;
  NodeId p = sink.create_element(html_name("p"), {}, {});
  sink.append(4242, p);
  sink.append(p, NodeId{4242});
  sink.append(4242, std::string_view("x"));
  sink.append_before_sibling(4242, p);
  sink.remove_from_parent(4242);
  sink.reparent_children(4242, p);
  EXPECT_EQ(sink.document().size(), 2u);
  EXPECT_EQ(sink.get_template_contents(4242), 4242u);
}

TEST(HtmlTreeSink, ReparentsChildrenInOrder) {
  HtmlTreeSink sink;
  NodeId from = sink.create_element(html_name("div"), {}, {});
  NodeId to = sink.create_element(html_name("div"), {}, {});
  sink.append(to, std::string_view("0"));
  NodeId a = sink.create_element(html_name("a"), {}, {});
  NodeId b = sink.create_element(html_name("b"), {}, {});
  sink.append(from, a);
  sink.append(from, b);
  sink.reparent_children(from, to);
  EXPECT_TRUE(sink.document().children(from).empty());
  auto children = sink.document().children(to);
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children[1], a);
  EXPECT_EQ(children[2], b);
}

TEST(HtmlDocument, DetachingTheOnlyChildLeavesNoChildren) {
  HtmlDocument doc;
  NodeId child = doc.add(TextNode{"x"});
  doc.link_last_child(ROOT_NODE, child);
  doc.detach(child);
  EXPECT_EQ(doc.node(ROOT_NODE).first_child, NO_NODE);
  EXPECT_EQ(doc.node(child).parent, NO_NODE);
  doc.detach(child);
  EXPECT_EQ(doc.node(ROOT_NODE).first_child, NO_NODE);
  EXPECT_EQ(doc.size(), 2u);  // ids stay valid
}

TEST(HtmlDocument, DetachRelinksNeighbours) {
  HtmlDocument doc = parse_html_document("<body><i>1</i><b>2</b><u>3</u>");
  NodeId body = *find_body(doc);
  auto kids = doc.children(body);
  ASSERT_EQ(kids.size(), 3u);
  doc.detach(kids[1]);
  EXPECT_EQ(doc.children(body), (std::vector<NodeId>{kids[0], kids[2]}));
  doc.detach(kids[2]);
  EXPECT_EQ(doc.node(body).last_child, kids[0]);
  EXPECT_EQ(collect_text(doc, kids[1]), "2");  // the detached node keeps its subtree
}

// Nodes live in blocks of a few hundred: a tree spanning many blocks keeps every node across a
// move, and the document moved from is left empty rather than claiming nodes it no longer has.
TEST(HtmlDocument, MovingKeepsTheTreeAndEmptiesTheSource) {
  std::string html;
  for (int i = 0; i < 2000; ++i) html += "<p>" + std::to_string(i) + "</p>";
  HtmlDocument from = parse_html_document(html);
  std::size_t nodes = from.size();
  ASSERT_GT(nodes, 4000u);
  std::vector<HtmlDocument> moved;
  moved.push_back(std::move(from));
  moved.emplace_back();  // the vector grows, moving the first document again
  EXPECT_EQ(from.size(), 0u);
  EXPECT_FALSE(from.contains(ROOT_NODE));
  const HtmlDocument& doc = moved.front();
  EXPECT_EQ(doc.size(), nodes);
  auto paragraphs = doc.children(*find_body(doc));
  ASSERT_EQ(paragraphs.size(), 2000u);
  EXPECT_EQ(collect_text(doc, paragraphs.back()), "1999");
}

TEST(HtmlDocument, TraverseOpensAndClosesInDocumentOrder) {
  HtmlDocument doc = parse_html_document("<p>a<b>c</b></p>");
  NodeId p = *doc.descendants(ROOT_NODE).begin();
  for (NodeId id : doc.descendants(ROOT_NODE)) {
    if (doc.node(id).local_name() == "p") p = id;
  }
  std::string events;
  for (TraverseEvent e : doc.traverse(p)) {
    const HtmlNode& n = doc.node(e.node);
    std::string label = n.local_name() ? std::string(*n.local_name()) : *n.text();
    events += (e.kind == TraverseEvent::Open ? "+" : "-") + label + " ";
  }
  EXPECT_EQ(events, "+p +a -a +b +c -c -b -p ");
  std::vector<NodeId> all(doc.descendants(p).begin(), doc.descendants(p).end());
  EXPECT_EQ(all.size(), 4u);
  EXPECT_EQ(all.front(), p);
}

TEST(HtmlNode, AttributeLookups) {
  HtmlDocument doc = parse_html_document(
      "<div id=main class='chapter  MAIN' epub:type=bodymatter data-x=1>t</div>"
      "<p class='a\xC2\xA0"
      "b'>");
  NodeId div = NO_NODE;
  NodeId p = NO_NODE;
  for (NodeId id : doc.descendants(ROOT_NODE)) {
    if (doc.node(id).local_name() == "div") div = id;
    if (doc.node(id).local_name() == "p") p = id;
  }
  const HtmlNode& d = doc.node(div);
  EXPECT_EQ(d.attribute("epub:type"), "bodymatter");
  EXPECT_EQ(d.attribute("data-X"), std::nullopt);
  EXPECT_EQ(d.element_id(), "main");
  EXPECT_TRUE(d.has_class("Main"));
  EXPECT_TRUE(d.has_class("chapter"));
  EXPECT_FALSE(d.has_class("mai"));
  EXPECT_TRUE(doc.node(p).has_class("b"));  // no-break space separates classes too
  EXPECT_EQ(doc.node(p).element_id(), "");

  const HtmlNode& text = doc.node(d.first_child);
  EXPECT_EQ(text.local_name(), std::nullopt);
  EXPECT_EQ(text.attribute("id"), std::nullopt);
  EXPECT_EQ(text.element_id(), "");
  EXPECT_FALSE(text.has_class("x"));
}

TEST(HtmlQueries, FindBodyWithoutABodyTag) {
  HtmlDocument doc = parse_html_document("<title>t</title>Just text");
  auto body = find_body(doc);
  ASSERT_TRUE(body);
  EXPECT_EQ(collect_text(doc, *body), "Just text");
  EXPECT_EQ(find_body(HtmlDocument{}), std::nullopt);
}

TEST(HtmlQueries, AnchorChildIndex) {
  HtmlDocument doc = parse_html_document(
      "<body><p>0</p><p>1</p><div><section><span id=deep>x</span></section></div><p id=top>3");
  NodeId body = *find_body(doc);
  auto children = doc.children(body);
  EXPECT_EQ(anchor_child_index(doc, body, children, "deep"), 2u);
  EXPECT_EQ(anchor_child_index(doc, body, children, "top"), 3u);
  EXPECT_EQ(anchor_child_index(doc, body, children, "nobody"), std::nullopt);
  EXPECT_EQ(anchor_child_index(doc, body, children, std::nullopt), std::nullopt);
  std::vector<NodeId> partial(children.begin(), children.begin() + 2);
  EXPECT_EQ(anchor_child_index(doc, body, partial, "deep"), std::nullopt);
}

TEST(HtmlQueries, CollectText) {
  struct Case {
    const char* html;
    const char* text;
  };
  const Case cases[] = {
      {"<p>In the<br>beginning</p>", "In the beginning"},
      {"<div><p>A</p><p>B</p></div>", "A B"},
      {"<p><span>Go</span><span>d</span></p>", "God"},
      {"<p>be\xC2\xADgin\xE2\x80\x8Bning</p>", "beginning"},
      {"<p>  many \n\t spaces\xC2\xA0here  </p>", "many spaces here"},
      {"<div><h2>Title</h2>text<span>more</span></div>", "Title textmore"},
      {"<div>a<!-- hidden -->b</div>", "ab"},
      {"<div><p>x</p><p></p>y</div>", "x y"},
  };
  for (const Case& c : cases) {
    HtmlDocument doc = parse_html_document(c.html);
    EXPECT_EQ(collect_text(doc, *find_body(doc)), c.text) << c.html;
  }
}

TEST(HtmlQueries, CollectTextLeavesOutSkippedElements) {
  HtmlDocument doc =
      parse_html_document("<p>In<sup class=v>1</sup> the <a class=note>*</a>end</p>");
  SkipTest skip = [](const HtmlDocument& d, NodeId e) {
    return d.node(e).local_name() == "sup" || d.node(e).has_class("note");
  };
  EXPECT_EQ(collect_text(doc, *find_body(doc), skip), "In the end");
  std::string buffer = "x";
  append_node_text(doc, *find_body(doc), skip, buffer);
  EXPECT_EQ(buffer, "x In the end");  // the paragraph is a block after earlier text
}

TEST(HtmlQueries, BlockElementNames) {
  EXPECT_EQ(BLOCK_ELEMENT_NAMES.size(), 67u);
  for (const char* name : {"p", "h6", "figcaption", "plaintext", "template", "math", "svg"}) {
    EXPECT_TRUE(is_block_element(name)) << name;
  }
  for (const char* name : {"span", "br", "a", "P", "sup", "section2"}) {
    EXPECT_FALSE(is_block_element(name)) << name;
  }
}

TEST(HtmlQueries, ParagraphLikeElements) {
  HtmlDocument doc = parse_html_document(
      "<div id=spans><span>a</span><span>b</span></div>"
      "<div id=outer><p id=inner>c</p></div>"
      "<div id=nested><div id=leaf>d</div></div>"
      "<ul><li id=item><div id=in-li>e</div></li></ul>"
      "<section id=sec>f</section>");
  NodeId body = *find_body(doc);
  std::vector<std::string> ids;
  for (NodeId id : paragraph_like_elements(doc, body)) {
    ids.emplace_back(doc.node(id).element_id());
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"spans", "inner", "leaf", "item", "in-li"}));
  for (NodeId id : doc.descendants(body)) {
    if (doc.node(id).element_id() == "outer") EXPECT_FALSE(is_paragraph_like(doc, id));
    if (doc.node(id).element_id() == "spans") EXPECT_TRUE(is_paragraph_like(doc, id));
  }
  EXPECT_FALSE(is_paragraph_like(doc, ROOT_NODE));
}

}  // namespace
}  // namespace corvanel
