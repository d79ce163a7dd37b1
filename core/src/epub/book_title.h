// The display title of a book whose table of contents gives none (step B2 of the parse worker):
// the eBible layout names a book by its first document's <title>, which real files write as
// "{package title} {book} 1" because the document starts with chapter 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

// The book's name in a document title: the package title taken off the front, then a trailing
// blank-separated number taken off when it is the book's first chapter ("My Bible John 1" with
// first chapter 1 → "John"; "My Bible Psalm 151" keeps its number, as the book starts at 1).
// Nothing when no name is left: an empty title, or one that is only a number ("My Bible 1"),
// so that the caller falls back to the canon's name.
std::optional<std::string> document_book_title(std::string_view document_title,
                                               std::string_view package_title,
                                               std::optional<std::int64_t> first_chapter);

}  // namespace corvanel
