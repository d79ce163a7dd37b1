/*
 * Filters and orders highlights and notes in two ways that must agree. The free functions lower
 * and sort on every call, while AnnotationList prepares lowered texts and two sorted index lists
 * in its constructor and then only walks one of them per filter. Both share passes_fields and the
 * same orderings, so a change to the query test has to be made in filter_annotations and in
 * AnnotationList::passes.
 */
#include "scripture/annotation_list.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

#include "canon/canon.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace corvanel {
namespace {

constexpr std::size_t TEXT_CELL_CHARS = 200;

bool passes_fields(const AnnotationEntry& entry, const AnnotationFilter& filter) {
  bool is_note = entry.kind == AnnotationKind::Note;
  if (filter.kind == AnnotationFilter::Kind::Highlights && is_note) return false;
  if (filter.kind == AnnotationFilter::Kind::Notes && !is_note) return false;
  if (filter.book_id && entry.range.bookId != *filter.book_id) return false;
  // An entry without a colour compares unequal to the one asked for, so it drops out.
  if (filter.color && entry.color != filter.color) return false;
  return true;
}

// Looks at the start verse only; entries that start at the same verse tie and keep their input
// order under the stable sorts.
bool bible_before(const AnnotationEntry& a, const AnnotationEntry& b) {
  return canon_sort_key(a.range.bookId, a.range.chapter, a.range.verseStart) <
         canon_sort_key(b.range.bookId, b.range.chapter, b.range.verseStart);
}

// Compares the stored text, so it follows time only while the stamps share a format that sorts
// chronologically.
bool newer(const AnnotationEntry& a, const AnnotationEntry& b) { return a.createdAt > b.createdAt; }

}  // namespace

bool filter_annotations(const AnnotationEntry& entry, const AnnotationFilter& filter) {
  if (!passes_fields(entry, filter)) return false;
  // The query is used as given: the caller must lower it, or "Grace" would not find "grace".
  if (filter.query.empty()) return true;
  return unicode::to_lower(entry.text).find(filter.query) != std::string::npos ||
         unicode::to_lower(entry.label).find(filter.query) != std::string::npos;
}

std::vector<AnnotationEntry> filtered_annotations(const std::vector<AnnotationEntry>& entries,
                                                  const AnnotationFilter& filter) {
  std::vector<AnnotationEntry> kept;
  std::copy_if(entries.begin(), entries.end(), std::back_inserter(kept),
               [&](const AnnotationEntry& entry) { return filter_annotations(entry, filter); });
  std::stable_sort(kept.begin(), kept.end(), filter.newest_first ? newer : bible_before);
  return kept;
}

std::vector<std::string> annotation_row_cells(const AnnotationEntry& entry) {
  std::string text = entry.text;
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::string kind = entry.kind == AnnotationKind::Note
                         ? "Note"
                         : fmt::format("Highlight ({})", entry.color.value_or(""));
  // Cutting by code points keeps multi-byte characters whole. The date is the stamp's first ten
  // characters, or all of a shorter one.
  return {entry.label, kind, std::string(utf8::first_code_points(text, TEXT_CELL_CHARS)),
          entry.createdAt.substr(0, 10)};
}

std::vector<std::string> annotation_book_ids(const std::vector<AnnotationEntry>& entries) {
  std::vector<std::string> ids;
  StringMap<bool> seen;
  for (const AnnotationEntry& entry : entries) {
    // try_emplace reports true only the first time a book id is seen, which drops the repeats.
    if (seen.try_emplace(entry.range.bookId, true).second) ids.push_back(entry.range.bookId);
  }
  std::stable_sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
    // Only the book's place matters, so chapter and verse are passed as 0.
    return canon_sort_key(a, 0, 0).order < canon_sort_key(b, 0, 0).order;
  });
  return ids;
}

// removed_ takes its size from the member entries_, which is declared earlier and so already
// filled; the parameter has been moved from by then.
AnnotationList::AnnotationList(std::vector<AnnotationEntry> entries)
    : entries_(std::move(entries)), removed_(entries_.size(), false) {
  lowered_text_.reserve(entries_.size());
  lowered_label_.reserve(entries_.size());
  for (const AnnotationEntry& entry : entries_) {
    lowered_text_.push_back(unicode::to_lower(entry.text));
    lowered_label_.push_back(unicode::to_lower(entry.label));
  }
  // Keys are computed once per entry, so the sort does not rebuild them at each comparison.
  std::vector<CanonSortKey> keys;
  keys.reserve(entries_.size());
  for (const AnnotationEntry& e : entries_) {
    keys.push_back(canon_sort_key(e.range.bookId, e.range.chapter, e.range.verseStart));
  }
  bible_order_.resize(entries_.size());
  std::iota(bible_order_.begin(), bible_order_.end(), std::size_t{0});
  // Copied before the Bible sort, so entries with equal times keep their input order, as in
  // filtered_annotations.
  newest_order_ = bible_order_;
  std::stable_sort(bible_order_.begin(), bible_order_.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::stable_sort(newest_order_.begin(), newest_order_.end(), [&](std::size_t a, std::size_t b) {
    return newer(entries_[a], entries_[b]);
  });
}

bool AnnotationList::passes(std::size_t i, const AnnotationFilter& filter) const {
  if (removed_[i] || !passes_fields(entries_[i], filter)) return false;
  if (filter.query.empty()) return true;
  return lowered_text_[i].find(filter.query) != std::string::npos ||
         lowered_label_[i].find(filter.query) != std::string::npos;
}

// Walks an order that is already sorted, so the kept positions need no sorting.
std::vector<std::size_t> AnnotationList::filter(const AnnotationFilter& filter) const {
  const std::vector<std::size_t>& order = filter.newest_first ? newest_order_ : bible_order_;
  std::vector<std::size_t> kept;
  kept.reserve(order.size());
  for (std::size_t i : order) {
    if (passes(i, filter)) kept.push_back(i);
  }
  return kept;
}

bool AnnotationList::remove(std::string_view id, AnnotationKind kind) {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (!removed_[i] && entries_[i].kind == kind && entries_[i].id == id) {
      // Only marks the entry: erasing it would shift the positions held in both orders and any
      // that filter() returned earlier. entries() therefore still contains it, and a second
      // removal finds nothing.
      removed_[i] = true;
      return true;
    }
  }
  return false;
}

}  // namespace corvanel
