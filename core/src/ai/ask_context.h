// Context items that do not depend on windows: a typed passage quoted in the version being read,
// the Reading item's label, a companion story's linked chapters, and the span of selected verses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/ask_context_item.h"
#include "canon/canon.h"
#include "canon/verse_key.h"
#include "canon/verse_range.h"
#include "scripture/companion.h"
#include "scripture/store.h"
#include "util/error.h"
#include "util/string_hash.h"

namespace corvanel {

inline constexpr std::string_view PASSAGE_NOT_IN_VERSION =
    "(This passage is not in the current version.)";

// An item with a new random id and no file name: every context item is made here.
AskContextItem new_context_item(AskContextKind kind, std::string label, std::string content);

struct ReadingStory {
  std::string title;
  std::string group_title;
  std::vector<std::pair<std::string, std::string>> passages;  // (label, key) per linked span
  std::string plain_text;
};

// What the reader shows when a question is asked.
struct ReadingContext {
  std::string version_id;
  std::string version_title;
  std::string version_abbrev;
  std::string book_id;
  std::string book_name;
  std::vector<std::pair<std::string, std::int64_t>> canonical_chapters;
  std::string chapter_text;
  std::optional<std::pair<std::string, std::string>> selection;  // (label, text)
  std::optional<ReadingStory> story;  // present exactly for a companion edition
  std::int64_t chapter = 0;
};

std::string reading_context_label(const ReadingContext& context);

// Book id -> the version's own name of the book; a later row replaces an earlier one.
Result<StringMap<std::string>> native_book_names(Connection& connection,
                                                 std::string_view version_id);
// "{verse} {text}" per non-empty verse of the canonical chapter, in verse order.
Result<std::vector<std::string>> passage_verse_lines(Connection& connection,
                                                     std::string_view version_id,
                                                     std::string_view book_id, std::int64_t chapter,
                                                     std::int64_t first_verse,
                                                     std::int64_t last_verse);

// Parses the typed reference and appends a Passage item quoting it to pending. False when the
// text names no passage; the store's error when a query fails (then nothing is added).
Result<bool> add_passage_context(Store& store, std::vector<AskContextItem>& pending,
                                 std::string_view reference_text, std::string_view version_id,
                                 std::string_view version_label);

std::vector<std::pair<std::string, std::int64_t>> expand_chapter_ranges(
    const std::vector<CompanionRef>& refs);
// Per span: ("Romans 5" or "Romans 5–7", "ROM.5").
std::vector<std::pair<std::string, std::string>> chapter_range_labels(
    const std::vector<CompanionRef>& refs, const Canon& canon);

// From the first selected verse in Bible order to the last one of the same book.
std::optional<VerseRange> earliest_passage(const std::vector<VerseKey>& keys);

}  // namespace corvanel
