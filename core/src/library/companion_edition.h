// Companion editions: a book of retold Bible stories, cut into stories that each link to the
// chapters they retell, stored beside the Bibles and read in its own order.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "canon/canon.h"
#include "epub/import_error.h"
#include "epub/package.h"
#include "library/epub_import.h"
#include "epub/import_progress.h"
#include "library/import_report.h"
#include "scripture/store.h"
#include "util/data_folder.h"

namespace corvanel {

// Chapters chapterStart to chapterEnd of one canon book.
struct PassageSpan {
  std::string bookId;
  std::uint64_t chapterStart = 0;
  std::uint64_t chapterEnd = 0;

  bool operator==(const PassageSpan&) const = default;
};

// One reference as the segmenter met it, before the passages are linked to their stories.
struct RefMark {
  std::string bookId;
  std::uint64_t chapterStart = 0;
  std::uint64_t chapterEnd = 0;
  std::uint64_t sectionIdx = 0;
  bool isRange = false;

  bool operator==(const RefMark&) const = default;
};

// One story.
struct SegmentedSection {
  std::string groupTitle;
  std::string title;
  std::string html;
  std::string plainText;
  std::vector<PassageSpan> refs;
  std::uint64_t idx = 0;

  bool operator==(const SegmentedSection&) const = default;
};

// Nothing when the book is not a companion edition (fewer than 10 linked stories, or links into
// fewer than 5 books).
std::optional<std::vector<SegmentedSection>> segment_companion_book(const Canon& canon,
                                                                    const EpubPackage& package,
                                                                    const EpubBytes& bytes);

ImportResult<ImportOutcome> store_companion_edition(
    const SharedStore& store, const DataFolder& data_folder,
    const std::vector<SegmentedSection>& sections, const EpubPackage& package,
    const EpubBytes& bytes, const std::filesystem::path& path, const std::string& content_hash,
    const ImportOptions& options, std::chrono::steady_clock::time_point started,
    const ProgressCallback& progress, const std::atomic<bool>& cancel);

std::optional<PassageSpan> parse_passage_line(std::string_view line);
std::vector<SegmentedSection> link_section_passages(std::vector<SegmentedSection> sections,
                                                    const std::vector<RefMark>& marks);

// One (book id, chapter) key per chapter each span covers.
void companion_chapter_keys(const std::vector<PassageSpan>& refs,
                            std::set<std::pair<std::string, std::uint64_t>>& keys);

// The report of a companion import: no book lines, the number of books the stories link to, and
// one warning that counts the stories and the chapters and books they link to.
ImportReport companion_import_report(const std::vector<SegmentedSection>& sections,
                                     double duration_seconds);

}  // namespace corvanel
