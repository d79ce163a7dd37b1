// The Studies view's list, apart from its window: the loaded Studies narrowed by the filter text,
// a tag and a book, grouped by the chapters they are linked to (Bible order) or in one "Newest
// first" group; the tags and books its combos offer; the Date column; and the Markdown the
// reading pane shows for a Study. Pure: the view fills its controls from these.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scripture/studies.h"

namespace corvanel {

inline constexpr std::string_view UNLINKED_GROUP = "Unlinked";
inline constexpr std::string_view NEWEST_FIRST_GROUP = "Newest first";

struct StudyListFilter {
  std::string text;                // as typed; matched lower-cased, untrimmed
  std::optional<std::string> tag;  // exact, case-sensitive
  std::optional<std::string> book;
  bool newest_first = false;
};

struct StudyGroup {
  std::string label;
  std::vector<Study> studies;
  std::optional<std::string> book_id;
  std::int64_t chapter = 0;
  std::int64_t order_key = 0;  // Bible order only
};

// What the filter text is looked for in, lower-cased once: a Study's title, question, answer and
// notes, each lowered on its own and joined by NUL, which no typed text holds.
std::string study_search_text(const Study& study);

// Groups in display order, each with its Studies in display order. `search_texts`, when given,
// holds study_search_text of each Study in turn, so that a filter key lowers nothing again.
std::vector<StudyGroup> group_studies(const std::vector<Study>& studies,
                                      const std::vector<StudyRef>& refs,
                                      const StudyListFilter& filter,
                                      std::span<const std::string> search_texts = {});

// Every tag of every Study once, in byte order (capitals first).
std::vector<std::string> studies_tags(const std::vector<Study>& studies);
// Every linked book once, in canon order (an unknown book counts as 0).
std::vector<std::string> studies_books(const std::vector<StudyRef>& refs);
// The entry a refilled combo selects: the old one when it still exists beyond "All …", else 0.
int carried_combo_index(int old_index, std::size_t value_count);

// "2024-05-01" of "2024-05-01 10:00:00.000": the first 10 bytes when they end on a character.
std::string study_list_date(std::string_view updated_at);
// The reading pane's text: title, passages as [[ref: links, tags, question, answer, notes.
std::string study_pane_markdown(const Study& study, const std::vector<StudyRef>& study_refs);

}  // namespace corvanel
