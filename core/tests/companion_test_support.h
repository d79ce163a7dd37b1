// Readable passage spans in the companion edition tests' failure messages.
#pragma once

#include <ostream>

#include "library/companion_edition.h"

namespace corvanel {

inline void PrintTo(const PassageSpan& span, std::ostream* out) {
  *out << span.bookId << " " << span.chapterStart << "-" << span.chapterEnd;
}

}  // namespace corvanel
