#include "epub/html.h"

#include <algorithm>
#include <utility>

#include "util/unicode.h"
#include "util/utf8.h"

namespace corvanel {

std::string_view namespace_url(Namespace ns) {
  switch (ns) {
    case Namespace::None:
      return "";
    case Namespace::Html:
      return "http://www.w3.org/1999/xhtml";
    case Namespace::Svg:
      return "http://www.w3.org/2000/svg";
    case Namespace::MathMl:
      return "http://www.w3.org/1998/Math/MathML";
    case Namespace::XLink:
      return "http://www.w3.org/1999/xlink";
    case Namespace::Xml:
      return "http://www.w3.org/XML/1998/namespace";
    case Namespace::Xmlns:
      return "http://www.w3.org/2000/xmlns/";
  }
  return "";
}

// ---- HtmlNode ----

const std::string* HtmlNode::text() const {
  const auto* t = std::get_if<TextNode>(&value);
  return t ? &t->text : nullptr;
}

std::optional<std::string_view> HtmlNode::local_name() const {
  if (const ElementData* e = element()) return e->name.local;
  return std::nullopt;
}

std::optional<std::string_view> HtmlNode::attribute(std::string_view name) const {
  const ElementData* e = element();
  if (!e) return std::nullopt;
  for (const Attribute& a : e->attributes) {
    if (a.name.local == name) return a.value;
  }
  return std::nullopt;
}

std::string_view HtmlNode::element_id() const {
  return attribute("id").value_or("");
}

namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// Whether a whitespace-separated token of the value passes the test.
template <typename Test>
bool has_token(std::string_view value, Test test) {
  std::size_t pos = 0;
  std::size_t token_start = 0;
  while (pos < value.size()) {
    std::size_t before = pos;
    char32_t c = utf8::decode_next(value, pos);
    if (unicode::is_white_space(c)) {
      if (before > token_start && test(value.substr(token_start, before - token_start))) {
        return true;
      }
      token_start = pos;
    }
  }
  return value.size() > token_start && test(value.substr(token_start));
}

}  // namespace

bool HtmlNode::has_class(std::string_view name) const {
  return has_token(attribute("class").value_or(""), [name](std::string_view token) {
    return equals_ignoring_ascii_case(token, name);
  });
}

bool HtmlNode::has_epub_type(std::string_view name) const {
  return has_token(attribute("epub:type").value_or(""), [name](std::string_view token) {
    std::size_t colon = token.rfind(':');
    return (colon == std::string_view::npos ? token : token.substr(colon + 1)) == name;
  });
}

bool HtmlNode::is_html(std::string_view local) const {
  const ElementData* e = element();
  return e && e->name.ns == Namespace::Html && e->name.local == local;
}

// ---- walks ----

TraverseRange::iterator& TraverseRange::iterator::operator++() {
  const HtmlNode& at = doc_->node(at_.node);
  if (at_.kind == TraverseEvent::Open) {
    if (at.first_child != NO_NODE) {
      at_ = {TraverseEvent::Open, at.first_child};
    } else {
      at_.kind = TraverseEvent::Close;
    }
    return *this;
  }
  if (at_.node == start_) {
    *this = iterator();
  } else if (at.next_sibling != NO_NODE) {
    at_ = {TraverseEvent::Open, at.next_sibling};
  } else {
    at_ = {TraverseEvent::Close, at.parent};
  }
  return *this;
}

TraverseRange::iterator TraverseRange::begin() const {
  if (!doc_->contains(start_)) return end();
  return iterator(doc_, start_);
}

void DescendantRange::iterator::skip_closes() {
  while (at_ != TraverseRange::iterator() && (*at_).kind == TraverseEvent::Close) ++at_;
}

// ---- HtmlDocument ----

HtmlDocument::HtmlDocument() {
  add(DocumentNode{});
}

HtmlDocument::HtmlDocument(HtmlDocument&& other) noexcept
    : blocks_(std::move(other.blocks_)), size_(std::exchange(other.size_, 0)) {}

