#include "epub/book_units.h"

#include <algorithm>
#include <cstdint>
#include <limits>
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
      if (!kept.empty() && kept.back().bookId == id) continue;
      kept.push_back(BookBoundary{entry.label, entry.fragment, std::move(id), position->second});
      seen.emplace(entry.label, entry.path, entry.fragment);
      book_depth = depth;
    } else if (kept.empty() || depth <= book_depth) {
      kept.push_back(BookBoundary{entry.label, entry.fragment, std::nullopt, position->second});
      seen.emplace(entry.label, entry.path, entry.fragment);
      front_back_matter.push_back(entry.label);
      book_depth = NO_BOOK_DEPTH;
    }
    // Otherwise a chapter or section link nested below a book.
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
  for (std::size_t k = 0; k < boundaries.size(); ++k) {
    if (!boundaries[k].bookId) continue;
    const BookBoundary* next = k + 1 < boundaries.size() ? &boundaries[k + 1] : nullptr;
    units.push_back(unit_for(boundaries[k], next, spine));
  }
  return units;
}

}  // namespace corvanel
