// The markup walk: turns a content document's body into chapter HTML through a ChapterBuilder,
// with publisher hooks deciding where verses and chapters begin. Also gathers a document's
// footnotes so note references can carry their text.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "epub/chapter_builder.h"
#include "epub/html.h"
#include "epub/verse_markers.h"
#include "util/string_hash.h"

namespace corvanel {

// Note id → note text.
using NoteMap = StringMap<std::string>;

using VerseMarkerTest =
    std::function<std::optional<VerseMarker>(const HtmlDocument& doc, NodeId element)>;
using ChapterTest =
    std::function<std::optional<std::int64_t>(const HtmlDocument& doc, NodeId element)>;
using NoteCollector = NoteMap (*)(const HtmlDocument& doc);

NoteMap collect_notes(const HtmlDocument& doc);

// What the walk asks of the publisher layout, in the order it asks. An empty test finds nothing.
struct MarkupHooks {
  VerseMarkerTest verse_marker;
  ChapterTest chapter;
  SkipTest skip;
  NoteCollector note_collector = collect_notes;
};

inline constexpr std::array<std::string_view, 11> INTRO_CLASSES = {
    "ip", "is", "ili", "ili2", "imt", "io", "io1", "io2", "iot", "im", "ipi"};
inline constexpr std::array<std::string_view, 7> SKIPPED_ELEMENT_NAMES = {
    "script", "style", "nav", "aside", "hr", "img", "head"};
inline constexpr std::array<std::string_view, 9> WALK_BLOCK_NAMES = {
    "p", "div", "blockquote", "li", "section", "article", "td", "dd", "dt"};

// The first blank-separated token of the class attribute; empty when there is none.
std::string_view first_class_token(const HtmlDocument& doc, NodeId element);
// The paragraph kind for a block's first class token and lower-case element name.
std::string_view paragraph_kind(std::string_view token, std::string_view name);
// The inline span class for an element, if its content gets one.
std::optional<std::string_view> inline_class(std::string_view name, std::string_view token);

// Walks the children of node into the builder, in document order.
void walk_markup(const MarkupHooks& hooks, const HtmlDocument& doc, NodeId node,
                 ChapterBuilder& builder, const NoteMap& notes);
// Writes one document's body into the builder.
void process_document(const MarkupHooks& hooks, const HtmlDocument& doc, ChapterBuilder& builder);

// The eBible chapter anchor: an id of prefix, a number above 0, then "_0" (GEN12_0).
std::optional<std::int64_t> ebible_chapter_anchor(std::string_view prefix, const HtmlDocument& doc,
                                                  NodeId element);
bool is_skipped_ebible_element(const HtmlDocument& doc, NodeId element);
bool is_skipped_markup_element(const HtmlDocument& doc, NodeId element);
// The arrows and numbers that lead from a note back to the text.
bool is_note_backlink(const HtmlDocument& doc, NodeId element);

}  // namespace corvanel