HtmlDocument& HtmlDocument::operator=(HtmlDocument&& other) noexcept {
  if (this != &other) {
    blocks_ = std::move(other.blocks_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

NodeId HtmlDocument::add(NodeValue value) {
  if ((size_ & BLOCK_MASK) == 0) blocks_.push_back(std::make_unique<HtmlNode[]>(BLOCK_MASK + 1));
  ++size_;
  HtmlNode& added = node(static_cast<NodeId>(size_));
  added.value = std::move(value);
  return static_cast<NodeId>(size_);
}

void HtmlDocument::detach(NodeId id) {
  if (!contains(id)) return;
  HtmlNode& n = node(id);
  if (n.parent == NO_NODE) return;
  HtmlNode& parent = node(n.parent);
  if (n.prev_sibling != NO_NODE) {
    node(n.prev_sibling).next_sibling = n.next_sibling;
  } else {
    parent.first_child = n.next_sibling;
  }
  if (n.next_sibling != NO_NODE) {
    node(n.next_sibling).prev_sibling = n.prev_sibling;
  } else {
    parent.last_child = n.prev_sibling;
  }
  n.parent = n.prev_sibling = n.next_sibling = NO_NODE;
}

void HtmlDocument::link_last_child(NodeId parent, NodeId child) {
  HtmlNode& p = node(parent);
  HtmlNode& c = node(child);
  c.parent = parent;
  c.next_sibling = NO_NODE;
  if (p.first_child == NO_NODE) {
    c.prev_sibling = NO_NODE;
    p.first_child = child;
  } else {
    c.prev_sibling = p.last_child;
    node(p.last_child).next_sibling = child;
  }
  p.last_child = child;
}

void HtmlDocument::link_before(NodeId sibling, NodeId child) {
  HtmlNode& s = node(sibling);
  HtmlNode& c = node(child);
  c.parent = s.parent;
  c.next_sibling = sibling;
  c.prev_sibling = s.prev_sibling;
  if (s.prev_sibling != NO_NODE) {
    node(s.prev_sibling).next_sibling = child;
  } else {
    node(s.parent).first_child = child;
  }
  s.prev_sibling = child;
}

std::vector<NodeId> HtmlDocument::children(NodeId id) const {
  std::vector<NodeId> out;
  if (!contains(id)) return out;
  for (NodeId c = node(id).first_child; c != NO_NODE; c = node(c).next_sibling) out.push_back(c);
  return out;
}

// ---- queries ----

std::optional<NodeId> find_body(const HtmlDocument& doc) {
  for (NodeId id : doc.descendants(ROOT_NODE)) {
    if (doc.node(id).local_name() == "body") return id;
  }
  return std::nullopt;
}

std::optional<std::size_t> anchor_child_index(const HtmlDocument& doc, NodeId body,
                                              const std::vector<NodeId>& body_children,
                                              const std::optional<std::string>& anchor) {
  if (!anchor) return std::nullopt;
  NodeId found = NO_NODE;
  for (NodeId id : doc.descendants(ROOT_NODE)) {
    if (doc.node(id).is_element() && doc.node(id).element_id() == *anchor) {
      found = id;
      break;
    }
  }
  if (found == NO_NODE) return std::nullopt;
  NodeId at = found;
  while (doc.node(at).parent != body && doc.node(at).parent != NO_NODE) at = doc.node(at).parent;
  auto it = std::find(body_children.begin(), body_children.end(), at);
  if (it == body_children.end()) return std::nullopt;
  return static_cast<std::size_t>(it - body_children.begin());
}

bool is_block_element(std::string_view local_name) {
  return std::find(BLOCK_ELEMENT_NAMES.begin(), BLOCK_ELEMENT_NAMES.end(), local_name) !=
         BLOCK_ELEMENT_NAMES.end();
}

namespace {

void ensure_trailing_blank(std::string& buffer) {
  if (!buffer.empty() && buffer.back() != ' ') buffer.push_back(' ');
}

void append_text_characters(std::string_view text, std::string& buffer) {
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t start = pos;
    char32_t c = utf8::decode_next(text, pos);
    if (unicode::is_white_space(c)) {
      ensure_trailing_blank(buffer);
    } else if (c != 0xAD && c != 0x200B) {
      buffer.append(text.substr(start, pos - start));
    }
  }
}

bool is_block(const HtmlNode& n) {
  auto name = n.local_name();
  return name && is_block_element(*name);
}

// The blank after a block element, when text or an inline element follows it.
void after_element(const HtmlDocument& doc, const HtmlNode& element, std::string& buffer) {
  if (!is_block(element) || element.next_sibling == NO_NODE) return;
  const HtmlNode& next = doc.node(element.next_sibling);
  if (next.is_text() || (next.is_element() && !is_block(next))) ensure_trailing_blank(buffer);
}

}  // namespace

void append_node_text(const HtmlDocument& doc, NodeId node, const SkipTest& skip,
                      std::string& buffer) {
  if (!doc.contains(node)) return;
  // Walks the links rather than recursing, so deep nesting costs no stack.
  NodeId at = doc.node(node).first_child;
  while (at != NO_NODE) {
    const HtmlNode& n = doc.node(at);
    bool entered = false;
    if (const std::string* text = n.text()) {
      append_text_characters(*text, buffer);
    } else if (n.is_element() && !(skip && skip(doc, at))) {
      entered = true;
      if (is_block(n) || n.is_html("br")) ensure_trailing_blank(buffer);
      if (n.first_child != NO_NODE) {
        at = n.first_child;
        continue;
      }
    }
    while (at != NO_NODE) {
      const HtmlNode& done = doc.node(at);
      if (entered) after_element(doc, done, buffer);
      if (done.next_sibling != NO_NODE) {
        at = done.next_sibling;
        break;
      }
      at = done.parent == node ? NO_NODE : done.parent;
      entered = true;  // every ancestor below node was entered on the way down
    }
  }
}

bool is_code_element(const HtmlDocument& doc, NodeId element) {
  if (!doc.contains(element)) return false;
  auto name = doc.node(element).local_name();
  return name == "script" || name == "style";
}

std::string collect_text(const HtmlDocument& doc, NodeId node, const SkipTest& skip) {
  std::string buffer;
  append_node_text(doc, node, skip, buffer);
  auto is_trimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  std::size_t begin = 0;
  std::size_t end = buffer.size();
  while (begin < end && is_trimmed(buffer[begin])) ++begin;
  while (end > begin && is_trimmed(buffer[end - 1])) --end;
  return buffer.substr(begin, end - begin);
}

bool is_paragraph_like(const HtmlDocument& doc, NodeId element) {
  if (!doc.contains(element)) return false;
  auto name = doc.node(element).local_name();
  if (!name) return false;
  if (*name == "p" || *name == "dt" || *name == "dd" || *name == "li" || *name == "td") return true;
  if (*name != "div") return false;
  for (NodeId id : doc.descendants(element)) {
    if (id == element) continue;
    auto below = doc.node(id).local_name();
    if (below == "div" || below == "dl" || below == "p") return false;
  }
  return true;
}

std::vector<NodeId> paragraph_like_elements(const HtmlDocument& doc, NodeId subtree) {
  std::vector<NodeId> out;
  if (!doc.contains(subtree)) return out;
  // One pass marks, on each close, whether a div, dl or p lies below the node, so nested divs do
  // not make the walk quadratic.
  std::vector<bool> blocked_below(doc.size() + 1, false);
  for (TraverseEvent event : doc.traverse(subtree)) {
    if (event.kind != TraverseEvent::Close || event.node == subtree) continue;
    const HtmlNode& n = doc.node(event.node);
    auto name = n.local_name();
    if (blocked_below[event.node] || name == "div" || name == "dl" || name == "p") {
      blocked_below[n.parent] = true;
    }
  }
  for (NodeId id : doc.descendants(subtree)) {
    auto name = doc.node(id).local_name();
    if (!name) continue;
    bool simple = *name == "p" || *name == "dt" || *name == "dd" || *name == "li" || *name == "td";
    if (simple || (*name == "div" && !blocked_below[id])) out.push_back(id);
  }
  return out;
}

}  // namespace corvanel
