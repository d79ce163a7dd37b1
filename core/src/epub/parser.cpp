/*
 * Runs the whole import of a Bible's text: picks the layout, divides the documents among books,
 * loads their text, hands them to the worker threads and merges the outcomes into one bible.
 * Units, texts and parse context live in parse_bible_content and are borrowed by the workers,
 * which have ended before any outcome is read. Merging follows unit order whatever order the books
 * finished in, and the chapter count check comes last because it needs the kept books.
 */
#include "epub/parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <thread>

#include "epub/book_units.h"
#include "util/string_hash.h"

namespace corvanel {
namespace {

// "32 MiB", "300 KiB", "100 bytes".
std::string size_words(std::uint64_t bytes) {
  // Only exact multiples use the larger unit, so 1572864 comes out as 1536 KiB, not 1.5 MiB.
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return fmt::format("{} KiB", bytes >> 10);
  return fmt::format("{} bytes", bytes);
}

bool is_vulgate(const VersificationMap* versification) {
  return versification && versification->scheme == "vulgate";
}

std::vector<BookSource> book_units(const EpubPackage& package, SourceLayout layout,
                                   const VersificationMap* versification, const Canon& canon,
                                   std::vector<std::string>& front_back_matter) {
  if (layout == SourceLayout::Ebible) {
    return ebible_book_units(package.spine, canon, front_back_matter);
  }
  return toc_book_units(package.toc, package.spine, is_vulgate(versification), front_back_matter);
}

std::vector<std::string> document_paths(const std::vector<BookSource>& units) {
  std::set<std::string> paths;
  // The set merges documents shared by several books, so each is read and counted against the
  // total once. Paths come back sorted, not in reading order.
  for (const BookSource& unit : units) paths.insert(unit.documents.begin(), unit.documents.end());
  return {paths.begin(), paths.end()};
}

ParsedBible bible_metadata(const EpubPackage& package, SourceLayout layout,
                           std::vector<std::string> front_back_matter) {
  ParsedBible bible;
  bible.title = package.title;
  bible.creator = package.creator;
  bible.language = package.language;
  bible.identifier = package.identifier;
  bible.publisher = package.publisher;
  bible.rights = package.rights;
  bible.source = package.source;
  bible.frontBackMatter = std::move(front_back_matter);
  bible.layout = layout;
  return bible;
}

bool has_any_verse(const std::vector<ParsedBook>& books) {
  return std::ranges::any_of(books, [](const ParsedBook& book) {
    return std::ranges::any_of(book.chapters,
                               [](const BuiltChapter& c) { return !c.verses.empty(); });
  });
}

void keep_book(ParsedBook book, StringSet& kept_ids, ParsedBible& bible) {
  bible.warnings.insert(bible.warnings.end(), book.warnings.begin(), book.warnings.end());
  if (book.chapters.empty()) {
    bible.warnings.push_back(fmt::format("{}: no chapters found", book.id));
  } else if (!kept_ids.insert(book.id).second) {
    bible.warnings.push_back(fmt::format("{} appears more than once; later copy ignored", book.id));
  } else {
    if (!book.verses_found) bible.verseLevel = false;
    bible.books.push_back(std::move(book));
  }
}

}  // namespace

ImportResult<DocumentTexts> read_book_documents(const EpubBytes& bytes,
                                                const std::vector<std::string>& paths,
                                                std::uint64_t max_document_size) {
  auto archive = open_epub_archive(bytes);
  if (!archive) return fail(ImportError::not_zip());
  DocumentTexts texts;
  std::uint64_t total = 0;
  for (const std::string& path : paths) {
    // A header that understates the size is caught by the reader right after the bytes it
    // declares, so neither kind of document is inflated past the budget.
    const ZipEntry* entry = archive->find(path);
    if (entry && entry->uncompressed_size > max_document_size) {
      return fail(ImportError::from_core_error(CoreError::message(
          fmt::format("The book document {} is too large to import (more than {}).", path,
                      size_words(max_document_size)))));
    }
    auto text = read_zip_text(*archive, path, max_document_size);
    if (!text) continue;
    total += text->size();
    // Checked before the text is stored. Sixteen texts of 32 MiB make exactly 512 MiB and pass;
    // one byte more fails.
    if (total > BOOK_DOCUMENTS_MAX_TOTAL) {
      return fail(ImportError::from_core_error(
          CoreError::message("The EPUB's book documents are too large to import.")));
    }
    texts.insert_or_assign(path, std::move(*text));
  }
  return texts;
}

ImportResult<void> assemble_books(std::vector<std::optional<BookParseOutcome>>& slots,
                                  bool run_failed, ParsedBible& bible) {
  StringSet kept_ids;
  for (auto& slot : slots) {
    // An empty slot belongs to a book no worker took after a failure, or whose error couldn't be
    // stored. run_failed covers both once the loop has found no specific error to return.
    if (!slot) continue;
    if (!*slot) return fail(std::move(slot->error()));
    // Moves the book out, so the slots can be assembled only once.
    keep_book(std::move(**slot), kept_ids, bible);
  }
  if (run_failed) {
    return fail(ImportError::from_core_error(
        CoreError::message("The books couldn't be read because of an internal error.")));
  }
  return {};
}

std::optional<ImportError> check_chapter_structure(const std::vector<ParsedBook>& books,
                                                   const Canon& canon) {
  if (has_any_verse(books)) return std::nullopt;
  std::uint64_t considered = 0;
  std::uint64_t matching = 0;
  for (const ParsedBook& book : books) {
    const Book* known = canon.multi_chapter_book(book.id);
    if (!known) continue;
    ++considered;
    auto parsed = static_cast<std::int64_t>(book.chapters.size());
    // Both sides are signed, so a shortfall works too: a book of 50 chapters matches with 49, 50
    // or 51.
    if (std::abs(parsed - known->chapters) < 2) ++matching;
  }
  // matching / considered < 0.6, in integers.
  if (considered > 0 && 10 * matching < 6 * considered) {
    return ImportError::structure_mismatch(matching, considered);
  }
  return std::nullopt;
}

ImportResult<ParsedBible> parse_bible_content(std::shared_ptr<const VersificationMap> versification,
                                              const EpubPackage& package, const EpubBytes& bytes,
                                              const ProgressCallback& progress,
                                              const std::atomic<bool>& cancel,
                                              std::optional<unsigned> worker_limit) {
  const Canon& canon = global_canon();
  SourceLayout layout = detect_source_layout(package, bytes);
  if (progress) {
    progress(0.05, fmt::format("Detected {} layout", source_layout_name(layout)));
  }
  std::vector<std::string> front_back_matter;
  std::vector<BookSource> units =
      book_units(package, layout, versification.get(), canon, front_back_matter);
  ImportResult<DocumentTexts> texts = DocumentTexts{};
  if (units.empty() && layout == SourceLayout::StandardEbooks) {
    // Sources without a contents: every spine document is read once, for its header and then
    // for its text.
    texts = read_book_documents(bytes, package.spine);
    if (!texts) return fail(std::move(texts.error()));
    // The attempt from the table of contents may have filled this list already; spine_book_units
    // goes through the documents afresh, so old entries would stay beside the new ones.
    front_back_matter.clear();
    units =
        spine_book_units(package.spine, *texts, is_vulgate(versification.get()), front_back_matter);
  } else if (!units.empty()) {
    texts = read_book_documents(bytes, document_paths(units));
    if (!texts) return fail(std::move(texts.error()));
  }
  if (units.empty()) return fail(ImportError::no_bible_books());

  // The context refers to units and the texts without copying them, so neither may change or go
  // away until run_parse_workers returns.
  BookParseContext context(units, cancel, *texts, layout, versification, canon, package.title,
                           progress);
  // hardware_concurrency may return 0 when the count can't be told; parse_worker_count turns that
  // into its default.
  unsigned processors = worker_limit.value_or(std::thread::hardware_concurrency());
  run_parse_workers(context, parse_worker_count(units.size(), processors));

  // Comes before assembling so that a cancelled import reports Cancelled, even if a book failed on
  // its own or all of them were finished.
  if (cancel) return fail(ImportError::cancelled());
  ParsedBible bible = bible_metadata(package, layout, std::move(front_back_matter));
  if (auto assembled = assemble_books(context.results, context.failed, bible); !assembled) {
    return fail(std::move(assembled.error()));
  }
  // There were units, but none gave any chapters, so keep_book added warnings and no books.
  if (bible.books.empty()) return fail(ImportError::no_bible_books());
  if (auto mismatch = check_chapter_structure(bible.books, canon))
    return fail(std::move(*mismatch));
  return bible;
}

}  // namespace corvanel
