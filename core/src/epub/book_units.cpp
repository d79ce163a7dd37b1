#include "epub/book_units.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "epub/chapter_builder.h"
#include "epub/html.h"
#include "epub/title_matcher.h"
#include "util/data_folder.h"
#include "util/string_hash.h"

namespace corvanel {
namespace {

constexpr std::int64_t NO_BOOK_DEPTH = std::numeric_limits<std::int64_t>::max();

// Path → position of its first occurrence in the spine.
StringMap<std::size_t> spine_positions(const std::vector<std::string>& spine) {
  StringMap<std::size_t> positions;
  for (std::size_t i = 0; i < spine.size(); ++i) positions.try_emplace(spine[i], i);
  return positions;
}

void sort_boundaries(std::vector<BookBoundary>& boundaries) {
  // Within one document a boundary without a fragment stands for the document's start.
  std::ranges::stable_sort(boundaries, [](const BookBoundary& a, const BookBoundary& b) {
    if (a.spineIndex != b.spineIndex) return a.spineIndex < b.spineIndex;
    return !a.fragment.has_value() && b.fragment.has_value();
  });
}

BookSource unit_for(const BookBoundary& book, const BookBoundary* next,
                    const std::vector<std::string>& spine) {
  BookSource unit{*book.bookId, {}, std::nullopt, book.fragment, std::nullopt};
  if (next && next->spineIndex == book.spineIndex) {
    unit.documents = {spine[book.spineIndex]};
    unit.end_anchor = next->fragment;
  } else {
    std::size_t end = spine.size();
    if (next) end = next->spineIndex + (next->fragment ? 1 : 0);
    end = std::min(std::max(end, book.spineIndex + 1), spine.size());
    unit.documents.assign(spine.begin() + static_cast<std::ptrdiff_t>(book.spineIndex),
                          spine.begin() + static_cast<std::ptrdiff_t>(end));
    if (next && next->fragment && unit.documents.back() == spine[next->spineIndex]) {
      unit.end_anchor = next->fragment;
    }
  }
  if (books_for_alias(book.label).size() == 1) unit.title = book.label;
  return unit;
}

constexpr std::size_t SEVERAL_UNITS = std::numeric_limits<std::size_t>::max();

// Psalms listed once, at the first of its five documents, reaches the others only through its
// psalms' entries; where the spine puts one of them after a document a boundary names (a plate
// listed at the end of the contents, another book), the ranges alone would lose it or give it to
// that other book. books[u] is the boundary of units[u].
void take_nested_documents(const std::vector<const BookBoundary*>& books,
                           const std::vector<BookBoundary>& boundaries,
                           const std::vector<std::string>& spine, std::vector<BookSource>& units) {
  std::set<std::size_t> named;
  for (const BookBoundary& boundary : boundaries) named.insert(boundary.spineIndex);
  std::map<std::size_t, std::size_t> reached;  // spine position → the one unit reaching it
  for (std::size_t u = 0; u < books.size(); ++u) {
    for (std::size_t position : books[u]->nested) {
      if (named.contains(position)) continue;
      auto [it, added] = reached.try_emplace(position, u);
      if (!added && it->second != u) it->second = SEVERAL_UNITS;
    }
  }
  StringMap<std::size_t> positions = spine_positions(spine);
  for (const auto& [position, u] : reached) {
    if (u == SEVERAL_UNITS) continue;
    const std::string& path = spine[position];
    std::vector<std::string>& documents = units[u].documents;
    if (std::ranges::find(documents, path) != documents.end()) continue;
    auto at = std::ranges::find_if(documents, [&](const std::string& document) {
      return positions.find(document)->second > position;
    });
    // The cut at a fragment applies to the first or last document; the book stays as cut.
    if (at == documents.begin() && units[u].start_anchor) continue;
    if (at == documents.end() && units[u].end_anchor) continue;
    documents.insert(at, path);
    // A document no boundary names is neither another unit's first one nor the one it ends in,
    // so taking it away leaves that unit's cuts as they were.
    for (std::size_t other = 0; other < units.size(); ++other) {
      if (other != u) std::erase(units[other].documents, path);
    }
  }
}

}  // namespace

std::vector<BookSource> ebible_book_units(const std::vector<std::string>& spine, const Canon& canon,
                                          std::vector<std::string>& front_back_matter) {
  std::vector<BookSource> units;
  for (const std::string& path : spine) {
    std::string stem(file_stem(path));
    if (canon.has_book_id(path)) {
      units.push_back(
          BookSource{std::move(stem), {path}, std::nullopt, std::nullopt, std::nullopt});
    } else {
      front_back_matter.push_back(std::move(stem));
    }
  }
  return units;
}

std::vector<BookBoundary> toc_book_boundaries(const std::vector<TocEntry>& toc,
                                              const std::vector<std::string>& spine, bool vulgate,
                                              std::vector<std::string>& front_back_matter) {
  StringMap<std::size_t> positions = spine_positions(spine);
  std::vector<BookBoundary> kept;
  // A contents listing its books over and over would make every repeat a unit of its own, each
  // parsed in full and then dropped as a copy; an entry met again adds no boundary.
  std::set<std::tuple<std::string_view, std::string_view, std::optional<std::string_view>>> seen;
  std::int64_t book_depth = NO_BOOK_DEPTH;
  for (const TocEntry& entry : toc) {
    auto position = positions.find(entry.path);
    if (position == positions.end()) continue;
    if (seen.contains({entry.label, entry.path, entry.fragment})) continue;
    std::int64_t depth = entry.depth;
    if (auto id = match_book_title(entry.label, vulgate)) {
      // A book's entry followed by its own first chapter's, or the same entry twice.
      if (!kept.empty() && kept.back().bookId == id) {
        if (depth > book_depth) kept.back().nested.push_back(position->second);
        continue;
      }
      kept.push_back(BookBoundary{entry.label, entry.fragment, std::move(id), position->second});
      seen.emplace(entry.label, entry.path, entry.fragment);
      book_depth = depth;
    } else if (kept.empty() || depth <= book_depth) {
      kept.push_back(BookBoundary{entry.label, entry.fragment, std::nullopt, position->second});
      seen.emplace(entry.label, entry.path, entry.fragment);
      front_back_matter.push_back(entry.label);
      book_depth = NO_BOOK_DEPTH;
    } else {
      // A chapter or section link nested below the book kept last.
      kept.back().nested.push_back(position->second);
    }
  }
  return kept;
}

std::optional<std::string> header_book_title(std::string_view document_text) {
  HtmlDocument doc = parse_html_document(document_text.substr(0, BOOK_HEADER_SCAN_BYTES));
  for (NodeId id : doc.descendants(ROOT_NODE)) {
    if (doc.node(id).is_element() && doc.node(id).has_epub_type("title")) {
      return collapse_whitespace(collect_text(doc, id));
    }
  }
  return std::nullopt;
}

std::vector<BookSource> spine_book_units(const std::vector<std::string>& spine,
                                         const DocumentTexts& texts, bool vulgate,
                                         std::vector<std::string>& front_back_matter) {
  std::vector<BookSource> units;
  bool continues = false;  // the document before was part of the last unit
  for (const std::string& path : spine) {
    auto text = texts.find(path);
    std::optional<std::string> title;
    if (text != texts.end()) title = header_book_title(text->second);
    std::optional<std::string> id;
    if (title) id = match_book_title(*title, vulgate);
    if (!id) {
      front_back_matter.emplace_back(file_stem(path));
      continues = false;
      continue;
    }
    if (continues && units.back().id == *id) {
      units.back().documents.push_back(path);
      continue;
    }
    std::optional<std::string> name;
    if (books_for_alias(*title).size() == 1) name = *title;
    units.push_back(
        BookSource{std::move(*id), {path}, std::move(name), std::nullopt, std::nullopt});
    continues = true;
  }
  return units;
}

std::vector<BookSource> toc_book_units(const std::vector<TocEntry>& toc,
                                       const std::vector<std::string>& spine, bool vulgate,
                                       std::vector<std::string>& front_back_matter) {
  std::vector<BookBoundary> boundaries =
      toc_book_boundaries(toc, spine, vulgate, front_back_matter);
  sort_boundaries(boundaries);
  std::vector<BookSource> units;
  std::vector<const BookBoundary*> books;
  for (std::size_t k = 0; k < boundaries.size(); ++k) {
    if (!boundaries[k].bookId) continue;
    const BookBoundary* next = k + 1 < boundaries.size() ? &boundaries[k + 1] : nullptr;
    units.push_back(unit_for(boundaries[k], next, spine));
    books.push_back(&boundaries[k]);
  }
  take_nested_documents(books, boundaries, spine, units);
  return units;
}

}  // namespace corvanel
