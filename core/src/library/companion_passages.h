// The passage lines of companion editions ("Genesis 6–9", "St. Luke 2", "II. Kings 5") read into
// chapter spans, and the linking of a segmented book's references to its stories. The public
// entry points are declared in companion_edition.h.
#pragma once

#include <optional>
#include <string_view>

#include "canon/canon.h"
#include "library/companion_edition.h"

namespace corvanel {

// parse_passage_line against a given canon rather than the process-wide one.
std::optional<PassageSpan> parse_passage_line(const Canon& canon, std::string_view line);

}  // namespace corvanel
