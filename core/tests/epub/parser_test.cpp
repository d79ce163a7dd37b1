/*
 * Runs whole EPUBs through parse_bible_content and checks the ParsedBible or the error that comes
 * out. ParseRun joins the steps: it builds the archive, reads its package, passes both on, and
 * records each progress report. Small fixtures cover layouts, dropped books, cancelling, failing
 * workers and size limits. Two broader checks guard the output as a whole: digests of known
 * layouts, and a full King James Bible compared verse by verse. Books may be parsed on several
 * threads, so hooks and expectations must not rely on the order in which they finish.
 */
#include "epub/parser.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/bible_epub.h"
#include "fixtures/companion_epub.h"
#include "fixtures/layout_bible_epub.h"
#include "fixtures/parse_digest.h"
#include "fixtures/standard_ebooks_bible.h"
#include "log_capture.h"

namespace corvanel {
namespace {

using fixtures::EpubBuilder;
using fixtures::FixtureBook;
using Strings = std::vector<std::string>;

// One parse with its cancel flag and its record of reports. Neither is reset between calls, so
// tests that count reports or cancel use a fresh ParseRun for each parse.
struct ParseRun {
  std::atomic<bool> cancel{false};
  std::mutex lock;
  std::vector<std::pair<double, std::string>> reports;
  // Optional hook that receives each message, on whichever thread reports it. Tests use it to
  // cancel or to throw in the middle of a parse, and must set it before calling parse.
  std::function<void(const std::string&)> on_report;

