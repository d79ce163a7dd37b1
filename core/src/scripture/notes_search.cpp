/*
 * Runs one full-text query on notes_fts and maps each row to a NotesSearchHit. The SQL is built
 * for the number of kinds, so the values must be bound in the order its placeholders appear.
 */
#include "scripture/notes_search.h"

#include <string_view>

namespace corvanel {

namespace {

// Column 3 counts from zero and is the body; the snippet holds at most 30 tokens.
constexpr std::string_view NOTES_SEARCH_SELECT =
    "SELECT kind, refId, title, snippet(notes_fts, 3, char(1), char(2), '\u2026', 30) AS snip\n"
    "             FROM notes_fts WHERE notes_fts MATCH ?";

// Only the count shapes the text, the kinds are bound later: two give " AND kind IN (?, ?)".
std::string notes_search_sql(std::size_t kind_count) {
  std::string sql(NOTES_SEARCH_SELECT);
  if (kind_count > 0) {
    sql += " AND kind IN (";
    for (std::size_t i = 0; i < kind_count; ++i) sql += i == 0 ? "?" : ", ?";
    sql += ")";
  }
  sql += " ORDER BY rank LIMIT ?";
  return sql;
}

}  // namespace

Result<NotesSearchHit> map_notes_search_row(Statement& row) {
  NotesSearchHit hit;
  // Same order as the SELECT's columns; change both together.
  std::string* fields[] = {&hit.kind, &hit.refId, &hit.title, &hit.snip};
  for (int i = 0; i < 4; ++i) {
    auto text = row.column_text(i);
    if (!text) return fail(std::move(text.error()));
    *fields[i] = std::move(*text);
  }
  return hit;
}

Result<std::vector<NotesSearchHit>> search_notes(const NotesSearchQuery& query,
                                                 Connection& connection) {
  // An empty kind list keeps nothing; no need to ask the index.
  if (query.kinds && query.kinds->empty()) return std::vector<NotesSearchHit>{};
  std::size_t kind_count = query.kinds ? query.kinds->size() : 0;
  auto statement = connection.prepare(notes_search_sql(kind_count));
  if (!statement) return fail(std::move(statement.error()));
  // Parameters count from 1: with two kinds, the match text is 1, the kinds 2 and 3, the limit 4.
  int index = 1;
  if (auto bound = statement->bind(index++, query.match_text); !bound) {
    return fail(std::move(bound.error()));
  }
  for (std::size_t i = 0; i < kind_count; ++i) {
    if (auto bound = statement->bind(index++, (*query.kinds)[i]); !bound) {
      return fail(std::move(bound.error()));
    }
  }
  if (auto bound = statement->bind(index, query.limit); !bound) {
    return fail(std::move(bound.error()));
  }
  return statement->collect(map_notes_search_row);
}

}  // namespace corvanel
