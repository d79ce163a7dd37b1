#include "epub/companion_text.h"

#include "epub/verse_markers.h"

namespace corvanel {

const LazyRegex& COMPANION_REF_PATTERN = BOOK_CHAPTER_PATTERN;

std::string element_text(const HtmlDocument& doc, NodeId element) {
  return collect_text(doc, element);
}

}  // namespace corvanel
