// The program's own document tree of one HTML content document: an arena of nodes linked by
// stable ids, filled by the HTML5 parser through HtmlTreeSink, and the queries the segmenters
// and the markup walk share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvanel {

// 1-based position of a node in its document's arena; 0 means no node.
using NodeId = std::uint32_t;
inline constexpr NodeId NO_NODE = 0;
inline constexpr NodeId ROOT_NODE = 1;

// Namespaces are interned as a small enumeration: HTML parsing only ever produces these.
enum class Namespace : std::uint8_t { None, Html, Svg, MathMl, XLink, Xml, Xmlns };
std::string_view namespace_url(Namespace ns);

struct QualifiedName {
  Namespace ns = Namespace::None;
  std::string local;
  // Empty when there is none. Only the fixed prefixes of foreign attributes (xlink, xml, xmlns)
  // occur, so this views a literal and keeps every element and attribute smaller.
  std::string_view prefix;

  bool operator==(const QualifiedName&) const = default;
};

struct Attribute {
  QualifiedName name;
  std::string value;

  bool operator==(const Attribute&) const = default;
};

struct ElementData {
  QualifiedName name;
  std::vector<Attribute> attributes;  // source order
};

struct DocumentNode {};
struct FragmentNode {};  // the contents holder of a template element
struct DoctypeNode {};   // name, public and system id are not kept
struct CommentNode {
  std::string text;
};
struct TextNode {
  std::string text;
};
using NodeValue =
    std::variant<DocumentNode, FragmentNode, DoctypeNode, CommentNode, TextNode, ElementData>;

class HtmlDocument;
// Decides whether an element is left out of collected text, with everything below it.
using SkipTest = std::function<bool(const HtmlDocument& doc, NodeId element)>;

struct HtmlNode {
  NodeValue value;
  NodeId parent = NO_NODE;
  NodeId prev_sibling = NO_NODE;
  NodeId next_sibling = NO_NODE;
  NodeId first_child = NO_NODE;
  NodeId last_child = NO_NODE;  // meaningful only when first_child is set

  bool is_element() const { return std::holds_alternative<ElementData>(value); }
  bool is_text() const { return std::holds_alternative<TextNode>(value); }
  const ElementData* element() const { return std::get_if<ElementData>(&value); }
  // The character data of a Text node; nothing for other nodes.
  const std::string* text() const;

  std::optional<std::string_view> local_name() const;
  // First attribute whose local name equals name exactly (namespace and prefix ignored).
  std::optional<std::string_view> attribute(std::string_view name) const;
  std::string_view element_id() const;
  // Class tokens split at Unicode white space, compared ignoring ASCII case.
  bool has_class(std::string_view name) const;
  // Whether a token of the "epub:type" value is name, written alone or after a vocabulary
  // prefix ("roman" finds "z3998:roman"); compared exactly, as the vocabularies write them.
  bool has_epub_type(std::string_view name) const;
  // Whether this is an element with this local name in the HTML namespace.
  bool is_html(std::string_view local) const;
};

struct TraverseEvent {
  enum Kind : std::uint8_t { Open, Close };
  Kind kind;
  NodeId node;

  bool operator==(const TraverseEvent&) const = default;
};

// A depth-first walk over one subtree that follows the links, so it needs no stack however deep
// the tree is. The tree must not change while a walk is under way.
class TraverseRange {
 public:
  class iterator {
   public:
    using value_type = TraverseEvent;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::forward_iterator_tag;

    iterator() = default;
    iterator(const HtmlDocument* doc, NodeId start)
        : doc_(doc), start_(start), at_{TraverseEvent::Open, start} {}
    TraverseEvent operator*() const { return at_; }
    iterator& operator++();
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const { return at_ == other.at_; }

   private:
    const HtmlDocument* doc_ = nullptr;
    NodeId start_ = NO_NODE;
    TraverseEvent at_{TraverseEvent::Close, NO_NODE};
  };

  TraverseRange(const HtmlDocument& doc, NodeId start) : doc_(&doc), start_(start) {}
  iterator begin() const;
  iterator end() const { return {}; }

 private:
  const HtmlDocument* doc_;
  NodeId start_;
};

// The nodes of a subtree in document order, the start node first.
class DescendantRange {
 public:
  class iterator {
   public:
    using value_type = NodeId;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::forward_iterator_tag;

    iterator() = default;
    explicit iterator(TraverseRange::iterator at) : at_(at) { skip_closes(); }
    NodeId operator*() const { return (*at_).node; }
    iterator& operator++() {
      ++at_;
      skip_closes();
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const { return at_ == other.at_; }

   private:
    void skip_closes();
    TraverseRange::iterator at_;
  };

  explicit DescendantRange(TraverseRange events) : events_(events) {}
  iterator begin() const { return iterator(events_.begin()); }
  iterator end() const { return iterator(events_.end()); }

