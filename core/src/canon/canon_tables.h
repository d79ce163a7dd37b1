// Reading the canon's two embedded JSON tables (books, aliases) into their records.
#pragma once

#include <string_view>
#include <vector>

#include "canon/canon.h"
#include "util/error.h"

namespace corvanel {

// {"books": [...]}: every Book key required, a key given twice is an error, other keys ignored.
Result<std::vector<Book>> read_books_table(std::string_view json_text);

// {"aliases": {...}, "ambiguous": {...}, "douay": {...}}: the three keys required, each once;
// inside each of the three objects a repeated key keeps its last value.
Result<AliasTables> read_aliases_table(std::string_view json_text);

}  // namespace corvanel
