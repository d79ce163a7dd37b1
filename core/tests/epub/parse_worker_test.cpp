/*
 * Exercises the step that turns one book's documents into a ParsedBook, and the worker pool that
 * runs it over many books. WorkerRun holds the texts, the cancel flag and the progress sink that a
 * BookParseContext is built with. Single-book tests call WorkerRun::parse; pool tests build the
 * context themselves, because they set its limits or inspect its slots and counters afterwards.
 * The slot context.results[i] belongs to books[i], whichever worker took that book.
 */
#include "epub/parse_worker.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "segment_test_support.h"

namespace corvanel {
namespace {

using testing::body_document;

// The eBible layout can take a book's name from the head's title, so the title tests must control
// it. Neither argument is escaped; callers pass text that is already valid markup.
std::string titled_document(std::string_view title, std::string_view body) {
  return "<!DOCTYPE html><html><head><title>" + std::string(title) + "</title></head><body>" +
         std::string(body) + "</body></html>";
}

// Joins all chapters, so a test can look for text without caring which chapter it landed in.
std::string all_html(const ParsedBook& book) {
  std::string html;
  for (const auto& chapter : book.chapters) html += chapter.html;
  return html;
}

std::vector<std::int64_t> chapter_numbers(const ParsedBook& book) {
  std::vector<std::int64_t> numbers;
  for (const auto& chapter : book.chapters) numbers.push_back(chapter.chapter);
  return numbers;
}

// Holds what a context needs for the length of a parse. Its progress callback captures this, so
// the object must stay where it is; the atomic and mutex members already rule out copying and
// moving.
struct WorkerRun {
  // Keyed by the names that BookSource lists. A name without an entry stands for a document that
  // could not be read.
  DocumentTexts texts;
  std::atomic<bool> cancel{false};
  std::string package_title;
  // Workers may report from several threads at once, so appending to reports needs the lock. Tests
  // read the list only after the parse has returned.
  std::mutex reports_lock;
  std::vector<std::pair<double, std::string>> reports;
  ProgressCallback progress = [this](double fraction, const std::string& message) {
    std::lock_guard lock(reports_lock);
    reports.emplace_back(fraction, message);
  };

