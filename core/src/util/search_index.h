// What the verse index needs on every connection. Its tokenizer: another FTS5 tokenizer's tokens
// with the ligatures æ and œ spelled out as "ae" and "oe", so that "Caesar" finds a text that
// writes "Cæsar" and the other way round; the offsets stay those of the text as written, so
// snippets mark the word as the text spells it. And auxiliary functions that hand the search
// inputs of the index's bm25 relevance, so it can rank a one-phrase search's matches itself.
#pragma once

#include <string>
#include <string_view>

struct sqlite3;

namespace corvanel {

// The name a table's tokenize option gives, followed by the wrapped tokenizer and its arguments:
// tokenize='fold_ligatures unicode61 remove_diacritics 2'.
inline constexpr const char* FOLD_TOKENIZER_NAME = "fold_ligatures";

// The token with æ, Æ, œ and Œ replaced by ae, AE, oe and OE; other bytes unchanged.
std::string fold_ligatures(std::string_view token);

// instance_count(table): the current row's number of instances of the query's phrases. A row's
// length, the other input of its relevance, is cheaper read from the index's docsize table in
// one pass than asked for row by row.
inline constexpr const char* INSTANCE_COUNT_FUNCTION = "instance_count";
// index_rows(table) and index_tokens(table): the table's row count and token count.
inline constexpr const char* INDEX_ROWS_FUNCTION = "index_rows";
inline constexpr const char* INDEX_TOKENS_FUNCTION = "index_tokens";

// Registers the tokenizer and the three functions on a connection; every connection that reads or
// writes the verse index needs the tokenizer. SQLite's result code.
int register_search_index(sqlite3* db);

}  // namespace corvanel
