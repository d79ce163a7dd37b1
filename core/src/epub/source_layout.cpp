/*
 * Picks a layout by a ladder of tests in which the first hit wins: metadata strings, then archive
 * entry names, then the text of one book document. The last test is the only one that reads from
 * the archive, so it runs after the others have missed. A package that passes none of them is
 * Generic.
 */
#include "epub/source_layout.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "canon/canon.h"
#include "util/unicode.h"

namespace corvanel {
namespace {

bool has_certificate_entry(const EpubPackage& package) {
  return std::ranges::any_of(package.entry_names, [](const std::string& name) {
    return unicode::to_lower(name).ends_with(EBIBLE_CERTIFICATE_SUFFIX);
  });
}

// Book-id file names alone are weak evidence (a Generic book may use them too); the first such
// document must also mark its verses the eBible way.
bool has_ebible_book_documents(const EpubPackage& package, const EpubBytes& bytes) {
  const Canon& canon = global_canon();
  std::int64_t named = std::ranges::count_if(
      package.spine, [&](const std::string& path) { return canon.has_book_id(path); });
  std::int64_t total = static_cast<std::int64_t>(package.spine.size());
  // With 70 spine documents, 33 named ones are enough (66 against 66) and 32 are not. Short spines
  // pass easily, so the zero test is needed: without it a spine of four with no named document
  // would go on, and the search below would yield end(), which is then dereferenced.
  if (named == 0 || 2 * named < total - 4) return false;
  auto first = std::ranges::find_if(
      package.spine, [&](const std::string& path) { return canon.has_book_id(path); });
  // A document that gives no text counts as not eBible. The search is for these exact bytes, so a
  // verse class written with a second class name does not match.
  auto text = read_epub_entry(bytes, *first, CONTENT_DOCUMENT_MAX_SIZE);
  return text && text->find("class=\"verse\"") != std::string::npos;
}

}  // namespace

std::string_view source_layout_name(SourceLayout layout) {
  switch (layout) {
    case SourceLayout::Ebible:
      return "ebible";
    case SourceLayout::Gutenberg:
      return "gutenberg";
    case SourceLayout::StandardEbooks:
      return "standardebooks";
    case SourceLayout::Generic:
      break;
  }
  return "generic";
}

SourceLayout detect_source_layout(const EpubPackage& package, const EpubBytes& bytes) {
  // The blanks keep the fields apart, so a domain cannot appear by joining the end of one to the
  // start of the next.
  std::string origin =
      unicode::to_lower(package.identifier + " " + package.source + " " + package.publisher);
  if (origin.find(STANDARD_EBOOKS_DOMAIN) != std::string::npos) return SourceLayout::StandardEbooks;
  if (origin.find(GUTENBERG_DOMAIN) != std::string::npos) return SourceLayout::Gutenberg;
  if (unicode::to_lower(package.rights).find("gutenberg") != std::string::npos) {
    return SourceLayout::Gutenberg;
  }
  if (has_certificate_entry(package)) return SourceLayout::Ebible;
  if (has_ebible_book_documents(package, bytes)) return SourceLayout::Ebible;
  return SourceLayout::Generic;
}

}  // namespace corvanel
