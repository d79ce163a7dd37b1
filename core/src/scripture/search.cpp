#include "scripture/search.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "scripture/reference.h"
#include "scripture/verse_terms.h"
#include "util/search_index.h"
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
    // The minus belongs to its own word: one that adds no term ("--", "-!") negates nothing,
    // and "love -- faith" stays a search for both.
    bool negated = raw.size() >= 2 && raw[0] == U'-';
    if (negated) raw.remove_prefix(1);
    std::string upper = unicode::to_upper(utf8::encode(raw));
    if (upper == "AND" || upper == "OR" || upper == "NOT") {
      // "a AND NOT b" is how people write the engine's "a NOT b": keeping the AND would turn
      // the exclusion into its opposite.
      if (upper == "NOT" && !tokens_.empty() && tokens_.back().kind == Kind::Operator &&
          tokens_.back().text == "AND") {
        tokens_.back().text = "NOT";
      } else if (operator_fits()) {
        tokens_.push_back({Kind::Operator, upper});
      }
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
    push_term(fmt::format("{}{}", quoted_words(parts), star ? "*" : ""), negated);
  }

  void parenthesis(char32_t c) {
    if (c == U'(') {
      // The engine's parser gives up near a hundred levels ("parser stack overflow"); groups
      // past MAX_GROUP_DEPTH are flattened, together with the ")" that closes each.
      if (depth_ == MAX_GROUP_DEPTH) {
        ++flattened_;
        return;
      }
      tokens_.push_back({Kind::Open, "("});
      ++depth_;
      return;
    }
    if (flattened_ > 0) {
      --flattened_;
      return;
    }
    if (depth_ == 0) return;  // closes nothing
    --depth_;
    drop_trailing_operators();
    if (tokens_.back().kind == Kind::Open) {
      tokens_.pop_back();  // "()" groups nothing; the engine rejects it
    } else {
      tokens_.push_back({Kind::Close, ")"});
    }
  }

  std::optional<std::string> finish() {
    while (!tokens_.empty() &&
           (tokens_.back().kind == Kind::Open || tokens_.back().kind == Kind::Operator)) {
      if (tokens_.back().kind == Kind::Open) --depth_;
      tokens_.pop_back();
    }
    for (; depth_ > 0; --depth_) tokens_.push_back({Kind::Close, ")"});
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

  // The engine takes an operator only between two operands (or groups): one typed at the start,
  // after another operator or after "(" is dropped, and so is one left before ")" or at the end.
  // Typed text thus never makes the query invalid.
  bool operator_fits() const {
    return !tokens_.empty() &&
           (tokens_.back().kind == Kind::Operand || tokens_.back().kind == Kind::Close);
  }

  void drop_trailing_operators() {
    while (!tokens_.empty() && tokens_.back().kind == Kind::Operator) tokens_.pop_back();
  }

  // A negation is lost where an operator would not fit: it never starts the query or a group.
  void push_term(std::string text, bool negated = false) {
    if (negated) {
      if (!tokens_.empty() && tokens_.back().kind == Kind::Operator &&
          tokens_.back().text == "AND") {
        tokens_.back().text = "NOT";  // "a AND -b" excludes b, as "a AND NOT b" does
      } else if (operator_fits()) {
        tokens_.push_back({Kind::Operator, "NOT"});
      }
    }
    tokens_.push_back({Kind::Operand, std::move(text)});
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

  // A query of MAX_SEARCH_WORDS words has no use for deeper groups.
  static constexpr std::size_t MAX_GROUP_DEPTH = MAX_SEARCH_WORDS;

  bool default_star_;
  std::size_t depth_ = 0;      // groups open at the end of tokens_
  std::size_t flattened_ = 0;  // typed "(" past MAX_GROUP_DEPTH still open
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

// "[1,2,3]": rowids for json_each, bound as one value.
template <typename Range, typename Rowid>
std::string json_array(const Range& items, Rowid rowid) {
  std::string text = "[";
  for (const auto& item : items) {
    if (text.size() > 1) text += ',';
    text += std::to_string(rowid(item));
  }
  return text + ']';
}

std::string json_array(std::span<const std::int64_t> rowids) {
  return json_array(rowids, [](std::int64_t rowid) { return rowid; });
}

// A page row before its snippet: the verse's rowid, the hit's columns and its place in
// relevance order.
struct RankedHit {
  std::int64_t rowid = 0;
  SearchHit hit;
  std::size_t place = 0;
};

// The first limit hits in canonical order (search_hit_precedes), hits it leaves tied in
// relevance order: the page's stable sort, with each hit's book order looked up once rather than
// on every comparison.
void keep_first_canonical(std::vector<RankedHit>& hits, const BookOrderMap& order,
                          std::size_t limit) {
  struct Key {
    std::int64_t book = 0;
    std::size_t index = 0;
  };
  std::vector<Key> keys;
  keys.reserve(hits.size());
  for (std::size_t i = 0; i < hits.size(); ++i) {
    std::int64_t book = 0;
    if (!order.empty()) {
      auto it = order.find(hits[i].hit.bookId);
      book = it == order.end() ? 999 : it->second;
    }
    keys.push_back({book, i});
  }
  auto precedes = [&](const Key& a, const Key& b) {
    const RankedHit& x = hits[a.index];
    const RankedHit& y = hits[b.index];
    if (a.book != b.book) return a.book < b.book;
    if (x.hit.chapter != y.hit.chapter) return x.hit.chapter < y.hit.chapter;
    if (x.hit.verse != y.hit.verse) return x.hit.verse < y.hit.verse;
    if (int c = std::string_view(x.hit.versionId).compare(y.hit.versionId); c != 0) return c < 0;
    return x.place < y.place;
  };
  std::size_t kept = std::min(limit, keys.size());
  std::partial_sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(kept), keys.end(),
                    precedes);
  std::vector<RankedHit> first;
  first.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) first.push_back(std::move(hits[keys[i].index]));
  hits = std::move(first);
}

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
Status add_snippets(Connection& connection, std::string_view from, std::string_view where,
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
  // The kept hits' range before the filters: of two ranges on the rowid (a version's and this
  // one) the index walks the first it is given.
  std::vector<SqlValue> all{low->rowid, high->rowid};
  all.insert(all.end(), values.begin(), values.end());
  all.emplace_back(std::move(rowids));

  auto statement = connection.prepare(
      fmt::format("SELECT verse_fts.rowid, snippet(verse_fts, 0, char(1), char(2), '\u2026', 40)\n"
                  "       {}\n"
                  "       WHERE verse_fts.rowid BETWEEN ? AND ? AND {}\n"
                  "       AND +verse_fts.rowid IN (SELECT value FROM json_each(?))",
                  from, where));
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

// A query of one quoted operand: a word, a prefix or a phrase.
bool is_single_phrase_query(std::string_view query) {
  if (query.size() < 2 || query.front() != '"') return false;
  std::size_t close = query.find('"', 1);
  if (close == std::string_view::npos) return false;
  std::string_view rest = query.substr(close + 1);
  return rest.empty() || rest == "*";
}

// The rowids of the chosen versions' verses, first to last. The version filter alone is applied
// only after the index has listed every match of every version, so a search of the Bible being
// read slowed with each other Bible installed; bounding the rowids lets the index skip the
// others. A version's verses are written in one statement and so lie together. exclusive: no
// other version's verses lie between first and last, so every match in the range is the chosen
// versions'; every_verse: no other version has verses at all (companion editions store none).
// Versions without verses give an empty range.
struct RowidSpan {
  std::int64_t first = 1;
  std::int64_t last = 0;
  bool exclusive = true;
  bool every_verse = true;
};

constexpr std::string_view IN_SPAN = "verse_fts.rowid BETWEEN ? AND ?";

Result<RowidSpan> rowid_span(Connection& connection, std::span<const std::string> version_ids) {
  // Two steps of verse's versionId index per version, where counting a version's verses would
  // read all of them.
  auto statement = connection.prepare(
      "SELECT id, (SELECT min(rowid) FROM verse WHERE versionId = version.id),\n"
      "       (SELECT max(rowid) FROM verse WHERE versionId = version.id) FROM version");
  if (!statement) return fail(std::move(statement.error()));
  struct Bounds {
    std::string id;
    std::optional<std::int64_t> first, last;
  };
  auto versions = statement->collect([](Statement& row) -> Result<Bounds> {
    Bounds bounds;
    if (auto read = read_columns(row, bounds.id, bounds.first, bounds.last); !read) {
      return fail(std::move(read.error()));
    }
    return bounds;
  });
  if (!versions) return fail(std::move(versions.error()));
  auto chosen = [&](const std::string& id) {
    return std::find(version_ids.begin(), version_ids.end(), id) != version_ids.end();
  };
  std::optional<RowidSpan> span;
  for (const Bounds& version : *versions) {
    if (!version.first || !version.last || !chosen(version.id)) continue;
    if (!span) span = RowidSpan{*version.first, *version.last};
    span->first = std::min(span->first, *version.first);
    span->last = std::max(span->last, *version.last);
  }
  if (!span) span = RowidSpan{};
  for (const Bounds& version : *versions) {
    if (!version.first || !version.last || chosen(version.id)) continue;
    span->every_verse = false;
    if (*version.first <= span->last && *version.last >= span->first) span->exclusive = false;
  }
  return *span;
}

// One match of a ranked query with what its relevance is made of.
struct PhraseMatch {
  std::int64_t rowid = 0;
  double score = 0;
};

// The index's bm25, computed as the index computes it, in the same order of operations, so that
// scores (and ties) come out bit for bit the same (both are built for baseline x86-64, with no
// fused multiply-add to round differently; the page tests compare them). rows and tokens are the
// table's; set_hits takes, for each phrase of the query, the rows holding it.
class IndexRelevance {
 public:
  IndexRelevance(std::int64_t rows, std::int64_t tokens)
      : rows_(static_cast<double>(rows)),
        average_length_(static_cast<double>(tokens) / static_cast<double>(rows)) {}

  void set_hits(std::span<const std::int64_t> hits) {
    idf_.clear();
    for (std::int64_t phrase_hits : hits) {
      double hit = static_cast<double>(phrase_hits);
      double idf = std::log((rows_ - hit + 0.5) / (hit + 0.5));
      if (idf <= 0.0) idf = 1e-6;
      idf_.push_back(idf);
    }
  }

  // What the score makes of a row's own numbers for one phrase, before its idf weighs it.
  double weight(std::int64_t instances, std::int64_t length) const {
    const double k1 = 1.2;
    const double b = 0.75;
    double frequency = static_cast<double>(instances);
    double size = static_cast<double>(length);
    return (frequency * (k1 + 1.0)) / (frequency + k1 * (1 - b + b * size / average_length_));
  }

  // instances: the row's instances of each phrase, in the query's order.
  double score(std::span<const std::int32_t> instances, std::int64_t length) const {
    double sum = 0.0;
    for (std::size_t i = 0; i < idf_.size(); ++i) sum += idf_[i] * weight(instances[i], length);
    return -1.0 * sum;
  }

 private:
  double rows_;
  double average_length_;
  std::vector<double> idf_;
};

Result<std::pair<std::int64_t, std::int64_t>> index_rows_and_tokens(Connection& connection) {
  auto statement =
      connection.prepare(fmt::format("SELECT {}(verse_fts), {}(verse_fts) FROM verse_fts LIMIT 1",
                                     INDEX_ROWS_FUNCTION, INDEX_TOKENS_FUNCTION));
  if (!statement) return fail(std::move(statement.error()));
  std::pair<std::int64_t, std::int64_t> size;
  auto read = statement->single_row(
      [&](Statement& row) -> Status { return read_columns(row, size.first, size.second); });
  if (!read) return fail(std::move(read.error()));
  return size;
}

// An SQLite varint, as the index writes a row's length in tokens; nothing when it runs past the
// end.
std::optional<std::int64_t> read_varint(std::string_view bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes.size() && i < 9; ++i) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    if (i == 8) return static_cast<std::int64_t>((value << 8) | byte);
    value = (value << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) return static_cast<std::int64_t>(value);
  }
  return std::nullopt;
}

