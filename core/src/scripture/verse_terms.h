// How many verses of each version hold each word, and a word beginning with each of a word's
// first characters: what the verse index's relevance counts over every installed version, kept
// so that a search of one version need not walk the matches of all the others.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/sqlite.h"

namespace corvanel {

// Beginnings longer than this many characters are not counted; a search of one falls back to
// the index.
inline constexpr std::size_t MAX_COUNTED_BEGINNING = 12;

// Counts the version's verses afresh, inside the caller's transaction, and marks the counts
// current (until its verses change again).
Status count_verse_terms(Connection& writer, std::string_view version_id);

// Counts every version whose verses have no current counts: libraries written before the
// counts were kept, or whose verses were changed by other means.
Status count_missing_verse_terms(Connection& writer);

// A word of a query as the index holds it, or the beginning of words when starting.
struct IndexedTerm {
  std::string term;
  bool starting = false;
};

// For each term, the verses of every version that hold it; nothing when some version with
// verses has no current counts, or a beginning is longer than the counts go.
Result<std::optional<std::vector<std::int64_t>>> indexed_term_verses(
    Connection& connection, std::span<const IndexedTerm> terms);

}  // namespace corvanel
