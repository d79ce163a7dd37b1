#include "scripture/search.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "scripture/reference.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace corvanel {
namespace {

struct QueryToken {
  enum class Kind { Operand, Operator, Open, Close } kind;
  std::string text;
};
using Kind = QueryToken::Kind;

// What the full-text tokenizer (unicode61) splits stored text at: everything but letters,
// numbers, marks and private-use characters. A typed word is split at the same characters, so
// "Beth-el" and "Lord's" find the text written that way. Marks and private-use characters are
// dropped without splitting, as before: the tokenizer keeps the diacritics it folds inside a
// word.
bool splits_words(char32_t c) {
  return !is_word_char(c) && !unicode::is_mark(c) &&
         unicode::general_category(c) != unicode::GeneralCategory::Co;
}

// The word-character runs of a text, in order; separators between them split it.
std::vector<std::u32string> word_parts(std::u32string_view text) {
  std::vector<std::u32string> parts(1);
  for (char32_t c : text) {
    if (is_word_char(c)) {
      parts.back().push_back(c);
    } else if (splits_words(c) && !parts.back().empty()) {
      parts.emplace_back();
    }
  }
  if (parts.back().empty()) parts.pop_back();
  return parts;
}

std::string quoted_words(const std::vector<std::u32string>& words) {
  std::string text = "\"";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += ' ';
    text += utf8::encode(words[i]);
  }
  return text + '"';
}

class QueryBuilder {
 public:
  explicit QueryBuilder(bool whole_words) : default_star_(!whole_words) {}

  // False once a term did not fit in MAX_SEARCH_WORDS: the rest of the text is ignored.
  bool has_room() const { return !words_ignored_; }
  bool words_ignored() const { return words_ignored_; }

  void phrase(std::u32string_view inside) {
    std::vector<std::u32string> words = word_parts(inside);
    if (words.empty() || !take_words(words)) return;
    push_term(quoted_words(words));
  }

  void word(std::u32string_view raw) {
    if (raw.size() >= 2 && raw[0] == U'-') {
      negate_ = true;
      raw.remove_prefix(1);
    }
    std::string upper = unicode::to_upper(utf8::encode(raw));
    if (upper == "AND" || upper == "OR" || upper == "NOT") {
      if (!tokens_.empty()) tokens_.push_back({Kind::Operator, upper});
      return;
    }
    bool star = default_star_ || raw.back() == U'*';
    // A word the tokenizer splits ("Beth-el", "Lord's", "St.John") is a phrase of its parts.
    std::vector<std::u32string> parts = word_parts(raw);
    if (parts.empty()) return;
    std::size_t typed_parts = parts.size();
    if (!take_words(parts)) return;
    // The star means "words beginning with" the last part; on a one-letter part after others
    // (the "s" of "Lord's") it would mean any word starting with that letter. A cut word ends
    // before its last part, so it has no star either.
    if (parts.size() > 1 && parts.back().size() < 2) star = false;
    if (parts.size() < typed_parts) star = false;
    push_term(fmt::format("{}{}", quoted_words(parts), star ? "*" : ""));
  }

  void parenthesis(char32_t c) {
    tokens_.push_back({c == U'(' ? Kind::Open : Kind::Close, c == U'(' ? "(" : ")"});
  }

  std::optional<std::string> finish() {
    drop_dangling_end();
    balance();
    join_with_and();
    std::string query;
    for (const QueryToken& token : tokens_) {
      // Joined by blanks, except inside parentheses: "( " and " )" never stand in the query.
      bool after_open = !query.empty() && query.back() == '(';
      if (!query.empty() && !after_open && token.kind != Kind::Close) query += ' ';
      query += token.text;
    }
    if (query.empty() || query == "()") return std::nullopt;
    return query;
  }

 private:
  // Counts the words against MAX_SEARCH_WORDS; words past it are cut off and the builder takes
  // nothing more. False when none of them fits.
  bool take_words(std::vector<std::u32string>& words) {
    if (words_ignored_) return false;
    std::size_t room = MAX_SEARCH_WORDS - words_used_;
    if (words.size() > room) {
      words.resize(room);
      words_ignored_ = true;
    }
    words_used_ += words.size();
    return !words.empty();
  }

  // A negation never starts the query and is lost right after an operator.
  void push_term(std::string text) {
    if (negate_) {
      negate_ = false;
      if (!tokens_.empty() && tokens_.back().kind != Kind::Operator) {
        tokens_.push_back({Kind::Operator, "NOT"});
      }
    }
    tokens_.push_back({Kind::Operand, std::move(text)});
  }