  // Leaving workers empty lets the parser choose the number of threads.
  ImportResult<ParsedBible> parse(const EpubBuilder& builder,
                                  std::optional<unsigned> workers = std::nullopt,
                                  const std::string& scheme = "kjv") {
    auto bytes = builder.build_shared();
    auto package = read_epub_package(bytes);
    // A package that cannot be read throws, which fails the test at once. The returned result
    // therefore only carries errors from parse_bible_content itself.
    if (!package) throw std::runtime_error(package.error().message());
    ProgressCallback progress = [this](double fraction, const std::string& message) {
      {
        // The guard covers only the append. The hook below runs after the lock is released, so a
        // slow hook does not hold up other threads' reports, but calls to it can overlap and it
        // must cope with that.
        std::lock_guard guard(lock);
        reports.emplace_back(fraction, message);
      }
      if (on_report) on_report(message);
    };
    return parse_bible_content(versification_map(scheme), *package, bytes, progress, cancel,
                               workers);
  }
};

Strings book_ids(const ParsedBible& bible) {
  Strings ids;
  for (const auto& book : bible.books) ids.push_back(book.id);
  return ids;
}

// The first n canon books, three chapters of three verses each.
std::vector<FixtureBook> first_books(std::size_t n) {
  std::vector<FixtureBook> books;
  // Indexes the canon's list directly, so n must not exceed its length.
  for (std::size_t i = 0; i < n; ++i) books.push_back({global_canon().books[i].id, 3, 3});
  return books;
}

TEST(ParseBibleContent, GenericBibleBecomesBooksChaptersAndVerses) {
  ParseRun run;
  // The fixture takes an id, a chapter count and a number of verses per chapter, and writes texts
  // such as "EXO 1:4 text.", which lets a test tell from the text alone that a verse landed in its
  // place.
  auto bible = run.parse(fixtures::generic_bible_epub({{"GEN", 2, 3}, {"EXO", 1, 4}})
                             .metadata("publisher", "Test Press"));
  // The streamed part of a check is evaluated only when the check fails, so error() is not called
  // on a good result.
  ASSERT_TRUE(bible.has_value()) << bible.error().message();
  EXPECT_EQ(book_ids(*bible), (Strings{"GEN", "EXO"}));
  EXPECT_EQ(bible->books[0].title, "Genesis");
  EXPECT_EQ(bible->books[0].chapters.size(), 2u);
  EXPECT_EQ(bible->books[1].chapters[0].verses.size(), 4u);
  EXPECT_EQ(bible->books[1].chapters[0].verses[3].text, "EXO 1:4 text.");
  EXPECT_TRUE(bible->verseLevel);
  EXPECT_TRUE(bible->warnings.empty());
  EXPECT_EQ(bible->layout, SourceLayout::Generic);
  EXPECT_EQ(bible->title, "Test Bible");
  EXPECT_EQ(bible->publisher, "Test Press");
  ASSERT_FALSE(run.reports.empty());
  // The layout is reported before any book, at 0.05. The books then share the range up to 0.9.
  EXPECT_EQ(run.reports.front(), (std::pair<double, std::string>{0.05, "Detected generic layout"}));
  EXPECT_DOUBLE_EQ(run.reports.back().first, 0.9);
}

// In this layout the document's name gives the book: GEN.xhtml becomes GEN without any contents.
// FRT is no book of the canon, so it is listed as front matter and not parsed as a book.
TEST(ParseBibleContent, EbibleBooksComeFromBookIdDocuments) {
  // Builds the ids the layout relies on. For "GEN" they are GEN0_0 on the main div, GEN1_0 on the
  // chapter label and GEN1_1 on the verse.
  auto body = [](const std::string& id, const std::string& text) {
    return "<div class=\"main\" id=\"" + id + "0_0\"><div class=\"chapterlabel\" id=\"" + id +
           "1_0\">1</div><p><span class=\"verse\" id=\"" + id + "1_1\">1</span>" + text +
           "</p></div>";
  };
  EpubBuilder builder;
  builder.document("frt", "FRT.xhtml", "<p>Preface</p>")
      .document("gen", "GEN.xhtml", body("GEN", "In the beginning."))
      .document("exo", "EXO.xhtml", body("EXO", "These are the names."))
      .raw_entry("OEBPS/eBible.org_certified.jpg", "jpeg");
  ParseRun run;
  auto bible = run.parse(builder);
  ASSERT_TRUE(bible.has_value()) << bible.error().message();
  EXPECT_EQ(bible->layout, SourceLayout::Ebible);
  EXPECT_EQ(book_ids(*bible), (Strings{"GEN", "EXO"}));
  EXPECT_EQ(bible->frontBackMatter, (Strings{"FRT"}));
  EXPECT_EQ(bible->books[1].chapters[0].verses[0].text, "These are the names.");
}

TEST(ParseBibleContent, BooksThatCannotBeFoundFailWithNoBibleBooks) {
  ParseRun run;
  // eBible by its certificate, but no document is named by a book id.
  auto ebible = run.parse(EpubBuilder()
                              .document("c1", "chapter1.xhtml", "<p>x</p>")
                              .raw_entry("OEBPS/ebible.org_certified.jpg", "jpeg"));
  ASSERT_FALSE(ebible.has_value());
  EXPECT_TRUE(ebible.error().is<ImportError::NoBibleBooks>());

  // The generic layout finds its books through the contents, so a document that is merely named
  // after a book is not enough.
  auto no_toc = run.parse(EpubBuilder().document("g", "genesis.xhtml", "<p>x</p>"));
  ASSERT_FALSE(no_toc.has_value());
  EXPECT_TRUE(no_toc.error().is<ImportError::NoBibleBooks>());
}

// The two copies of GEN differ in length, so the two chapters found below prove that the first
// copy was kept. LEV has a contents entry but yields no chapters; it is dropped and leaves two
// warnings of its own. The warnings are compared as a list, so their order matters too.
TEST(ParseBibleContent, DuplicateAndEmptyBooksAreDroppedWithWarnings) {
  EpubBuilder builder;
  builder.document("g1", "gen.xhtml", fixtures::fixture_book_body({"GEN", 2, 3}))
      .document("e", "exo.xhtml", fixtures::fixture_book_body({"EXO", 1, 3}))
      .document("g2", "gen-again.xhtml", fixtures::fixture_book_body({"GEN", 1, 3}))
      .item({"lev", "lev.xhtml", "", "application/xhtml+xml", "", true, ""})
      .nav({{"Genesis", "gen.xhtml"},
            {"Exodus", "exo.xhtml"},
            {"Genesis", "gen-again.xhtml"},
            {"Leviticus", "lev.xhtml"}});
  ParseRun run;
  auto bible = run.parse(builder);
  ASSERT_TRUE(bible.has_value()) << bible.error().message();
  EXPECT_EQ(book_ids(*bible), (Strings{"GEN", "EXO"}));
  EXPECT_EQ(bible->books[0].chapters.size(), 2u);
  EXPECT_EQ(bible->warnings, (Strings{"GEN appears more than once; later copy ignored",
                                      "LEV: verses not found, chapter-level navigation only",
                                      "LEV: no chapters found"}));
  // The dropped book did not count against the kept ones.
  EXPECT_TRUE(bible->verseLevel);
}

// Unlike the second Genesis in the test above, which lies in another document, these repeats are
// entries seen before. They are merged before parsing and bring no warning.
TEST(ParseBibleContent, AContentsListingItsBooksOverAndOverGivesEachBookOnce) {
  ParseRun run;
  auto bible = run.parse(fixtures::repeated_toc_epub({{"GEN", 2, 3}, {"EXO", 1, 3}}, 200));
  ASSERT_TRUE(bible.has_value()) << bible.error().message();
  EXPECT_EQ(book_ids(*bible), (Strings{"GEN", "EXO"}));
  EXPECT_EQ(bible->books[0].chapters.size(), 2u);
  // Each repeat used to become a book of its own, parsed and then dropped as a copy.
  EXPECT_TRUE(bible->warnings.empty()) << bible->warnings.front();
}

// Ten books without verse numbers; the first `matching` get the canon's chapter count, the rest
// one chapter, which is at least two short of it.
EpubBuilder chapters_only_bible(int matching) {
  // Each of these has more than one chapter in the canon, because single-chapter books would not
  // be considered and the total would fall below ten.
  const Strings ids = {"RUT", "JOL", "JON", "HAB", "ZEP", "MAL", "PHP", "COL", "2TI", "TIT"};
  std::vector<FixtureBook> books;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    std::int64_t canon_chapters = global_canon().book(ids[i])->chapters;
    // A verse count of 0 leaves out the verse numbers, which is what brings the chapter test into
    // play. The shortest of these books have three chapters, so one chapter misses by two, outside
    // the tolerance of one.
    books.push_back({ids[i], static_cast<int>(i) < matching ? canon_chapters : 1, 0});
  }
  return fixtures::generic_bible_epub(books);
}

// Half of the considered books is not enough: five of ten is refused and six of ten passes. A
// Bible that passes keeps all its books, including the four with too few chapters, and only loses
// verse-level navigation.
TEST(ParseBibleContent, BooksWithoutVersesMustHaveTheCanonsChapters) {
  ParseRun run;
  auto five = run.parse(chapters_only_bible(5));
  ASSERT_FALSE(five.has_value());
  ASSERT_TRUE(five.error().is<ImportError::StructureMismatch>());
  // The error carries both counts, so its message can tell the reader how far the book was from
  // passing.
  auto counts = std::get<ImportError::StructureMismatch>(five.error().value);
  EXPECT_EQ(counts.books_with_expected_chapters, 5u);
  EXPECT_EQ(counts.books_considered, 10u);

  auto six = run.parse(chapters_only_bible(6));
  ASSERT_TRUE(six.has_value()) << six.error().message();
  EXPECT_EQ(six->books.size(), 10u);
  EXPECT_FALSE(six->verseLevel);
}

// A true result here means that the structure is refused, so EXPECT_FALSE marks the accepted
// cases.
TEST(ParseBibleContent, StructureTestTable) {
  // Builds a book without parsing. The chapters are blank because only their number matters. With
  // verse set, one verse goes into the first chapter, so at least one chapter is needed.
  auto book = [](const std::string& id, std::size_t chapters, bool verse = false) {
    ParsedBook parsed{id, id, std::vector<BuiltChapter>(chapters), verse, {}};
    if (verse) parsed.chapters[0].verses.push_back({id, 1, 1, "x", 1, 1});
    return parsed;
  };
  const Canon& canon = global_canon();
  // GEN has 50 chapters: 49 and 51 are within one, 48 is not.
  EXPECT_FALSE(check_chapter_structure({book("GEN", 49), book("EXO", 40)}, canon));
  EXPECT_FALSE(check_chapter_structure({book("GEN", 51), book("EXO", 41)}, canon));
  // GEN misses by two and EXO is exact, which makes one of two books, and half is not enough.
  EXPECT_TRUE(check_chapter_structure({book("GEN", 48), book("EXO", 40)}, canon));
  // Single-chapter and unknown books are not considered.
  EXPECT_FALSE(check_chapter_structure({book("OBA", 7), book("JUD", 3), book("XYZ", 9)}, canon));
  // One verse anywhere skips the test.
  EXPECT_FALSE(check_chapter_structure({book("GEN", 1), book("EXO", 1, true)}, canon));
}

// Compares whole books, not just counts, between one worker and sixteen. Since workers finish in
// varying order, equality here means that results are put back in book order and that the warnings
// do not depend on timing.
TEST(ParseBibleContent, ResultsDoNotDependOnTheNumberOfWorkers) {
  EpubBuilder builder = fixtures::generic_bible_epub(first_books(40));
  ParseRun one;
  ParseRun many;
  auto serial = one.parse(builder, 1);
  auto parallel = many.parse(builder, 16);
  ASSERT_TRUE(serial.has_value()) << serial.error().message();
  ASSERT_TRUE(parallel.has_value()) << parallel.error().message();
  EXPECT_EQ(serial->books.size(), 40u);
  EXPECT_EQ(serial->books, parallel->books);
  EXPECT_EQ(serial->warnings, parallel->warnings);
  // One report per book after the layout's, ending at 0.9 whatever the finishing order.
  EXPECT_EQ(many.reports.size(), 41u);
  // Reports from different threads may be recorded out of step, so the last one need not be the
  // highest and the maximum is taken instead.
  double highest = 0;
  for (const auto& [fraction, message] : many.reports) highest = std::max(highest, fraction);
  EXPECT_DOUBLE_EQ(highest, 0.9);
}

// The first finished book sets the flag. The books still waiting are not parsed but each is
// reported, so there are 41 reports again: one for the layout and forty for the books. The parse
// gives the error alone, with no partial Bible.
TEST(ParseBibleContent, CancelEndsTheParseOnceEveryWorkerHasStopped) {
  for (unsigned workers : {1u, 16u}) {
    ParseRun run;
    run.on_report = [&run](const std::string& message) {
      // The layout's report starts with "Detected" and does not match, so cancelling waits until a
      // book has been through a worker.
      if (message.starts_with("Parsed")) run.cancel = true;
    };
    auto bible = run.parse(fixtures::generic_bible_epub(first_books(40)), workers);
    ASSERT_FALSE(bible.has_value());
    EXPECT_TRUE(bible.error().is<ImportError::Cancelled>()) << workers << " workers";
    EXPECT_EQ(run.reports.size(), 41u);
  }
}

// Two books fail, and with sixteen workers Numbers may fail before Exodus. The error must name EXO
// in either case, because it is chosen by book order and not by time.
TEST(ParseBibleContent, AFailingWorkerFailsTheParseWithTheFirstErrorInBookOrder) {
  for (unsigned workers : {1u, 16u}) {
    // Must exist before the parse starts in order to catch its lines. Each worker count gets a
    // fresh capture, so lines from the first pass cannot satisfy the second.
    testing::LogCapture log;
    ParseRun run;
    // The exception leaves the progress callback inside the worker, so it is handled as a failure
    // of the book being reported.
    run.on_report = [](const std::string& message) {
      if (message == "Parsed Exodus" || message == "Parsed Numbers") {
        throw std::runtime_error("sink broke");
      }
    };
    auto bible = run.parse(fixtures::generic_bible_epub(first_books(40)), workers);
    ASSERT_FALSE(bible.has_value());
    ASSERT_TRUE(bible.error().is<ImportError::Core>()) << bible.error().message();
    EXPECT_EQ(bible.error().message(), "Couldn't read the book EXO: sink broke");
    auto lines = log.lines();
    // Other lines may be logged as well, such as the one for Numbers, so one matching line is
    // enough. Comparing only the end ignores whatever precedes the level.
    EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
      return line.ends_with("[ERROR] Unexpected error: parsing EXO: sink broke");
    }));
  }
}

