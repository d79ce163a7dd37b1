// The insertion modes outside tables and templates: the document's start, head, body, raw text
// and the modes after the body and the frameset.
#include "epub/html_tree_builder.h"

namespace corvanel::html {
namespace {

using K = Token::Kind;

// Judges the whole run by its first character, which holds only because a run is of one class. The
// run must not be empty, since front() has no character to read then.
bool is_space_run(std::string_view run) {
  char c = run.front();
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Gives a pointer into the token, so it is good only while the token's attributes stay as they
// are. Null means the attribute is absent, while a pointer to an empty string means it is present
// without a value.
const std::string* attribute_value(const Token& t, std::string_view name) {
  for (const Attribute& a : t.attributes) {
    if (a.name.local == name) return &a.value;
  }
  return nullptr;
}

}  // namespace

// A run of characters of one class (white space, NUL or other) in the modes that tell them apart.
void TreeBuilder::text_characters(Mode mode, std::string_view run) {
  // A run can pass through several modes, each supplying one implied element. An "x" at the very
  // start sets quirks in Initial, gets html in BeforeHtml and head in BeforeHead, leaves the head
  // in InHead, gets body in AfterHead and ends up as body text.
  bool space = is_space_run(run);
  // process_characters receives no mode, so mode_ has to hold the next one before the call.
  auto reprocess_in = [&](Mode next) {
    mode_ = next;
    process_characters(run);
  };
  switch (mode) {
    case Mode::Initial:
      if (space) return;
      // Text ahead of a doctype settles the question for good: before_html drops any doctype that
      // comes later.
      quirks_ = QuirksMode::Quirks;
      sink_.set_quirks_mode(quirks_);
      return reprocess_in(Mode::BeforeHtml);
    case Mode::BeforeHtml:
      if (space) return;
      // The element goes on the stack first, so that current() names it when it is attached to the
      // document.
      push(sink_.create_element(QualifiedName{Namespace::Html, "html", ""}, {}, {}),
           Namespace::Html, "html");
      sink_.append(ROOT_NODE, current().node);
      return reprocess_in(Mode::BeforeHead);
    case Mode::BeforeHead:
      if (space) return;
      head_ = insert_html_element("head");
      return reprocess_in(Mode::InHead);
    case Mode::InHead:
    case Mode::AfterHead:
    case Mode::InFrameset:
    case Mode::AfterFrameset:
      if (space) return insert_characters(run);
      if (mode == Mode::InHead) {
        // Takes head off the stack, so that the body made in AfterHead becomes its sibling and not
        // its child.
        pop();
        return reprocess_in(Mode::AfterHead);
      }
      if (mode == Mode::AfterHead) {
        insert_html_element("body");
        return reprocess_in(Mode::InBody);
      }
      return;  // frameset modes drop other characters
    case Mode::InHeadNoscript:
      if (space) return insert_characters(run);
      pop();
      return reprocess_in(Mode::InHead);
    case Mode::InTable:
    case Mode::InTableBody:
    case Mode::InRow:
      // Directly inside table structure the run goes to the pending table text, which starts out
      // empty here. original_mode_ must be saved before reprocess_in overwrites mode_, or the way
      // back to the table mode is lost.
      if (current_is_one_of({"table", "tbody", "tfoot", "thead", "tr"})) {
        pending_table_text_.clear();
        pending_table_text_dirty_ = false;
        original_mode_ = mode_;
        return reprocess_in(Mode::InTableText);
      }
      // The current node is something else, such as a cell's or a misplaced inline element, so the
      // body rules apply. The flag covers just this call, and later insertions must not inherit
      // it.
      foster_parenting_ = true;
      body_characters(run);
      foster_parenting_ = false;
      return;
    case Mode::InColumnGroup:
      if (space) return insert_characters(run);
      // With another element current there is no column group to close, and the text is dropped.
      if (!current_is("colgroup")) return;
      pop();
      return reprocess_in(Mode::InTable);
    case Mode::AfterBody:
    case Mode::AfterAfterBody:
      // White space leaves the mode alone, so a trailing newline does not reopen the body. Other
      // text switches back to InBody and carries on there.
      if (space) return body_characters(run);
      return reprocess_in(Mode::InBody);
    case Mode::AfterAfterFrameset:
      if (space) return body_characters(run);
      return;
    default:
      return body_characters(run);
  }
}

void TreeBuilder::initial(Token& t) {
  if (t.kind == K::Comment) return insert_comment(t, ROOT_NODE);
  if (t.kind == K::Doctype) {
    // The sink gets missing identifiers as empty strings, while set_quirks_from_doctype gets the
    // token itself and can still tell missing from empty.
    sink_.append_doctype_to_document(t.data, t.public_id.value_or(""), t.system_id.value_or(""));
    set_quirks_from_doctype(t);
    mode_ = Mode::BeforeHtml;
    return;
  }
  // Any other token means there is no doctype. It is not used up here: quirks mode is set and the
  // same token runs through the next mode.
  quirks_ = QuirksMode::Quirks;
  sink_.set_quirks_mode(quirks_);
  mode_ = Mode::BeforeHtml;
  process_in_mode(mode_, t);
}

void TreeBuilder::before_html(Token& t) {
  if (t.kind == K::Doctype) return;
  if (t.kind == K::Comment) return insert_comment(t, ROOT_NODE);
  if (is_start_tag(t, {"html"})) {
    // Attached by hand to the document node, because the stack is still empty and offers no
    // current element to insert into.
    NodeId html = create_element_for(t, Namespace::Html);
    sink_.append(ROOT_NODE, html);
    push(html, Namespace::Html, "html");
    mode_ = Mode::BeforeHead;
    return;
  }
  // These four end tags count as content and force the implied elements, while others vanish. A
  // lone "</br>" creates html here, then head and body in the following modes, and finally becomes
  // a br element.
  if (t.kind == K::EndTag && !is_end_tag(t, {"head", "body", "html", "br"})) return;
  NodeId html = sink_.create_element(QualifiedName{Namespace::Html, "html", ""}, {}, {});
  sink_.append(ROOT_NODE, html);
  push(html, Namespace::Html, "html");
  mode_ = Mode::BeforeHead;
  process_in_mode(mode_, t);
}

void TreeBuilder::before_head(Token& t) {
  if (t.kind == K::Comment) return insert_comment(t);
  if (t.kind == K::Doctype) return;
  if (is_start_tag(t, {"html"})) return in_body(t);
  if (is_start_tag(t, {"head"})) {
    // Remembered beyond the life of its stack entry: after_head puts this node back on the stack
    // when head content turns up late.
    head_ = insert_html_element(t);
    mode_ = Mode::InHead;
    return;
  }
  if (t.kind == K::EndTag && !is_end_tag(t, {"head", "body", "html", "br"})) return;
  head_ = insert_html_element("head");
  mode_ = Mode::InHead;
  process_in_mode(mode_, t);
}

// Other modes call this for the tags they share with the head, for example after_head and
// in_body_start_tag. What they pass is dealt with before the final pop, which takes for granted
// that the head is the current node.
void TreeBuilder::in_head(Token& t) {
  if (t.kind == K::Comment) return insert_comment(t);
  if (t.kind == K::Doctype) return;
  if (is_start_tag(t, {"html"})) return in_body(t);
  if (is_start_tag(t, {"base", "basefont", "bgsound", "link", "meta"})) {
    insert_html_element(t);
    pop();
    return;
  }
  if (is_start_tag(t, {"title"})) return parse_raw_text(t, Tokenizer::State::Rcdata);
  // Must come before the plain noscript test below, which is thereby left with the case where
  // scripting is off and the content is parsed as markup.
  if (is_start_tag(t, {"noframes", "style"}) || (scripting_ && is_start_tag(t, {"noscript"}))) {
    return parse_raw_text(t, Tokenizer::State::Rawtext);
  }
  if (is_start_tag(t, {"noscript"})) {
    insert_html_element(t);
    mode_ = Mode::InHeadNoscript;
    return;
  }
  if (is_start_tag(t, {"script"})) return parse_raw_text(t, Tokenizer::State::ScriptData);
  if (is_end_tag(t, {"head"})) {
    pop();
    mode_ = Mode::AfterHead;
    return;
  }
  if (is_start_tag(t, {"template"})) {
    insert_html_element(t);
    // The marker stops reconstruct_formatting from reopening, inside the template, formatting
    // elements that began outside it. The end tag undoes each of these steps: it clears the list
    // back to the marker and drops one entry of template_modes_.
    push_marker();
    frameset_ok_ = false;
    mode_ = Mode::InTemplate;
    template_modes_.push_back(Mode::InTemplate);
    return;
  }
  if (is_end_tag(t, {"template"})) {
    if (!template_on_stack()) return;
    generate_all_implied_end_tags_thoroughly();
    pop_until("template");
    clear_formatting_to_marker();
    if (!template_modes_.empty()) template_modes_.pop_back();
    // Comes last, because the mode is chosen from the open elements and template modes that remain
    // once this template is gone.
    reset_insertion_mode();
    return;
  }
  if (is_start_tag(t, {"head"})) return;
  if (t.kind == K::EndTag && !is_end_tag(t, {"body", "html", "br"})) return;
  // Anything else ends the head: head is popped and the token is tried again after it.
  pop();
  mode_ = Mode::AfterHead;
  process_in_mode(mode_, t);
}

void TreeBuilder::in_head_noscript(Token& t) {
  if (t.kind == K::Doctype) return;
  if (is_start_tag(t, {"html"})) return in_body(t);
  if (is_end_tag(t, {"noscript"})) {
    pop();
    mode_ = Mode::InHead;
    return;
  }
  // Handled by the head rules while noscript stays the current node, so these elements land inside
  // it.
  if (t.kind == K::Comment ||
      is_start_tag(t, {"basefont", "bgsound", "link", "meta", "noframes", "style"})) {
    return in_head(t);
  }
  if (is_start_tag(t, {"head", "noscript"})) return;
  if (t.kind == K::EndTag && !is_end_tag(t, {"br"})) return;
  // Other content ends the noscript and then usually the head as well: for a "<p>", in_head pops
  // head and after_head opens the body.
  pop();
  mode_ = Mode::InHead;
  process_in_mode(mode_, t);
}

void TreeBuilder::after_head(Token& t) {
  if (t.kind == K::Comment) return insert_comment(t);
  if (t.kind == K::Doctype) return;
  if (is_start_tag(t, {"html"})) return in_body(t);
  if (is_start_tag(t, {"body"})) {
    insert_html_element(t);
    // An explicit body tag rules out a later frameset. The implied body at the end of this method
    // leaves the flag alone, so a frameset may still replace that one.
    frameset_ok_ = false;
    mode_ = Mode::InBody;
    return;
  }
  if (is_start_tag(t, {"frameset"})) {
    insert_html_element(t);
    mode_ = Mode::InFrameset;
    return;
  }
  if (is_start_tag(t, {"base", "basefont", "bgsound", "link", "meta", "noframes", "script", "style",
                       "template", "title"})) {
    // These elements belong in the head even though it is closed, so head goes back on the stack
    // for this one call. It is then removed by node and not popped, because in_head may leave a
    // title, script or template open above it.
    const QualifiedName& name = sink_.elem_name(head_);
    push(head_, name.ns, name.local);
    in_head(t);
    remove_from_stack(head_);
    return;
  }
  if (is_end_tag(t, {"template"})) return in_head(t);
  if (is_start_tag(t, {"head"})) return;
  if (t.kind == K::EndTag && !is_end_tag(t, {"body", "html", "br"})) return;
  insert_html_element("body");
  mode_ = Mode::InBody;
  process_in_mode(mode_, t);
}

void TreeBuilder::in_body(Token& t) {
  switch (t.kind) {
    case K::Comment:
      return insert_comment(t);
    case K::Doctype:
      return;
    case K::EndOfFile:
      // With templates still open, the end of input goes to the template rules first instead of
      // stopping the builder here.
      if (!template_modes_.empty()) return in_template(t);
      stopped_ = true;
      return;
    case K::StartTag: {
      // The bits spare ordinary names the long chains of comparisons. A name tested in one of the
      // handlers must carry the matching bit, or it is inserted as an ordinary element. The start
      // tag handlers return false only without having changed anything, so falling through is
      // harmless.
      std::uint8_t bits = html_name_bits(t.data);
      if ((bits & kBodyStartTag) && in_body_start_tag(t)) return;
      if ((bits & kBodyStartTagMore) && in_body_start_tag_more(t)) return;
      reconstruct_formatting();
      insert_html_element_taking(t);
      return;
    }
    case K::EndTag:
      if ((html_name_bits(t.data) & kBodyEndTag) && in_body_end_tag(t)) return;
      in_body_other_end_tag(t.data);
      return;
    default:
      return;
  }
}

// Start tags of the in-body mode that shape the document and its blocks.
bool TreeBuilder::in_body_start_tag(Token& t) {
  const std::string& name = t.data;
  if (name == "html") {
    // A repeated html tag creates no element; it only adds attributes that the root does not have
    // yet.
    if (!template_on_stack()) sink_.add_attributes_if_missing(stack_.front().node, t.attributes);
    return true;
  }
  if (is_start_tag(t, {"base", "basefont", "bgsound", "link", "meta", "noframes", "script", "style",
                       "template", "title"})) {
    in_head(t);
    return true;
  }
  if (name == "body") {
    if (stack_.size() > 1 && is_html(stack_[1], "body") && !template_on_stack()) {
      frameset_ok_ = false;
      sink_.add_attributes_if_missing(stack_[1].node, t.attributes);
    }
    return true;
  }
  if (name == "frameset") {
    // A frameset can replace only a body that is second on the stack, and only while nothing has
    // cleared frameset_ok_. The body is detached from the tree and the stack cut back to html, so
    // that the frameset becomes a child of html.
    if (stack_.size() < 2 || !is_html(stack_[1], "body") || !frameset_ok_) return true;
    sink_.remove_from_parent(stack_[1].node);
    while (stack_.size() > 1) pop();
    insert_html_element(t);
    mode_ = Mode::InFrameset;
    return true;
  }
  if (is_start_tag(
          t, {"address", "article", "aside",   "blockquote", "center",     "details", "dialog",
              "dir",     "div",     "dl",      "fieldset",   "figcaption", "figure",  "footer",
              "header",  "hgroup",  "main",    "menu",       "nav",        "ol",      "p",
              "search",  "section", "summary", "ul"})) {
    close_p_if_in_button_scope();
    insert_html_element_taking(t);
    return true;
  }
  if (is_start_tag(t, {"h1", "h2", "h3", "h4", "h5", "h6"})) {
    close_p_if_in_button_scope();
    // Only a heading that is the current node is closed. "<h1>a<h2>" gives siblings, but in
    // "<h1><b>a<h2>" the current node is b and the h2 nests.
    if (current_is_one_of({"h1", "h2", "h3", "h4", "h5", "h6"})) pop();
    insert_html_element(t);
    return true;
  }
  if (is_start_tag(t, {"pre", "listing"})) {
    close_p_if_in_button_scope();
    insert_html_element(t);
    skip_newline_ = true;
    frameset_ok_ = false;
    return true;
  }
  if (name == "form") {
    // form_ holds the one open form outside templates, and a second form tag is ignored while it
    // is set. Forms inside a template neither look at it nor set it.
    if (form_ != NO_NODE && !template_on_stack()) return true;
    close_p_if_in_button_scope();
    NodeId form = insert_html_element(t);
    if (!template_on_stack()) form_ = form;
    return true;
  }
  if (is_start_tag(t, {"li", "dd", "dt"})) {
    frameset_ok_ = false;
    std::ptrdiff_t item = name == "li" ? topmost("li") : topmost_of({"dd", "dt"});
    // Positions are stack indexes, with -1 for none. An item at 3 below a barrier at 4 belongs to
    // an outer list and stays open; an item at 5 above that barrier is closed. Equality counts as
    // closable, for an item that is itself listed as a barrier.
    if (item >= 0 && item >= topmost(open_li_barriers_)) {
      // Copied, because pop_until drops the stack entry the name comes from.
      std::string closed = stack_[static_cast<std::size_t>(item)].local;
      generate_implied_end_tags(closed);
      pop_until(closed);
    }
    close_p_if_in_button_scope();
    insert_html_element(t);
    return true;
  }
  if (name == "plaintext") {
    close_p_if_in_button_scope();
    insert_html_element(t);
    // The tokenizer has no way out of this state, so the rest of the input becomes text.
    tokenizer_.set_state(Tokenizer::State::Plaintext);
    return true;
  }
  if (name == "button") {
    if (in_scope("button")) {
      generate_implied_end_tags();
      pop_until("button");
    }
    reconstruct_formatting();
    insert_html_element(t);
    frameset_ok_ = false;
    return true;
  }
  return false;
}

// Start tags of the in-body mode for formatting, tables, embedded and raw text elements.
bool TreeBuilder::in_body_start_tag_more(Token& t) {
  const std::string& name = t.data;
  if (name == "a") {
    std::ptrdiff_t i = last_formatting_named("a");
    if (i >= 0) {
      // The node is noted first because adoption_agency may put a clone under another id in the
      // list. It may also return early, for example when the link is not in scope, and leave the
      // entry behind; the steps after it then clear the list and the stack.
      NodeId a = formatting_[static_cast<std::size_t>(i)].node;
      adoption_agency("a");
      std::ptrdiff_t still = formatting_index(a);
      if (still >= 0) erase_formatting(still);
      remove_from_stack(a);
    }
    reconstruct_formatting();
    push_formatting(insert_html_element(t), t);
    return true;
  }
  if (is_start_tag(t, {"b", "big", "code", "em", "font", "i", "s", "small", "strike", "strong",
                       "tt", "u"})) {
    // Reconstruction comes first so that the new element nests inside the reopened ones. The token
    // is read again by push_formatting, so the insertion has to leave it intact.
    reconstruct_formatting();
    push_formatting(insert_html_element(t), t);
    return true;
  }
  if (name == "nobr") {
    reconstruct_formatting();
    // Tested after reconstruction, which can itself reopen a nobr. The adoption agency may close
    // other formatting elements along the way, hence the second reconstruction.
    if (in_scope("nobr")) {
      adoption_agency("nobr");
      reconstruct_formatting();
    }
    push_formatting(insert_html_element(t), t);
    return true;
  }
  if (is_start_tag(t, {"applet", "marquee", "object"})) {
    reconstruct_formatting();
    insert_html_element(t);
    // Keeps formatting from outside out of this element; the matching end tag clears the list back
    // to this marker.
    push_marker();
    frameset_ok_ = false;
    return true;
  }
  if (name == "table") {
    // In quirks mode a table stays inside an open paragraph instead of closing it.
    if (quirks_ != QuirksMode::Quirks) close_p_if_in_button_scope();
    insert_html_element(t);
    frameset_ok_ = false;
    mode_ = Mode::InTable;
    return true;
  }
  if (is_start_tag(t, {"area", "br", "embed", "img", "keygen", "wbr", "input"})) {
    reconstruct_formatting();
    insert_html_element(t);
    pop();
    const std::string* type = attribute_value(t, "type");
    // A hidden input shows nothing, so it alone in this group still allows a later frameset. A
    // missing type counts as visible.
    if (name != "input" || !type || !equals_ascii_ci(*type, "hidden")) frameset_ok_ = false;
    return true;
  }
  if (is_start_tag(t, {"param", "source", "track"})) {
    insert_html_element(t);
    pop();
    return true;
  }
  if (name == "hr") {
    close_p_if_in_button_scope();
    insert_html_element(t);
    pop();
    frameset_ok_ = false;
    return true;
  }
  if (name == "image") {
    // Runs through the whole process again under the new name, and name, being a reference to
    // t.data, changes with it.
    t.data = "img";
    process(t);
    return true;
  }
  if (name == "textarea") {
    insert_html_element(t);
    skip_newline_ = true;
    tokenizer_.set_state(Tokenizer::State::Rcdata);
    // Saved before mode_ becomes Text, because text_mode returns to it when the element ends.
    original_mode_ = mode_;
    frameset_ok_ = false;
    mode_ = Mode::Text;
    return true;
  }
  if (name == "xmp") {
    close_p_if_in_button_scope();
    reconstruct_formatting();
    frameset_ok_ = false;
    parse_raw_text(t, Tokenizer::State::Rawtext);
    return true;
  }
  if (name == "iframe") {
    frameset_ok_ = false;
    parse_raw_text(t, Tokenizer::State::Rawtext);
    return true;
  }
  if (name == "noembed" || (name == "noscript" && scripting_)) {
    parse_raw_text(t, Tokenizer::State::Rawtext);
    return true;
  }
  if (name == "select") {
    reconstruct_formatting();
    insert_html_element(t);
    frameset_ok_ = false;
    // mode_ can still be a table mode here, when the body rules are applied on behalf of one. The
    // select then has to use the variant that knows about the surrounding table.
    bool in_table_mode = mode_ == Mode::InTable || mode_ == Mode::InCaption ||
                         mode_ == Mode::InTableBody || mode_ == Mode::InRow ||
                         mode_ == Mode::InCell;
    mode_ = in_table_mode ? Mode::InSelectInTable : Mode::InSelect;
    return true;
  }
  if (is_start_tag(t, {"optgroup", "option"})) {
    if (current_is("option")) pop();
    reconstruct_formatting();
    insert_html_element(t);
    return true;
  }
  if (is_start_tag(t, {"rb", "rtc"})) {
    if (in_scope("ruby")) generate_implied_end_tags();
    insert_html_element(t);
    return true;
  }
  if (is_start_tag(t, {"rp", "rt"})) {
    // Unlike the case above, an open rtc is spared, so that rp and rt can nest inside it.
    if (in_scope("ruby")) generate_implied_end_tags("rtc");
    insert_html_element(t);
    return true;
  }
  if (name == "math" || name == "svg") {
    reconstruct_formatting();
    insert_foreign_element(t, name == "math" ? Namespace::MathMl : Namespace::Svg);
    return true;
  }
  // True uses these tags up without inserting anything, as they have no meaning directly in the
  // body. False for any other name lets in_body insert an ordinary element.
  return is_start_tag(t, {"caption", "col", "colgroup", "frame", "head", "tbody", "td", "tfoot",
                          "th", "thead", "tr"});
}

bool TreeBuilder::in_body_end_tag(Token& t) {
  const std::string& name = t.data;
  if (name == "template") {
    in_head(t);
    return true;
  }
  if (name == "body" || name == "html") {
    if (!in_scope("body")) return true;
    // The body stays on the stack and only the mode changes, so content that follows "</body>" can
    // still be added to it.
    mode_ = Mode::AfterBody;
    if (name == "html") process_in_mode(mode_, t);
    return true;
  }
  if (is_end_tag(t,
                 {"address", "article", "aside",  "blockquote", "button",   "center",     "details",
                  "dialog",  "dir",     "div",    "dl",         "fieldset", "figcaption", "figure",
                  "footer",  "header",  "hgroup", "listing",    "main",     "menu",       "nav",
                  "ol",      "pre",     "search", "section",    "summary",  "ul"})) {
    // Without a match in scope the tag is ignored. Otherwise everything above the match closes
    // too: "<div><span></div>" pops the span along with the div.
    if (!in_scope(name)) return true;
    generate_implied_end_tags();
    pop_until(name);
    return true;
  }
  if (name == "form") {
    if (!template_on_stack()) {
      NodeId node = form_;
      // Cleared before the scope test, so a new form can start even if this end tag has no further
      // effect.
      form_ = NO_NODE;
      if (node == NO_NODE || !node_in_scope(node)) return true;
      generate_implied_end_tags();
      // Removes just the form from the stack. In "<form><div></form>" the div stays open and takes
      // the content that follows.
      remove_from_stack(node);
      return true;
    }
    if (!in_scope("form")) return true;
    generate_implied_end_tags();
    pop_until("form");
    return true;
  }
  if (name == "p") {
    // A stray "</p>" yields an empty paragraph: one is inserted so that there is something to
    // close.
    if (!in_scope("p", Scope::Button)) insert_html_element("p");
    close_p_element();
    return true;
  }
  if (name == "li" || name == "dd" || name == "dt") {
    if (!in_scope(name, name == "li" ? Scope::ListItem : Scope::Default)) return true;
    generate_implied_end_tags(name);
    pop_until(name);
    return true;
  }
  if (is_end_tag(t, {"h1", "h2", "h3", "h4", "h5", "h6"})) {
    // The levels need not match: "<h1>a</h2>" closes the h1.
    if (!in_scope("h1") && !in_scope("h2") && !in_scope("h3") && !in_scope("h4") &&
        !in_scope("h5") && !in_scope("h6")) {
      return true;
    }
    generate_implied_end_tags();
    pop_until_one_of({"h1", "h2", "h3", "h4", "h5", "h6"});
    return true;
  }
  if (is_end_tag(t, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike",
                     "strong", "tt", "u"})) {
    // False means that no formatting entry of that name is left before a marker, and in_body then
    // treats the tag like any other end tag.
    return adoption_agency(name);
  }
  if (is_end_tag(t, {"applet", "marquee", "object"})) {
    if (!in_scope(name)) return true;
    generate_implied_end_tags();
    pop_until(name);
    clear_formatting_to_marker();
    return true;
  }
  if (name == "br") {
    // "</br>" is turned into a start tag without attributes and inserted as a line break.
    t.kind = K::StartTag;
    t.attributes.clear();
    in_body_start_tag_more(t);
    return true;
  }
  return false;
}

// The topmost element of that name closes when no special element lies above it.
void TreeBuilder::in_body_other_end_tag(const std::string& name) {
  std::ptrdiff_t i = topmost(name);
  // With span at 2 and the highest special element, body, at 1, "</span>" closes the span and
  // whatever is above it. With a div at 3 the test 2 < 3 holds and the tag is ignored.
  if (i < 0 || i < topmost(open_special_)) return;
  NodeId target = stack_[static_cast<std::size_t>(i)].node;
  generate_implied_end_tags(name);
  pop_until_node(target);
}

void TreeBuilder::text_mode(Token& t) {
  // The input ended inside the element. It is closed, and the same token goes to the saved mode,
  // which decides how parsing ends.
  if (t.kind == K::EndOfFile) {
    pop();
    mode_ = original_mode_;
    return process_in_mode(mode_, t);
  }
  if (t.kind == K::EndTag) {
    pop();
    mode_ = original_mode_;
  }
}

void TreeBuilder::after_body(Token& t) {
  // The body is still open, so the html element is named as the parent to keep the comment out of
  // the body.
  if (t.kind == K::Comment) return insert_comment(t, stack_.front().node);
  if (t.kind == K::Doctype) return;
  if (is_start_tag(t, {"html"})) return in_body(t);
  if (is_end_tag(t, {"html"})) {
    mode_ = Mode::AfterAfterBody;
    return;
  }
  if (t.kind == K::EndOfFile) {
    stopped_ = true;
    return;
  }
  mode_ = Mode::InBody;
  process_in_mode(mode_, t);
}

void TreeBuilder::in_frameset(Token& t) {
  if (t.kind == K::Comment) return insert_comment(t);
  if (is_start_tag(t, {"html"})) return in_body(t);
  if (is_start_tag(t, {"frameset"})) {
    insert_html_element(t);
    return;
  }
  if (is_end_tag(t, {"frameset"})) {
    // Only the root is left, so there is no frameset to close.
    if (stack_.size() == 1) return;
    pop();
    // The end tag of a nested frameset leaves its parent as the current node, and the mode changes
    // only once the outer one closes.
    if (!current_is("frameset")) mode_ = Mode::AfterFrameset;
    return;
  }
  if (is_start_tag(t, {"frame"})) {
    insert_html_element(t);
    pop();
    return;
  }
  if (is_start_tag(t, {"noframes"})) return in_head(t);
  if (t.kind == K::EndOfFile) stopped_ = true;
}

void TreeBuilder::after_frameset(Token& t) {
  if (t.kind == K::Comment) return insert_comment(t);
  if (is_start_tag(t, {"html"})) return in_body(t);
  if (is_end_tag(t, {"html"})) {
    mode_ = Mode::AfterAfterFrameset;
    return;
  }
  if (is_start_tag(t, {"noframes"})) return in_head(t);
  if (t.kind == K::EndOfFile) stopped_ = true;
}

void TreeBuilder::after_after_body(Token& t) {
  // After "</html>" comments belong to the document itself, not to the html element as in
  // after_body.
  if (t.kind == K::Comment) return insert_comment(t, ROOT_NODE);
  if (t.kind == K::Doctype || is_start_tag(t, {"html"})) return in_body(t);
  if (t.kind == K::EndOfFile) {
    stopped_ = true;
    return;
  }
  // Stray content resumes in the body, which was not popped by its end tag.
  mode_ = Mode::InBody;
  process_in_mode(mode_, t);
}

void TreeBuilder::after_after_frameset(Token& t) {
  if (t.kind == K::Comment) return insert_comment(t, ROOT_NODE);
  if (t.kind == K::Doctype || is_start_tag(t, {"html"})) return in_body(t);
  if (t.kind == K::EndOfFile) {
    stopped_ = true;
    return;
  }
  // Any remaining token is dropped without a change of mode.
  if (is_start_tag(t, {"noframes"})) in_head(t);
}

}  // namespace corvanel::html
