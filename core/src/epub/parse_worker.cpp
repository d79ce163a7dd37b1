/*
 * Turns a list of books into one outcome each, on several threads that draw book numbers from a
 * shared counter. A book waits for room in a byte budget, its documents become trees cut at the
 * book's anchors, the layout picks how chapters are segmented, and the book or its error goes into
 * the slot with its index. Too much markup fails one book, whereas an unexpected exception also
 * sets a flag that stops workers from taking more. Once run_parse_workers returns, its threads are
 * joined and the slots can be read without the lock.
 */
#include "epub/parse_worker.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <set>
#include <system_error>
#include <thread>

#include "epub/book_title.h"
#include "epub/html.h"
#include "epub/inline_segmenter.h"
#include "epub/markup_segmenter.h"
#include "epub/markup_walk.h"
#include "epub/verse_markers.h"
#include "util/log.h"

namespace corvanel {
namespace {

constexpr unsigned MAX_PARSE_WORKERS = 16;
constexpr unsigned UNKNOWN_PROCESSORS = 4;

// An empty fragment ("book.xhtml#") would match the first element without an id.
std::optional<std::string> usable_anchor(const std::optional<std::string>& anchor) {
  if (anchor && !anchor->empty()) return anchor;
  return std::nullopt;
}

// Keeps the body children from the one holding start up to, not including, the one holding end.
void cut_to_anchors(HtmlDocument& doc, const std::optional<std::string>& start,
                    const std::optional<std::string>& end) {
  if (!start && !end) return;
  auto body = find_body(doc);
  if (!body) return;
  // The list is the function's own copy and both indexes are found before anything is detached, so
  // positions stay valid while the tree changes.
  std::vector<NodeId> children = doc.children(*body);
  auto from = anchor_child_index(doc, *body, children, start);
  auto to = anchor_child_index(doc, *body, children, end);
  // Whole body children are kept or dropped, however deep the anchor sits inside one. With from 2
  // and to 5 of eight children, 2, 3 and 4 stay; an empty index cuts nothing on its side.
  for (std::size_t i = 0; i < children.size(); ++i) {
    if ((from && i < *from) || (to && i >= *to)) doc.detach(children[i]);
  }
}

// A document whose tree would pass HTML_DOCUMENT_MAX_NODES; it fails its book's import.
struct DocumentTooLarge {
  std::string message;
};

// B1: the book's documents as trees, cut to the book's part; unreadable ones are left out.
std::vector<HtmlDocument> parse_documents(const BookParseContext& context, const BookSource& book) {
  std::vector<HtmlDocument> trees;
  for (std::size_t j = 0; j < book.documents.size(); ++j) {
    auto text = context.document_texts.find(book.documents[j]);
    if (text == context.document_texts.end()) continue;
    auto parsed = parse_html_document_within(text->second, context.max_document_nodes);
    if (!parsed) {
      throw DocumentTooLarge{fmt::format(
          "The book document {} holds too much markup to import (more than {} elements and "
          "text runs).",
          book.documents[j], context.max_document_nodes)};
    }
    HtmlDocument doc = std::move(*parsed);
    // Position is counted in book.documents, not in trees, so when the first document has no text
    // its start anchor isn't applied to the second. A single document gets both cuts.
    bool first = j == 0;
    bool last = j + 1 == book.documents.size();
    cut_to_anchors(doc, first ? usable_anchor(book.start_anchor) : std::nullopt,
                   last ? usable_anchor(book.end_anchor) : std::nullopt);
    trees.push_back(std::move(doc));
  }
  return trees;
}

std::string first_title_text(const HtmlDocument& doc) {
  for (NodeId id : doc.descendants(ROOT_NODE)) {
    if (doc.node(id).local_name() == "title") return collect_text(doc, id);
  }
  return {};
}

// B2: the contents label, else (eBible) the document title less the package title and the first
// chapter's number, else the canon's name, else the id. Chosen after segmenting, which tells the
// first chapter.
std::string book_title(const BookParseContext& context, const BookSource& book,
                       const std::vector<HtmlDocument>& trees,
                       const std::vector<BuiltChapter>& chapters) {
  if (book.title) return *book.title;
  if (context.layout == SourceLayout::Ebible && !trees.empty()) {
    std::optional<std::int64_t> first_chapter;
    if (!chapters.empty()) first_chapter = chapters.front().chapter;
    if (auto title = document_book_title(first_title_text(trees.front()), context.package_title,
                                         first_chapter)) {
      return std::move(*title);
    }
  }
  return context.canon.book_name(book.id);
}

// "GEN" from the id "GEN0_0" of the first main div; empty when there is no such id.
std::string chapter_anchor_prefix(const HtmlDocument& doc) {
  for (NodeId id : doc.descendants(ROOT_NODE)) {
    const HtmlNode& node = doc.node(id);
    if (node.local_name() != "div" || !node.has_class("main")) continue;
    std::string_view element_id = node.element_id();
    if (element_id.size() > 3 && element_id.ends_with("0_0")) {
      return std::string(element_id.substr(0, element_id.size() - 3));
    }
    return {};
  }
  return {};
}

SegmentedBook segment_ebible(const BookParseContext& context, const BookSource& book,
                             const std::vector<HtmlDocument>& trees) {
  ChapterBuilder builder(book.id, context.versification);
  for (const HtmlDocument& doc : trees) {
    std::string prefix = chapter_anchor_prefix(doc);
    // The lambda refers to prefix, which is worked out per document, so the hooks are rebuilt with
    // it and mustn't outlive it. The builder is shared by all the trees.
    MarkupHooks hooks{ebible_verse_marker,
                      [&prefix](const HtmlDocument& d, NodeId element) {
                        return ebible_chapter_anchor(prefix, d, element);
                      },
                      is_skipped_ebible_element, collect_notes};
    process_document(hooks, doc, builder);
  }
  return SegmentedBook{std::move(builder).finish(), true};
}

// Inline chapter:verse numbers first; a book without any is segmented by its markup instead.
SegmentedBook segment_gutenberg(const BookParseContext& context, const BookSource& book,
                                const std::vector<HtmlDocument>& trees) {
  ChapterBuilder builder(book.id, context.versification);
  bool found = false;
  // The call has to stand left of ||: with found first, the short circuit would skip the documents
  // after the first one that has references, and their chapters would be lost.
  for (const HtmlDocument& doc : trees) found = segment_inline_references(doc, builder) || found;
  if (found) return SegmentedBook{std::move(builder).finish(), true};
  return segment_verse_markup(trees, book.id, context.versification);
}

// B3.
SegmentedBook segment_book(const BookParseContext& context, const BookSource& book,
                           const std::vector<HtmlDocument>& trees) {
  switch (context.layout) {
    case SourceLayout::Ebible:
      return segment_ebible(context, book, trees);
    case SourceLayout::Gutenberg:
      return segment_gutenberg(context, book, trees);
    case SourceLayout::StandardEbooks:
    case SourceLayout::Generic:
      break;
  }
  return segment_verse_markup(trees, book.id, context.versification);
}

// Two documents or sections giving one chapter number would store two rows under one key; the
// first copy is the one a reader meets first, so it stays.
void drop_repeated_chapters(ParsedBook& book) {
  std::set<std::int64_t> seen;
  std::set<std::int64_t> warned;
  // The sets are captured by reference, so they survive if the algorithm copies the predicate.
  // Chapters 1, 2, 2, 2, 3 become 1, 2, 3 with a single warning.
  std::erase_if(book.chapters, [&](const BuiltChapter& chapter) {
    if (seen.insert(chapter.chapter).second) return false;
    if (warned.insert(chapter.chapter).second) {
      std::string warning = fmt::format("{}: chapter {} appears more than once; later copy ignored",
                                        book.id, chapter.chapter);
      log_message("WARN", warning);
      book.warnings.push_back(std::move(warning));
    }
    return true;
  });
}

void store_outcome(BookParseContext& context, std::size_t index, BookParseOutcome outcome) {
  std::lock_guard lock(context.results_lock);
  context.results[index] = std::move(outcome);
}

void record_failure(BookParseContext& context, std::size_t index, std::string_view what) {
  // Set before anything that can throw, so the run counts as failed even when the slot can't be
  // written. Nothing may escape from here, because an exception leaving a thread's function ends
  // the process.
  context.failed = true;
  const std::string& book = context.books[index].id;
  try {
    log_error(fmt::format("Unexpected error: parsing {}: {}", book, what));
    auto error = CoreError::message(fmt::format("Couldn't read the book {}: {}", book, what));
    store_outcome(context, index, fail(ImportError::from_core_error(std::move(error))));
  } catch (...) {
    // The failed flag alone still fails the parse.
  }
}

std::uint64_t book_bytes(const BookParseContext& context, const BookSource& book) {
  std::uint64_t bytes = 0;
  // Counts whole documents, since anchors cut a tree only after it has been built. A document
  // shared by two books counts for both, as each builds its own tree.
  for (const std::string& path : book.documents) {
    auto text = context.document_texts.find(path);
    if (text != context.document_texts.end()) bytes += text->second.size();
  }
  return bytes;
}

// Holds a book's share of the byte budget while it is parsed.
class BudgetShare {
 public:
  BudgetShare(BookParseContext& context, std::uint64_t bytes) : context_(context), bytes_(bytes) {
    std::unique_lock lock(context_.budget_lock);
    context_.budget_freed.wait(lock, [&] {
      // The zero case admits a book bigger than the budget once nothing else is in flight; without
      // it such a book would wait forever. With a budget of 8 MiB and 5 MiB in flight, a 3 MiB
      // book enters and a 4 MiB one waits.
      return context_.bytes_in_flight == 0 ||
             context_.bytes_in_flight + bytes_ <= context_.byte_budget;
    });
    context_.bytes_in_flight += bytes_;
    context_.peak_bytes_in_flight =
        std::max(context_.peak_bytes_in_flight, context_.bytes_in_flight);
  }
  ~BudgetShare() {
    {
      std::lock_guard lock(context_.budget_lock);
      context_.bytes_in_flight -= bytes_;
    }
    // Waiters need different amounts, so all are woken and each checks again; waking one could
    // pick a book that still doesn't fit while another would.
    context_.budget_freed.notify_all();
  }
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;

