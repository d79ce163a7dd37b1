/*
 * Builds the document tree from the tokenizer's output, one token at a time. The loop in run pulls
 * a token, process picks either the rules of the current insertion mode or those for foreign (SVG
 * and MathML) content, and the handlers change the stack of open elements and add nodes through
 * sink_. Character tokens take a path of their own, which handles whole runs of text at once. The
 * stack is mirrored by position_ and by lists of open elements kept in stack order, so scope
 * questions are answered by comparing indices instead of walking the stack; every push, pop,
 * insertion, removal and replacement must keep these in step. The place for a new node depends on
 * the stack, so it is worked out before the node is pushed.
 */
#include "epub/html_tree_builder.h"

#include <algorithm>

namespace corvanel::html {
namespace {

// Exactly the five characters HTML counts as white space. Vertical tab is not among them, so
// std::isspace would be no substitute.
bool is_ws_char(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// The classes by which process_characters cuts text for modes that treat them differently. NUL has
// its own class since it is neither white space nor ordinary text.
enum class CharClass { Space, Null, Other };
CharClass classify(char c) {
  if (is_ws_char(c)) return CharClass::Space;
  return c == '\0' ? CharClass::Null : CharClass::Other;
}

// An annotation-xml element whose encoding says HTML is an HTML integration point.
bool is_html_annotation(const Token& tag, Namespace ns) {
  // The attribute name must match exactly but its value may be in any letter case, so
  // encoding="Text/HTML" counts. The stack keeps no attributes, so insert_element stores the
  // answer in the stack entry, where is_html_integration_point reads it later.
  if (ns != Namespace::MathMl || tag.data != "annotation-xml") return false;
  for (const Attribute& a : tag.attributes) {
    if (a.name.local == "encoding" && (equals_ascii_ci(a.value, "text/html") ||
                                       equals_ascii_ci(a.value, "application/xhtml+xml"))) {
      return true;
    }
  }
  return false;
}

}  // namespace

// ---- dispatch ----

void TreeBuilder::run(std::size_t max_nodes) {
  // Each round handles one token completely before the next is pulled. This matters because a
  // handler may switch the tokenizer's state, and that must take effect on the very next token.
  while (!stopped_) {
    // Checked between tokens, so the document can pass max_nodes by whatever a single token adds.
    // The loop then ends early with the flag set, and the open elements are still popped below.
    if (sink_.document().size() > max_nodes) {
      over_node_limit_ = true;
      break;
    }
    // Has to be renewed before every token, since the previous one may have opened or closed a
    // foreign element. With an svg element current, "<![CDATA[" opens a section; with a p current,
    // it does not.
    tokenizer_.set_cdata_allowed(!stack_.empty() && current().ns != Namespace::Html);
    Token token = tokenizer_.next();
    process(token);
    if (token.kind == Token::Kind::EndOfFile) break;
  }
  while (!stack_.empty()) pop();
}

// Decides between HTML and foreign rules from the current element and the kind of token.
// Integration points are foreign elements whose content is HTML: with an SVG title current, a
// start tag or text gets the HTML rules, while its end tag goes to foreign_content. End of file
// takes the HTML rules wherever it arrives.
bool TreeBuilder::uses_html_rules(const Token& token) const {
  if (stack_.empty()) return true;
  const OpenElement& n = current();
  if (n.ns == Namespace::Html) return true;
  bool start = token.kind == Token::Kind::StartTag;
  bool chars = token.kind == Token::Kind::Characters;
  if (is_mathml_text_integration_point(n)) {
    // These two names stay MathML even inside a text integration point; other start tags there are
    // treated as HTML.
    if (start && token.data != "mglyph" && token.data != "malignmark") return true;
    if (chars) return true;
  }
  if (n.ns == Namespace::MathMl && n.local == "annotation-xml" && start && token.data == "svg") {
    return true;
  }
  if (is_html_integration_point(n) && (start || chars)) return true;
  return token.kind == Token::Kind::EndOfFile;
}

void TreeBuilder::process(Token& token) {
  if (token.kind == Token::Kind::Characters) return process_characters(token.characters);
  // The skip covers only the token straight after the flag was set. A tag or comment in between
  // cancels it, so a newline following that tag is kept.
  skip_newline_ = false;
  if (uses_html_rules(token)) {
    process_in_mode(mode_, token);
    // A handler asks for another round at end of file by setting reprocess_eof_. The flag is
    // cleared before each round, so the loop ends as soon as a handler does not ask again, and
    // mode_ is read afresh so that a mode changed in between is the one that runs.
    while (reprocess_eof_) {
      reprocess_eof_ = false;
      process_in_mode(mode_, token);
    }
  } else {
    foreign_content(token);
  }
}

// Handles a whole character token. The view points into memory that is valid only until the
// tokenizer's next call, so text needed later, such as pending_table_text_, has to be copied.
// Modes with a case below take all the remaining text at once; the others get it in runs.
void TreeBuilder::process_characters(std::string_view text) {
  if (skip_newline_) {
    skip_newline_ = false;
    // At most one newline is dropped, and only at the very start: "\n\nx" becomes "\nx". An empty
    // remainder just skips the loop below.
    if (!text.empty() && text.front() == '\n') text.remove_prefix(1);
  }
  // uses_html_rules looks only at the kind of a character token, so one shared token without any
  // text serves for every call.
  static const Token probe = [] {
    Token t;
    t.kind = Token::Kind::Characters;
    return t;
  }();
  while (!text.empty()) {
    // Asked again for each run, because handling the previous run may have changed the stack or
    // the mode.
    if (!uses_html_rules(probe)) {
      std::string replaced;
      bool significant = false;
      for (char c : text) {
        if (c == '\0') {
          // Foreign content keeps a NUL as U+FFFD, written here as its three UTF-8 bytes, where
          // the HTML body and select paths drop it. A replaced NUL does not count as significant,
          // so it leaves frameset_ok_ alone.
          replaced.append("\xEF\xBF\xBD");
        } else {
          replaced.push_back(c);
          significant = significant || !is_ws_char(c);
        }
      }
      insert_characters(replaced);
      if (significant) frameset_ok_ = false;
      return;
    }
    switch (mode_) {
      case Mode::InBody:
      case Mode::InCell:
      case Mode::InCaption:
      case Mode::InTemplate:
        return body_characters(text);
      case Mode::Text:
        return insert_characters(text);
      case Mode::InSelect:
      case Mode::InSelectInTable: {
        std::string kept;
        // A char used as a condition is false only for NUL, so this copies everything else. Text
        // made up of NULs alone inserts nothing.
        std::copy_if(text.begin(), text.end(), std::back_inserter(kept), [](char c) { return c; });
        if (!kept.empty()) insert_characters(kept);
        return;
      }
      case Mode::InTableText:
        // Table text is only collected here, possibly over several tokens, and not inserted. The
        // dirty flag stays set once any character other than white space has been seen, so the
        // whole stretch can be judged together later.
        for (char c : text) {
          if (c == '\0') continue;
          pending_table_text_.push_back(c);
          pending_table_text_dirty_ = pending_table_text_dirty_ || !is_ws_char(c);
        }
        return;
      default:
        break;
    }
    // The remaining modes treat white space, NUL and other characters differently: hand them
    // runs of one class at a time.
    CharClass cls = classify(text.front());
    // For "  ab c" the runs are two spaces, "ab", one space and "c". The first character always
    // belongs to its own run, so each round shortens the text and the loop ends.
    std::size_t n = 1;
    while (n < text.size() && classify(text[n]) == cls) ++n;
    text_characters(mode_, text.substr(0, n));
    text.remove_prefix(n);
  }
}

// Inserts text under the in-body rules. NULs are filtered into a copy first, and the recursive
// call goes one level deep at most, as the copy holds none. Text that is empty after filtering
// returns before any formatting element is reopened.
void TreeBuilder::body_characters(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    std::string kept;
    std::copy_if(text.begin(), text.end(), std::back_inserter(kept), [](char c) { return c; });
    if (!kept.empty()) body_characters(kept);
    return;
  }
  if (text.empty()) return;
  bool significant = !std::all_of(text.begin(), text.end(), is_ws_char);
  // Must come before the insertion: it can push formatting elements, and the text belongs inside
  // them. White space triggers it too, but only other characters clear frameset_ok_.
  reconstruct_formatting();
  insert_characters(text);
  if (significant) frameset_ok_ = false;
}

// The mode is passed in rather than read from mode_, so the rules of one mode can be applied
// without entering it. Character tokens do not come here from process, which sends them to
// process_characters.
void TreeBuilder::process_in_mode(Mode mode, Token& t) {
  switch (mode) {
    case Mode::Initial:
      return initial(t);
    case Mode::BeforeHtml:
      return before_html(t);
    case Mode::BeforeHead:
      return before_head(t);
    case Mode::InHead:
      return in_head(t);
    case Mode::InHeadNoscript:
      return in_head_noscript(t);
    case Mode::AfterHead:
      return after_head(t);
    case Mode::InBody:
      return in_body(t);
    case Mode::Text:
      return text_mode(t);
    case Mode::InTable:
      return in_table(t);
    case Mode::InTableText:
      return in_table_text(t);
    case Mode::InCaption:
      return in_caption(t);
    case Mode::InColumnGroup:
      return in_column_group(t);
    case Mode::InTableBody:
      return in_table_body(t);
    case Mode::InRow:
      return in_row(t);
    case Mode::InCell:
      return in_cell(t);
    case Mode::InSelect:
      return in_select(t);
    case Mode::InSelectInTable:
      return in_select_in_table(t);
    case Mode::InTemplate:
      return in_template(t);
    case Mode::AfterBody:
      return after_body(t);
    case Mode::InFrameset:
      return in_frameset(t);
    case Mode::AfterFrameset:
      return after_frameset(t);
    case Mode::AfterAfterBody:
      return after_after_body(t);
    case Mode::AfterAfterFrameset:
      return after_after_frameset(t);
  }
}

// ---- the stack of open elements ----

bool TreeBuilder::is_html(const OpenElement& e, std::string_view local) {
  return e.ns == Namespace::Html && e.local == local;
}

// The namespace is checked first, so an SVG title never passes for the HTML element of that name.
bool TreeBuilder::is_html_one_of(const OpenElement& e, Names names) {
  if (e.ns != Namespace::Html) return false;
  return std::find(names.begin(), names.end(), e.local) != names.end();
}

bool TreeBuilder::current_is(std::string_view local) const {
  return !stack_.empty() && is_html(current(), local);
}

bool TreeBuilder::current_is_one_of(Names names) const {
  return !stack_.empty() && is_html_one_of(current(), names);
}

bool TreeBuilder::is_mathml_text_integration_point(const OpenElement& e) {
  return e.ns == Namespace::MathMl && (e.local == "mi" || e.local == "mo" || e.local == "mn" ||
                                       e.local == "ms" || e.local == "mtext");
}

bool TreeBuilder::is_html_integration_point(const OpenElement& e) {
  if (e.ns == Namespace::MathMl) return e.html_integration_point;
  return e.ns == Namespace::Svg &&
         (e.local == "foreignObject" || e.local == "desc" || e.local == "title");
}

bool TreeBuilder::is_special(const OpenElement& e) {
  if (e.ns == Namespace::MathMl) {
    return is_mathml_text_integration_point(e) || e.local == "annotation-xml";
  }
  if (e.ns == Namespace::Svg) {
    return e.local == "foreignObject" || e.local == "desc" || e.local == "title";
  }
  return e.ns == Namespace::Html && (html_name_bits(e.local) & kSpecial);
}

// Returns all the classes of an HTML element name as one set of bits, so a single lookup answers
// several questions. For example, "address" is special, no barrier for li, and named by the
// in-body rules for both start and end tags. Unknown names give 0. The names must be in lower
// case, as the comparison is exact.
std::uint8_t TreeBuilder::html_name_bits(std::string_view local) {
  static const StringMap<std::uint8_t> bits = [] {
    StringMap<std::uint8_t> table;
    auto mark = [&](std::uint8_t bit, std::initializer_list<std::string_view> names) {
      // Names recur across the lists, so the bits are combined with |=; a plain assignment would
      // leave only the last list's bit.
      for (std::string_view name : names) table[std::string(name)] |= bit;
    };
    mark(kSpecial, {"address", "applet", "area", "article", "aside", "base", "basefont", "bgsound",
      "blockquote", "body", "br", "button", "caption", "center", "col", "colgroup", "dd",
      "details", "dir", "div", "dl", "dt", "embed", "fieldset", "figcaption", "figure", "footer",
      "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hgroup",
      "hr", "html", "iframe", "img", "input", "keygen", "li", "link", "listing", "main",
      "marquee", "menu", "meta", "nav", "noembed", "noframes", "noscript", "object", "ol", "p",
      "param", "plaintext", "pre", "script", "search", "section", "select", "source", "style",
      "summary", "table", "tbody", "td", "template", "textarea", "tfoot", "th", "thead", "title",
      "tr", "track", "ul", "wbr", "xmp",});
    mark(kBoundary, {"applet", "caption", "html", "table", "td", "th", "marquee", "object",
                     "template"});
    mark(kNotLiBarrier, {"address", "div", "p"});
    // Supersets of the names each group of in-body rules singles out (the groups share none):
    // any other tag takes the generic path at once instead of being compared with every name.
    mark(kBodyStartTag,
         {"address", "article", "aside", "base", "basefont", "bgsound", "blockquote", "body",
          "button", "center", "dd", "details", "dialog", "dir", "div", "dl", "dt", "fieldset",
          "figcaption", "figure", "footer", "form", "frameset", "h1", "h2", "h3", "h4", "h5", "h6",
          "header", "hgroup", "html", "li", "link", "listing", "main", "menu", "meta", "nav",
          "noframes", "ol", "p", "plaintext", "pre", "script", "search", "section", "style",
          "summary", "template", "title", "ul"});
    mark(kBodyStartTagMore,
         {"a", "applet", "area", "b", "big", "br", "caption", "code", "col", "colgroup", "em",
          "embed", "font", "frame", "head", "hr", "i", "iframe", "image", "img", "input", "keygen",
          "marquee", "math", "nobr", "noembed", "noscript", "object", "optgroup", "option",
          "param", "rb", "rp", "rt", "rtc", "s", "select", "small", "source", "strike", "strong",
          "svg", "table", "tbody", "td", "textarea", "tfoot", "th", "thead", "tr", "track", "tt",
          "u", "wbr", "xmp"});
    mark(kBodyEndTag,
         {"a",       "address", "applet",  "article",  "aside",   "b",          "big",
          "blockquote", "body", "br",      "button",   "center",  "code",       "dd",
          "details", "dialog",  "dir",     "div",      "dl",      "dt",         "em",
          "fieldset", "figcaption", "figure", "font",  "footer",  "form",       "h1",
          "h2",      "h3",      "h4",      "h5",       "h6",      "header",     "hgroup",
          "html",    "i",       "li",      "listing",  "main",    "marquee",    "menu",
          "nav",     "nobr",    "object",  "ol",       "p",       "pre",        "s",
          "search",  "section", "small",   "strike",   "strong",  "summary",    "template",
          "tt",      "u",       "ul"});
    return table;
  }();
  // Asked several times for every tag: an open-addressed table over the few known names with a
  // cheap hash, filled once from the map above.
  struct Slot {
    // A view of a key in the static map above, which lives as long as this table and is not
    // changed after it is filled. An empty name marks a free slot and ends a search.
    std::string_view name;
    std::uint8_t bits = 0;
  };
  static constexpr std::size_t kSlots = 512;
  // The length seeds the hash. For "p" it is 1 * 31 + 112 = 143, so the search starts at slot 143.
  // Filling and searching must use the same function.
  auto hash = [](std::string_view name) {
    std::size_t h = name.size();
    for (char c : name) h = h * 31 + static_cast<unsigned char>(c);
    return h;
  };
  static const std::size_t longest = [&] {
    std::size_t n = 0;
    for (const auto& entry : bits) n = std::max(n, entry.first.size());
    return n;
  }();
  static const std::vector<Slot> slots = [&] {
    std::vector<Slot> table(kSlots);
    for (const auto& [name, b] : bits) {
      // A collision moves on to the next free slot and wraps round at the end. The table has far
      // more slots than there are names, so a free one always exists, which is also what stops the
      // search for an unknown name.
      std::size_t i = hash(name) % kSlots;
      while (!table[i].name.empty()) i = (i + 1) % kSlots;
      table[i] = Slot{name, b};
    }
    return table;
  }();
  // The longest names, such as "blockquote", have ten characters, so a longer custom element name
  // is turned away without being hashed.
  if (local.size() > longest) return 0;
  for (std::size_t i = hash(local) % kSlots; !slots[i].name.empty(); i = (i + 1) % kSlots) {
    if (slots[i].name == local) return slots[i].bits;
  }
  return 0;
}

void TreeBuilder::push(NodeId node, Namespace ns, std::string local, bool html_integration_point) {
  insert_into_stack(stack_.size(), OpenElement{node, ns, std::move(local), html_integration_point});
}

// Requires a non-empty stack. The lists are in stack order, so the top element is the last entry
// in each list that holds it and pop_back removes the right one. The element is read by reference,
// so its own removal from stack_ has to come last.
void TreeBuilder::pop() {
  const OpenElement& e = stack_.back();
  for_each_list(e, [](OpenList& list) { list.pop_back(); });
  position_[e.node] = 0;
  stack_.pop_back();
}

// Pops up to and including the topmost HTML element of that name. With no such element open it
// empties the whole stack, so callers need to know that one is there.
void TreeBuilder::pop_until(std::string_view local) {
  while (!stack_.empty()) {
    bool found = is_html(current(), local);
    pop();
    if (found) return;
  }
}

void TreeBuilder::pop_until_one_of(Names names) {
  while (!stack_.empty()) {
    bool found = is_html_one_of(current(), names);
    pop();
    if (found) return;
  }
}

// Unlike pop_until, this does nothing when the node is not on the stack, because the test is made
// before each pop.
void TreeBuilder::pop_until_node(NodeId node) {
  while (!stack_.empty() && on_stack(node)) pop();
}

// Stores index + 1, so the element at index 2 gets 3 and 0 is left to mean "not on the stack".
// Needed for every element from the lowest changed index upwards.
void TreeBuilder::renumber_from(std::size_t at) {
  for (std::size_t i = at; i < stack_.size(); ++i) {
    position_[stack_[i].node] = static_cast<std::uint32_t>(i + 1);
  }
}

// Takes an element out from anywhere in the stack; one that is not open is ignored. The lists are
// updated while the stack entry still exists, and the elements above it then move down by one and
// are renumbered.
void TreeBuilder::remove_from_stack(NodeId node) {
  std::ptrdiff_t i = stack_index(node);
  if (i < 0) return;
  for_each_list(stack_[static_cast<std::size_t>(i)], [node](OpenList& list) {
    // The search runs from the end, where recently opened elements are. The base of a reverse
    // iterator points one past the element found, hence the - 1. It relies on the node being
    // present in each of its lists.
    list.erase(std::find(list.rbegin(), list.rend(), node).base() - 1);
  });
  position_[node] = 0;
  stack_.erase(stack_.begin() + i);
  renumber_from(static_cast<std::size_t>(i));
}

// The single way onto the stack, used by push with the index at the top. The classes of the
// element are worked out once here and kept in its entry, so later checks need no name lookup.
void TreeBuilder::insert_into_stack(std::size_t at, OpenElement e) {
  if (e.ns == Namespace::Html) {
    std::uint8_t bits = html_name_bits(e.local);
    e.special = bits & kSpecial;
    e.boundary = bits & kBoundary;
    // The names address, div and p are special elements that nevertheless do not act as a barrier
    // for li.
    e.li_barrier = e.special && !(bits & kNotLiBarrier);
    e.named = &open_by_name_[e.local];  // map nodes stay put when the map grows
  } else {
    e.special = is_special(e);
    e.boundary = is_scope_boundary(e, Scope::Default);
    e.li_barrier = e.special;
  }
  // Saved now because e is moved from on the next line.
  NodeId node = e.node;
  stack_.insert(stack_.begin() + static_cast<std::ptrdiff_t>(at), std::move(e));
  // The table is indexed by node id. The spare 1024 entries avoid a resize for each new node: node
  // 10 in an empty table makes 1034 entries, all 0 and so off the stack.
  if (position_.size() <= node) position_.resize(node + 1024, 0);
  // Must precede the list update, which compares the new positions. Insert at index 2 and the
  // former occupant now has position 4, above the new element's 3, so the loop steps past it; the
  // element at index 1 has position 2 and stops the loop. A push on top stops at once.
  renumber_from(at);
  for_each_list(stack_[at], [&](OpenList& list) {
    auto above = list.end();
    while (above != list.begin() && position_[*(above - 1)] > at + 1) --above;
    list.insert(above, node);
  });
}

// The new element has the old one's name and kind, so it keeps its place in every list.
void TreeBuilder::replace_on_stack(std::size_t at, NodeId node) {
  OpenElement& e = stack_[at];
  NodeId old = e.node;
  for_each_list(e, [&](OpenList& list) { *std::find(list.rbegin(), list.rend(), old) = node; });
  position_[e.node] = 0;
  e.node = node;
  if (position_.size() <= node) position_.resize(node + 1024, 0);
  position_[node] = static_cast<std::uint32_t>(at + 1);
}

// Gives a stack index, or -1 when no such element is open. Only HTML elements are entered in
// open_by_name_, so foreign elements of the same name are not found.
std::ptrdiff_t TreeBuilder::topmost(std::string_view local) const {
  auto it = open_by_name_.find(local);
  return it == open_by_name_.end() ? -1 : topmost(it->second);
}

std::ptrdiff_t TreeBuilder::topmost_of(Names names) const {
  std::ptrdiff_t top = -1;
  for (std::string_view name : names) top = std::max(top, topmost(name));
  return top;
}

// Tells whether an element ends a search in the given scope. Table scope has just its three names,
// and select scope is reversed: everything except optgroup and option is a boundary. List item and
// button scope add their own names and then fall through to the default set.
bool TreeBuilder::is_scope_boundary(const OpenElement& e, Scope scope) const {
  switch (scope) {
    case Scope::Table:
      return is_html_one_of(e, {"html", "table", "template"});
    case Scope::Select:
      return !is_html_one_of(e, {"optgroup", "option"});
    case Scope::ListItem:
      if (is_html_one_of(e, {"ol", "ul"})) return true;
      break;
    case Scope::Button:
      if (is_html(e, "button")) return true;
      break;
    case Scope::Default:
      break;
  }
  if (e.ns == Namespace::Html) {
    return is_html_one_of(
        e, {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"});
  }
  if (e.ns == Namespace::MathMl) {
    return is_mathml_text_integration_point(e) || e.local == "annotation-xml";
  }
  return e.local == "foreignObject" || e.local == "desc" || e.local == "title";
}

// The element is in scope when no boundary of the scope lies above the topmost one so named.
bool TreeBuilder::in_scope(std::string_view local, Scope scope) const {
  std::ptrdiff_t target = topmost(local);
  if (target < 0) return false;
  std::ptrdiff_t boundary = -1;
  switch (scope) {
    case Scope::Select:
      // Only option and optgroup are not boundaries here, and they cannot nest deeply.
      for (std::size_t i = stack_.size(); i-- > 0;) {
        if (is_html(stack_[i], local)) return true;
        if (is_scope_boundary(stack_[i], scope)) return false;
      }
      return false;
    case Scope::Table:
      boundary = topmost_of({"html", "table", "template"});
      break;
    case Scope::ListItem:
      boundary = std::max(topmost(open_boundaries_), topmost_of({"ol", "ul"}));
      break;
    case Scope::Button:
      boundary = std::max(topmost(open_boundaries_), topmost("button"));
      break;
    case Scope::Default:
      boundary = topmost(open_boundaries_);
      break;
  }
  // Equality counts as in scope: an element that is itself a boundary, such as td, is met before
  // it can block the search. Without any boundary the value is -1 and every open target passes.
  return target >= boundary;
}

// Asks about one particular element rather than the topmost of its name, in default scope only. An
// element that is not on the stack is not in scope.
bool TreeBuilder::node_in_scope(NodeId node) const {
  std::ptrdiff_t i = stack_index(node);
  return i >= 0 && i >= topmost(open_boundaries_);
}

// Stops at the first element that is not in the list or that bears the excepted name. An empty
// name means no exception.
void TreeBuilder::generate_implied_end_tags(std::string_view except) {
  while (
      current_is_one_of({"dd", "dt", "li", "optgroup", "option", "p", "rb", "rp", "rt", "rtc"}) &&
      (except.empty() || !current_is(except))) {
    pop();
  }
}

void TreeBuilder::generate_all_implied_end_tags_thoroughly() {
  while (
      current_is_one_of({"caption", "colgroup", "dd", "dt", "li", "optgroup", "option", "p", "rb",
                         "rp", "rt", "rtc", "tbody", "td", "tfoot", "th", "thead", "tr"})) {
    pop();
  }
}

// Expects an open p, since pop_until would otherwise empty the stack; close_p_if_in_button_scope
// makes sure of that first. With p and then li on top, the li is popped as implied, and then the p
// itself.
void TreeBuilder::close_p_element() {
  generate_implied_end_tags("p");
  pop_until("p");
}

void TreeBuilder::close_p_if_in_button_scope() {
  if (in_scope("p", Scope::Button)) close_p_element();
}

// The element that matches stays on the stack, whereas pop_until removes it too.
void TreeBuilder::clear_stack_back_to(Names names) {
  while (!stack_.empty() && !current_is_one_of(names)) pop();
}

// Only the topmost element with one of the names below decides; the others are passed over.
void TreeBuilder::reset_insertion_mode() {
  std::ptrdiff_t decisive =
      topmost_of({"select", "td", "th", "tr", "tbody", "thead", "tfoot", "caption", "colgroup",
                  "table", "template", "head", "body", "frameset", "html"});
  if (decisive >= 0) {
    std::size_t i = static_cast<std::size_t>(decisive);
    const OpenElement& node = stack_[i];
    // A td, th or head at the very bottom of the stack does not select its own mode; it falls to
    // the last branch and gives InBody.
    bool last = i == 0;
    const std::string& name = node.local;
    if (name == "select") {
      // Every table and template lies below the select.
      std::ptrdiff_t table = topmost("table");
      // A template above the table cuts the select off from it. Table at 2 and template at 4 give
      // InSelect; the other way round gives InSelectInTable.
      mode_ = table >= 0 && table > topmost("template") ? Mode::InSelectInTable : Mode::InSelect;
      return;
    }
    if ((name == "td" || name == "th") && !last) {
      mode_ = Mode::InCell;
    } else if (name == "tr") {
      mode_ = Mode::InRow;
    } else if (name == "tbody" || name == "thead" || name == "tfoot") {
      mode_ = Mode::InTableBody;
    } else if (name == "caption") {
      mode_ = Mode::InCaption;
    } else if (name == "colgroup") {
      mode_ = Mode::InColumnGroup;
    } else if (name == "table") {
      mode_ = Mode::InTable;
    } else if (name == "template") {
      mode_ = template_modes_.empty() ? Mode::InBody : template_modes_.back();
    } else if (name == "head" && !last) {
      mode_ = Mode::InHead;
    } else if (name == "body") {
      mode_ = Mode::InBody;
    } else if (name == "frameset") {
      mode_ = Mode::InFrameset;
    } else if (name == "html") {
      // An html element decides only when no body, head or frameset is open, so whether a head
      // element has been recorded tells the stages before and after it apart.
      mode_ = head_ == NO_NODE ? Mode::BeforeHead : Mode::AfterHead;
    } else {
      mode_ = Mode::InBody;
    }
    return;
  }
  mode_ = Mode::InBody;
}

// ---- inserting nodes ----

TreeBuilder::Place TreeBuilder::appropriate_place(NodeId override_target) {
  std::ptrdiff_t index = override_target == NO_NODE ? static_cast<std::ptrdiff_t>(stack_.size()) - 1
                                                    : stack_index(override_target);
  if (index < 0) return Place{ROOT_NODE};
  const OpenElement* target = &stack_[static_cast<std::size_t>(index)];
  // Foster parenting: content that is not allowed directly in a table structure is moved out of
  // it. A template above the last table takes the content itself.
  if (foster_parenting_ && is_html_one_of(*target, {"table", "tbody", "tfoot", "thead", "tr"})) {
    std::ptrdiff_t last_template = topmost("template");
    std::ptrdiff_t last_table = topmost("table");
    if (last_template >= 0 && (last_table < 0 || last_template > last_table)) {
      return Place{
          sink_.get_template_contents(stack_[static_cast<std::size_t>(last_template)].node)};
    }
    // Covers both no open table (-1) and a table at the bottom of the stack (0), which has no
    // element beneath it to use. It also keeps the index - 1 below from going negative.
    if (last_table <= 0) return Place{stack_.front().node};
    // The entry one index lower, so the one opened before the table. Both it and the table are
    // returned, and insert_at passes the pair to the sink.
    const OpenElement& above = stack_[static_cast<std::size_t>(last_table) - 1];
    NodeId previous =
        is_html(above, "template") ? sink_.get_template_contents(above.node) : above.node;
    return Place{previous, stack_[static_cast<std::size_t>(last_table)].node};
  }
  // Limits nesting while the stack itself goes on growing. If the limit were 3, a node whose
  // parent would be at index 4 goes into the element at index 2, so deeper elements become
  // siblings there, and their end tags still match.
  if (static_cast<std::size_t>(index) >= kMaxTreeDepth) target = &stack_[kMaxTreeDepth - 1];
  if (is_html(*target, "template")) return Place{sink_.get_template_contents(target->node)};
  return Place{target->node};
}

void TreeBuilder::insert_at(const Place& place, NodeOrText child) {
  if (place.foster_table != NO_NODE) {
    sink_.append_based_on_parent_node(place.foster_table, place.parent, child);
  } else {
    sink_.append(place.parent, child);
  }
}

NodeId TreeBuilder::create_element_for(const Token& tag, Namespace ns) {
  ElementFlags flags;
  flags.is_template = ns == Namespace::Html && tag.data == "template";
  flags.mathml_annotation_xml_integration_point = is_html_annotation(tag, ns);
  return sink_.create_element(QualifiedName{ns, tag.data, ""}, tag.attributes, flags);
}

NodeId TreeBuilder::insert_element(const Token& tag, Namespace ns) {
  // Must be found before push, or the new element would be chosen as its own parent.
  Place place = appropriate_place();
  NodeId node = create_element_for(tag, ns);
  insert_at(place, node);
  push(node, ns, tag.data, is_html_annotation(tag, ns));
  return node;
}

// Same result as the insertion from a const tag, but the attributes are moved into the node
// instead of copied. The caller's tag has none afterwards, while its name stays usable and is
// still needed for push.
NodeId TreeBuilder::insert_html_element_taking(Token& tag) {
  Place place = appropriate_place();
  NodeId node = sink_.create_element(QualifiedName{Namespace::Html, tag.data, ""},
                                     std::move(tag.attributes), ElementFlags{tag.data == "template"});
  // A moved-from vector has no specified contents; clearing it gives the caller a definite empty
  // list.
  tag.attributes.clear();
  insert_at(place, node);
  push(node, Namespace::Html, tag.data);
  return node;
}

// Inserts an element as if a start tag with this name and no attributes had been read.
NodeId TreeBuilder::insert_html_element(std::string_view name) {
  Token tag;
  tag.kind = Token::Kind::StartTag;
  tag.data = std::string(name);
  return insert_html_element(tag);
}

void TreeBuilder::insert_characters(std::string_view text) {
  Place place = appropriate_place();
  // A document node cannot hold text, so characters with no open element to receive them are
  // dropped.
  if (place.foster_table == NO_NODE && place.parent == ROOT_NODE) return;
  insert_at(place, text);
}

void TreeBuilder::insert_comment(const Token& t, NodeId parent) {
  NodeId comment = sink_.create_comment(t.data);
  // An explicit parent bypasses the stack, for comments that belong somewhere other than the
  // current element.
  if (parent != NO_NODE) return sink_.append(parent, comment);
  insert_at(appropriate_place(), comment);
}

// Opens an element whose content is plain text. The tokenizer must be switched before the next
// token is pulled, or markup inside the element would be read as tags.
void TreeBuilder::parse_raw_text(const Token& t, Tokenizer::State state) {
  insert_html_element(t);
  tokenizer_.set_state(state);
  // Has to be saved before mode_ is overwritten, as it is the only record of the mode to go back
  // to when the text ends.
  original_mode_ = mode_;
  mode_ = Mode::Text;
}

}  // namespace corvanel::html
