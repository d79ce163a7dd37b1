// What the verse index needs on every connection. Its tokenizer: another FTS5 tokenizer's tokens
// with the ligatures æ and œ spelled out as "ae" and "oe", so that "Caesar" finds a text that
// writes "Cæsar" and the other way round; the offsets stay those of the text as written, so
// snippets mark the word as the text spells it. And auxiliary functions that hand the search
// inputs of the index's bm25 relevance, so it can rank a one-phrase search's matches itself.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;

namespace corvanel {

// The name a table's tokenize option gives, followed by the wrapped tokenizer and its arguments:
// tokenize='fold_ligatures unicode61 remove_diacritics 2'.
inline constexpr const char* FOLD_TOKENIZER_NAME = "fold_ligatures";

// The token with æ, Æ, œ and Œ replaced by ae, AE, oe and OE; other bytes unchanged.
std::string fold_ligatures(std::string_view token);

// phrase_instances(table): the current row's number of instances of each of the query's phrases,
// in their order, as a blob of native 32-bit integers. A row's length, the other input of its
// relevance, is cheaper read from the index's docsize table in one pass than asked for row by row.
inline constexpr const char* PHRASE_INSTANCES_FUNCTION = "phrase_instances";
// index_rows(table) and index_tokens(table): the table's row count and token count.
inline constexpr const char* INDEX_ROWS_FUNCTION = "index_rows";
inline constexpr const char* INDEX_TOKENS_FUNCTION = "index_tokens";

// The verse index's tokenizer, with the arguments verse_fts is declared with (the latest migration
// that makes it again), for counting words as the index counts them; the word-count tests compare
// the two.
class VerseTokenizer {
 public:
  // Nothing, with SQLite's result code in rc, when the connection lacks the tokenizer.
  static std::unique_ptr<VerseTokenizer> open(sqlite3* db, int& rc);
  ~VerseTokenizer();
  VerseTokenizer(const VerseTokenizer&) = delete;
  VerseTokenizer& operator=(const VerseTokenizer&) = delete;

  // Calls each with every token of the text, as a document or as a query's text; a non-zero
  // return from each stops and is returned. SQLite's result code otherwise.
  int tokens(std::string_view text, bool query, const std::function<int(std::string_view)>& each);

 private:
  VerseTokenizer() = default;
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// Registers the tokenizer and the three functions on a connection; every connection that reads or
// writes the verse index needs the tokenizer. SQLite's result code.
int register_search_index(sqlite3* db);

}  // namespace corvanel
