// Publisher layouts: which of the known ways of marking up a Bible an EPUB follows, decided from
// its metadata, its archive entry names and its first book document.
#pragma once

#include <cstdint>
#include <string_view>

#include "epub/package.h"

namespace corvanel {

// The order is the stored profile's number.
enum class SourceLayout : std::uint8_t {
  Ebible = 0,
  Gutenberg = 1,
  StandardEbooks = 2,
  Generic = 3
};

// "ebible", "gutenberg", "standardebooks", "generic": the progress text's and the report's word.
std::string_view source_layout_name(SourceLayout layout);

// Matched in lower case: the services' web domains, and the certification image that eBible puts
// into every EPUB it makes.
inline constexpr std::string_view STANDARD_EBOOKS_DOMAIN = "standardebooks.org";
inline constexpr std::string_view GUTENBERG_DOMAIN = "gutenberg.org";
inline constexpr std::string_view EBIBLE_CERTIFICATE_SUFFIX = "ebible.org_certified.jpg";

// Reads at most one document from the archive: the first spine document named by a book id, and
// only when such names make up about half the spine.
SourceLayout detect_source_layout(const EpubPackage& package, const EpubBytes& bytes);

}  // namespace corvanel
