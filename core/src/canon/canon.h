// The canon: the fixed list of the 85 books the program knows, their ids, names, order and
// verse counts, with the index from book-name matching keys to book ids. Built once per process
// from the embedded tables and read-only afterwards, so any thread may read it without a lock.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canon/book_name.h"
#include "util/string_hash.h"
#include "canon/verse_key.h"

namespace corvanel {

enum class Testament : std::uint8_t { OT = 0, NT = 1, DC = 2 };

// "OT", "NT", "DC": the JSON form.
std::string_view testament_code(Testament testament);
std::optional<Testament> testament_from_code(std::string_view code);

struct Book {
  std::string id;  // three upper-case letters or digits, e.g. "GEN", "1SA"
  std::string osis;
  std::string name;  // what labels and titles show
  std::string shortName;
  Testament testament = Testament::OT;
  std::int64_t defaultOrder = 0;  // 1-based position in canonical order
  std::int64_t chapters = 0;
  std::vector<std::int64_t> versesPerChapter;  // entry i: verses of chapter i + 1

  // 0 for a chapter outside 1..versesPerChapter.size().
  std::int64_t verse_count(std::int64_t chapter) const;
};

// The aliases table as read: further names per book id, short keys declared to name several
// books, and the Douay–Rheims titles. Sorted maps, because the alias index is filled in
// ascending byte order of these keys whatever their order in the file.
struct AliasTables {
  std::map<std::string, std::vector<std::string>> aliases;
  std::map<std::string, std::vector<std::string>> ambiguous;
  std::map<std::string, std::string> douay;
};

struct Canon {
  std::vector<Book> books;  // ascending defaultOrder
  StringMap<std::size_t> by_id;
  // Matching key → book ids in first-added order, no id twice.
  StringMap<std::vector<std::string>> alias_index;
  StringSet ambiguous_keys;
  StringMap<std::string> douay_index;

  static Canon build(std::vector<Book> books, const AliasTables& tables);
  void add_alias(std::string_view name, const std::string& book_id);

  // Lookups by exact, case-sensitive id; absent (nullptr / nothing) for an id not in the canon.
  const Book* book(std::string_view id) const;
  bool contains_id(std::string_view id) const { return book(id) != nullptr; }
  // Whether an archive entry's file stem is a book id, as eBible names its book documents
  // ("OEBPS/GEN.xhtml"; "gen.xhtml" is not one).
  bool has_book_id(std::string_view path) const;
  // The book when it has two chapters or more; books of one chapter say nothing about structure.
  const Book* multi_chapter_book(std::string_view id) const;
  std::optional<Testament> testament(std::string_view id) const;
  // The book's name, or the id itself when the canon does not hold it.
  std::string book_name(std::string_view id) const;

  // Lookups by matching key (already made by normalize_book_name).
  const std::vector<std::string>* alias_books(std::string_view key) const;
  bool is_ambiguous(std::string_view key) const;
  std::optional<std::string_view> douay_book(std::string_view key) const;
};

// The book a title found in an imported book names: under the "vulgate" scheme a Douay–Rheims
// title first ("1 Kings" is 1SA there), then the alias index, where a key naming several books
// resolves to none.
std::optional<std::string> resolve_book_title(const Canon& canon, std::string_view title,
                                              std::string_view versification_scheme);

// The process-wide canon, built from the embedded tables by the first caller; callers arriving
// meanwhile wait for it.
const Canon& global_canon();
// Builds a canon from the embedded tables; a damaged table is logged once ("Failed to load canon
// data: …") and gives an empty canon.
Canon load_canon();
// The same from given table texts.
Canon load_canon_from(std::string_view books_json, std::string_view aliases_json);

struct CanonSortKey {
  std::int64_t order = 0;  // the book's defaultOrder; 0 for a book the canon does not hold
  std::int64_t chapter = 0;
  std::int64_t verse = 0;
  auto operator<=>(const CanonSortKey&) const = default;
};

// Bible order of verses by the process-wide canon.
CanonSortKey canon_sort_key(std::string_view book_id, std::int64_t chapter, std::int64_t verse);
inline CanonSortKey canon_sort_key(const VerseKey& key) {
  return canon_sort_key(key.bookId, key.chapter, key.verse);
}

// For highlight and note entries (anything with bookId, chapter and verseStart): whether a's
// range starts strictly before b's in Bible order.
template <typename Entry>
bool range_start_precedes(const Entry& a, const Entry& b) {
  return canon_sort_key(a.bookId, a.chapter, a.verseStart) <
         canon_sort_key(b.bookId, b.chapter, b.verseStart);
}

// Book id → defaultOrder for every book of the canon: the search's order map.
using BookOrderMap = StringMap<std::int64_t>;
BookOrderMap book_order_map(const Canon& canon);

// Order of verse search hits (anything with bookId, chapter, verse and versionId): book order
// from the map (a book missing from it counts 999; an empty map skips this step), then chapter,
// verse and versionId in byte order.
template <typename Hit>
bool search_hit_precedes(const BookOrderMap& order, const Hit& a, const Hit& b) {
  if (!order.empty()) {
    auto order_of = [&](const std::string& id) {
      auto it = order.find(id);
      return it == order.end() ? std::int64_t{999} : it->second;
    };
    std::int64_t oa = order_of(a.bookId), ob = order_of(b.bookId);
    if (oa != ob) return oa < ob;
  }
  if (a.chapter != b.chapter) return a.chapter < b.chapter;
  if (a.verse != b.verse) return a.verse < b.verse;
  return std::string_view(a.versionId) < std::string_view(b.versionId);
}

// "John 3:16", "Romans 5:1–11", "Genesis 1:1–2:3" (EN DASH), named by the process-wide canon.
std::string format_range_label(std::string_view book_id, std::int64_t chapter,
                               std::int64_t verse_start, std::int64_t chapter_end,
                               std::int64_t verse_end);

}  // namespace corvanel
