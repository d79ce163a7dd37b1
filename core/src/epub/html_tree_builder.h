// The HTML5 tree construction stage: insertion modes, the stack of open elements, active
// formatting elements, foster parenting, templates and foreign content. It changes the tree only
// through HtmlTreeSink.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "epub/html_tokenizer.h"
#include "epub/html_tree_sink.h"
#include "util/string_hash.h"

namespace corvanel::html {

// Compares a with b, where b is lower-case ASCII (attribute values the standard matches that way).
inline bool equals_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// Open elements deeper than this attach their content to the element at this depth, as browsers
// do, so crafted nesting cannot make the tree arbitrarily deep.
inline constexpr std::size_t kMaxTreeDepth = 512;

class TreeBuilder {
 public:
  TreeBuilder(HtmlTreeSink& sink, Tokenizer& tokenizer, bool scripting = true)
      : sink_(sink), tokenizer_(tokenizer), scripting_(scripting) {}

  // Pulls every token from the tokenizer and builds the tree, stopping early once the tree holds
  // more than max_nodes nodes.
  void run(std::size_t max_nodes = static_cast<std::size_t>(-1));
  bool over_node_limit() const { return over_node_limit_; }

 private:
  enum class Mode : std::uint8_t {
    Initial,
    BeforeHtml,
    BeforeHead,
    InHead,
    InHeadNoscript,
    AfterHead,
    InBody,
    Text,
    InTable,
    InTableText,
    InCaption,
    InColumnGroup,
    InTableBody,
    InRow,
    InCell,
    InSelect,
    InSelectInTable,
    InTemplate,
    AfterBody,
    InFrameset,
    AfterFrameset,
    AfterAfterBody,
    AfterAfterFrameset,
  };
  // Open elements of one kind, bottom to top: the topmost of a kind is found at once, so no
  // question about the stack walks it, however many elements crafted input leaves open.
  using OpenList = std::vector<NodeId>;
  struct OpenElement {
    NodeId node;
    Namespace ns;
    std::string local;
    bool html_integration_point;  // annotation-xml whose encoding is HTML
    bool special = false;
    bool boundary = false;     // ends the default scope
    bool li_barrier = false;   // special, but not address, div or p
    OpenList* named = nullptr;  // its list in open_by_name_, for HTML elements
  };
  struct FormattingEntry {
    NodeId node;                // NO_NODE for a marker
    Token tag;                  // the start tag that made the element, to make it again
    std::size_t signature = 0;  // hash of the name and attributes, for the Noah's Ark scan
  };
  // Where a node goes: the last child of parent, or, when foster parenting, before the table
  // (or into the element above it when the table has no parent).
  struct Place {
    NodeId parent;
    NodeId foster_table = NO_NODE;
  };
  using Names = std::initializer_list<std::string_view>;

  // What the builder asks of an HTML element's name, looked up once per tag.
  enum NameBit : std::uint8_t {
    kSpecial = 1,
    kBoundary = 2,       // ends the default scope
    kNotLiBarrier = 4,   // address, div and p
    kBodyStartTag = 8,       // has its own rule in in_body_start_tag
    kBodyStartTagMore = 16,  // has its own rule in in_body_start_tag_more
    kBodyEndTag = 32,        // has its own rule among the in-body end tags
  };
  static std::uint8_t html_name_bits(std::string_view local);

  // Token dispatch (html_tree_builder.cpp).
  void process(Token& token);
  bool uses_html_rules(const Token& token) const;
  void process_characters(std::string_view text);
  void process_in_mode(Mode mode, Token& token);

  // Insertion modes (html_insertion_modes.cpp and html_table_modes.cpp).
  void initial(Token& t);
  void before_html(Token& t);
  void before_head(Token& t);
  void in_head(Token& t);
  void in_head_noscript(Token& t);
  void after_head(Token& t);
  void in_body(Token& t);
  bool in_body_start_tag(Token& t);
  bool in_body_start_tag_more(Token& t);
  bool in_body_end_tag(Token& t);
  void in_body_other_end_tag(const std::string& name);
  void text_mode(Token& t);
  void in_table(Token& t);
  void in_table_text(Token& t);
  void in_caption(Token& t);
  void in_column_group(Token& t);
  void in_table_body(Token& t);
  void in_row(Token& t);
  void in_cell(Token& t);
  void in_select(Token& t);
  void in_select_in_table(Token& t);
  void in_template(Token& t);
  void after_body(Token& t);
  void in_frameset(Token& t);
  void after_frameset(Token& t);
  void after_after_body(Token& t);
  void after_after_frameset(Token& t);
  void foreign_content(Token& t);
  void text_characters(Mode mode, std::string_view text);
  void body_characters(std::string_view text);
  void flush_pending_table_text();

