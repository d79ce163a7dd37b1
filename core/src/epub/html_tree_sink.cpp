/*
 * Builds an HtmlDocument one operation at a time, with nodes named by NodeId. Operations that read
 * or change the tree take an Access guard first, and the private text helpers run under their
 * caller's guard. Adjacent text is merged into one node as it arrives, and a template element
 * carries its contents in a fragment child made with it. Ids are generally checked against the
 * document before use, while linking a node to itself throws HtmlTreeFault.
 */
#include "epub/html_tree_sink.h"

#include <utility>

namespace corvanel {

// When this throws, the guard was never constructed, so its destructor does not run and the flag
// of the operation already in progress stays set.
HtmlTreeSink::Access::Access(HtmlTreeSink& sink) : busy_(sink.busy_) {
  if (busy_) throw HtmlTreeFault("html tree: overlapping access to the document");
  busy_ = true;
}

const QualifiedName& HtmlTreeSink::elem_name(NodeId node) {
  static const QualifiedName fallback{Namespace::Html, "div", ""};
  Access access(*this);
  if (!doc_.contains(node)) return fallback;
  const ElementData* e = doc_.node(node).element();
  return e ? e->name : fallback;
}

NodeId HtmlTreeSink::create_element(QualifiedName name, std::vector<Attribute> attributes,
                                    ElementFlags) {
  Access access(*this);
  // Must be read before name is moved into the element on the next line.
  bool is_template = name.ns == Namespace::Html && name.local == "template";
  NodeId element = doc_.add(ElementData{std::move(name), std::move(attributes)});
  // The fragment is linked at once so that it is the first child, which is where
  // get_template_contents looks for it.
  if (is_template) doc_.link_last_child(element, doc_.add(FragmentNode{}));
  return element;
}

NodeId HtmlTreeSink::create_comment(std::string_view text) {
  Access access(*this);
  return doc_.add(CommentNode{std::string(text)});
}

// Appending "ab" and then "cd" leaves a single text node "abcd". Takes no Access of its own,
// because append already holds one and a second would throw.
void HtmlTreeSink::append_text_child(NodeId parent, std::string_view text) {
  HtmlNode& p = doc_.node(parent);
  if (p.first_child != NO_NODE) {
    if (auto* last = std::get_if<TextNode>(&doc_.node(p.last_child).value)) {
      last->text.append(text);
      return;
    }
  }
  doc_.link_last_child(parent, doc_.add(TextNode{std::string(text)}));
}

void HtmlTreeSink::append(NodeId parent, NodeOrText child) {
  Access access(*this);
  if (!doc_.contains(parent)) return;
  if (auto* text = std::get_if<std::string_view>(&child)) return append_text_child(parent, *text);
  NodeId node = std::get<NodeId>(child);
  if (!doc_.contains(node)) return;
  if (node == parent) throw HtmlTreeFault("html tree: node appended to itself");
  doc_.detach(node);
  doc_.link_last_child(parent, node);
}

void HtmlTreeSink::insert_text_before(NodeId sibling, std::string_view text) {
  NodeId prev = doc_.node(sibling).prev_sibling;
  if (prev != NO_NODE) {
    if (auto* before = std::get_if<TextNode>(&doc_.node(prev).value)) {
      before->text.append(text);
      return;
    }
  }
  doc_.link_before(sibling, doc_.add(TextNode{std::string(text)}));
}

// A sibling without a parent gives no position: text is then dropped, while a node is still
// detached and ends up with no parent.
void HtmlTreeSink::append_before_sibling(NodeId sibling, NodeOrText child) {
  Access access(*this);
  if (!doc_.contains(sibling)) return;
  if (auto* text = std::get_if<std::string_view>(&child)) {
    if (doc_.node(sibling).parent != NO_NODE) insert_text_before(sibling, *text);
    return;
  }
  NodeId node = std::get<NodeId>(child);
  if (!doc_.contains(node)) return;
  if (node == sibling) throw HtmlTreeFault("html tree: node inserted before itself");
  doc_.detach(node);
  if (doc_.node(sibling).parent != NO_NODE) doc_.link_before(sibling, node);
}

void HtmlTreeSink::append_based_on_parent_node(NodeId element, NodeId prev_element,
                                               NodeOrText child) {
  bool has_parent;
  {
    // The inner block releases the guard before the calls below, which take their own and would
    // otherwise throw.
    Access access(*this);
    has_parent = doc_.contains(element) && doc_.node(element).parent != NO_NODE;
  }
  if (has_parent) {
    append_before_sibling(element, child);
  } else {
    append(prev_element, child);
  }
}

void HtmlTreeSink::append_doctype_to_document(std::string_view, std::string_view,
                                              std::string_view) {
  Access access(*this);
  doc_.link_last_child(ROOT_NODE, doc_.add(DoctypeNode{}));
}

// The node's type is not checked, so only a template should be passed; a node without children, or
// an unknown id, comes back unchanged.
NodeId HtmlTreeSink::get_template_contents(NodeId node) {
  Access access(*this);
  if (!doc_.contains(node)) return node;
  NodeId first = doc_.node(node).first_child;
  return first != NO_NODE ? first : node;
}

void HtmlTreeSink::remove_from_parent(NodeId node) {
  Access access(*this);
  doc_.detach(node);
}

void HtmlTreeSink::reparent_children(NodeId node, NodeId new_parent) {
  Access access(*this);
  if (!doc_.contains(node) || !doc_.contains(new_parent)) return;
  if (node == new_parent) return;
  // Taking the first child each time keeps the children in order, after those new_parent already
  // has.
  while (NodeId child = doc_.node(node).first_child) {
    if (child == new_parent) throw HtmlTreeFault("html tree: node moved into itself");
    doc_.detach(child);
    doc_.link_last_child(new_parent, child);
  }
}

void HtmlTreeSink::add_attributes_if_missing(NodeId node, std::vector<Attribute> attributes) {
  Access access(*this);
  if (!doc_.contains(node)) return;
  auto* e = std::get_if<ElementData>(&doc_.node(node).value);
  if (!e) return;
  for (Attribute& a : attributes) {
    bool present = false;
    // Existing values win: with class="a" present, incoming class="b" is ignored and id="x" is
    // added. Attributes just added are compared too, so the first of two incoming duplicates
    // stays.
    for (const Attribute& have : e->attributes) present = present || have.name == a.name;
    if (!present) e->attributes.push_back(std::move(a));
  }
}

}  // namespace corvanel