// The length in tokens of each matched row, set in place: one pass over the index's docsize table
// (one varint per column; the table has one) between the first and the last match. The index's
// own lookup of a row's size runs a statement per row, most of the time bm25 took on a Bible.
Status read_lengths(Connection& connection, std::span<const std::int64_t> rowids,
                    std::vector<std::int64_t>& lengths) {
  // A rare word's few matches are looked up one by one instead (in rowid order all the same).
  bool sparse = static_cast<std::int64_t>(rowids.size()) * 16 < rowids.back() - rowids.front();
  auto statement = connection.prepare(
      sparse ? "SELECT id, sz FROM verse_fts_docsize WHERE id IN (SELECT value FROM json_each(?))"
             : "SELECT id, sz FROM verse_fts_docsize WHERE id BETWEEN ? AND ?");
  if (!statement) return fail(std::move(statement.error()));
  Status bound = sparse ? statement->bind_all(json_array(rowids))
                        : statement->bind_all(rowids.front(), rowids.back());
  if (!bound) return bound;
  std::size_t next = 0;
  while (next < rowids.size()) {
    auto more = statement->step();
    if (!more) return fail(std::move(more.error()));
    if (!*more) break;
    auto id = statement->column_int64(0);
    if (!id) return fail(std::move(id.error()));
    if (*id != rowids[next]) continue;
    auto size = statement->column_blob(1);
    if (!size) return fail(std::move(size.error()));
    auto length = read_varint(*size);
    if (!length) break;
    lengths[next++] = *length;
  }
  if (next < rowids.size()) {
    return fail(CoreError::database(DB_LAYER_ERROR, "the verse index has no size for a match"));
  }
  return {};
}

