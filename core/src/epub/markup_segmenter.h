// The verse markup segmenter: for books whose verse numbers are marked-up elements (a span of
// class verse-num, a bare sup) and whose chapters start at headings. Falls back to inline
// chapter:verse numbers, then to chapters without verses.
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "epub/chapter_builder.h"
#include "epub/html.h"
#include "canon/versification.h"

namespace corvanel {

struct SegmentedBook {
  std::vector<BuiltChapter> chapters;
  bool verses_found = false;
};

SegmentedBook segment_verse_markup(std::span<const HtmlDocument> documents,
                                   std::string_view book_id,
                                   std::shared_ptr<const VersificationMap> versification);

}  // namespace corvanel