  void drop_dangling_end() {
    while (!tokens_.empty() &&
           (tokens_.back().kind == Kind::Open || tokens_.back().kind == Kind::Operator)) {
      tokens_.pop_back();
    }
  }

  void balance() {
    std::vector<QueryToken> kept;
    std::size_t depth = 0;
    for (QueryToken& token : tokens_) {
      if (token.kind == Kind::Close) {
        if (depth == 0) continue;
        --depth;
      } else if (token.kind == Kind::Open) {
        ++depth;
      }
      kept.push_back(std::move(token));
    }
    for (; depth > 0; --depth) kept.push_back({Kind::Close, ")"});
    tokens_ = std::move(kept);
  }

  void join_with_and() {
    std::vector<QueryToken> joined;
    for (QueryToken& token : tokens_) {
      if (!joined.empty()) {
        Kind before = joined.back().kind;
        bool opens = token.kind == Kind::Operand || token.kind == Kind::Open;
        if ((before == Kind::Close && opens) ||
            (before == Kind::Operand && token.kind == Kind::Open)) {
          joined.push_back({Kind::Operator, "AND"});
        }
      }
      joined.push_back(std::move(token));
    }
    tokens_ = std::move(joined);
  }

  bool default_star_;
  bool negate_ = false;
  std::size_t words_used_ = 0;
  bool words_ignored_ = false;
  std::vector<QueryToken> tokens_;
};

bool ends_word(char32_t c) {
  return unicode::is_white_space(c) || c == U'"' || c == U'(' || c == U')';
}

// The book ids a scope filters on; nothing for no filter.
std::optional<std::vector<std::string>> scope_book_ids(const SearchScope& scope) {
  struct Visitor {
    std::optional<std::vector<std::string>> operator()(const SearchScope::WholeBible&) const {
      return std::nullopt;
    }
    std::optional<std::vector<std::string>> operator()(const SearchScope::OldTestament&) const {
      return testament_book_ids(Testament::OT);
    }
    std::optional<std::vector<std::string>> operator()(const SearchScope::NewTestament&) const {
      return testament_book_ids(Testament::NT);
    }
    std::optional<std::vector<std::string>> operator()(const SearchScope::Deuterocanon&) const {
      return testament_book_ids(Testament::DC);
    }
    std::optional<std::vector<std::string>> operator()(const SearchScope::Book& s) const {
      return std::vector<std::string>{s.bookId};
    }
    std::optional<std::vector<std::string>> operator()(const SearchScope::Chapter& s) const {
      return std::vector<std::string>{s.bookId};
    }
    std::optional<std::vector<std::string>> operator()(const SearchScope::BookRange& s) const {
      const Canon& canon = global_canon();
      const Book* from = canon.book(s.from);
      const Book* to = canon.book(s.to);
      if (!from || !to) return std::nullopt;
      auto [low, high] = std::minmax(from->defaultOrder, to->defaultOrder);
      std::vector<std::string> ids;
      for (const Book& book : canon.books) {
        if (book.defaultOrder >= low && book.defaultOrder <= high) ids.push_back(book.id);
      }
      return ids;
    }
  };
  return std::visit(Visitor{}, scope.value);
}

std::int64_t fetch_size_for(std::size_t limit) {
  constexpr std::size_t MAX = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
  if (limit > MAX / 4) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(std::max<std::size_t>(4 * limit, 2000));
}

// A page row before its snippet: the verse's rowid and the hit's columns.
struct RankedHit {
  std::int64_t rowid = 0;
  SearchHit hit;
};

Result<RankedHit> read_ranked_hit(Statement& row) {
  RankedHit ranked;
  SearchHit& hit = ranked.hit;
  auto read = read_columns(row, ranked.rowid, hit.versionId, hit.bookId, hit.chapter, hit.verse,
                           hit.nativeChapter, hit.nativeVerse);
  if (!read) return fail(std::move(read.error()));
  return ranked;
}

}  // namespace