 private:
  TraverseRange events_;
};

// Move-only: the nodes live in fixed blocks that are never copied, so a node stays where it is
// while the tree grows, and a large document costs no reallocation.
class HtmlDocument {
 public:
  HtmlDocument();  // holds only the root
  // A moved-from document holds no nodes, as it did when they were one vector.
  HtmlDocument(HtmlDocument&& other) noexcept;
  HtmlDocument& operator=(HtmlDocument&& other) noexcept;
  HtmlDocument(const HtmlDocument&) = delete;
  HtmlDocument& operator=(const HtmlDocument&) = delete;

  std::size_t size() const { return size_; }
  bool contains(NodeId id) const { return id != NO_NODE && id <= size_; }
  // The node behind a valid id (check with contains() when the id comes from outside).
  const HtmlNode& node(NodeId id) const {
    return blocks_[(id - 1) >> BLOCK_BITS][(id - 1) & BLOCK_MASK];
  }
  HtmlNode& node(NodeId id) { return blocks_[(id - 1) >> BLOCK_BITS][(id - 1) & BLOCK_MASK]; }

  // Adds an unattached node.
  NodeId add(NodeValue value);
  // Unlinks a node (with its subtree) from its parent and siblings; without a parent, nothing.
  void detach(NodeId id);
  // Links an unattached node as the parent's last child, or just before the sibling.
  void link_last_child(NodeId parent, NodeId child);
  void link_before(NodeId sibling, NodeId child);

  TraverseRange traverse(NodeId id) const { return TraverseRange(*this, id); }
  DescendantRange descendants(NodeId id) const { return DescendantRange(traverse(id)); }
  std::vector<NodeId> children(NodeId id) const;

 private:
  // 512 nodes a block keeps a block (64 KiB) below the size the allocator maps on its own, so
  // blocks of parsed and freed documents are reused rather than faulted in again.
  static constexpr unsigned BLOCK_BITS = 9;
  static constexpr std::size_t BLOCK_MASK = (std::size_t{1} << BLOCK_BITS) - 1;

  std::vector<std::unique_ptr<HtmlNode[]>> blocks_;
  std::size_t size_ = 0;
};

// Parses the whole text as a complete HTML document (UTF-8, an optional byte order mark).
// Parse errors are ignored: any input yields a tree.
HtmlDocument parse_html_document(std::string_view text);
// The same, giving up (nothing) once the tree holds more than max_nodes nodes: the tree takes
// about 128 bytes a node, which crafted markup reaches with a few bytes of text.
std::optional<HtmlDocument> parse_html_document_within(std::string_view text,
                                                       std::size_t max_nodes);

// The first element named "body" (any namespace) in document order.
std::optional<NodeId> find_body(const HtmlDocument& doc);

// Position, within body_children, of the body child that holds the element whose id is anchor.
std::optional<std::size_t> anchor_child_index(const HtmlDocument& doc, NodeId body,
                                              const std::vector<NodeId>& body_children,
                                              const std::optional<std::string>& anchor);

// Elements whose boundaries separate words in collected text, by local name.
inline constexpr std::array<std::string_view, 67> BLOCK_ELEMENT_NAMES = {
    "p",        "h1",        "h2",         "h3",        "h4",       "h5",       "h6",
    "ul",       "ol",        "hr",         "dl",        "dt",       "dd",       "li",
    "tr",       "th",        "td",         "nav",       "pre",      "div",      "ins",
    "del",      "col",       "svg",        "dir",       "html",     "body",     "meta",
    "link",     "form",      "menu",       "main",      "math",     "style",    "title",
    "frame",    "aside",     "table",      "thead",     "tfoot",    "tbody",    "video",
    "audio",    "script",    "hgroup",     "header",    "footer",   "figure",   "canvas",
    "center",   "applet",    "section",    "address",   "caption",  "details",  "article",
    "marquee",  "listing",   "frameset",   "noscript",  "noframes", "fieldset", "colgroup",
    "template", "plaintext", "blockquote", "figcaption"};

bool is_block_element(std::string_view local_name);
// Script and style: their content is code, never text a reader sees. The skip test for text that
// a book shows (verses, headings, notes), so a book's script never reads as its text.
bool is_code_element(const HtmlDocument& doc, NodeId element);
// The text of a node with blanks at block and line-break boundaries, trimmed.
std::string collect_text(const HtmlDocument& doc, NodeId node, const SkipTest& skip = {});
void append_node_text(const HtmlDocument& doc, NodeId node, const SkipTest& skip,
                      std::string& buffer);

bool is_paragraph_like(const HtmlDocument& doc, NodeId element);
std::vector<NodeId> paragraph_like_elements(const HtmlDocument& doc, NodeId subtree);

}  // namespace corvanel