 private:
  BookParseContext& context_;
  std::uint64_t bytes_;
};

void handle_book(BookParseContext& context, std::size_t index) {
  try {
    // Held to the end of the try block; on an exception it is released before a handler runs.
    // Cancel is read after this wait, so a book queued here when the import is cancelled isn't
    // parsed.
    BudgetShare share(context, book_bytes(context, context.books[index]));
    BookParseOutcome outcome = context.cancel
                                   ? BookParseOutcome(fail(ImportError::cancelled()))
                                   : BookParseOutcome(parse_book(context, context.books[index]));
    std::string title = outcome ? outcome->title : std::string();
    store_outcome(context, index, std::move(outcome));
    // fetch_add returns the old count, hence the 1. With four books the fractions are 0.3, 0.5,
    // 0.7 and 0.9. Workers call progress on their own threads without a lock, so calls can overlap
    // or arrive out of order.
    std::size_t done = context.books_done.fetch_add(1) + 1;
    double fraction =
        0.1 + 0.8 * static_cast<double>(done) / static_cast<double>(context.books.size());
    if (context.progress) context.progress(fraction, "Parsed " + title);
  } catch (const DocumentTooLarge& e) {
    // Leaves the failed flag alone, unlike record_failure, so the other books are still parsed.
    log_message("WARN", e.message);
    store_outcome(context, index,
                  fail(ImportError::from_core_error(CoreError::message(e.message))));
  } catch (const std::exception& e) {
    record_failure(context, index, e.what());
  } catch (...) {
    record_failure(context, index, "unknown failure");
  }
}

}  // namespace

// Creates one empty slot per book up front, so workers assign by index and the vector isn't
// resized under them. The books, texts and title are borrowed, not copied.
BookParseContext::BookParseContext(std::span<const BookSource> books_,
                                   const std::atomic<bool>& cancel_,
                                   const DocumentTexts& document_texts_, SourceLayout layout_,
                                   std::shared_ptr<const VersificationMap> versification_,
                                   const Canon& canon_, std::string_view package_title_,
                                   const ProgressCallback& progress_)
    : books(books_),
      cancel(cancel_),
      document_texts(document_texts_),
      layout(layout_),
      versification(std::move(versification_)),
      canon(canon_),
      package_title(package_title_),
      results(books_.size()),
      progress(progress_) {}

ParsedBook parse_book(const BookParseContext& context, const BookSource& book) {
  std::vector<HtmlDocument> trees = parse_documents(context, book);
  SegmentedBook segmented = segment_book(context, book, trees);
  // The title has to be built while segmented still owns the chapters, as the next line moves them
  // out.
  ParsedBook parsed{book.id, book_title(context, book, trees, segmented.chapters), {}, false, {}};
  parsed.chapters = std::move(segmented.chapters);
  drop_repeated_chapters(parsed);
  parsed.verses_found = segmented.verses_found;
  if (!parsed.verses_found) {
    parsed.warnings.push_back(
        fmt::format("{}: verses not found, chapter-level navigation only", book.id));
  }
  return parsed;
}

void parse_content_documents(BookParseContext& context) {
  while (!context.failed) {
    // The atomic counter gives each index to one worker. It runs past the end as workers finish,
    // which the size check allows for. After a failure, books not yet taken keep empty slots.
    std::size_t index = context.next_book.fetch_add(1);
    if (index >= context.books.size()) return;
    handle_book(context, index);
  }
}

std::size_t parse_worker_count(std::size_t books, unsigned processors) {
  unsigned limit = processors == 0 ? UNKNOWN_PROCESSORS : std::min(processors, MAX_PARSE_WORKERS);
  // For 66 books, 32 processors give 16 workers and an unknown count gives 4; three books on eight
  // processors get 3.
  return std::min<std::size_t>(books, limit);
}

void run_parse_workers(BookParseContext& context, std::size_t worker_count) {
  // jthreads join when they go out of scope, on every way out of this function.
  std::vector<std::jthread> workers;
  workers.reserve(worker_count);
  for (std::size_t i = 0; i < worker_count; ++i) {
    try {
      workers.emplace_back([&context] { parse_content_documents(context); });
    } catch (const std::system_error& e) {
      log_message("WARN", fmt::format("Couldn't start a parse worker: {}", e.what()));
      break;
    }
  }
  if (workers.empty() && worker_count > 0) parse_content_documents(context);
}

}  // namespace corvanel
