/*
 * Writes a document tree as indented text by following the Open and Close events of one
 * depth-first walk. An Open prints the node and steps one level in; its Close steps back out.
 * Elements also print their attributes, one level deeper, and all output grows in one string
 * passed by reference.
 */
#include "epub/html_dump.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace corvanel {
namespace {

// The namespace word comes from ns rather than the stored prefix, so an XLink href shows as "xlink
// href", with a space and no colon.
std::string attribute_display_name(const QualifiedName& name) {
  switch (name.ns) {
    case Namespace::XLink:
      return "xlink " + name.local;
    case Namespace::Xml:
      return "xml " + name.local;
    case Namespace::Xmlns:
      return "xmlns " + name.local;
    default:
      return name.local;
  }
}

void line(std::string& out, int depth, std::string_view text) {
  out.append("| ");
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  out.append(text);
  out.push_back('\n');
}

void dump_element(std::string& out, int depth, const ElementData& e) {
  std::string tag = "<";
  if (e.name.ns == Namespace::Svg) tag += "svg ";
  if (e.name.ns == Namespace::MathMl) tag += "math ";
  line(out, depth, tag + e.name.local + ">");
  std::vector<std::pair<std::string, std::string>> attributes;
  for (const Attribute& a : e.attributes) {
    attributes.emplace_back(attribute_display_name(a.name), a.value);
  }
  // Pairs sort by display name, then by value, so source order does not affect the output.
  std::sort(attributes.begin(), attributes.end());
  for (const auto& [name, value] : attributes) line(out, depth + 1, name + "=\"" + value + "\"");
}

}  // namespace

std::string dump_html_tree(const HtmlDocument& doc) {
  std::string out;
  int depth = -1;  // the document itself is not shown
  for (TraverseEvent event : doc.traverse(ROOT_NODE)) {
    if (event.kind == TraverseEvent::Close) {
      --depth;
      continue;
    }
    // The root's DocumentNode matches no branch below, so line never gets depth -1, which its cast
    // would turn into a huge indent; opening the root then raises the depth to 0 for its children.
    const NodeValue& value = doc.node(event.node).value;
    if (const auto* e = std::get_if<ElementData>(&value)) {
      dump_element(out, depth, *e);
    } else if (const auto* t = std::get_if<TextNode>(&value)) {
      line(out, depth, "\"" + t->text + "\"");
    } else if (const auto* c = std::get_if<CommentNode>(&value)) {
      line(out, depth, "<!-- " + c->text + " -->");
    } else if (std::holds_alternative<DoctypeNode>(value)) {
      line(out, depth, "<!DOCTYPE>");
    } else if (std::holds_alternative<FragmentNode>(value)) {
      line(out, depth, "content");
    }
    ++depth;
  }
  return out;
}

}  // namespace corvanel
