// Full-text verse search: the search box's forgiving syntax (quoted phrases, AND, OR, NOT, a
// leading minus, parentheses, a trailing star) becomes an FTS5 query over verse_fts, filtered by
// version and scope; the result is the count of all matches and one page in canonical order.
//
// Typed text reaches the database only as a bound value, and only as quoted words, the three
// operators and balanced parentheses: a typed column filter, NEAR group or caret cannot survive
// the builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "canon/canon.h"
#include "scripture/store.h"
#include "util/error.h"
#include "util/sqlite.h"

namespace corvanel {

struct SearchScope {
  struct WholeBible {};
  struct OldTestament {};
  struct NewTestament {};
  struct Deuterocanon {};
  struct Book {
    std::string bookId;
  };
  // From and to in either order.
  struct BookRange {
    std::string from;
    std::string to;
  };
  struct Chapter {
    std::string bookId;
    std::int64_t chapter = 0;  // canonical
  };

  std::variant<WholeBible, OldTestament, NewTestament, Deuterocanon, Book, BookRange, Chapter>
      value;
};

struct SearchHit {
  std::string versionId;
  std::string bookId;
  std::int64_t chapter = 0;  // canonical
  std::int64_t verse = 0;
  std::int64_t nativeChapter = 0;  // the version's own
  std::int64_t nativeVerse = 0;
  // Up to 40 tokens around the matches, each matched token between U+0001 and U+0002.
  std::string snip;
};

struct VerseSearchResults {
  std::vector<SearchHit> hits;  // at most the limit, canonical order
  std::int64_t total = 0;       // every match under the same filters
  // The typed text held more than MAX_SEARCH_WORDS words and only the first were searched; the
  // search view says so.
  bool words_ignored = false;
};

struct SnippetRun {
  std::string text;
  std::uint8_t highlighted = 0;
};

// The most words a query uses, counting each word of a phrase and each part of a split word;
// later ones are ignored (a phrase that crosses the bound keeps its first words, which still
// find a pasted verse). Each word adds to the full-text engine's work on every matching row (the
// count, the ranking, the snippet's scoring of phrase pairs): 400 repeated words took 16 s. On
// the KJV the costliest shape measured (repeated "and the" phrases, which every row holding one
// matches in full) takes about 90 ms with 16 words, well under the search budget of 200 ms, and
// about 270 ms with 32. Short prefixes ("t*") cost by their expansion, not their number: that
// is for the index, not for this bound.
inline constexpr std::size_t MAX_SEARCH_WORDS = 16;

struct FtsQuery {
  std::string text;
  bool words_ignored = false;  // words past MAX_SEARCH_WORDS were left out
};

// The FTS5 query for typed text, or nothing when nothing searchable remains. Without
// whole_words every term matches as a prefix. A typed word that the full-text tokenizer splits
// ("Beth-el", "Lord's") becomes a phrase of its parts. Also builds the notes index's queries.
std::optional<FtsQuery> build_bounded_fts_query(std::string_view text, bool whole_words);
// The query text alone.
std::optional<std::string> build_fts_query(std::string_view text, bool whole_words);

// Empty results without touching the database for an empty query or no versions; a query the
// full-text engine rejects is a Database error. A search of one word, prefix or phrase over the
// whole Bible, when no stored verse belongs to a version left out, ranks the matches itself (the
// worst case of typing, a first letter, in a fraction of the time) with the same count, rows and
// order as run_verse_search.
Result<VerseSearchResults> search_verses(Store& store, std::string_view text,
                                         std::span<const std::string> version_ids,
                                         const SearchScope& scope, bool whole_words,
                                         std::size_t limit);

// Both orders are the index's bm25 relevance. Rank lets the index score and sort every match
// before any filter applies, which is quickest when most matches pass; Filtered scores only the
// rows that pass the filters, several times quicker when a scope keeps few of many matches
// (a one-letter prefix within one book).
enum class RelevanceOrder { Rank, Filtered };

// Count and page under the caller's hold of the connection: where is the text after WHERE,
// values its parameters in order; the page takes fetch_size rows by relevance, sorts them in
// canonical order and keeps limit, and only the kept rows get their snippets.
Result<VerseSearchResults> run_verse_search(Connection& connection, std::string_view where,
                                            std::span<const SqlValue> values,
                                            std::int64_t fetch_size, const BookOrderMap& order,
                                            std::size_t limit,
                                            RelevanceOrder relevance = RelevanceOrder::Rank);

// The canon's books of one testament in canonical order.
std::vector<std::string> testament_book_ids(Testament testament);

// Plain and marked runs of a snippet in text order; no run is empty.
std::vector<SnippetRun> split_snippet_marks(std::string_view snippet);

// The (version id, section index) of a story hit of the notes index, whose refId is
// "{versionId}:{idx}"; nothing for other kinds or a malformed refId.
std::optional<std::pair<std::string, std::int64_t>> parse_story_ref_id(std::string_view kind,
                                                                       std::string_view ref_id);

// Letters and digits of any script: what survives of a typed word.
bool is_word_char(char32_t c);

}  // namespace corvanel
