// A generated eBible-layout EPUB of every canon book the canon counts verses for, with every
// verse: a whole Bible with the deuterocanonical books for the parse and import benchmarks.
#pragma once

#include <string>

#include "util/error.h"

namespace corvanel::bench {

enum class EbibleStyle {
  Plain,      // one paragraph of verses per chapter
  Annotated,  // with section headings, paragraphs, words of Jesus and footnotes
};

// The same bytes on every call.
Result<std::string> generated_ebible_epub(EbibleStyle style = EbibleStyle::Plain);

}  // namespace corvanel::bench
