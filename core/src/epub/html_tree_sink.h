// HtmlTreeSink: the operations through which the HTML5 tree builder creates and links the nodes
// of an HtmlDocument. Handles are NodeIds; ids outside the document are ignored.
#pragma once

#include <stdexcept>
#include <string_view>
#include <variant>
#include <vector>

#include "epub/html.h"

namespace corvanel {

// A broken invariant of the tree (an overlapping access, a node linked to itself). The worker's
// thread guard reports it as an internal fault.
class HtmlTreeFault : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

using NodeOrText = std::variant<NodeId, std::string_view>;

struct ElementFlags {
  bool is_template = false;
  bool mathml_annotation_xml_integration_point = false;  // not recorded by this sink
};

enum class QuirksMode { NoQuirks, LimitedQuirks, Quirks };

class HtmlTreeSink {
 public:
  HtmlTreeSink() = default;
  HtmlDocument take_document() && { return std::move(doc_); }
  const HtmlDocument& document() const { return doc_; }

  NodeId get_document() const { return ROOT_NODE; }
  // The element's name; "div" in the HTML namespace for anything that is not an element.
  const QualifiedName& elem_name(NodeId node);
  NodeId create_element(QualifiedName name, std::vector<Attribute> attributes, ElementFlags flags);
  NodeId create_comment(std::string_view text);
  void append(NodeId parent, NodeOrText child);
  void append_before_sibling(NodeId sibling, NodeOrText child);
  void append_based_on_parent_node(NodeId element, NodeId prev_element, NodeOrText child);
  void append_doctype_to_document(std::string_view name, std::string_view public_id,
                                  std::string_view system_id);
  NodeId get_template_contents(NodeId node);
  bool same_node(NodeId a, NodeId b) const { return a == b; }
  void remove_from_parent(NodeId node);
  void reparent_children(NodeId node, NodeId new_parent);
  void add_attributes_if_missing(NodeId node, std::vector<Attribute> attributes);
  // Neither parse errors nor the quirks mode are kept.
  void parse_error(std::string_view) {}
  void set_quirks_mode(QuirksMode) {}

 private:
  // Exclusive access to the tree for the duration of one operation.
  class Access {
   public:
    explicit Access(HtmlTreeSink& sink);
    ~Access() { busy_ = false; }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;

   private:
    bool& busy_;
  };

  void append_text_child(NodeId parent, std::string_view text);
  void insert_text_before(NodeId sibling, std::string_view text);

  HtmlDocument doc_;
  bool busy_ = false;
};

}  // namespace corvanel