  // Calls parse_book on the test's own thread, without the pool, so the book comes back directly
  // and not through a result slot. The local books vector is declared before the context and so
  // outlives it.
  ParsedBook parse(const BookSource& book, SourceLayout layout) {
    std::vector<BookSource> books{book};
    BookParseContext context(books, cancel, texts, layout, versification_map("kjv"), global_canon(),
                             package_title, progress);
    return parse_book(context, books[0]);
  }
};

// The start anchor applies to the first document and drops what precedes it, so a0 goes and a1
// stays, although a1 sits inside a div. The end anchor applies to the last document and drops its
// own element and all that follows, so c0 stays while c1 and c2 go.
TEST(ParseWorker, AnchorsCutTheFirstAndLastDocuments) {
  WorkerRun run;
  run.texts["a"] = body_document(R"(<p>a0</p><div><p id="start">a1</p></div><p>a2</p>)");
  // The middle document bears the end id too, but is not searched for it, so b0 must survive.
  run.texts["b"] = body_document(R"(<p id="end">b0</p><p>b1</p>)");
  run.texts["c"] = body_document(R"(<p>c0</p><div><p id="end">c1</p></div><p>c2</p>)");
  // The fields are the book id, its documents, the title from the contents, the start anchor and
  // the end anchor.
  std::string html = all_html(
      run.parse({"GEN", {"a", "b", "c"}, std::nullopt, "start", "end"}, SourceLayout::Generic));
  for (const char* kept : {"a1", "a2", "b0", "b1", "c0"}) EXPECT_NE(html.find(kept), html.npos);
  for (const char* cut : {"a0", "c1", "c2"}) EXPECT_EQ(html.find(cut), html.npos) << cut;
}

// Both anchors apply to the same document here. The start is inclusive and the end exclusive: from
// "s" on x1 to "e" on x3, x1 and x2 remain.
TEST(ParseWorker, ASingleDocumentKeepsWhatLiesBetweenItsAnchors) {
  WorkerRun run;
  run.texts["a"] = body_document(R"(<p>x0</p><p id="s">x1</p><p>x2</p><p id="e">x3</p><p>x4</p>)");
  auto html = [&](std::optional<std::string> start, std::optional<std::string> end) {
    return all_html(run.parse({"GEN", {"a"}, std::nullopt, start, end}, SourceLayout::Generic));
  };
  EXPECT_EQ(html("s", "e"), "<p class=\"p\">x1</p><p class=\"p\">x2</p>");
  // An anchor no element bears, or an empty one, cuts nothing on its side.
  EXPECT_EQ(html("missing", "e"),
            "<p class=\"p\">x0</p><p class=\"p\">x1</p><p class=\"p\">x2</p>");
  EXPECT_EQ(html("", "e"), "<p class=\"p\">x0</p><p class=\"p\">x1</p><p class=\"p\">x2</p>");
}

// Document "a" has no text, and the start anchor matches nothing in "b" either. The book is still
// built from all of "b", so a lost document costs its own text and not the book.
TEST(ParseWorker, MissingDocumentsAreSkipped) {
  WorkerRun run;
  run.texts["b"] = body_document("<h2>Chapter 1</h2><p>text</p>");
  ParsedBook book =
      run.parse({"GEN", {"a", "b"}, std::nullopt, "gone", std::nullopt}, SourceLayout::Generic);
  EXPECT_EQ(chapter_numbers(book), (std::vector<std::int64_t>{1}));
}

// Gutenberg books are read from inline references such as "1:2" first, then from verse markup.
// When neither gives a verse, the chapters stay, verses_found is false and one warning names the
// book.
TEST(ParseWorker, GutenbergFallsBackToMarkupAndWarnsWithoutVerses) {
  WorkerRun run;
  run.texts["inline"] = body_document("<p>1:1 In the beginning. 1:2 And the earth.</p>");
  ParsedBook inline_book = run.parse({"GEN", {"inline"}}, SourceLayout::Gutenberg);
  EXPECT_TRUE(inline_book.verses_found);
  EXPECT_TRUE(inline_book.warnings.empty());
  ASSERT_EQ(inline_book.chapters.size(), 1u);
  EXPECT_EQ(inline_book.chapters[0].verses.size(), 2u);

  // There are no inline references here, so the three verses come from the sup elements and the
  // chapter from its heading.
  run.texts["markup"] = body_document(
      R"(<h2>Chapter 1</h2><p><sup>1</sup>In <sup>2</sup>the <sup>3</sup>beginning</p>)");
  ParsedBook markup_book = run.parse({"GEN", {"markup"}}, SourceLayout::Gutenberg);
  EXPECT_TRUE(markup_book.verses_found);
  ASSERT_EQ(markup_book.chapters.size(), 1u);
  EXPECT_EQ(markup_book.chapters[0].verses.size(), 3u);

  run.texts["plain"] = body_document("<h2>Chapter 1</h2><p>No numbers at all.</p>");
  ParsedBook plain = run.parse({"GEN", {"plain"}}, SourceLayout::Gutenberg);
  EXPECT_FALSE(plain.verses_found);
  EXPECT_EQ(plain.warnings,
            (std::vector<std::string>{"GEN: verses not found, chapter-level navigation only"}));
}

// The prefix is the main div's id without its "0_0": "JHN0_0" gives "JHN", and an element whose id
// is that prefix with a chapter number and "_0", here "JHN3_0", opens a chapter. The number 3 is
// kept even though it is the first chapter present.
TEST(ParseWorker, EbibleChapterAnchorsFollowTheMainDivPrefix) {
  WorkerRun run;
  const char* chapter = R"(<div class="chapterlabel" id="JHN3_0">3</div>
<p class="p"><span class="verse" id="JHN3_16">16&#160;</span>For God so loved the world.</p>)";
  run.texts["jhn"] =
      body_document(std::string(R"(<div class="main" id="JHN0_0">)") + chapter + "</div>");
  ParsedBook book = run.parse({"JHN", {"jhn"}}, SourceLayout::Ebible);
  EXPECT_EQ(chapter_numbers(book), (std::vector<std::int64_t>{3}));
  EXPECT_TRUE(book.verses_found);

  // "0_0" leaves no prefix, so nothing starts a chapter; still no warning for eBible.
  run.texts["bare"] =
      body_document(std::string(R"(<div class="main" id="0_0">)") + chapter + "</div>");
  ParsedBook bare = run.parse({"JHN", {"bare"}}, SourceLayout::Ebible);
  EXPECT_TRUE(bare.chapters.empty());
  // For eBible this flag is true even with no chapters at all, so it does not prove that a book
  // holds verses.
  EXPECT_TRUE(bare.verses_found);
  EXPECT_TRUE(bare.warnings.empty());
}

// The title from the contents wins. Next, for eBible only, comes the document title without the
// package title: "My Bible Genesis" and a tab leave "Genesis", and "My Bible" leaves nothing, so
// the canon's "Exodus" is used. A book the canon lacks goes by its id; under the generic layout
// "XYZ" does not pick up "Genesis" from its document.
TEST(ParseWorker, TitleComesFromTheContentsThenTheEbibleDocumentThenTheCanon) {
  WorkerRun run;
  run.package_title = "My Bible";
  run.texts["gen"] = titled_document("My Bible Genesis\t", "<p>x</p>");
  run.texts["exo"] = titled_document("My Bible", "<p>x</p>");
  struct Case {
    BookSource book;
    SourceLayout layout;
    const char* title;
  };
  const std::vector<Case> cases = {
      {{"GEN", {"gen"}, "In the Beginning"}, SourceLayout::Ebible, "In the Beginning"},
      {{"GEN", {"gen"}}, SourceLayout::Ebible, "Genesis"},
      {{"EXO", {"exo"}}, SourceLayout::Ebible, "Exodus"},
      {{"GEN", {"gen"}}, SourceLayout::Generic, "Genesis"},
      {{"EXO", {"missing"}}, SourceLayout::Ebible, "Exodus"},
      {{"XYZ", {"gen"}}, SourceLayout::Generic, "XYZ"},
  };
  for (const Case& c : cases) EXPECT_EQ(run.parse(c.book, c.layout).title, c.title) << c.title;
}

// Real eBible documents are titled "{package title} {book} {first chapter}".
TEST(ParseWorker, EbibleTitleLosesTheNumberOfTheBooksFirstChapter) {
  WorkerRun run;
  run.package_title = "My Bible";
  // Argument 0 is the id prefix and argument 1 the chapter, so "ESG" with 10 gives the ids ESG0_0,
  // ESG10_0 and ESG10_1.
  auto ebible = [](std::string_view title, std::string_view id, int first) {
    return titled_document(
        title, fmt::format(R"(<div class="main" id="{0}0_0"><div class="chapterlabel" )"
                           R"(id="{0}{1}_0">{1}</div><p><span class="verse" id="{0}{1}_1">1)"
                           R"(&#160;</span>Text.</p></div>)",
                           id, first));
  };
  run.texts["jhn"] = ebible("My Bible John 1", "JHN", 1);
  run.texts["esg"] = ebible("My Bible Esther (Greek) 10", "ESG", 10);
  run.texts["odd"] = ebible("My Bible Esther (Greek) 1", "ESG", 10);
  run.texts["num"] = ebible("My Bible 1", "REV", 1);
  struct Case {
    BookSource book;
    const char* title;
  };
  const std::vector<Case> cases = {
      {{"JHN", {"jhn"}}, "John"},
      {{"ESG", {"esg"}}, "Esther (Greek)"},
      {{"ESG", {"odd"}}, "Esther (Greek) 1"},
      {{"REV", {"num"}}, "Revelation"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run.parse(c.book, SourceLayout::Ebible).title, c.title) << c.title;
  }
}

// The flag is set before any book is taken, so neither needs a text. Each slot must still be
// filled and each book reported, which brings the progress to 0.9 even in a cancelled run.
TEST(ParseWorker, BooksTakenAfterCancelBecomeCancelledAndStillReport) {
  WorkerRun run;
  run.cancel = true;
  std::vector<BookSource> books{{"GEN", {"a"}}, {"EXO", {"b"}}};
  BookParseContext context(books, run.cancel, run.texts, SourceLayout::Generic,
                           versification_map("kjv"), global_canon(), "", run.progress);
  parse_content_documents(context);
  for (const auto& slot : context.results) {
    // The outer optional says whether the slot was filled; the inner result says whether the book
    // was parsed.
    ASSERT_TRUE(slot.has_value());
    ASSERT_FALSE(slot->has_value());
    EXPECT_TRUE(slot->error().is<ImportError::Cancelled>());
  }
  ASSERT_EQ(run.reports.size(), 2u);
  EXPECT_EQ(run.reports[1], (std::pair<double, std::string>{0.9, "Parsed "}));
}

// Twelve books of growing size compete for eight workers. The peak counter shows that the budget
// held, and the filled slots show that no book was left waiting for good.
TEST(ParseWorker, BooksAreAdmittedWithinTheByteBudget) {
  WorkerRun run;
  std::vector<BookSource> books;
  std::uint64_t largest = 0;
  for (int i = 0; i < 12; ++i) {
    std::string id = global_canon().books[static_cast<std::size_t>(i)].id;
    run.texts[id] = body_document("<h2>Chapter 1</h2><p>" + std::string(100 * (i + 1), 'x') +
                                  "</p>");
    largest = std::max<std::uint64_t>(largest, run.texts[id].size());
    books.push_back({id, {id}, std::nullopt, std::nullopt, std::nullopt});
  }
  BookParseContext context(books, run.cancel, run.texts, SourceLayout::Generic,
                           versification_map("kjv"), global_canon(), "", run.progress);
  // Smaller than two books together: one book at a time, the largest alone.
  context.byte_budget = largest + 1;
  run_parse_workers(context, 8);
  EXPECT_LE(context.peak_bytes_in_flight, largest + 1);
  // A finished book must give its bytes back, or less of the budget would remain for the books
  // after it.
  EXPECT_EQ(context.bytes_in_flight, 0u);
  for (const auto& slot : context.results) {
    ASSERT_TRUE(slot && *slot);
    EXPECT_EQ((*slot)->chapters.size(), 1u);
  }
}

// Two hundred paragraphs with one text run each make at least 400 nodes, well past the limit of
// 100, while "a" has only a handful. The error stays in the slot of its own book and GEN is still
// parsed.
TEST(ParseWorker, ADocumentPastTheNodeLimitFailsItsBookWithItsName) {
  WorkerRun run;
  run.texts["a"] = body_document("<h2>Chapter 1</h2><p>fine</p>");
  std::string tiny_paragraphs;
  for (int i = 0; i < 200; ++i) tiny_paragraphs += "<p>a</p>";
  run.texts["b"] = body_document(tiny_paragraphs);
  std::vector<BookSource> books{{"GEN", {"a"}, std::nullopt, std::nullopt, std::nullopt},
                                {"EXO", {"b"}, std::nullopt, std::nullopt, std::nullopt}};
  BookParseContext context(books, run.cancel, run.texts, SourceLayout::Generic,
                           versification_map("kjv"), global_canon(), "", run.progress);
  context.max_document_nodes = 100;
  run_parse_workers(context, 2);
  ASSERT_TRUE(context.results[0] && *context.results[0]);
  ASSERT_TRUE(context.results[1] && !*context.results[1]);
  EXPECT_EQ(context.results[1]->error().message(),
            "The book document b holds too much markup to import (more than 100 elements and "
            "text runs).");
  EXPECT_FALSE(context.failed) << "a refused document is no internal failure";
}

// The count is the smallest of the books, the processors and 16. A processor count of 0 is taken
// as 4, so 40 books get 4 workers and 2 books get 2. No books means no workers.
TEST(ParseWorker, PoolSize) {
  struct Case {
    std::size_t books;
    unsigned processors;
    std::size_t workers;
  };
  const std::vector<Case> cases = {
      {1, 8, 1}, {40, 8, 8}, {40, 0, 4}, {2, 0, 2}, {40, 64, 16}, {0, 8, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_worker_count(c.books, c.processors), c.workers)
        << c.books << " books, " << c.processors << " processors";
  }
}

}  // namespace
}  // namespace corvanel