// An archive that cannot be opened fails the whole read. A single document that is absent is
// merely left out of the map, and the book parser later skips it.
TEST(ParseBibleContent, DocumentsOfAnUnreadableArchiveFailWithNotZip) {
  auto texts = read_book_documents(std::make_shared<const std::string>("not a zip"), {"a"});
  ASSERT_FALSE(texts.has_value());
  EXPECT_TRUE(texts.error().is<ImportError::NotZip>());

  auto bytes = EpubBuilder().document("a", "a.xhtml", "<p>x</p>").build_shared();
  auto read = read_book_documents(bytes, {"OEBPS/a.xhtml", "OEBPS/gone.xhtml"});
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), 1u);
  EXPECT_TRUE(read->contains("OEBPS/a.xhtml"));
}

TEST(ParseBibleContent, BookDocumentsAreReadWithinTheSizeBudget) {
  // 256 << 10 is 262144 bytes, the 256 KiB named in the message. The text of "b" is grown to at
  // least 300 KiB, so it alone exceeds the budget.
  constexpr std::uint64_t BUDGET = 256 << 10;
  std::string verses;
  while (verses.size() < (300u << 10)) verses += "<p><span class=\"verse-num\">1</span>Amen.</p>\n";
  const std::string bytes =
      EpubBuilder().document("a", "a.xhtml", "<p>x</p>").document("b", "b.xhtml", verses).build();
  const Strings paths = {"OEBPS/a.xhtml", "OEBPS/b.xhtml"};

  // With an honest header the declared size is already over the budget, and the read fails with an
  // error naming the document, unlike the cases below, where it is only left out.
  auto refused = read_book_documents(std::make_shared<const std::string>(bytes), paths, BUDGET);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "The book document OEBPS/b.xhtml is too large to import (more than 256 KiB).");

  // Headers that understate the size: inflating stops right after the bytes declared, within
  // the budget, and the document counts as unreadable.
  for (std::uint32_t declared : {1000u, static_cast<std::uint32_t>(BUDGET)}) {
    // A new copy for each pass, because set_declared_size changes the archive in place.
    std::string liar = bytes;
    // Only the declared size changes; the packed data still holds the full text. The value 1000 is
    // far below the budget and BUDGET is exactly at it, so neither declaration is refused for its
    // size and the mismatch shows up while inflating.
    fixtures::set_declared_size(liar, "OEBPS/b.xhtml", declared);
    auto texts = read_book_documents(std::make_shared<const std::string>(liar), paths, BUDGET);
    ASSERT_TRUE(texts.has_value()) << declared << ": " << texts.error().message();
    EXPECT_EQ(texts->size(), 1u) << declared;
    EXPECT_TRUE(texts->contains("OEBPS/a.xhtml"));
  }
}

