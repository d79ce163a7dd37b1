// The content-document parse workers: a pool of threads that take a Bible's books one after the
// other, parse each book's documents into document trees, cut them to the book's part, segment
// them by publisher layout and leave one outcome per book in its own slot.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "canon/canon.h"
#include "epub/chapter_builder.h"
#include "epub/import_error.h"
#include "epub/source_layout.h"
#include "epub/import_progress.h"
#include "util/string_hash.h"
#include "canon/versification.h"

namespace corvanel {

// One book to parse.
struct BookSource {
  std::string id;                           // canon book id
  std::vector<std::string> documents;       // archive entry paths in reading order; at least one
  std::optional<std::string> title;         // the table of contents' label when it names this book
  std::optional<std::string> start_anchor;  // where the book begins in its first document
  std::optional<std::string> end_anchor;    // where the next book begins in its last document

  bool operator==(const BookSource&) const = default;
};
// The parse run's word for the same record.
using BookUnit = BookSource;

struct ParsedBook {
  std::string id;
  std::string title;  // stored as the book's native name
  std::vector<BuiltChapter> chapters;
  bool verses_found = false;
  std::vector<std::string> warnings;

  bool operator==(const ParsedBook&) const = default;
};

using BookParseOutcome = ImportResult<ParsedBook>;
// Archive entry path → document text; read before the workers start, then only read.
using DocumentTexts = StringMap<std::string>;

// Document text the workers parse at once: a tree takes several times its text, so the budget
// bounds the import's memory whatever the archive holds. A book larger than the budget is
// parsed alone.
inline constexpr std::uint64_t PARSE_BYTES_IN_FLIGHT = std::uint64_t{8} << 20;
// A content document whose tree passes this many nodes (about 256 MB) is refused; real books
// stay far below (a 10 MB book document has about 300,000).
inline constexpr std::size_t HTML_DOCUMENT_MAX_NODES = 2'000'000;

// What the verse parser shares with its workers for one run. Everything it refers to belongs to
// the verse parser, which outlives the workers.
struct BookParseContext {
  BookParseContext(std::span<const BookSource> books, const std::atomic<bool>& cancel,
                   const DocumentTexts& document_texts, SourceLayout layout,
                   std::shared_ptr<const VersificationMap> versification, const Canon& canon,
                   std::string_view package_title, const ProgressCallback& progress);

  std::atomic<std::size_t> next_book{0};
  std::span<const BookSource> books;
  const std::atomic<bool>& cancel;
  const DocumentTexts& document_texts;
  SourceLayout layout;
  std::shared_ptr<const VersificationMap> versification;
  const Canon& canon;
  std::string_view package_title;
  // Slot i gets book i's outcome; held only while one slot is written.
  std::mutex results_lock;
  std::vector<std::optional<BookParseOutcome>> results;
  std::atomic<std::size_t> books_done{0};
  const ProgressCallback& progress;
  // Set by the first internal failure: the run is lost, so no worker takes a further book.
  std::atomic<bool> failed{false};
  // Admission of books by the size of their documents.
  std::uint64_t byte_budget = PARSE_BYTES_IN_FLIGHT;
  std::size_t max_document_nodes = HTML_DOCUMENT_MAX_NODES;
  std::mutex budget_lock;
  std::condition_variable budget_freed;
  std::uint64_t bytes_in_flight = 0;
  std::uint64_t peak_bytes_in_flight = 0;
};

// One worker's body: takes books until none is left. Never throws: an internal failure while a
// book is handled becomes that book's error outcome (and is logged).
void parse_content_documents(BookParseContext& context);

// Steps B1 to B4 for one book, on the calling thread.
ParsedBook parse_book(const BookParseContext& context, const BookSource& book);

// min(books, processors limited to 16), processors being taken as 4 when the system reports 0.
std::size_t parse_worker_count(std::size_t books, unsigned processors);

// Runs the workers on up to worker_count threads scoped to the call and waits for all of them.
// When no thread can be started the calling thread does the work itself.
void run_parse_workers(BookParseContext& context, std::size_t worker_count);

}  // namespace corvanel
