// The insertion modes of tables (with foster parenting), select elements and templates.
#include "epub/html_tree_builder.h"

namespace corvanel::html {
namespace {

using K = Token::Kind;

// Decides by the first "type" attribute alone. The length test comes first so that values of
// another size aren't copied; the compare then ignores ASCII case, so "HIDDEN" matches while "
// hidden", with 7 characters, does not.
bool is_hidden_input(const Token& t) {
  for (const Attribute& a : t.attributes) {
    if (a.name.local != "type") continue;
    if (a.value.size() != 6) return false;
    std::string v = a.value;
    for (char& c : v) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    return v == "hidden";
  }
  return false;
}

}  // namespace

// Also the fallback of in_table_body and in_row. Most branches first cut the stack back to the
// table, so a new part becomes its direct child whatever was left open inside it.
void TreeBuilder::in_table(Token& t) {
  if (t.kind == K::Comment) return insert_comment(t);
  if (t.kind == K::Doctype) return;
  if (is_start_tag(t, {"caption"})) {
    clear_stack_back_to({"table", "template", "html"});
    push_marker();
    insert_html_element(t);
    mode_ = Mode::InCaption;
    return;
  }
  if (is_start_tag(t, {"colgroup"})) {
    clear_stack_back_to({"table", "template", "html"});
    insert_html_element(t);
    mode_ = Mode::InColumnGroup;
    return;
  }
  if (is_start_tag(t, {"col"})) {
    clear_stack_back_to({"table", "template", "html"});
    // A bare col gets an implied colgroup, and the same token is then processed again in the new
    // mode, which inserts the col itself.
    insert_html_element("colgroup");
    mode_ = Mode::InColumnGroup;
    return process_in_mode(mode_, t);
  }
  if (is_start_tag(t, {"tbody", "tfoot", "thead"})) {
    clear_stack_back_to({"table", "template", "html"});
    insert_html_element(t);
    mode_ = Mode::InTableBody;
    return;
  }
  if (is_start_tag(t, {"td", "th", "tr"})) {
    clear_stack_back_to({"table", "template", "html"});
    // Missing levels are built one mode at a time: for "<table><td>" this adds the tbody,
    // in_table_body adds the tr, and in_row inserts the td.
    insert_html_element("tbody");
    mode_ = Mode::InTableBody;
    return process_in_mode(mode_, t);
  }
  if (is_start_tag(t, {"table"}) || is_end_tag(t, {"table"})) {
    if (!in_scope("table", Scope::Table)) return;
    pop_until("table");
    reset_insertion_mode();
    // A table start tag inside a table closes the open one and is then handled in the mode outside
    // it. The end tag is used up by the pop.
    if (t.kind == K::StartTag) process_in_mode(mode_, t);
    return;
  }
  if (is_end_tag(t, {"body", "caption", "col", "colgroup", "html", "tbody", "td", "tfoot", "th",
                     "thead", "tr"})) {
    return;
  }
  if (is_start_tag(t, {"style", "script", "template"}) || is_end_tag(t, {"template"})) {
    return in_head(t);
  }
  // A hidden input stays in the table. Other inputs fail this test and go on to foster parenting
  // at the end.
  if (is_start_tag(t, {"input"}) && is_hidden_input(t)) {
    insert_html_element(t);
    pop();
    return;
  }
  if (is_start_tag(t, {"form"})) {
    if (template_on_stack() || form_ != NO_NODE) return;
    // The element is popped at once and so gets no children here, but form_ keeps it, which makes
    // a later form start tag in the table be ignored.
    form_ = insert_html_element(t);
    pop();
    return;
  }
  if (t.kind == K::EndOfFile) return in_body(t);
  // Content that doesn't belong in a table takes the body rules with foster parenting on. The flag
  // must be off again afterwards, or later insertions that do belong in the table would be
  // affected.
  foster_parenting_ = true;
  in_body(t);
  foster_parenting_ = false;
}

// Writes the collected text once its end is known. Dirty text takes the foster-parenting path
// through body_characters as one piece; other text is inserted at the current position.
void TreeBuilder::flush_pending_table_text() {
  std::string text = std::move(pending_table_text_);
  pending_table_text_.clear();
  if (text.empty()) return;
  if (pending_table_text_dirty_) {
    foster_parenting_ = true;
    body_characters(text);
    foster_parenting_ = false;
  } else {
    insert_characters(text);
  }
}

void TreeBuilder::in_table_text(Token& t) {
  // A token reaching this mode ends the text run. The text has to go in first, while the stack is
  // still as it was when the text was read; the token is then processed in the mode that was
  // interrupted.
  flush_pending_table_text();
  mode_ = original_mode_;
  process_in_mode(mode_, t);
}

void TreeBuilder::in_caption(Token& t) {
  bool ends_caption =
      is_end_tag(t, {"caption", "table"}) ||
      is_start_tag(t, {"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"});
  if (ends_caption) {
    if (!in_scope("caption", Scope::Table)) return;
    generate_implied_end_tags();
    pop_until("caption");
    // Goes back to the marker pushed when in_table opened the caption, so formatting begun inside
    // it doesn't carry on into the table.
    clear_formatting_to_marker();
    mode_ = Mode::InTable;
    // Only the caption's own end tag is used up. A "<tr>", for instance, closes the caption and is
    // then handled by in_table.
    if (!is_end_tag(t, {"caption"})) process_in_mode(mode_, t);
    return;
  }
  if (is_end_tag(
          t, {"body", "col", "colgroup", "html", "tbody", "td", "tfoot", "th", "thead", "tr"})) {
    return;
  }
  in_body(t);
}

void TreeBuilder::in_column_group(Token& t) {
  if (t.kind == K::Comment) return insert_comment(t);
  if (t.kind == K::Doctype) return;
  if (is_start_tag(t, {"html"})) return in_body(t);
  if (is_start_tag(t, {"col"})) {
    insert_html_element(t);
    pop();
    return;
  }
  if (is_end_tag(t, {"colgroup"})) {
    if (!current_is("colgroup")) return;
    pop();
    mode_ = Mode::InTable;
    return;
  }
  if (is_end_tag(t, {"col"})) return;
  if (is_start_tag(t, {"template"}) || is_end_tag(t, {"template"})) return in_head(t);
  if (t.kind == K::EndOfFile) return in_body(t);
  // The current node can be something else here, such as a template that switched to this mode;
  // the token is then dropped instead of popping the wrong element.
  if (!current_is("colgroup")) return;
  pop();
  mode_ = Mode::InTable;
  process_in_mode(mode_, t);
}

void TreeBuilder::in_table_body(Token& t) {
  if (is_start_tag(t, {"tr"})) {
    clear_stack_back_to({"tbody", "tfoot", "thead", "template", "html"});
    insert_html_element(t);
    mode_ = Mode::InRow;
    return;
  }
  if (is_start_tag(t, {"th", "td"})) {
    clear_stack_back_to({"tbody", "tfoot", "thead", "template", "html"});
    insert_html_element("tr");
    mode_ = Mode::InRow;
    return process_in_mode(mode_, t);
  }
  if (is_end_tag(t, {"tbody", "tfoot", "thead"})) {
    // The section named by the tag must be open: "</thead>" inside a tbody is ignored and the
    // tbody stays.
    if (!in_scope(t.data, Scope::Table)) return;
    clear_stack_back_to({"tbody", "tfoot", "thead", "template", "html"});
    pop();
    mode_ = Mode::InTable;
    return;
  }
  if (is_start_tag(t, {"caption", "col", "colgroup", "tbody", "tfoot", "thead"}) ||
      is_end_tag(t, {"table"})) {
    // One open section of the three kinds is enough, since the clear and pop below close whichever
    // it is.
    if (!in_scope("tbody", Scope::Table) && !in_scope("thead", Scope::Table) &&
        !in_scope("tfoot", Scope::Table)) {
      return;
    }
    clear_stack_back_to({"tbody", "tfoot", "thead", "template", "html"});
    pop();
    mode_ = Mode::InTable;
    return process_in_mode(mode_, t);
  }
  if (is_end_tag(t, {"body", "caption", "col", "colgroup", "html", "td", "th", "tr"})) return;
  in_table(t);
}

void TreeBuilder::in_row(Token& t) {
  // Returns false, with stack and mode unchanged, when no row is in table scope. Callers process
  // the token again only on true: with the mode still InRow it would come straight back here and
  // recurse without end.
  auto end_row = [&]() -> bool {
    if (!in_scope("tr", Scope::Table)) return false;
    clear_stack_back_to({"tr", "template", "html"});
    pop();
    mode_ = Mode::InTableBody;
    return true;
  };
  if (is_start_tag(t, {"th", "td"})) {
    clear_stack_back_to({"tr", "template", "html"});
    insert_html_element(t);
    mode_ = Mode::InCell;
    // Separates the formatting elements of the cell from those outside it; in_cell clears back to
    // this marker when the cell closes.
    push_marker();
    return;
  }
  if (is_end_tag(t, {"tr"})) {
    end_row();
    return;
  }
  if (is_start_tag(t, {"caption", "col", "colgroup", "tbody", "tfoot", "thead", "tr"}) ||
      is_end_tag(t, {"table"})) {
    if (end_row()) process_in_mode(mode_, t);
    return;
  }
  if (is_end_tag(t, {"tbody", "tfoot", "thead"})) {
    if (!in_scope(t.data, Scope::Table)) return;
    if (end_row()) process_in_mode(mode_, t);
    return;
  }
  if (is_end_tag(t, {"body", "caption", "col", "colgroup", "html", "td", "th"})) return;
  in_table(t);
}

void TreeBuilder::in_cell(Token& t) {
  // Used when another tag implies the end of the cell, so it pops to whichever of td and th is
  // open. Afterwards the mode is InRow, where the callers process their token again.
  auto close_cell = [&] {
    generate_implied_end_tags();
    pop_until_one_of({"td", "th"});
    clear_formatting_to_marker();
    mode_ = Mode::InRow;
  };
  if (is_end_tag(t, {"td", "th"})) {
    if (!in_scope(t.data, Scope::Table)) return;
    generate_implied_end_tags();
    pop_until(t.data);
    clear_formatting_to_marker();
    mode_ = Mode::InRow;
    return;
  }
  if (is_start_tag(t,
                   {"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"})) {
    if (!in_scope("td", Scope::Table) && !in_scope("th", Scope::Table)) return;
    close_cell();
    return process_in_mode(mode_, t);
  }
  if (is_end_tag(t, {"body", "caption", "col", "colgroup", "html"})) return;
  if (is_end_tag(t, {"table", "tbody", "tfoot", "thead", "tr"})) {
    // Checked before the cell is closed, so a stray "</tfoot>" inside a tbody leaves the cell
    // open.
    if (!in_scope(t.data, Scope::Table)) return;
    close_cell();
    return process_in_mode(mode_, t);
  }
  in_body(t);
}

// A tag that matches no branch falls off the end and is dropped, so the select's content stays
// limited to the elements named here.
void TreeBuilder::in_select(Token& t) {
  if (t.kind == K::Comment) return insert_comment(t);
  if (t.kind == K::Doctype) return;
  if (is_start_tag(t, {"html"})) return in_body(t);
  if (is_start_tag(t, {"option"})) {
    if (current_is("option")) pop();
    insert_html_element(t);
    return;
  }
  if (is_start_tag(t, {"optgroup", "hr"})) {
    if (current_is("option")) pop();
    if (current_is("optgroup")) pop();
    insert_html_element(t);
    // An hr holds no content and is popped again, while an optgroup stays open for its options.
    if (t.data == "hr") pop();
    return;
  }
  if (is_end_tag(t, {"optgroup"})) {
    // An open option is closed only if its parent is an optgroup, which the next test then closes
    // too. The size check keeps the index of the parent valid.
    if (current_is("option") && stack_.size() > 1 &&
        is_html(stack_[stack_.size() - 2], "optgroup")) {
      pop();
    }
    if (current_is("optgroup")) pop();
    return;
  }
  if (is_end_tag(t, {"option"})) {
    if (current_is("option")) pop();
    return;
  }
  // A nested select start tag acts as an end tag and is used up. The input, keygen and textarea
  // tags close the select too, but are then processed outside it.
  if (is_end_tag(t, {"select"}) || is_start_tag(t, {"select", "input", "keygen", "textarea"})) {
    if (!in_scope("select", Scope::Select)) return;
    pop_until("select");
    reset_insertion_mode();
    if (is_start_tag(t, {"input", "keygen", "textarea"})) process_in_mode(mode_, t);
    return;
  }
  if (is_start_tag(t, {"script", "template"}) || is_end_tag(t, {"template"})) return in_head(t);
  if (t.kind == K::EndOfFile) return in_body(t);
}

void TreeBuilder::in_select_in_table(Token& t) {
  bool table_part =
      is_start_tag(t, {"caption", "table", "tbody", "tfoot", "thead", "tr", "td", "th"}) ||
      is_end_tag(t, {"caption", "table", "tbody", "tfoot", "thead", "tr", "td", "th"});
  if (!table_part) return in_select(t);
  // An end tag for a table part that isn't open leaves the select as it is. A start tag of a table
  // part closes it without this test.
  if (t.kind == K::EndTag && !in_scope(t.data, Scope::Table)) return;
  pop_until("select");
  reset_insertion_mode();
  process_in_mode(mode_, t);
}

void TreeBuilder::in_template(Token& t) {
  // Replaces the innermost template's mode instead of stacking another, so template_modes_ keeps
  // one entry per template. The first telling tag picks the mode: "<tr>" gives InTableBody, for
  // example.
  auto switch_to = [&](Mode mode) {
    if (!template_modes_.empty()) template_modes_.pop_back();
    template_modes_.push_back(mode);
    mode_ = mode;
    process_in_mode(mode_, t);
  };
  if (t.kind == K::Comment || t.kind == K::Doctype) return in_body(t);
  if (is_start_tag(t, {"base", "basefont", "bgsound", "link", "meta", "noframes", "script", "style",
                       "template", "title"}) ||
      is_end_tag(t, {"template"})) {
    return in_head(t);
  }
  if (is_start_tag(t, {"caption", "colgroup", "tbody", "tfoot", "thead"})) {
    return switch_to(Mode::InTable);
  }
  if (is_start_tag(t, {"col"})) return switch_to(Mode::InColumnGroup);
  if (is_start_tag(t, {"tr"})) return switch_to(Mode::InTableBody);
  if (is_start_tag(t, {"td", "th"})) return switch_to(Mode::InRow);
  if (t.kind == K::StartTag) return switch_to(Mode::InBody);
  if (t.kind == K::EndTag) return;
  // End of file.
  if (!template_on_stack()) {
    stopped_ = true;
    return;
  }
  // Closes one template per pass: its elements, its formatting entries and its mode entry go
  // before the mode is chosen again from what is left on the stack.
  pop_until("template");
  clear_formatting_to_marker();
  if (!template_modes_.empty()) template_modes_.pop_back();
  reset_insertion_mode();
  // The caller reprocesses the token: handing it on from here would nest one call per open
  // template, and crafted input opens thousands.
  reprocess_eof_ = true;
}

}  // namespace corvanel::html
