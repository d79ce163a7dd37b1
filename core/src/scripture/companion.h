// Companion editions read back: the stories of an edition with the chapter spans each retells,
// one story's HTML and text, and the stories that retell any of a list of canonical chapters.
// The companion import writes these rows; a position inside an edition names the pseudo book
// "STORY" with the story's idx as its chapter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canon/chapter_ref.h"
#include "scripture/store.h"
#include "util/error.h"
#include "util/sqlite.h"

namespace corvanel {

inline constexpr std::string_view STORY_BOOK_ID = "STORY";

// Chapters chapterStart to chapterEnd of one book.
struct CompanionRef {
  std::string bookId;
  std::int64_t chapterStart = 0;
  std::int64_t chapterEnd = 0;

  bool operator==(const CompanionRef&) const = default;
};

// One story; refs in the order the import stored them.
struct CompanionSection {
  std::string versionId;
  std::string groupTitle;
  std::string title;
  std::vector<CompanionRef> refs;
  std::int64_t idx = 0;

  bool operator==(const CompanionSection&) const = default;
};

struct CompanionSectionHtml {
  std::string html;
  std::string plainText;
};

struct CompanionSectionText {
  std::string title;
  std::string groupTitle;
  std::string plainText;
};

// On a connection the caller holds. Stories in idx order; links to a missing story are dropped.
Result<std::vector<CompanionSection>> query_companion_sections(Connection& reader,
                                                               std::string_view version_id);
// Title, group title and text of one story, for the assistant's story context.
Result<std::optional<CompanionSectionText>> query_companion_section_text(
    Connection& reader, std::string_view version_id, std::int64_t idx);

// Each holds the reader for all of its statements (which are not one read transaction).
Result<std::vector<CompanionSection>> companion_sections(Store& store, std::string_view version_id);
Result<std::optional<CompanionSectionHtml>> companion_section_html(Store& store,
                                                                   std::string_view version_id,
                                                                   std::int64_t idx);
// Every story that retells one of the chapters, once, in order of first appearance: by the
// given chapters, then edition id, then idx.
Result<std::vector<CompanionSection>> companion_sections_for_chapters(
    Store& store, const std::vector<ChapterRef>& chapters);

// Whether story i opens a group: the first story, or one whose groupTitle differs byte-wise from
// the story before it. i must be less than sections.size().
bool section_starts_group(const std::vector<CompanionSection>& sections, std::size_t i);

}  // namespace corvanel
