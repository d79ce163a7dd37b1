// The annotations window's list without its window: every highlight and note, narrowed by kind,
// book, colour and text, in Bible order or newest first.
//
// A library of years holds tens of thousands of entries and the filter runs at every key, so
// `AnnotationList` lowers each text once and sorts both orders once; a filter is then one pass.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scripture/annotations.h"

namespace corvanel {

struct AnnotationFilter {
  enum class Kind { Any = 0, Highlights = 1, Notes = 2 } kind = Kind::Any;
  std::optional<std::string> book_id;
  std::optional<std::string> color;
  std::string query;  // lower-cased; empty matches everything
  bool newest_first = false;
};

// Whether the entry passes the filter (the order flag aside).
bool filter_annotations(const AnnotationEntry& entry, const AnnotationFilter& filter);
// The entries that pass, sorted stably: Bible order, or newest first by the stored time.
std::vector<AnnotationEntry> filtered_annotations(const std::vector<AnnotationEntry>& entries,
                                                  const AnnotationFilter& filter);
// Passage, Kind, Text (line feeds as blanks, at most 200 characters) and Date.
std::vector<std::string> annotation_row_cells(const AnnotationEntry& entry);
// The book combo's ids after "All books": each book once, in the canon's order.
std::vector<std::string> annotation_book_ids(const std::vector<AnnotationEntry>& entries);

// The same answers as filtered_annotations, as positions into `entries()`.
class AnnotationList {
 public:
  AnnotationList() = default;
  explicit AnnotationList(std::vector<AnnotationEntry> entries);

  const std::vector<AnnotationEntry>& entries() const { return entries_; }
  std::vector<std::size_t> filter(const AnnotationFilter& filter) const;
  // Takes the entry out of both orders; false when no entry has the id and kind.
  bool remove(std::string_view id, AnnotationKind kind);

 private:
  bool passes(std::size_t i, const AnnotationFilter& filter) const;

  std::vector<AnnotationEntry> entries_;
  std::vector<std::string> lowered_text_;
  std::vector<std::string> lowered_label_;
  std::vector<std::size_t> bible_order_;
  std::vector<std::size_t> newest_order_;
  std::vector<bool> removed_;
};

}  // namespace corvanel