// True when no two different weights lie so close that multiplying both by one idf could round
// them to one score (or swap them): then the weights alone order the matches as their scores do,
// whatever the idf. The idf counts the phrase's rows in the whole index, every version, which
// would cost a search of one version as much as a search of all of them.
bool weights_order_as_scores(std::vector<double> weights) {
  std::sort(weights.begin(), weights.end(), std::greater<>());
  weights.erase(std::unique(weights.begin(), weights.end()), weights.end());
  for (std::size_t i = 1; i < weights.size(); ++i) {
    if (weights[i - 1] - weights[i] <= weights[i - 1] * 0x1p-50) return false;
  }
  return true;
}

Result<std::int64_t> count_index_matches(Connection& connection, std::string_view match) {
  auto statement =
      connection.query("SELECT count(*) FROM verse_fts WHERE verse_fts MATCH ?", match);
  if (!statement) return fail(std::move(statement.error()));
  return statement->single_row([](Statement& row) { return row.column_int64(0); });
}

// Every match of the query in rowid order, within the span when one is given, with its
// relevance, or with a value that orders the matches as their relevance does. phrase_hits: the
// rows of the whole index holding each phrase of the query, when known; without them the query
// is one phrase, and they are counted only when needed.
Result<std::vector<PhraseMatch>> phrase_matches(
    Connection& connection, std::string_view match, const RowidSpan* span,
    const std::optional<std::vector<std::int64_t>>& phrase_hits) {
  auto statement = connection.prepare(
      fmt::format("SELECT rowid, {}(verse_fts) FROM verse_fts WHERE verse_fts MATCH ?{}",
                  PHRASE_INSTANCES_FUNCTION, span ? " AND rowid BETWEEN ? AND ?" : ""));
  if (!statement) return fail(std::move(statement.error()));
  Status bound =
      span ? statement->bind_all(match, span->first, span->last) : statement->bind_all(match);
  if (!bound) return fail(std::move(bound.error()));
  std::size_t phrases = phrase_hits ? phrase_hits->size() : 1;
  std::vector<std::int64_t> rowids;
  std::vector<std::int32_t> instances;  // phrases per row
  while (true) {
    auto more = statement->step();
    if (!more) return fail(std::move(more.error()));
    if (!*more) break;
    auto rowid = statement->column_int64(0);
    if (!rowid) return fail(std::move(rowid.error()));
    auto counts = statement->column_blob(1);
    if (!counts) return fail(std::move(counts.error()));
    if (counts->size() != phrases * sizeof(std::int32_t)) {
      return fail(CoreError::database(DB_LAYER_ERROR, "the verse index counts other phrases"));
    }
    rowids.push_back(*rowid);
    std::size_t at = instances.size();
    instances.resize(at + phrases);
    std::memcpy(instances.data() + at, counts->data(), counts->size());
  }
  std::vector<PhraseMatch> matches;
  if (rowids.empty()) return matches;
  std::vector<std::int64_t> lengths(rowids.size());
  if (auto read = read_lengths(connection, rowids, lengths); !read) {
    return fail(std::move(read.error()));
  }
  auto size = index_rows_and_tokens(connection);
  if (!size) return fail(std::move(size.error()));
  IndexRelevance relevance(size->first, size->second);
  matches.reserve(rowids.size());
  auto row_instances = [&](std::size_t i) {
    return std::span<const std::int32_t>(instances).subspan(i * phrases, phrases);
  };
  std::vector<std::int64_t> hits;
  if (phrase_hits) {
    hits = *phrase_hits;
  } else {
    if (span) {
      std::vector<double> weights;
      weights.reserve(rowids.size());
      for (std::size_t i = 0; i < rowids.size(); ++i) {
        weights.push_back(relevance.weight(instances[i], lengths[i]));
      }
      if (weights_order_as_scores(weights)) {
        for (std::size_t i = 0; i < rowids.size(); ++i) {
          matches.push_back({rowids[i], -weights[i]});
        }
        return matches;
      }
    }
    hits.push_back(static_cast<std::int64_t>(rowids.size()));
    if (span) {
      auto counted = count_index_matches(connection, match);
      if (!counted) return fail(std::move(counted.error()));
      hits.back() = *counted;
    }
  }
  relevance.set_hits(hits);
  for (std::size_t i = 0; i < rowids.size(); ++i) {
    matches.push_back({rowids[i], relevance.score(row_instances(i), lengths[i])});
  }
  return matches;
}

