// Bible content parsing: from an EPUB's package to the books, chapters and verses of a version.
// Detects the publisher layout, works out which documents hold which book, reads them once, has
// the parse workers segment the books in parallel and assembles the result in spine order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "canon/canon.h"
#include "epub/import_error.h"
#include "epub/package.h"
#include "epub/parse_worker.h"
#include "epub/source_layout.h"
#include "epub/import_progress.h"
#include "canon/versification.h"

namespace corvanel {

struct ParsedBible {
  std::string title;
  std::string creator;
  std::string language;
  std::string identifier;
  std::string publisher;
  std::string rights;
  std::string source;
  std::vector<ParsedBook> books;  // unit order, each canon book at most once
  std::vector<std::string> frontBackMatter;
  std::vector<std::string> warnings;
  bool verseLevel = true;  // every kept book had verses
  SourceLayout layout = SourceLayout::Generic;
};

// Far beyond any Bible's text: a crafted archive of many large documents is refused before it
// can exhaust memory.
inline constexpr std::uint64_t BOOK_DOCUMENTS_MAX_TOTAL = std::uint64_t{512} << 20;

// Fails with NoBibleBooks, StructureMismatch, Cancelled or NotZip. Returns only after every
// worker has ended. worker_limit replaces the processor count (tests and benchmarks).
ImportResult<ParsedBible> parse_bible_content(std::shared_ptr<const VersificationMap> versification,
                                              const EpubPackage& package, const EpubBytes& bytes,
                                              const ProgressCallback& progress,
                                              const std::atomic<bool>& cancel,
                                              std::optional<unsigned> worker_limit = std::nullopt);

// Each path's text; a path that cannot be read is left out. NotZip when the archive cannot be
// opened; a message error naming the document when one declares more than max_document_size
// bytes, and when the texts together pass BOOK_DOCUMENTS_MAX_TOTAL.
ImportResult<DocumentTexts> read_book_documents(
    const EpubBytes& bytes, const std::vector<std::string>& paths,
    std::uint64_t max_document_size = CONTENT_DOCUMENT_MAX_SIZE);

// The outcomes in unit order into the bible's books and warnings; the first error (in unit
// order) is returned, and a run marked failed without an error slot is still a failure.
ImportResult<void> assemble_books(std::vector<std::optional<BookParseOutcome>>& slots,
                                  bool run_failed, ParsedBible& bible);

// Books without a single verse must at least have about the canon's chapters: StructureMismatch
// when fewer than 60 % of the books of two chapters or more are within one chapter of it.
std::optional<ImportError> check_chapter_structure(const std::vector<ParsedBook>& books,
                                                   const Canon& canon);

}  // namespace corvanel
