/*
 * Turns a version's verses into stored word counts and reads them back for search.
 * count_verse_terms feeds each verse's tokens to a VersionCounter in memory, replaces the
 * version's verse_term rows, and adds its verse_term_version row last, which marks the counts as
 * current. count_missing_verse_terms does the same for versions that have verses but no mark.
 * indexed_term_verses sums the rows of marked versions, and gives nothing while UNCOUNTED_VERSIONS
 * still finds one.
 */
#include "scripture/verse_terms.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>

#include "util/search_index.h"
#include "util/string_hash.h"

namespace corvanel {
namespace {

// In UTF-8 the bytes after a character's first have the top bits 10: in "é" (C3 A9), C3 starts the
// character and A9 continues it.
bool continues_character(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The byte lengths of a token's first 1..MAX_COUNTED_BEGINNING characters.
std::vector<std::size_t> beginning_lengths(std::string_view token) {
  std::vector<std::size_t> lengths;
  // A length is kept where the next byte starts a new character or the token ends, so no character
  // is cut in half: "né" (6E C3 A9) gives 1 and 3.
  for (std::size_t end = 1; end <= token.size() && lengths.size() < MAX_COUNTED_BEGINNING; ++end) {
    if (end == token.size() || !continues_character(token[end])) lengths.push_back(end);
  }
  return lengths;
}

// The versions that have verses and no current counts.
constexpr std::string_view UNCOUNTED_VERSIONS =
    "FROM version WHERE EXISTS (SELECT 1 FROM verse WHERE versionId = version.id)\n"
    "       AND NOT EXISTS (SELECT 1 FROM verse_term_version WHERE versionId = version.id)";

// One verse_term row. A beginning that is not itself a token has verses 0; a token longer than
// MAX_COUNTED_BEGINNING characters has starting 0.
struct TermRow {
  std::string term;
  std::int64_t verses = 0;
  std::int64_t starting = 0;
};

// Collects each distinct token's verses, then counts each beginning's verses over the tokens
// that share it, which lie together in sorted order. Counting every beginning of every token as
// it came touched a few scattered counters per token: most of the time a Bible's count took.
class VersionCounter {
 public:
  void add_token(std::string_view token, std::uint32_t verse) {
    auto found = tokens_.find(token);
    if (found == tokens_.end()) {
      found = tokens_.emplace(std::string(token), static_cast<std::uint32_t>(verses_.size())).first;
      verses_.emplace_back();
    }
    std::vector<std::uint32_t>& verses = verses_[found->second];
    // Compares with the last entry alone, so verses must be added in ascending order; a word that
    // comes twice in one verse is then stored once.
    if (verses.empty() || verses.back() != verse) verses.push_back(verse);
  }

  // With "god" in verses 0 and 1 and "gods" in 1 and 2, the beginnings "g", "go" and "god" each
  // get starting 3, as verse 1 counts once; "god" also gets verses 2, and "gods" gets 2 and 2.
  // verse_count must be above every verse number added, because seen is indexed by verse.
  std::vector<TermRow> rows(std::uint32_t verse_count) const {
    std::vector<std::pair<std::string_view, std::uint32_t>> sorted;
    sorted.reserve(tokens_.size());
    for (const auto& [token, index] : tokens_) sorted.emplace_back(token, index);
    std::sort(sorted.begin(), sorted.end());
    std::vector<TermRow> rows;
    std::vector<std::uint32_t> seen(verse_count, 0);  // the last beginning (its number) per verse
    std::uint32_t beginning_number = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      std::string_view token = sorted[i].first;
      std::vector<std::size_t> lengths = beginning_lengths(token);
      bool counted_whole = false;
      for (std::size_t length : lengths) {
        std::string_view beginning = token.substr(0, length);
        // Each beginning is counted at the first token that has it.
        if (i > 0 && sorted[i - 1].first.starts_with(beginning)) continue;
        // Numbers start at 1 because seen is filled with 0. A new number for each beginning makes
        // the old marks stale without clearing the array.
        ++beginning_number;
        TermRow row{std::string(beginning)};
        for (std::size_t j = i; j < sorted.size() && sorted[j].first.starts_with(beginning); ++j) {
          for (std::uint32_t verse : verses_[sorted[j].second]) {
            if (seen[verse] == beginning_number) continue;
            seen[verse] = beginning_number;
            ++row.starting;
          }
        }
        // A short token is its own last beginning, so one row carries both counts. The skip above
        // cannot drop it: an earlier token in sorted order cannot start with the whole of this
        // one.
        if (length == token.size()) {
          row.verses = static_cast<std::int64_t>(verses_[sorted[i].second].size());
          counted_whole = true;
        }
        rows.push_back(std::move(row));
      }
      // Tokens past the counted length still need a row for whole-word lookups. Their starting 0
      // is not read, since indexed_term_verses turns such beginnings away first.
      if (!counted_whole) {
        rows.push_back(
            {std::string(token), static_cast<std::int64_t>(verses_[sorted[i].second].size()), 0});
      }
    }
    return rows;
  }

 private:
  StringMap<std::uint32_t> tokens_;                 // each distinct token's number
  std::vector<std::vector<std::uint32_t>> verses_;  // by number: the verses holding it, in order
};

}  // namespace

// The old rows are deleted only after the whole version has been read and tokenized, so an error
// before that leaves them alone. A later error leaves the rows half replaced until the caller
// rolls back.
Status count_verse_terms(Connection& writer, std::string_view version_id) {
  int rc = SQLITE_OK;
  auto tokenizer = VerseTokenizer::open(writer.handle(), rc);
  if (!tokenizer) {
    return fail(CoreError::database(rc, "the verse index's tokenizer is not available"));
  }
  VersionCounter counter;
  auto verses = writer.query("SELECT text FROM verse WHERE versionId = ?", version_id);
  if (!verses) return fail(std::move(verses.error()));
  // Numbers the verses by their place in this query, not by a database id; after the loop it is
  // the number of verses read, which rows() needs.
  std::uint32_t verse = 0;
  for (;; ++verse) {
    auto more = verses->step();
    if (!more) return fail(std::move(more.error()));
    if (!*more) break;
    auto text = verses->column_text(0);
    if (!text) return fail(std::move(text.error()));
    rc = tokenizer->tokens(*text, false, [&](std::string_view token) {
      if (!token.empty()) counter.add_token(token, verse);
      return SQLITE_OK;
    });
    if (rc != SQLITE_OK) return fail(CoreError::database(rc, "a verse could not be tokenized"));
  }
  for (auto sql : {"DELETE FROM verse_term WHERE versionId = ?",
                   "DELETE FROM verse_term_version WHERE versionId = ?"}) {
    if (auto done = writer.run(sql, version_id); !done) return done;
  }
  auto insert = writer.prepare(
      "INSERT INTO verse_term(versionId, term, verses, startingVerses) VALUES (?, ?, ?, ?)");
  if (!insert) return fail(std::move(insert.error()));
  for (const TermRow& row : counter.rows(verse)) {
    if (auto done = insert->rerun(version_id, row.term, row.verses, row.starting); !done) {
      return done;
    }
  }
  return writer.run("INSERT INTO verse_term_version(versionId) VALUES (?)", version_id);
}

Status count_missing_verse_terms(Connection& writer) {
  auto missing = writer.prepare(fmt::format("SELECT id {}", UNCOUNTED_VERSIONS));
  if (!missing) return fail(std::move(missing.error()));
  // The ids are collected before any counting, because counting writes to verse_term_version,
  // which this query reads. With a transaction for each version, those finished before an error
  // stay counted.
  auto ids = missing->collect([](Statement& row) { return row.column_text(0); });
  if (!ids) return fail(std::move(ids.error()));
  for (const std::string& id : *ids) {
    auto counted = in_transaction(writer, TransactionKind::Immediate,
                                  [&](Connection& c) { return count_verse_terms(c, id); });
    if (!counted) return counted;
  }
  return {};
}

Result<std::optional<std::vector<std::int64_t>>> indexed_term_verses(
    Connection& connection, std::span<const IndexedTerm> terms) {
  std::optional<std::vector<std::int64_t>> none;
  for (const IndexedTerm& term : terms) {
    std::size_t characters = 0;
    for (char byte : term.term) characters += continues_character(byte) ? 0 : 1;
    if (term.starting && characters > MAX_COUNTED_BEGINNING) return none;
  }
  auto uncounted = connection.prepare(fmt::format("SELECT count(*) {}", UNCOUNTED_VERSIONS));
  if (!uncounted) return fail(std::move(uncounted.error()));
  auto left = uncounted->single_row([](Statement& row) { return row.column_int64(0); });
  if (!left) return fail(std::move(left.error()));
  if (*left > 0) return none;
  // A sum over no rows is NULL in SQL, so coalesce makes a term found nowhere count 0.
  auto sum = connection.prepare(
      "SELECT coalesce(sum(verses), 0), coalesce(sum(startingVerses), 0) FROM verse_term\n"
      "       WHERE versionId IN (SELECT versionId FROM verse_term_version) AND term = ?");
  if (!sum) return fail(std::move(sum.error()));
  std::vector<std::int64_t> verses;
  for (const IndexedTerm& term : terms) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    sum->reset();
    if (auto bound = sum->bind_all(term.term); !bound) return fail(std::move(bound.error()));
    std::int64_t whole = 0, starting = 0;
    auto read = sum->single_row([&](Statement& row) { return read_columns(row, whole, starting); });
    if (!read) return fail(std::move(read.error()));
    verses.push_back(term.starting ? starting : whole);
  }
  return verses;
}

}  // namespace corvanel
