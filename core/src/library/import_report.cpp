/*
 * Measures a parsed Bible against the canon and writes the result as a report. build_import_report
 * goes through the parsed books once, taking a line of counts from book_line and, for books the
 * canon knows, the verse coverage from count_coverage. It needs the chapters still in place, so it
 * must run before they are moved into the store. summary_line and detail_rows then format the
 * finished report without changing it.
 */
#include "library/import_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "canon/canon.h"
#include "epub/source_layout.h"
#include "util/timestamp.h"

namespace corvanel {

namespace {

// Canonical verses of one canon book that arrived, counted once each however often they came.
struct CoverageCount {
  std::uint64_t found = 0;
  std::uint64_t total = 0;
};

CoverageCount count_coverage(const ParsedBook& parsed, const Book& canon_book) {
  // One flag per canonical verse, by chapter and verse counted from zero. It keeps a repeated
  // verse from being counted twice, so found cannot exceed total.
  std::vector<std::vector<bool>> seen;
  seen.reserve(canon_book.versesPerChapter.size());
  CoverageCount count;
  for (std::int64_t verses : canon_book.versesPerChapter) {
    // A negative count would turn into a huge size when converted, so it is taken as zero.
    std::size_t n = verses > 0 ? static_cast<std::size_t>(verses) : 0;
    seen.emplace_back(n, false);
    count.total += n;
  }
  for (const BuiltChapter& chapter : parsed.chapters) {
    for (const BuiltVerse& verse : chapter.verses) {
      // Numbers below 1 are dropped before the subtraction, which would otherwise wrap around in
      // the unsigned type.
      if (verse.bookId != parsed.id || verse.chapter < 1 || verse.verse < 1) continue;
      auto c = static_cast<std::uint64_t>(verse.chapter) - 1;
      auto v = static_cast<std::uint64_t>(verse.verse) - 1;
      // In a chapter of 31 canonical verses, a verse 32 is ignored, and a second verse 5 adds
      // nothing. The chapter is tested first because seen[c] is read right after.
      if (c >= seen.size() || v >= seen[c].size() || seen[c][v]) continue;
      seen[c][v] = true;
      ++count.found;
    }
  }
  return count;
}

BookLine book_line(const ParsedBook& parsed, const Book* canon_book) {
  BookLine line{.bookId = parsed.id, .nativeName = parsed.title};
  line.chapters = parsed.chapters.size();
  // A plain count of what was built, repeats and extra verses included, so it can be higher than
  // canonVerses.
  for (const BuiltChapter& chapter : parsed.chapters) line.verses += chapter.verses.size();
  if (canon_book != nullptr) {
    line.canonChapters =
        static_cast<std::uint64_t>(std::max<std::int64_t>(canon_book->chapters, 0));
    for (std::int64_t verses : canon_book->versesPerChapter) {
      if (verses > 0) line.canonVerses += static_cast<std::uint64_t>(verses);
    }
  }
  return line;
}

std::vector<std::string> missing_protestant_books(const Canon& canon, const ParsedBible& parsed) {
  // The views point into parsed.books, which outlives this set.
  std::unordered_set<std::string_view> found;
  for (const ParsedBook& book : parsed.books) found.insert(book.id);
  std::vector<std::string> missing;
  for (const Book& book : canon.books) {
    // Deuterocanonical books are not reported as missing. The result follows the order of the
    // canon.
    if (book.testament != Testament::DC && !found.contains(book.id)) missing.push_back(book.id);
  }
  return missing;
}

std::string percent_text(double fraction) {
  // A fraction of 0.9876 gives "98.8%".
  return fmt::format("{:.1f}%", fraction * 100.0);
}

}  // namespace

ImportReport build_import_report(const ParsedBible& parsed, double duration_seconds) {
  const Canon& canon = global_canon();
  ImportReport report;
  CoverageCount coverage;
  for (const ParsedBook& book : parsed.books) {
    const Book* canon_book = canon.book(book.id);
    BookLine line = book_line(book, canon_book);
    if (canon_book != nullptr) {
      // A book with 49 chapters where the canon has 50 adds a line ending in "49 chapters (canon
      // 50)". Extra chapters are reported as well.
      if (line.canonChapters != line.chapters) {
        report.chapterMismatches.push_back(fmt::format("{}: {} chapters (canon {})", line.bookId,
                                                       line.chapters, line.canonChapters));
      }
      CoverageCount count = count_coverage(book, *canon_book);
      // Sums are kept instead of averaging percentages, so long books weigh more: 20 of 25 and 30
      // of 75 verses give 50 of 100, or 50%. A book absent from the file adds nothing to the total
      // and shows up in missingBooks instead.
      coverage.found += count.found;
      coverage.total += count.total;
    }
    report.books.push_back(std::move(line));
  }
  report.profile = std::string(source_layout_name(parsed.layout));
  report.booksFound = parsed.books.size();
  report.missingBooks = missing_protestant_books(canon, parsed);
  // Without any canon book the total is zero, and the test avoids a division that would give no
  // number.
  report.verseCoverage = coverage.total == 0 ? 0.0
                                             : static_cast<double>(coverage.found) /
                                                   static_cast<double>(coverage.total);
  report.verseLevel = parsed.verseLevel;
  report.frontBackMatter = parsed.frontBackMatter;
  report.warnings = parsed.warnings;
  report.durationSeconds = duration_seconds;
  report.importedAt = log_timestamp_now();
  return report;
}

std::string ImportReport::summary_line() const {
  std::string missing;
  // The last part appears just when something is missing, as in "64 books, verse coverage 97.5%, 2
  // Protestant-canon books missing".
  if (!missingBooks.empty()) {
    missing = fmt::format(", {} Protestant-canon books missing", missingBooks.size());
  }
  return fmt::format("{} books, verse coverage {}{}", booksFound, percent_text(verseCoverage),
                     missing);
}

std::vector<std::pair<std::string, std::string>> ImportReport::detail_rows() const {
  // Pairs in a vector keep this order for display, which a map would not.
  return {
      {"Source layout", profile},
      {"Books", std::to_string(booksFound)},
      {"Verse coverage", percent_text(verseCoverage)},
      {"Verse-level", verseLevel ? "Yes" : "No (chapter navigation only)"},
      {"Parser", fmt::format("v{}, {:.2f} s", parserVersion, durationSeconds)},
  };
}

}  // namespace corvanel