// Everything a parse hands on, books, chapters, HTML, verse texts, notes and warnings, as one
// digest; an error as its message.
std::string parse_digest(const ImportResult<ParsedBible>& bible) {
  // Turning an error into text lets one table hold both kinds of outcome, as the companion row
  // below does.
  if (!bible) return "error: " + bible.error().message();
  // The qualification matters: without it the name would find the function being defined here and
  // not the one in fixtures.
  return fixtures::parse_digest(*bible);
}

// What every publisher layout the importer already knew gave before Standard Ebooks sources
// were read: the rules added for those must not change a byte of it.
TEST(ParseBibleContent, KnownLayoutsParseExactlyAsBefore) {
  // The set mixes several-chapter books, Psalms and two single-chapter books from both testaments.
  // GEN has only three chapters here, far from the canon's fifty, but the verses keep the chapter
  // test from applying.
  const std::vector<FixtureBook> books = {
      {"GEN", 3, 4}, {"PSA", 2, 3}, {"OBA", 1, 5}, {"MAT", 2, 3}, {"JUD", 1, 2}};
  struct Case {
    std::string name;
    EpubBuilder builder;
    std::string digest;
  };
  using fixtures::layout_bible_epub;
  using fixtures::repeated_chapter_epub;
  // A digest that differs shows that something in the output changed, but not what; the name tells
  // which layout to look at. The last row expects an error, so its text is compared in full,
  // counts included.
  const Case cases[] = {
      {"ebible", layout_bible_epub(SourceLayout::Ebible, books, "e "),
       "1526630d3f43201e4e764f906cd5d952415106f11ce6cb1c39ee40fc35f17ce8"},
      {"gutenberg", layout_bible_epub(SourceLayout::Gutenberg, books, "g "),
       "36d192e60bb2c2f9c2110c7c636e1c11d142c9f1a334f61846db3a15517b8951"},
      {"standardebooks", layout_bible_epub(SourceLayout::StandardEbooks, books, "s "),
       "cdd701cf401d3cd9be01c8b60384479838fe0e5dabe76f4a5d657b27b1151b78"},
      {"generic", layout_bible_epub(SourceLayout::Generic, books, "x "),
       "b60e6966fe7c666ad106e1b771cf8452288019bbb7e9d1b98e3695bf77c18b65"},
      {"generic fixture", fixtures::generic_bible_epub(books),
       "635030ef3bbca1a9bd5555e0a6ec0c06810278df878f5a661a31c933ae8e17c8"},
      {"ebible repeat", repeated_chapter_epub(SourceLayout::Ebible),
       "a02a2a68134772b6df8c2de6a1052af4689cd8d77f6db5e88f2a95b5307a2348"},
      {"gutenberg repeat", repeated_chapter_epub(SourceLayout::Gutenberg),
       "7cf2ef79dbcfd0f1d964018e2b3b6792d3e7ab97d641b7377a9dc8f4ffd2faab"},
      {"standardebooks repeat", repeated_chapter_epub(SourceLayout::StandardEbooks, true),
       "43f49670305e6545d4893730197e94e68e2ad43a1fe09c321321f3734db91c09"},
      {"generic repeat", repeated_chapter_epub(SourceLayout::Generic, true),
       "6ce8039c7e328b636f8d1b3efe71398dae9e15b6847b7c1ce693f11e6813391d"},
      {"repeated contents", fixtures::repeated_toc_epub(books, 3),
       "d1813631a8bb24899dd947e2ec5deab39c0ef218bbb94c2ba9f8908b79d64b97"},
      {"companion", fixtures::companion_epub(),
       "error: This EPUB doesn't follow the Bible's book, chapter and verse structure (it has no "
       "verse numbers, and only 0 of 2 recognised books have the expected chapters). It looks like "
       "a retelling or story Bible, so it can't be mapped reliably. Nothing was imported."},
  };
  for (const Case& c : cases) {
    // A fresh run for each case, so nothing carries over from the one before.
    ParseRun run;
    EXPECT_EQ(parse_digest(run.parse(c.builder)), c.digest) << c.name;
  }
}

