/*
 * Chooses how a book's verses are found and returns its chapters. Verse markers in attributes are
 * tried first, then sup elements, each pass walking the documents with a fresh builder, and the
 * first pass that yields a verse wins. Inline chapter:verse numbers come next, and last a walk
 * that looks for no verses and reports verses_found as false.
 */
#include "epub/markup_segmenter.h"

#include <algorithm>
#include <string>

#include "epub/inline_segmenter.h"
#include "epub/markup_walk.h"
#include "epub/verse_markers.h"

namespace corvanel {
namespace {

// A pass runs only when the book has at least this many markers of its kind.
constexpr int MIN_MARKERS = 3;

MarkupHooks hooks_with(VerseMarkerTest verse_marker) {
  return MarkupHooks{std::move(verse_marker), chapter_heading_number, is_skipped_markup_element,
                     collect_notes};
}

bool has_enough_markers(std::span<const HtmlDocument> documents, const VerseMarkerTest& test) {
  int found = 0;
  for (const HtmlDocument& doc : documents) {
    for (NodeId id : doc.descendants(ROOT_NODE)) {
      // The count runs across the documents together and stops at the third marker.
      if (doc.node(id).is_element() && test(doc, id) && ++found >= MIN_MARKERS) return true;
    }
  }
  return false;
}

// Books without chapter headings (single-chapter books) still get their one chapter.
std::vector<BuiltChapter> walk_documents(std::span<const HtmlDocument> documents,
                                         std::string_view book_id,
                                         const std::shared_ptr<const VersificationMap>& map,
                                         const MarkupHooks& hooks) {
  ChapterBuilder builder{std::string(book_id), map};
  for (const HtmlDocument& doc : documents) {
    // Applies only while no chapter is open or finished, so a later document carries on from the
    // one before.
    if (!builder.is_in_chapter() && !builder.has_done_chapters()) builder.start_chapter(1);
    process_document(hooks, doc, builder);
  }
  return std::move(builder).finish();
}

bool any_verse(const std::vector<BuiltChapter>& chapters) {
  return std::any_of(chapters.begin(), chapters.end(),
                     [](const BuiltChapter& chapter) { return !chapter.verses.empty(); });
}

}  // namespace

SegmentedBook segment_verse_markup(std::span<const HtmlDocument> documents,
                                   std::string_view book_id,
                                   std::shared_ptr<const VersificationMap> versification) {
  for (VerseMarkerTest test :
       {VerseMarkerTest(verse_marker_from_attributes), VerseMarkerTest(verse_marker_from_sup)}) {
    if (!has_enough_markers(documents, test)) continue;
    auto chapters = walk_documents(documents, book_id, versification, hooks_with(test));
    // Enough markers do not guarantee verses, since the walk may skip the elements that hold them;
    // the next method is then tried.
    if (any_verse(chapters)) return SegmentedBook{std::move(chapters), true};
  }

  // One builder serves all the documents, so verse numbering continues from one to the next.
  ChapterBuilder inline_builder{std::string(book_id), versification};
  bool inline_found = false;
  for (const HtmlDocument& doc : documents) {
    // The call stands on the left of || so that it still runs for documents after the first
    // success.
    inline_found = segment_inline_references(doc, inline_builder) || inline_found;
  }
  if (inline_found) return SegmentedBook{std::move(inline_builder).finish(), true};

  return SegmentedBook{
      walk_documents(documents, book_id, versification, hooks_with(no_verse_marker)), false};
}

}  // namespace corvanel