  // Stack of open elements (html_tree_builder.cpp).
  const OpenElement& current() const { return stack_.back(); }
  bool current_is(std::string_view local) const;
  bool current_is_one_of(Names names) const;
  static bool is_html(const OpenElement& e, std::string_view local);
  static bool is_html_one_of(const OpenElement& e, Names names);
  static bool is_special(const OpenElement& e);
  static bool is_mathml_text_integration_point(const OpenElement& e);
  static bool is_html_integration_point(const OpenElement& e);
  void push(NodeId node, Namespace ns, std::string local, bool html_integration_point = false);
  void pop();
  void pop_until(std::string_view local);
  void pop_until_one_of(Names names);
  void pop_until_node(NodeId node);
  void remove_from_stack(NodeId node);
  void insert_into_stack(std::size_t at, OpenElement e);
  void replace_on_stack(std::size_t at, NodeId node);
  std::ptrdiff_t stack_index(NodeId node) const {
    return node < position_.size() ? static_cast<std::ptrdiff_t>(position_[node]) - 1 : -1;
  }
  bool on_stack(NodeId node) const { return stack_index(node) >= 0; }
  bool has_on_stack(std::string_view local) const { return topmost(local) >= 0; }
  // Stack index of the topmost element of a list or HTML name; -1 when none is open.
  std::ptrdiff_t topmost(const OpenList& list) const {
    return list.empty() ? -1 : stack_index(list.back());
  }
  std::ptrdiff_t topmost(std::string_view local) const;
  std::ptrdiff_t topmost_of(Names names) const;
  // Calls f with each list the element belongs to.
  template <typename F>
  void for_each_list(const OpenElement& e, F f) {
    if (e.named) f(*e.named);
    if (e.special) f(open_special_);
    if (e.boundary) f(open_boundaries_);
    if (e.li_barrier) f(open_li_barriers_);
  }
  void renumber_from(std::size_t at);
  enum class Scope : std::uint8_t { Default, ListItem, Button, Table, Select };
  bool in_scope(std::string_view local, Scope scope = Scope::Default) const;
  bool node_in_scope(NodeId node) const;
  bool is_scope_boundary(const OpenElement& e, Scope scope) const;
  void generate_implied_end_tags(std::string_view except = {});
  void generate_all_implied_end_tags_thoroughly();
  void close_p_element();
  void close_p_if_in_button_scope();
  void clear_stack_back_to(Names names);
  void reset_insertion_mode();
  bool template_on_stack() const { return has_on_stack("template"); }

  // Inserting nodes (html_tree_builder.cpp).
  Place appropriate_place(NodeId override_target = NO_NODE);
  void insert_at(const Place& place, NodeOrText child);
  NodeId create_element_for(const Token& tag, Namespace ns);
  NodeId insert_element(const Token& tag, Namespace ns);
  NodeId insert_html_element(const Token& tag) { return insert_element(tag, Namespace::Html); }
  NodeId insert_html_element(std::string_view name);
  // The same for a tag that is not looked at again: its attributes move into the tree.
  NodeId insert_html_element_taking(Token& tag);
  void insert_characters(std::string_view text);
  void insert_comment(const Token& t, NodeId parent = NO_NODE);
  void parse_raw_text(const Token& t, Tokenizer::State state);

  // Active formatting elements (html_formatting.cpp).
  void push_formatting(NodeId node, const Token& tag);
  void push_marker() { insert_formatting(formatting_.size(), FormattingEntry{NO_NODE, {}}); }
  void insert_formatting(std::size_t at, FormattingEntry entry);
  void erase_formatting(std::ptrdiff_t at);
  void reconstruct_formatting();
  void clear_formatting_to_marker();
  std::ptrdiff_t formatting_index(NodeId node) const;
  std::ptrdiff_t last_formatting_named(std::string_view local) const;
  bool adoption_agency(const std::string& subject);

  // Foreign content (html_foreign.cpp).
  NodeId insert_foreign_element(Token& t, Namespace ns);
  void process_foreign_start_tag(Token& t);
  void process_foreign_end_tag(Token& t);
  void set_quirks_from_doctype(const Token& t);

  HtmlTreeSink& sink_;
  Tokenizer& tokenizer_;
  bool scripting_;
  Mode mode_ = Mode::Initial;
  Mode original_mode_ = Mode::Initial;
  std::vector<Mode> template_modes_;
  std::vector<OpenElement> stack_;
  std::vector<std::uint32_t> position_;  // by NodeId: stack index + 1, 0 when not open
  StringMap<OpenList> open_by_name_;     // HTML elements
  OpenList open_special_;
  OpenList open_boundaries_;
  OpenList open_li_barriers_;
  std::vector<FormattingEntry> formatting_;
  std::unordered_map<std::size_t, std::size_t> signature_counts_;  // entries by signature
  StringMap<std::size_t> formatting_names_;                        // entries by element name
  NodeId head_ = NO_NODE;
  NodeId form_ = NO_NODE;
  bool frameset_ok_ = true;
  bool foster_parenting_ = false;
  bool skip_newline_ = false;
  QuirksMode quirks_ = QuirksMode::NoQuirks;
  std::string pending_table_text_;
  bool pending_table_text_dirty_ = false;  // it holds something other than white space
  bool stopped_ = false;
  bool over_node_limit_ = false;
  bool reprocess_eof_ = false;  // the template mode closed a template at the end of the file
};

inline bool is_start_tag(const Token& t, std::initializer_list<std::string_view> names) {
  return t.kind == Token::Kind::StartTag &&
         std::find(names.begin(), names.end(), t.data) != names.end();
}
inline bool is_end_tag(const Token& t, std::initializer_list<std::string_view> names) {
  return t.kind == Token::Kind::EndTag &&
         std::find(names.begin(), names.end(), t.data) != names.end();
}

}  // namespace corvanel::html