// Finds a verse by a key such as "GEN.1.1", scanning from the start, which is fast enough for the
// few lookups made here. The pointer leads into the given Bible and is valid only as long as that
// lives; it is null if no verse has the key.
const BuiltVerse* find_verse(const ParsedBible& bible, const std::string& key) {
  for (const ParsedBook& book : bible.books) {
    for (const BuiltChapter& chapter : book.chapters) {
      for (const BuiltVerse& verse : chapter.verses) {
        if (verse_key_text({verse.bookId, verse.chapter, verse.verse}) == key) return &verse;
      }
    }
  }
  return nullptr;
}

// Every book, chapter and verse of the King James fixture, each verse's text whole and nothing
// else: no heading, title or neighbour's words in a verse.
void expect_every_king_james_verse(const ParsedBible& bible) {
  EXPECT_EQ(bible.layout, SourceLayout::StandardEbooks);
  EXPECT_TRUE(bible.verseLevel);
  EXPECT_TRUE(bible.warnings.empty()) << fmt::format("{}", fmt::join(bible.warnings, "\n"));
  // Books marked Testament::DC are left out. The others must match in canon order, so a missing,
  // doubled or misplaced book fails here.
  Strings protestant_canon;
  for (const Book& book : global_canon().books) {
    if (book.testament != Testament::DC) protestant_canon.push_back(book.id);
  }
  // ASSERT leaves only this function, so a caller goes on to its own checks after a failure. It
  // comes before the walk because the loop looks up each book in the canon without a null check.
  ASSERT_EQ(book_ids(bible), protestant_canon);
  ASSERT_EQ(bible.books.size(), fixtures::KJV_BOOKS);

  std::size_t chapters = 0;
  std::size_t verses = 0;
  // Only some verses of the fixture have their real wording. The rest have text generated from
  // book, chapter and verse, so a verse that lands in the wrong place shows a mismatch.
  const auto real_verses = fixtures::standard_ebooks_real_verses();
  const std::map<std::string, std::string> real(real_verses.begin(), real_verses.end());
  std::vector<std::string> wrong;
  for (const ParsedBook& book : bible.books) {
    const Book& canon_book = *global_canon().book(book.id);
    ASSERT_EQ(static_cast<std::int64_t>(book.chapters.size()), canon_book.chapters) << book.id;
    chapters += book.chapters.size();
    for (std::size_t c = 0; c < book.chapters.size(); ++c) {
      const BuiltChapter& chapter = book.chapters[c];
      // Chapters must run from 1 without gaps or repeats: the one at index 0 is chapter 1.
      EXPECT_EQ(chapter.chapter, static_cast<std::int64_t>(c) + 1);
      // The canon's own count for this chapter catches a lost or split verse that the total alone
      // could hide if another chapter were off the other way.
      EXPECT_EQ(static_cast<std::int64_t>(chapter.verses.size()),
                canon_book.verse_count(chapter.chapter))
          << book.id << " " << chapter.chapter;
      verses += chapter.verses.size();
      for (const BuiltVerse& v : chapter.verses) {
        std::string key = verse_key_text({v.bookId, v.chapter, v.verse});
        auto found = real.find(key);
        std::string expected = found != real.end() ? found->second
                                                   : fixtures::standard_ebooks_verse_text(
                                                         v.bookId, v.chapter, v.verse);
        // The limit of five keeps a broad failure readable. It does not weaken the test, since a
        // single entry is enough to fail the check after the loop.
        if (v.text != expected && wrong.size() < 5) wrong.push_back(key + " " + v.text);
      }
    }
  }
  EXPECT_EQ(chapters, fixtures::KJV_CHAPTERS);
  EXPECT_EQ(verses, fixtures::KJV_VERSES);
  EXPECT_TRUE(wrong.empty()) << fmt::format("{}", fmt::join(wrong, "\n"));

  // The first and last verses of a few books, poems, and the first psalm of the second and the
  // last of the fifth part.
  const std::pair<const char*, const char*> exact[] = {
      {"GEN.1.1", "In the beginning God created the heaven and the earth."},
      {"GEN.50.26",
       "So Joseph died, being an hundred and ten years old: and they embalmed him, "
       "and he was put in a coffin in Egypt."},
      {"PSA.1.1",
       "Blessed is the man that walketh not in the counsel of the ungodly, Nor "
       "standeth in the way of sinners, Nor sitteth in the seat of the scornful."},
      {"PSA.41.13",
       "Blessed be the Lord God of Israel from everlasting, and to everlasting. "
       "Amen, and Amen."},
      {"PSA.42.1",
       "As the hart panteth after the water brooks, So panteth my soul after thee, O God."},
      {"PSA.150.6", "Let every thing that hath breath praise the Lord. Praise ye the Lord."},
      {"ISA.1.1",
       "The vision of Isaiah the son of Amoz, which he saw concerning Judah and Jerusalem in the "
       "days of Uzziah, Jotham, Ahaz, and Hezekiah, kings of Judah."},
      {"ISA.66.24",
       "And they shall go forth, and look upon the carcases of the men that have transgressed "
       "against me: for their worm shall not die, neither shall their fire be quenched; and they "
       "shall be an abhorring unto all flesh."},
      {"OBA.1.21",
       "And saviours shall come up on mount Zion to judge the mount of Esau; and the "
       "kingdom shall be the Lord\u2019s."},
      {"REV.22.21", "The grace of our Lord Jesus Christ be with you all. Amen."},
  };
  // These texts are written out here and not taken from the fixture, so they also check the
  // fixture's own wording. In the poems, lines are joined by one space, as in "water brooks, So
  // panteth".
  for (const auto& [key, text] : exact) {
    const BuiltVerse* verse = find_verse(bible, key);
    // Must stop here on a null pointer, because the next line reads through it.
    ASSERT_NE(verse, nullptr) << key;
    EXPECT_EQ(verse->text, text) << key;
  }
}

