// Writing a highlight change: the rows of the book that share or touch a verse of the selection
// are cut into single verses, the selection is recoloured (or cleared), and the result goes back
// as maximal runs of consecutive verses of one colour, one row each. Same-colour neighbours fuse,
// another colour inside a row splits it, a cleared middle leaves two rows.
//
// Runs on the Store's writer connection, in one transaction: any failure rolls it back, so the
// table is as it was.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "canon/verse_key.h"
#include "canon/verse_range.h"
#include "scripture/annotations.h"
#include "util/error.h"
#include "util/sqlite.h"

namespace corvanel {

// A stretch of consecutive verses of one colour, written as one row.
struct HighlightRun {
  VerseKey first;
  VerseKey last;
  std::string_view color;
};

// Whether the canon can name every verse of the row, so that cutting it into verses and joining
// them again gives the same range. A row over a chapter the canon cannot count (a book it lacks,
// a chapter beyond the book), running backwards or too long to expand cannot be rebuilt and is
// never rewritten.
bool highlight_range_rebuildable(const VerseRange& range);

// Inserts the run as a new row (new id, updatedAt now). It keeps the creation time of the first
// touched row of its colour that contains its first verse; else it is created now.
Status merge_highlight_rows(const HighlightRun& run, std::span<const Highlight> touched,
                            std::string_view now, Statement& insert);

// Highlights the selection in the colour, or clears it with none. now: the database time text.
Status rewrite_highlights(Connection& writer, const VerseRange& selection,
                          std::optional<HighlightColor::Value> color, std::string_view now);

}  // namespace corvanel