Result<std::vector<RankedHit>> hits_by_rowid(Connection& connection,
                                             std::span<const PhraseMatch> matches) {
  std::string rowids = json_array(matches, [](const PhraseMatch& match) { return match.rowid; });
  auto statement = connection.prepare(
      "SELECT rowid, versionId, bookId, chapter, verse, nativeChapter, nativeVerse FROM verse\n"
      "       WHERE rowid IN (SELECT value FROM json_each(?))");
  if (!statement) return fail(std::move(statement.error()));
  if (auto bound = statement->bind_all(rowids); !bound) return fail(std::move(bound.error()));
  return statement->collect(read_ranked_hit);
}

// The terms of a query of quoted operands only, each one word as the index holds it (a prefix
// when starred); nothing for any other query.
std::optional<std::vector<IndexedTerm>> plain_terms(Connection& connection,
                                                    std::string_view query) {
  std::vector<std::string_view> phrases;
  std::vector<bool> starred;
  std::size_t at = 0;
  while (at < query.size()) {
    if (query[at] != '"') return std::nullopt;
    std::size_t close = query.find('"', at + 1);
    if (close == std::string_view::npos) return std::nullopt;
    phrases.push_back(query.substr(at + 1, close - at - 1));
    at = close + 1;
    starred.push_back(at < query.size() && query[at] == '*');
    if (starred.back()) ++at;
    if (at < query.size() && query[at++] != ' ') return std::nullopt;
  }
  if (phrases.empty()) return std::nullopt;
  int rc = SQLITE_OK;
  auto tokenizer = VerseTokenizer::open(connection.handle(), rc);
  if (!tokenizer) return std::nullopt;
  std::vector<IndexedTerm> terms;
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    std::vector<std::string> tokens;
    rc = tokenizer->tokens(phrases[i], true, [&](std::string_view token) {
      tokens.emplace_back(token);
      return SQLITE_OK;
    });
    if (rc != SQLITE_OK || tokens.size() != 1 || tokens[0].empty()) return std::nullopt;
    terms.push_back({std::move(tokens[0]), starred[i]});
  }
  return terms;
}