// Standard Ebooks sources: no contents, books named by their headers, Psalms in five documents,
// roman chapter headings, verse numbers in sups whose ids name the chapter, poetry in lines.
TEST(ParseBibleContent, StandardEbooksSourcesGiveEveryKingJamesVerse) {
  ParseRun run;
  auto bible =
      run.parse(fixtures::standard_ebooks_bible_epub(fixtures::StandardEbooksContents::None));
  ASSERT_TRUE(bible.has_value()) << bible.error().message();
  expect_every_king_james_verse(*bible);
  // With no contents to label them, these parts go by names such as "part-1". The release below
  // gives labels such as "The Old Testament" for the testaments.
  EXPECT_EQ(bible->frontBackMatter,
            (Strings{"titlepage", "imprint", "halftitlepage", "part-1", "part-2", "colophon"}));
  // Without contents there is no title to take over, so each book has the canon's name.
  for (const ParsedBook& book : bible->books) {
    EXPECT_EQ(book.title, global_canon().book(book.id)->name);
  }
}

// The same Bible as released, with its navigation document: books nested under the testaments,
// every chapter a roman-numeral entry nested under its book ("LV" among them), and Psalms' one
// entry pointing at the first of its five documents.
TEST(ParseBibleContent, StandardEbooksReleaseWithItsContentsGivesEveryKingJamesVerse) {
  ParseRun run;
  auto bible =
      run.parse(fixtures::standard_ebooks_bible_epub(fixtures::StandardEbooksContents::Navigation));
  ASSERT_TRUE(bible.has_value()) << bible.error().message();
  expect_every_king_james_verse(*bible);
  // These labels come from the navigation document. The testaments hold the books nested in them,
  // yet count as front matter themselves and not as books.
  EXPECT_EQ(bible->frontBackMatter, (Strings{"Titlepage", "Imprint", "The Old Testament",
                                             "The New Testament", "Colophon"}));
  std::map<std::string, std::string> titles;
  for (const ParsedBook& book : bible->books) titles[book.id] = book.title;
  // The titles keep the wording of the contents, including the roman numerals. Indexing the map
  // for a missing book would give an empty string, so the comparison would fail without a crash.
  EXPECT_EQ(titles["1SA"], "I Samuel");
  EXPECT_EQ(titles["SNG"], "Song of Solomon");
  EXPECT_EQ(titles["PSA"], "Psalms");
  EXPECT_EQ(titles["3JN"], "III John");
}

}  // namespace
}  // namespace corvanel