bool is_word_char(char32_t c) {
  return unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

std::optional<FtsQuery> build_bounded_fts_query(std::string_view text, bool whole_words) {
  std::u32string chars = utf8::decode(text);
  QueryBuilder builder(whole_words);
  std::size_t i = 0;
  while (i < chars.size() && builder.has_room()) {
    char32_t c = chars[i];
    if (unicode::is_white_space(c)) {
      ++i;
    } else if (c == U'"') {
      std::size_t close = chars.find(U'"', i + 1);
      std::size_t end = close == std::u32string::npos ? chars.size() : close;
      builder.phrase(std::u32string_view(chars).substr(i + 1, end - i - 1));
      i = close == std::u32string::npos ? chars.size() : close + 1;
    } else if (c == U'(' || c == U')') {
      builder.parenthesis(c);
      ++i;
    } else {
      std::size_t end = i;
      while (end < chars.size() && !ends_word(chars[end])) ++end;
      builder.word(std::u32string_view(chars).substr(i, end - i));
      i = end;
    }
  }
  auto query = builder.finish();
  if (!query) return std::nullopt;
  return FtsQuery{std::move(*query), builder.words_ignored()};
}

std::optional<std::string> build_fts_query(std::string_view text, bool whole_words) {
  auto query = build_bounded_fts_query(text, whole_words);
  if (!query) return std::nullopt;
  return std::move(query->text);
}

Result<VerseSearchResults> search_verses(Store& store, std::string_view text,
                                         std::span<const std::string> version_ids,
                                         const SearchScope& scope, bool whole_words,
                                         std::size_t limit) {
  auto query = build_bounded_fts_query(text, whole_words);
  if (!query || version_ids.empty()) return VerseSearchResults{};

  std::vector<std::string> conditions{"verse_fts MATCH ?"};
  std::vector<SqlValue> values{query->text};
  conditions.push_back(fmt::format("v.versionId IN ({})", sql_placeholders(version_ids.size())));
  values.insert(values.end(), version_ids.begin(), version_ids.end());
  if (auto book_ids = scope_book_ids(scope)) {
    conditions.push_back(fmt::format("v.bookId IN ({})", sql_placeholders(book_ids->size())));
    values.insert(values.end(), book_ids->begin(), book_ids->end());
  }
  if (auto* chapter = std::get_if<SearchScope::Chapter>(&scope.value)) {
    conditions.push_back("v.chapter = ?");
    values.emplace_back(chapter->chapter);
  }
  std::string where = fmt::format("{}", fmt::join(conditions, " AND "));
  BookOrderMap order = book_order_map(global_canon());
  std::int64_t fetch_size = fetch_size_for(limit);
  RelevanceOrder relevance = std::holds_alternative<SearchScope::WholeBible>(scope.value)
                                 ? RelevanceOrder::Rank
                                 : RelevanceOrder::Filtered;
  // One read transaction: the count, the page and its snippets see the same verses even when an
  // import commits in between.
  auto results = store.read([&](Connection& connection) {
    return in_transaction(connection, TransactionKind::Deferred, [&](Connection& reading) {
      return run_verse_search(reading, where, values, fetch_size, order, limit, relevance);
    });
  });
  if (results) results->words_ignored = query->words_ignored;
  return results;
}

namespace {

// CROSS JOIN keeps the full-text index as the outer loop. With a plain JOIN the planner may
// walk verse's (versionId, bookId) index for a scope or a subset of versions and probe the index
// once per verse; each probe of a prefix query merges every matching term's list again, and a
// search of the Old Testament took seconds instead of milliseconds.
constexpr std::string_view SEARCH_FROM =
    "FROM verse_fts CROSS JOIN verse v ON v.rowid = verse_fts.rowid";

// The snippets of the kept hits. A snippet costs more than ranking a row, and the page ranks up
// to fetch_size rows to keep limit of them (in a scope the sort even took a snippet of every
// match): "t" on a Bible spent about 40 ms on snippets it threw away. The engine walks its
// matches once in rowid order over the kept hits' range; the unary plus keeps the IN test out of
// the index, which would run the query again for each rowid.
Status add_snippets(Connection& connection, std::string_view where,
                    std::span<const SqlValue> values, std::vector<RankedHit>& kept) {
  if (kept.empty()) return {};
  std::unordered_map<std::int64_t, SearchHit*> by_rowid;
  std::string rowids = "[";
  for (RankedHit& ranked : kept) {
    by_rowid.emplace(ranked.rowid, &ranked.hit);
    if (rowids.size() > 1) rowids += ',';
    rowids += std::to_string(ranked.rowid);
  }
  rowids += ']';
  auto [low, high] =
      std::minmax_element(kept.begin(), kept.end(),
                          [](const RankedHit& a, const RankedHit& b) { return a.rowid < b.rowid; });
  std::vector<SqlValue> all(values.begin(), values.end());
  all.emplace_back(low->rowid);
  all.emplace_back(high->rowid);
  all.emplace_back(std::move(rowids));

  auto statement = connection.prepare(
      fmt::format("SELECT verse_fts.rowid, snippet(verse_fts, 0, char(1), char(2), '\u2026', 40)\n"
                  "       {}\n"
                  "       WHERE {} AND verse_fts.rowid BETWEEN ? AND ?\n"
                  "       AND +verse_fts.rowid IN (SELECT value FROM json_each(?))",
                  SEARCH_FROM, where));
  if (!statement) return fail(std::move(statement.error()));
  if (auto bound = statement->bind_values(all); !bound) return bound;
  while (true) {
    auto more = statement->step();
    if (!more) return fail(std::move(more.error()));
    if (!*more) return {};
    auto rowid = statement->column_int64(0);
    if (!rowid) return fail(std::move(rowid.error()));
    auto snip = statement->column_text(1);
    if (!snip) return fail(std::move(snip.error()));
    if (auto it = by_rowid.find(*rowid); it != by_rowid.end()) it->second->snip = std::move(*snip);
  }
}

}  // namespace

Result<VerseSearchResults> run_verse_search(Connection& connection, std::string_view where,
                                            std::span<const SqlValue> values,
                                            std::int64_t fetch_size, const BookOrderMap& order,
                                            std::size_t limit, RelevanceOrder relevance) {
  VerseSearchResults results;
  auto count = connection.prepare(fmt::format("SELECT count(*) {} WHERE {}", SEARCH_FROM, where));
  if (!count) return fail(std::move(count.error()));
  if (auto bound = count->bind_values(values); !bound) return fail(std::move(bound.error()));
  auto total = count->single_row([](Statement& row) { return row.column_int64(0); });
  if (!total) return fail(std::move(total.error()));
  results.total = *total;

  auto page = connection.prepare(fmt::format(
      "SELECT verse_fts.rowid, v.versionId, v.bookId, v.chapter, v.verse, v.nativeChapter,\n"
      "       v.nativeVerse\n"
      "       {}\n"
      "       WHERE {} ORDER BY {} LIMIT {}",
      SEARCH_FROM, where, relevance == RelevanceOrder::Rank ? "rank" : "bm25(verse_fts)",
      fetch_size));
  if (!page) return fail(std::move(page.error()));
  if (auto bound = page->bind_values(values); !bound) return fail(std::move(bound.error()));
  auto ranked = page->collect(read_ranked_hit);
  if (!ranked) return fail(std::move(ranked.error()));
  std::stable_sort(ranked->begin(), ranked->end(), [&](const RankedHit& a, const RankedHit& b) {
    return search_hit_precedes(order, a.hit, b.hit);
  });
  if (ranked->size() > limit) ranked->resize(limit);
  if (auto snipped = add_snippets(connection, where, values, *ranked); !snipped) {
    return fail(std::move(snipped.error()));
  }
  results.hits.reserve(ranked->size());
  for (RankedHit& kept : *ranked) results.hits.push_back(std::move(kept.hit));
  return results;
}

std::vector<std::string> testament_book_ids(Testament testament) {
  std::vector<std::string> ids;
  for (const Book& book : global_canon().books) {
    if (book.testament == testament) ids.push_back(book.id);
  }
  return ids;
}

std::vector<SnippetRun> split_snippet_marks(std::string_view snippet) {
  // The two markers are single bytes that never occur inside a longer UTF-8 sequence.
  std::vector<SnippetRun> runs;
  std::string run;
  std::uint8_t highlighted = 0;
  for (char c : snippet) {
    if (c != '\x01' && c != '\x02') {
      run.push_back(c);
      continue;
    }
    if (!run.empty()) runs.push_back({std::move(run), highlighted});
    run.clear();
    highlighted = c == '\x01' ? 1 : 0;
  }
  if (!run.empty()) runs.push_back({std::move(run), highlighted});
  return runs;
}

std::optional<std::pair<std::string, std::int64_t>> parse_story_ref_id(std::string_view kind,
                                                                       std::string_view ref_id) {
  if (kind != "story") return std::nullopt;
  std::size_t colon = ref_id.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto index = parse_signed_decimal(ref_id.substr(colon + 1));
  if (!index) return std::nullopt;
  return std::pair{std::string(ref_id.substr(0, colon)), *index};
}

}  // namespace corvanel
