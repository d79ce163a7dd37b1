/*
 * Builds the canon from its two embedded tables and answers lookups on it. Loading fetches and
 * parses both texts, and Canon::build then sorts the books and fills the indexes; a missing or
 * unreadable table is logged and leads to a canon without books. global_canon keeps one canon for
 * the whole process, which sort keys and range labels read, while title resolution and the order
 * map work on the canon they are given.
 */
#include "canon/canon.h"

#include <fmt/format.h>

#include <algorithm>

#include "canon/canon_tables.h"
#include "canon/table_json.h"
#include "util/data_folder.h"
#include "util/embedded.h"
#include "util/log.h"

namespace corvanel {
namespace {

constexpr std::string_view BOOKS_TABLE = "canon/books.json";
constexpr std::string_view ALIASES_TABLE = "canon/aliases.json";

Result<std::string_view> embedded_table(std::string_view name) {
  auto bytes = embedded_file(name);
  if (!bytes) return fail(CoreError::invalid_data(fmt::format("{} is not embedded", name)));
  return *bytes;
}

// The program runs on with no books: every lookup then finds nothing rather than failing.
Canon empty_canon_after(const CoreError& error) {
  log_error("Failed to load canon data: " + table_json::error_text(error));
  return Canon::build({}, AliasTables{});
}

}  // namespace

std::string_view testament_code(Testament testament) {
  switch (testament) {
    case Testament::OT:
      return "OT";
    case Testament::NT:
      return "NT";
    case Testament::DC:
      return "DC";
  }
  return "OT";
}

std::optional<Testament> testament_from_code(std::string_view code) {
  if (code == "OT") return Testament::OT;
  if (code == "NT") return Testament::NT;
  if (code == "DC") return Testament::DC;
  return std::nullopt;
}

std::int64_t Book::verse_count(std::int64_t chapter) const {
  // The test for less than 1 comes first, so the cast to unsigned never sees a negative number.
  // With 50 entries, chapter 50 reads index 49 and chapter 51 gives 0.
  if (chapter < 1 || static_cast<std::uint64_t>(chapter) > versesPerChapter.size()) return 0;
  return versesPerChapter[static_cast<std::size_t>(chapter - 1)];
}

Canon Canon::build(std::vector<Book> books, const AliasTables& tables) {
  Canon canon;
  canon.books = std::move(books);
  std::ranges::stable_sort(canon.books, {}, &Book::defaultOrder);
  // Positions are taken after the sort, which would otherwise move the books away from them. An
  // index, unlike a pointer, also stays right when the canon is copied.
  for (std::size_t i = 0; i < canon.books.size(); ++i) canon.by_id[canon.books[i].id] = i;
  for (const auto& book : canon.books) {
    // A book's own names go in before the table's, so for a key shared by several books the ids
    // found this way come first, in canonical order.
    for (const auto* name : {&book.id, &book.osis, &book.name, &book.shortName}) {
      canon.add_alias(*name, book.id);
    }
  }
  // The tables are sorted maps: entries go in by ascending key, whatever the file's order.
  for (const auto& [book_id, names] : tables.aliases) {
    for (const auto& name : names) canon.add_alias(name, book_id);
  }
  for (const auto& [key, book_ids] : tables.ambiguous) {
    for (const auto& book_id : book_ids) canon.add_alias(key, book_id);
  }
  // A separate pass marks each declared key as ambiguous, even one with an empty list, which adds
  // nothing to the alias index.
  for (const auto& [key, book_ids] : tables.ambiguous) {
    canon.ambiguous_keys.insert(normalize_book_name(key));
  }
  for (const auto& [title, book_id] : tables.douay) {
    canon.douay_index[normalize_book_name(title)] = book_id;
  }
  return canon;
}

void Canon::add_alias(std::string_view name, const std::string& book_id) {
  std::string key = normalize_book_name(name);
  if (key.empty()) return;
  auto& ids = alias_index[std::move(key)];
  // One book may yield the same key from several names; its id is kept once, because
  // resolve_book_title counts the ids to tell a unique key from a shared one.
  if (std::ranges::find(ids, book_id) == ids.end()) ids.push_back(book_id);
}

// The pointer leads into the books vector, so it holds only while the canon lives and its books
// are not changed.
const Book* Canon::book(std::string_view id) const {
  auto it = by_id.find(id);
  return it == by_id.end() ? nullptr : &books[it->second];
}

bool Canon::has_book_id(std::string_view path) const {
  return contains_id(file_stem(path));
}

const Book* Canon::multi_chapter_book(std::string_view id) const {
  const Book* found = book(id);
  return found && found->chapters >= 2 ? found : nullptr;
}

std::optional<Testament> Canon::testament(std::string_view id) const {
  const Book* found = book(id);
  if (!found) return std::nullopt;
  return found->testament;
}

std::string Canon::book_name(std::string_view id) const {
  const Book* found = book(id);
  return found ? found->name : std::string(id);
}

const std::vector<std::string>* Canon::alias_books(std::string_view key) const {
  auto it = alias_index.find(key);
  return it == alias_index.end() ? nullptr : &it->second;
}

bool Canon::is_ambiguous(std::string_view key) const {
  return ambiguous_keys.contains(key);
}

std::optional<std::string_view> Canon::douay_book(std::string_view key) const {
  auto it = douay_index.find(key);
  if (it == douay_index.end()) return std::nullopt;
  return std::string_view(it->second);
}

std::optional<std::string> resolve_book_title(const Canon& canon, std::string_view title,
                                              std::string_view versification_scheme) {
  std::string key = normalize_book_name(title);
  if (versification_scheme == "vulgate") {
    if (auto id = canon.douay_book(key)) return std::string(*id);
  }
  const auto* ids = canon.alias_books(key);
  if (ids && ids->size() == 1) return ids->front();
  return std::nullopt;
}

Canon load_canon_from(std::string_view books_json, std::string_view aliases_json) {
  auto books = read_books_table(books_json);
  // The aliases are read only when the books were, so if both tables are damaged one error is
  // logged, that of the books.
  auto tables = books ? read_aliases_table(aliases_json) : Result<AliasTables>(AliasTables{});
  if (!books) return empty_canon_after(books.error());
  if (!tables) return empty_canon_after(tables.error());
  return Canon::build(std::move(*books), *tables);
}

Canon load_canon() {
  auto books = embedded_table(BOOKS_TABLE);
  if (!books) return empty_canon_after(books.error());
  auto aliases = embedded_table(ALIASES_TABLE);
  if (!aliases) return empty_canon_after(aliases.error());
  return load_canon_from(*books, *aliases);
}

const Canon& global_canon() {
  // A function-local static is initialised once even when several threads arrive together.
  static const Canon canon = load_canon();
  return canon;
}

CanonSortKey canon_sort_key(std::string_view book_id, std::int64_t chapter, std::int64_t verse) {
  const Book* book = global_canon().book(book_id);
  // Order 0 places an unknown book before those of the canon, whose positions start at 1.
  return {book ? book->defaultOrder : 0, chapter, verse};
}

BookOrderMap book_order_map(const Canon& canon) {
  BookOrderMap order;
  for (const auto& book : canon.books) order[book.id] = book.defaultOrder;
  return order;
}

std::string format_range_label(std::string_view book_id, std::int64_t chapter,
                               std::int64_t verse_start, std::int64_t chapter_end,
                               std::int64_t verse_end) {
  std::string book = global_canon().book_name(book_id);
  // Chapters are compared first: a range from 1:5 to 2:5 has equal verse numbers and would
  // otherwise be shortened to a single verse.
  if (chapter != chapter_end) {
    return fmt::format("{} {}:{}\u2013{}:{}", book, chapter, verse_start, chapter_end, verse_end);
  }
  if (verse_start != verse_end) {
    return fmt::format("{} {}:{}\u2013{}", book, chapter, verse_start, verse_end);
  }
  return fmt::format("{} {}:{}", book, chapter, verse_start);
}

}  // namespace corvanel