// The rows of the whole index holding each phrase of a query of several one-word phrases, from
// the versions' word counts; nothing when the query is of another kind or the counts cannot
// answer.
Result<std::optional<std::vector<std::int64_t>>> counted_phrase_hits(Connection& connection,
                                                                     std::string_view query) {
  auto terms = plain_terms(connection, query);
  if (!terms || terms->size() < 2) return std::optional<std::vector<std::int64_t>>();
  return indexed_term_verses(connection, *terms);
}

// A one-phrase search of the whole Bible, the worst case of the search view (a first letter
// typed matches nearly every verse), of every version or of versions whose verses lie together
// (span); or a search of versions whose verses lie together by several one-word phrases, whose
// rows in the whole index are known (phrase_hits). The page query's ORDER BY rank scores every
// match in the index's own sort and joins each one's verse row for the version filter; on a Bible
// "t" spent most of its time there. Here the index only lists the matches with the inputs of their
// score, the best fetch_size are chosen in memory, in the order the index's sort gives (score,
// then rowid), and only those are read from `verse`. Same rows, same order, same count as
// run_verse_search.
Result<VerseSearchResults> run_phrase_search(
    Connection& connection, std::string_view match, const RowidSpan* span,
    const std::optional<std::vector<std::int64_t>>& phrase_hits, std::int64_t fetch_size,
    const BookOrderMap& order, std::size_t limit) {
  VerseSearchResults results;
  auto matches = phrase_matches(connection, match, span, phrase_hits);
  if (!matches) return fail(std::move(matches.error()));
  results.total = static_cast<std::int64_t>(matches->size());
  auto by_relevance = [](const PhraseMatch& a, const PhraseMatch& b) {
    return a.score < b.score || (a.score == b.score && a.rowid < b.rowid);
  };
  std::size_t kept = std::min(matches->size(), static_cast<std::size_t>(fetch_size));
  std::partial_sort(matches->begin(), matches->begin() + static_cast<std::ptrdiff_t>(kept),
                    matches->end(), by_relevance);
  matches->resize(kept);
  auto ranked = hits_by_rowid(connection, *matches);
  if (!ranked) return fail(std::move(ranked.error()));
  // Verses the canonical order leaves tied (books outside the canon) keep their relevance order,
  // as the page query's do.
  std::unordered_map<std::int64_t, std::size_t> place;
  for (std::size_t i = 0; i < matches->size(); ++i) place.emplace((*matches)[i].rowid, i);
  for (RankedHit& hit : *ranked) hit.place = place[hit.rowid];
  keep_first_canonical(*ranked, order, limit);
  std::vector<SqlValue> values{std::string(match)};
  if (auto snipped =
          add_snippets(connection, "FROM verse_fts", "verse_fts MATCH ?", values, *ranked);
      !snipped) {
    return fail(std::move(snipped.error()));
  }
  results.hits.reserve(ranked->size());
  for (RankedHit& kept : *ranked) results.hits.push_back(std::move(kept.hit));
  return results;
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
  for (std::size_t i = 0; i < ranked->size(); ++i) (*ranked)[i].place = i;
  keep_first_canonical(*ranked, order, limit);
  if (auto snipped = add_snippets(connection, SEARCH_FROM, where, values, *ranked); !snipped) {
    return fail(std::move(snipped.error()));
  }
  results.hits.reserve(ranked->size());
  for (RankedHit& kept : *ranked) results.hits.push_back(std::move(kept.hit));
  return results;
}

