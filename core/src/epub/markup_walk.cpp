/*
 * Walks a document's element tree and turns it into builder calls for chapters, verses,
 * paragraphs, spans, headings and notes. process_document gathers the notes first, then
 * walk_markup goes through the body with its own stack of frames, asking visit_element what to do
 * with each element. An element is either handled whole, so its content is not walked, or gets a
 * frame whose exit action closes the paragraph or span it opened. The hooks take precedence over
 * the class and name rules, so publisher layouts can claim an element before the general rules see
 * it.
 */
#include "epub/markup_walk.h"

#include <algorithm>
#include <vector>

#include "epub/segment_text.h"

namespace corvanel {
namespace {

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// A braced list cannot bind to the array overload, since N could not be deduced from it.
bool is_one_of(std::string_view text, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

std::string_view local_name_of(const HtmlDocument& doc, NodeId element) {
  return doc.node(element).local_name().value_or("");
}

std::string_view attribute_or_empty(const HtmlDocument& doc, NodeId element,
                                    std::string_view name) {
  return doc.node(element).attribute(name).value_or("");
}

// How the first class token or the element name turns an element into a heading or drops it.
enum class HeadingRule { None, Drop, Level3, Level4 };

// The class token is tested before the element name: an h1 of class s becomes a level 3 heading,
// while an h3 of class mt is dropped. A dropped element loses all its content, so chapter headings
// in h1 or h2 survive only because the chapter hook runs earlier.
HeadingRule heading_rule(std::string_view token, std::string_view name) {
  if (is_one_of(token, {"s", "r", "s1", "ms", "mr", "sr", "sp", "ms1", "ms2"})) {
    return HeadingRule::Level3;
  }
  if (is_one_of(token, {"s2", "s3", "s4"})) return HeadingRule::Level4;
  if (is_one_of(token, {"mt", "mt1", "mt2", "mt3", "mt4", "cl", "toc1", "toc2", "toc3",
                        "psalmlabel", "chapterlabel"})) {
    return HeadingRule::Drop;
  }
  if (name == "h1" || name == "h2") return HeadingRule::Drop;
  if (is_one_of(name, {"h3", "h4", "h5", "h6"})) return HeadingRule::Level3;
  return HeadingRule::None;
}

// A paragraph marked as a book's or a part's title or subtitle names the book, as class mt does;
// written into the text, the header of a book's second part would end its first part's last
// verse. Headings so marked keep their own rule.
bool is_title_line(const HtmlDocument& doc, NodeId element, std::string_view name) {
  // True for h1 to h6 only; the name must already be in lower case.
  bool heading = name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
  const HtmlNode& node = doc.node(element);
  return !heading && (node.has_epub_type("title") || node.has_epub_type("subtitle"));
}

bool is_note_reference(const HtmlDocument& doc, NodeId element) {
  if (local_name_of(doc, element) != "a") return false;
  std::string_view epub_type = attribute_or_empty(doc, element, "epub:type");
  std::string_view classes = attribute_or_empty(doc, element, "class");
  return epub_type.find("noteref") != std::string_view::npos ||
         classes.find("noteref") != std::string_view::npos ||
         classes.find("footnote") != std::string_view::npos;
}

// The last non-empty piece of the href between "#"s: the fragment, or the whole value.
std::optional<std::string_view> note_key(std::string_view href) {
  // "notes.xhtml#fn3" gives "fn3". For "notes.xhtml#" the last piece is empty, so the href is cut
  // before the "#" and the next round returns "notes.xhtml". An href of "#" alone ends with
  // nothing.
  while (!href.empty()) {
    std::size_t hash = href.rfind('#');
    std::string_view piece = hash == std::string_view::npos ? href : href.substr(hash + 1);
    if (!piece.empty()) return piece;
    href = href.substr(0, hash);
  }
  return std::nullopt;
}

void write_note_reference(const HtmlDocument& doc, NodeId element, ChapterBuilder& builder,
                          const NoteMap& notes) {
  std::string_view note;
  if (auto key = note_key(attribute_or_empty(doc, element, "href"))) {
    auto found = notes.find(*key);
    if (found != notes.end()) note = found->second;
  }
  std::string text = collapse_whitespace(note);
  // A reference whose note is unknown or blank writes nothing, not even its own label, which would
  // otherwise read as part of the verse.
  if (text.empty() || !builder.is_in_chapter()) return;
  builder.append_note_marker(text, collect_text(doc, element, is_code_element));
}

void write_heading(const HtmlDocument& doc, NodeId element, unsigned level,
                   ChapterBuilder& builder) {
  // Headings ahead of the first chapter have no chapter to belong to and are dropped.
  if (!builder.is_in_chapter()) return;
  std::string text = collapse_whitespace(collect_text(doc, element, is_code_element));
  if (!text.empty()) builder.append_heading(level, text);
}

// Looks at direct children only; a block nested inside an inline child does not count.
bool has_block_child(const HtmlDocument& doc, NodeId element) {
  for (NodeId child = doc.node(element).first_child; child != NO_NODE;
       child = doc.node(child).next_sibling) {
    if (doc.node(child).is_element() &&
        is_one_of(ascii_lower(local_name_of(doc, child)), WALK_BLOCK_NAMES)) {
      return true;
    }
  }
  return false;
}

// What to do once an element's content has been walked.
enum class Exit : std::uint8_t { Nothing, CloseParagraph, PopSpan };

// One element being walked. The exit action is kept here because it must wait until the element's
// last descendant has been handled.
struct Frame {
  NodeId next;  // the next child to visit; NO_NODE when all are done
  Exit exit;
};

// Applies the walk's rules to one element. Returns the frame that walks its content, when the
// rule that decides wants the content walked.
std::optional<Frame> visit_element(const MarkupHooks& hooks, const HtmlDocument& doc, NodeId e,
                                   ChapterBuilder& builder, const NoteMap& notes) {
  // The first rule that matches decides. Skipping comes before the chapter and verse tests, so a
  // marker inside a skipped element is not seen.
  if (hooks.skip && hooks.skip(doc, e)) return std::nullopt;
  if (hooks.chapter) {
    if (auto n = hooks.chapter(doc, e)) {
      // The element's content is left out, because it is the number itself and would otherwise
      // appear in the chapter's text.
      builder.start_chapter(*n);
      return std::nullopt;
    }
  }
  if (hooks.verse_marker) {
    if (auto marker = hooks.verse_marker(doc, e)) {
      builder.start_verse(marker->start, marker->end);
      return std::nullopt;
    }
  }
  // Tested after the verse hook, so a link that the hook recognises as a verse number starts a
  // verse and is not looked up as a note.
  if (is_note_reference(doc, e)) {
    write_note_reference(doc, e, builder, notes);
    return std::nullopt;
  }

  std::string_view token = first_class_token(doc, e);
  std::string name = ascii_lower(local_name_of(doc, e));
  switch (heading_rule(token, name)) {
    case HeadingRule::Drop:
      return std::nullopt;
    case HeadingRule::Level3:
      write_heading(doc, e, 3, builder);
      return std::nullopt;
    case HeadingRule::Level4:
      write_heading(doc, e, 4, builder);
      return std::nullopt;
    case HeadingRule::None:
      break;
  }
  if (is_title_line(doc, e, name)) return std::nullopt;
  // Introduction classes count only ahead of the first chapter; inside a chapter the same element
  // falls through and is walked as ordinary content.
  if (is_one_of(token, INTRO_CLASSES) && !builder.is_in_chapter()) {
    std::string text = collapse_whitespace(collect_text(doc, e, is_code_element));
    if (!text.empty()) builder.append_intro_paragraph(text);
    return std::nullopt;
  }

  NodeId content = doc.node(e).first_child;
  if (is_one_of(name, WALK_BLOCK_NAMES)) {
    // A block that holds other blocks opens no paragraph of its own: in a div around two p
    // elements, each p opens and closes one, and the div adds nothing.
    if (has_block_child(doc, e)) return Frame{content, Exit::Nothing};
    builder.open_paragraph(paragraph_kind(token, name));
    return Frame{content, Exit::CloseParagraph};
  }
  if (name == "br") {
    // A space keeps the words on both sides of the line break from running together.
    builder.append_text(" ");
    return std::nullopt;
  }
  if (auto span = inline_class(name, token)) {
    // Paired with the PopSpan exit, so the span stays open for exactly this element's content.
    builder.push_span(*span);
    return Frame{content, Exit::PopSpan};
  }
  // An element that no rule knows is transparent: its children are walked as if they stood in its
  // parent.
  return Frame{content, Exit::Nothing};
}

}  // namespace

// For " q1 x" the token runs from offset 1 to 3, giving "q1". The result views into the document's
// attribute, so it must not outlive the document.
std::string_view first_class_token(const HtmlDocument& doc, NodeId element) {
  if (!doc.contains(element)) return {};
  std::string_view classes = attribute_or_empty(doc, element, "class");
  std::size_t start = classes.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  std::size_t end = classes.find(' ', start);
  return classes.substr(start, end == std::string_view::npos ? end : end - start);
}

// Poetry levels are folded into three, so q and qm1 become q1, and q4 becomes q3. An unknown class
// falls back to li or p by element name. The result may be the token itself, so it lives no longer
// than the token does.
std::string_view paragraph_kind(std::string_view token, std::string_view name) {
  if (is_one_of(token, {"b", "d", "m"})) return token;
  if (is_one_of(token, {"q", "q1", "qm", "qm1"})) return "q1";
  if (is_one_of(token, {"q2", "qm2"})) return "q2";
  if (is_one_of(token, {"q3", "q4", "qm3"})) return "q3";
  if (is_one_of(token, {"qr", "qc", "qa", "qs", "mi", "pi", "pc", "li", "nb", "pm", "pi1", "pi2",
                        "li1", "li2", "pmo", "pmr"})) {
    return token;
  }
  return name == "li" ? "li" : "p";
}

// The class beats the element name: a b element of class wj yields wj, not bd.
std::optional<std::string_view> inline_class(std::string_view name, std::string_view token) {
  if (is_one_of(token, {"k", "add", "sls", "wj", "nd", "bk", "tl", "sc", "qt"})) return token;
  if (name == "b" || name == "strong") return "bd";
  if (name == "i" || name == "em") return "it";
  if (name == "small") return "sc";
  return std::nullopt;
}

void walk_markup(const MarkupHooks& hooks, const HtmlDocument& doc, NodeId node,
                 ChapterBuilder& builder, const NoteMap& notes) {
  if (!doc.contains(node)) return;
  // An explicit stack: a crafted book may nest elements far deeper than a thread's stack allows.
  std::vector<Frame> stack{{doc.node(node).first_child, Exit::Nothing}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == NO_NODE) {
      // Copied out first, because pop_back destroys the frame that top refers to.
      Exit exit = top.exit;
      stack.pop_back();
      if (exit == Exit::CloseParagraph) builder.close_paragraph();
      if (exit == Exit::PopSpan) builder.pop_span();
      continue;
    }
    NodeId child = top.next;
    const HtmlNode& n = doc.node(child);
    // Moved on before the child is visited, because push_back may reallocate the stack and leave
    // top dangling.
    top.next = n.next_sibling;
    if (const std::string* text = n.text()) {
      builder.append_text(*text);
    } else if (n.is_element()) {
      if (auto frame = visit_element(hooks, doc, child, builder, notes)) stack.push_back(*frame);
    }
  }
}

void process_document(const MarkupHooks& hooks, const HtmlDocument& doc, ChapterBuilder& builder) {
  // Gathered before the walk, since notes usually stand after the references that point at them.
  // The map covers this document only, so a reference to a note held in another document finds
  // nothing.
  NoteMap notes = hooks.note_collector ? hooks.note_collector(doc) : NoteMap{};
  std::optional<NodeId> body = find_body(doc);
  if (!body) return;
  walk_markup(hooks, doc, *body, builder, notes);
  // Ends any paragraph still open, so that the next document given to the same builder does not
  // continue it.
  builder.close_paragraph();
}

std::optional<std::int64_t> ebible_chapter_anchor(std::string_view prefix, const HtmlDocument& doc,
                                                  NodeId element) {
  if (prefix.empty() || !doc.contains(element)) return std::nullopt;
  std::string_view id = doc.node(element).element_id();
  // The size test keeps the prefix and "_0" from overlapping; without it the subtraction below
  // could wrap around.
  if (!id.starts_with(prefix) || !id.ends_with("_0") || id.size() < prefix.size() + 2) {
    return std::nullopt;
  }
  // For GEN12_0 with prefix GEN, 7 - 3 - 2 leaves two characters, "12".
  std::string_view middle = id.substr(prefix.size(), id.size() - prefix.size() - 2);
  auto chapter = parse_decimal(middle, SignsAllowed::PlusOrMinus);
  if (!chapter || *chapter <= 0) return std::nullopt;
  return chapter;
}

bool is_skipped_markup_element(const HtmlDocument& doc, NodeId element) {
  return doc.contains(element) && is_one_of(local_name_of(doc, element), SKIPPED_ELEMENT_NAMES);
}

// Drops the tnav and footnote classes on top of the general list. Notes inside a footnote div can
// still reach the text, because collect_notes scans the whole document without asking this test.
bool is_skipped_ebible_element(const HtmlDocument& doc, NodeId element) {
  if (!doc.contains(element)) return false;
  const HtmlNode& n = doc.node(element);
  return is_one_of(local_name_of(doc, element), SKIPPED_ELEMENT_NAMES) || n.has_class("tnav") ||
         n.has_class("footnote");
}

// The notemark class counts on any element, the other two signs only on a link.
bool is_note_backlink(const HtmlDocument& doc, NodeId element) {
  if (!doc.contains(element)) return false;
  const HtmlNode& n = doc.node(element);
  if (n.has_class("notemark")) return true;
  return local_name_of(doc, element) == "a" &&
         (n.has_class("notebackref") ||
          attribute_or_empty(doc, element, "epub:type") == "backlink");
}

namespace {

// Takes direct children of a footnote div, any aside, and elements whose epub:type is exactly
// footnote or endnote; a value listing several types does not match.
bool is_note_like(const HtmlDocument& doc, NodeId element, std::string_view name,
                  std::string_view epub_type) {
  NodeId parent = doc.node(element).parent;
  if (parent != NO_NODE && doc.node(parent).is_element() && local_name_of(doc, parent) == "div" &&
      doc.node(parent).has_class("footnote")) {
    return true;
  }
  return name == "aside" || epub_type == "footnote" || epub_type == "endnote";
}

}  // namespace

// Scans from the root, so notes in elements that the walk skips, such as aside, are gathered as
// well.
NoteMap collect_notes(const HtmlDocument& doc) {
  NoteMap notes;
  for (NodeId id : doc.descendants(ROOT_NODE)) {
    if (!doc.node(id).is_element()) continue;
    std::string_view name = local_name_of(doc, id);
    std::string_view element_id = doc.node(id).element_id();
    std::string_view epub_type = attribute_or_empty(doc, id, "epub:type");
    // A note-like element needs only some id to be referred to by; any other div or li must have
    // an id starting with "fn", so "fn3" counts and "intro" does not.
    bool counted = is_note_like(doc, id, name, epub_type)
                       ? !element_id.empty()
                       : (name == "div" || name == "li") && element_id.size() >= 2 &&
                             element_id.starts_with("fn");
    if (!counted) continue;
    // Backlinks are left out so that the return arrow or number does not become part of the note's
    // text.
    std::string text = collect_text(doc, id, [](const HtmlDocument& d, NodeId e) {
      return is_note_backlink(d, e) || is_code_element(d, e);
    });
    // When an id occurs twice, the later element with text replaces the earlier one; an empty one
    // leaves it in place.
    if (!text.empty()) notes.insert_or_assign(std::string(element_id), std::move(text));
  }
  return notes;
}

}  // namespace corvanel
