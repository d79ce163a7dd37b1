// The user's own material through the notes index (notes_fts): notes, Studies, favourites and
// companion stories, each row a kind, the id of what it stands for, a title and a body.
//
// One query on a connection the caller holds; the caller takes the Store's reader lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/error.h"
#include "util/sqlite.h"

namespace corvanel {

struct NotesSearchQuery {
  std::string match_text;  // an FTS5 expression, as build_fts_query makes it
  std::int64_t limit = 200;
  // Only rows of these kinds; every kind when not given.
  std::optional<std::vector<std::string>> kinds;
};

// Mirrors the query's columns, so the fields keep their stored names.
struct NotesSearchHit {
  std::string kind;   // "note", "study", "favorite" or "story"
  std::string refId;  // a story's is "{versionId}:{idx}"
  std::string title;  // empty for notes
  std::string snip;   // the body around the matches, each between U+0001 and U+0002
};

// In rank order, best first. The kind filter is part of the query, so the limit counts only rows
// of the wanted kinds: a target of Studies still finds them when many notes rank higher.
Result<std::vector<NotesSearchHit>> search_notes(const NotesSearchQuery& query,
                                                 Connection& connection);

Result<NotesSearchHit> map_notes_search_row(Statement& row);

}  // namespace corvanel
