// Which spine documents hold which canon book: by book-id file names for eBible books, by the
// table of contents for every other layout. Everything that is not taken as a book is named in
// front_back_matter.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canon/canon.h"
#include "epub/parse_worker.h"
#include "epub/toc.h"

namespace corvanel {

// A table-of-contents entry kept while the units are built; bookId is absent for front and back
// matter, which only ends the book before it.
struct BookBoundary {
  std::string label;
  std::optional<std::string> fragment;
  std::optional<std::string> bookId;
  std::size_t spineIndex = 0;
  // A book's: the spine positions that the entries nested below it (its chapters) point at.
  std::vector<std::size_t> nested = {};

  bool operator==(const BookBoundary&) const = default;
};

// A book's titles stand at the very start of its document; only this much of each is read for
// them.
inline constexpr std::size_t BOOK_HEADER_SCAN_BYTES = 16 * 1024;

// One unit per spine document whose file stem is a book id, in spine order.
std::vector<BookSource> ebible_book_units(const std::vector<std::string>& spine, const Canon& canon,
                                          std::vector<std::string>& front_back_matter);

// The boundaries in table-of-contents order, before sorting.
std::vector<BookBoundary> toc_book_boundaries(const std::vector<TocEntry>& toc,
                                              const std::vector<std::string>& spine, bool vulgate,
                                              std::vector<std::string>& front_back_matter);

// One unit per book boundary, ending where the next boundary (book or not) begins. A document
// that no boundary points at and that only one book's nested entries reach is that book's,
// wherever the spine puts it.
std::vector<BookSource> toc_book_units(const std::vector<TocEntry>& toc,
                                       const std::vector<std::string>& spine, bool vulgate,
                                       std::vector<std::string>& front_back_matter);

// The canon book a document's own header names: the first element of its opening whose
// epub:type marks it as the title, when that title names a book.
std::optional<std::string> header_book_title(std::string_view document_text);

// For books whose package has no table of contents (Standard Ebooks sources get theirs only when
// built): one unit per run of spine documents whose headers name the same book, so a book split
// into parts (Psalms in five) stays one book. A document without such a title is front or back
// matter, named by its file stem, and ends the book before it.
std::vector<BookSource> spine_book_units(const std::vector<std::string>& spine,
                                         const DocumentTexts& texts, bool vulgate,
                                         std::vector<std::string>& front_back_matter);

}  // namespace corvanel