namespace {

// The query alone and, when known, the rows of the whole index holding each of its phrases: with
// them a search of more matches than a page fetches ranks them itself, instead of the index's
// ranking, which counts each phrase in every version.
struct Ranking {
  std::string_view match;
  std::optional<std::vector<std::int64_t>> phrase_hits;
};

// A search of some versions within their rowids' span. With at most fetch_size matches every
// one is on the page, and relevance only orders the hits that canonical order leaves tied, which
// only verses of books outside the canon can be: then the matches are listed unranked, which
// spares the ranking its count of each phrase's rows in the whole index (every version), and the
// count as well. Otherwise, and when a book outside the canon is met, the matches are ranked
// within the span.
Result<VerseSearchResults> run_spanned_search(Connection& connection, std::string_view where,
                                              std::span<const SqlValue> values,
                                              const RowidSpan& span, const Ranking& ranking,
                                              std::int64_t fetch_size, const BookOrderMap& order,
                                              std::size_t limit, RelevanceOrder relevance) {
  std::string spanned_where = fmt::format("{} AND {}", where, IN_SPAN);
  std::vector<SqlValue> spanned(values.begin(), values.end());
  spanned.emplace_back(span.first);
  spanned.emplace_back(span.last);
  if (fetch_size < std::numeric_limits<std::int64_t>::max()) {
    auto listed = connection.prepare(fmt::format(
        "SELECT verse_fts.rowid, v.versionId, v.bookId, v.chapter, v.verse, v.nativeChapter,\n"
        "       v.nativeVerse\n"
        "       {}\n"
        "       WHERE {} LIMIT {}",
        SEARCH_FROM, spanned_where, fetch_size + 1));
    if (!listed) return fail(std::move(listed.error()));
    if (auto bound = listed->bind_values(spanned); !bound) return fail(std::move(bound.error()));
    auto hits = listed->collect(read_ranked_hit);
    if (!hits) return fail(std::move(hits.error()));
    bool in_canon = std::all_of(hits->begin(), hits->end(), [&](const RankedHit& ranked) {
      return order.contains(ranked.hit.bookId);
    });
    if (static_cast<std::int64_t>(hits->size()) <= fetch_size && in_canon) {
      VerseSearchResults results;
      results.total = static_cast<std::int64_t>(hits->size());
      for (std::size_t i = 0; i < hits->size(); ++i) (*hits)[i].place = i;
      keep_first_canonical(*hits, order, limit);
      if (auto snipped = add_snippets(connection, SEARCH_FROM, spanned_where, spanned, *hits);
          !snipped) {
        return fail(std::move(snipped.error()));
      }
      results.hits.reserve(hits->size());
      for (RankedHit& kept : *hits) results.hits.push_back(std::move(kept.hit));
      return results;
    }
  }
  if (ranking.phrase_hits) {
    return run_phrase_search(connection, ranking.match, &span, ranking.phrase_hits, fetch_size,
                             order, limit);
  }
  return run_verse_search(connection, spanned_where, spanned, fetch_size, order, limit, relevance);
}

}  // namespace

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
  bool whole_bible = std::holds_alternative<SearchScope::WholeBible>(scope.value);
  bool one_phrase = whole_bible && is_single_phrase_query(query->text);
  auto results = store.read([&](Connection& connection) {
    return in_transaction(
        connection, TransactionKind::Deferred,
        [&](Connection& reading) -> Result<VerseSearchResults> {
          auto span = rowid_span(reading, version_ids);
          if (!span) return fail(std::move(span.error()));
          if (span->every_verse) {
            if (one_phrase) {
              return run_phrase_search(reading, query->text, nullptr, std::nullopt, fetch_size,
                                       order, limit);
            }
            return run_verse_search(reading, where, values, fetch_size, order, limit, relevance);
          }
          if (one_phrase && span->exclusive) {
            return run_phrase_search(reading, query->text, &*span, std::nullopt, fetch_size,
                                     order, limit);
          }
          Ranking ranking{query->text, std::nullopt};
          if (whole_bible && span->exclusive) {
            auto hits = counted_phrase_hits(reading, query->text);
            if (!hits) return fail(std::move(hits.error()));
            ranking.phrase_hits = std::move(*hits);
          }
          return run_spanned_search(reading, where, values, *span, ranking, fetch_size, order,
                                    limit, relevance);
        });
  });
  if (results) results->words_ignored = query->words_ignored;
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
