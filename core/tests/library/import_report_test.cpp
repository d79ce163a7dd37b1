/*
 * Checks an import report through its whole life: built from a parsed Bible, written to JSON, read
 * back, and turned into display text. The build tests feed synthetic books whose verse counts come
 * from the global canon or are set by hand, so expected totals can be worked out exactly. The JSON
 * and reader tests start mostly from one fixed hand-made report, which is written, edited as
 * parsed JSON or raw text, and read again. Coverage is measured against the canon verses of the
 * books that are present, so absent books show up in the missing list and not in the percentage.
 */
#include "library/import_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "canon/canon.h"
#include "util/json.h"

namespace corvanel {
namespace {

// A parsed book whose chapter i holds verses 1..counts[i] under their canonical keys.
ParsedBook book_with_counts(const std::string& id, const std::vector<std::int64_t>& counts) {
  // The title is deliberately not a real book name, so a test can tell that a report's native name
  // came from the parsed book and not from the canon.
  ParsedBook book{.id = id, .title = id + " native"};
  for (std::size_t c = 0; c < counts.size(); ++c) {
    // Chapters are numbered from 1 while the counts are indexed from 0. A count of 0 still yields
    // a chapter, just one without verses.
    BuiltChapter chapter{.chapter = static_cast<std::int64_t>(c + 1)};
    for (std::int64_t v = 1; v <= counts[c]; ++v) {
      chapter.verses.push_back({.bookId = id, .chapter = chapter.chapter, .verse = v});
    }
    book.chapters.push_back(std::move(chapter));
  }
  return book;
}

ParsedBook complete_book(const Book& canon_book) {
  return book_with_counts(canon_book.id, canon_book.versesPerChapter);
}

// Walks the canon and filters by testament, so the books come out in canon order whatever order
// the testaments are passed in.
ParsedBible bible_of(const std::vector<Testament>& testaments) {
  ParsedBible bible;
  for (const Book& book : global_canon().books) {
    if (std::find(testaments.begin(), testaments.end(), book.testament) != testaments.end()) {
      bible.books.push_back(complete_book(book));
    }
  }
  return bible;
}

// Keeps canon order, which lets a test compare the result directly with the missing-books list,
// order included.
std::vector<std::string> ids_of(Testament testament) {
  std::vector<std::string> ids;
  for (const Book& book : global_canon().books) {
    if (book.testament == testament) ids.push_back(book.id);
  }
  return ids;
}

TEST(ImportReportBuild, CompleteProtestantBibleHasFullCoverageAndNothingMissing) {
  ImportReport report = build_import_report(bible_of({Testament::OT, Testament::NT}), 1.5);

  EXPECT_EQ(report.booksFound, 66u);
  EXPECT_EQ(report.books.size(), 66u);
  // Exact comparison works here because a count divided by an equal count is exactly 1.0 in
  // floating point.
  EXPECT_EQ(report.verseCoverage, 1.0);
  EXPECT_TRUE(report.missingBooks.empty());
  EXPECT_TRUE(report.chapterMismatches.empty());
  EXPECT_EQ(report.summary_line(), "66 books, verse coverage 100.0%");
  const BookLine& genesis = report.books.front();
  // The BookLine values are id, native name, chapters, canon chapters, verses and canon verses.
  // The extra parentheses are needed because the preprocessor would otherwise split the macro
  // arguments at the commas inside the braces.
  EXPECT_EQ(genesis, (BookLine{"GEN", "GEN native", 50, 50, 1533, 1533}));
}

TEST(ImportReportBuild, NewTestamentAloneListsTheOldTestamentAsMissingInCanonOrder) {
  ImportReport report = build_import_report(bible_of({Testament::NT}), 0.0);

  std::vector<std::string> old_testament = ids_of(Testament::OT);
  ASSERT_EQ(old_testament.size(), 39u);
  EXPECT_EQ(report.missingBooks, old_testament);
  EXPECT_EQ(report.missingBooks.front(), "GEN");
  EXPECT_EQ(report.missingBooks.back(), "MAL");
  // Coverage stays at 100.0% with 39 books absent, since the 27 books found are each complete and
  // the absent ones add nothing to the denominator.
  EXPECT_EQ(report.summary_line(),
            "27 books, verse coverage 100.0%, 39 Protestant-canon books missing");
}

TEST(ImportReportBuild, DeuterocanonCountsWhenPresentButIsNeverMissing) {
  ParsedBible bible;
  const Canon& canon = global_canon();
  // Tobit is complete and John is cut to its first chapter, so one report shows both a
  // deuterocanonical book counting towards coverage and a partial book lowering it.
  bible.books.push_back(complete_book(*canon.book("TOB")));
  bible.books.push_back(book_with_counts("JHN", {51}));  // one of 21 chapters

  ImportReport report = build_import_report(bible, 0.0);

  EXPECT_EQ(report.booksFound, 2u);
  EXPECT_EQ(report.books[0].bookId, "TOB");
  for (const std::string& id : ids_of(Testament::DC)) {
    EXPECT_EQ(std::count(report.missingBooks.begin(), report.missingBooks.end(), id), 0) << id;
  }
  // John is the one book of the 66 that is present; Tobit does not reduce the number, so 65
  // remain.
  EXPECT_EQ(report.missingBooks.size(), 65u);
  const double tobit = static_cast<double>(report.books[0].canonVerses);
  const double john = static_cast<double>(report.books[1].canonVerses);
  // The numerator is all of Tobit plus John's 51 verses, while the denominator takes John's full
  // canon count, including the 20 chapters that were not supplied.
  EXPECT_DOUBLE_EQ(report.verseCoverage, (tobit + 51.0) / (tobit + john));
  EXPECT_EQ(report.chapterMismatches, std::vector<std::string>{"JHN: 1 chapters (canon 21)"});
}

TEST(ImportReportBuild, UnknownBookAddsNothingToCoverageOrMismatches) {
  ParsedBible bible;
  bible.books.push_back(book_with_counts("XYZ", {3, 4}));

  ImportReport report = build_import_report(bible, 0.0);

  // The book's own 2 chapters and 3 + 4 = 7 verses are still reported, but both canon figures are
  // 0.
  EXPECT_EQ(report.books, std::vector<BookLine>{(BookLine{"XYZ", "XYZ native", 2, 0, 7, 0})});
  EXPECT_TRUE(report.chapterMismatches.empty());
  // With no canon verses at all the ratio would be 0/0; the report must give 0.0, as a NaN could
  // not be written to JSON.
  EXPECT_EQ(report.verseCoverage, 0.0);
  EXPECT_EQ(report.summary_line(),
            "1 books, verse coverage 0.0%, 66 Protestant-canon books missing");
}

TEST(ImportReportBuild, RepeatedAndOutOfCanonVersesRaiseVersesButNotCoverage) {
  // Ruth has 22, 23, 18 and 22 verses; this copy has one good verse, the same verse again, a
  // verse past the end of chapter 1 and a fifth chapter the canon does not have.
  ParsedBook ruth{.id = "RUT", .title = "Ruth"};
  ruth.chapters.push_back({.verses = {{"RUT", 1, 1}, {"RUT", 1, 1}, {"RUT", 1, 99}}, .chapter = 1});
  // Chapter 0 and verse 0 lie below the canon's range, the counterpart of verse 99 above it. Both
  // verses are counted as found, and neither covers a canon verse.
  ruth.chapters.push_back({.verses = {{"RUT", 0, 1}, {"RUT", 2, 0}}, .chapter = 2});
  ruth.chapters.push_back({.verses = {}, .chapter = 3});
  ruth.chapters.push_back({.verses = {}, .chapter = 4});
  ruth.chapters.push_back({.verses = {{"RUT", 5, 1}}, .chapter = 5});
  ParsedBible bible;
  bible.books.push_back(ruth);

  ImportReport report = build_import_report(bible, 0.0);

  // Verses are 3 + 2 + 0 + 0 + 1 = 6 and the canon total is 22 + 23 + 18 + 22 = 85. Only RUT 1:1
  // matches a canon verse, and its repeat is not counted twice, hence 1/85 below.
  EXPECT_EQ(report.books.front(), (BookLine{"RUT", "Ruth", 5, 4, 6, 85}));
  EXPECT_DOUBLE_EQ(report.verseCoverage, 1.0 / 85.0);
  EXPECT_EQ(report.chapterMismatches, std::vector<std::string>{"RUT: 5 chapters (canon 4)"});
}

TEST(ImportReportBuild, CopiesTheParserFactsAndStampsTheTime) {
  ParsedBible bible;
  bible.layout = SourceLayout::StandardEbooks;
  bible.verseLevel = false;
  bible.frontBackMatter = {"Preface", "Glossary"};
  bible.warnings = {"GEN: verses not found, chapter-level navigation only"};

  ImportReport report = build_import_report(bible, 2.25);

  EXPECT_EQ(report.profile, "standardebooks");
  EXPECT_EQ(report.parserVersion, 1u);
  EXPECT_EQ(report.booksFound, 0u);
  EXPECT_FALSE(report.verseLevel);
  EXPECT_EQ(report.frontBackMatter, bible.frontBackMatter);
  EXPECT_EQ(report.warnings, bible.warnings);
  EXPECT_EQ(report.durationSeconds, 2.25);
  // The time comes from the clock, so only its shape is checked: a ten-character date, T, an
  // eight-character time and Z make 20. The size is asserted first because the next checks index
  // into the string.
  ASSERT_EQ(report.importedAt.size(), 20u) << report.importedAt;
  EXPECT_EQ(report.importedAt[10], 'T');
  EXPECT_EQ(report.importedAt.back(), 'Z');
}

// Filled by hand, not built, so its figures need not agree with the canon. The names carry a
// non-ASCII letter, quotes and a tab to exercise escaping. Later tests depend on the exact
// content: the full expected JSON text, and the literal 0.987 that one of them searches for and
// replaces.
ImportReport small_report() {
  ImportReport report;
  report.profile = "ebible";
  report.booksFound = 2;
  report.books = {{"JHN", "Évangile selon \"Jean\"", 21, 21, 879, 879},
                  {"XYZ", "Tab\there", 1, 0, 3, 0}};
  report.missingBooks = {"GEN"};
  report.chapterMismatches = {"PSA: 151 chapters (canon 150)"};
  report.verseCoverage = 0.987;
  report.verseLevel = true;
  report.durationSeconds = 2.0;
  report.importedAt = "2024-05-01T10:20:30Z";
  return report;
}

TEST(ImportReportJson, WritesKeysInOrderWithoutWhiteSpace) {
  auto text = small_report().to_json();
  ASSERT_TRUE(text) << text.error().format_message();
  // The accented letter is written as plain UTF-8, while quotes and the tab are escaped. Key order
  // is part of the expectation, and 2.0 keeps its fraction.
  EXPECT_EQ(*text,
            "{\"profile\":\"ebible\",\"parserVersion\":1,\"booksFound\":2,\"books\":["
            "{\"bookId\":\"JHN\",\"nativeName\":\"Évangile selon \\\"Jean\\\"\",\"chapters\":21,"
            "\"canonChapters\":21,\"verses\":879,\"canonVerses\":879},"
            "{\"bookId\":\"XYZ\",\"nativeName\":\"Tab\\there\",\"chapters\":1,"
            "\"canonChapters\":0,\"verses\":3,\"canonVerses\":0}],"
            "\"missingBooks\":[\"GEN\"],\"chapterMismatches\":[\"PSA: 151 chapters (canon 150)\"],"
            "\"verseCoverage\":0.987,\"verseLevel\":true,\"frontBackMatter\":[],\"warnings\":[],"
            "\"durationSeconds\":2.0,\"importedAt\":\"2024-05-01T10:20:30Z\"}");
}

TEST(ImportReportJson, EmptyReportStillWritesEveryKey) {
  auto text = ImportReport{}.to_json();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\"profile\":\"\",\"parserVersion\":1,\"booksFound\":0,\"books\":[],"
            "\"missingBooks\":[],\"chapterMismatches\":[],\"verseCoverage\":0.0,"
            "\"verseLevel\":false,\"frontBackMatter\":[],\"warnings\":[],"
            "\"durationSeconds\":0.0,\"importedAt\":\"\"}");
}

TEST(ImportReportJson, NumbersTakeTheShortestFormThatReadsBack) {
  struct Case {
    double value;
    const char* text;
  };
  // Whole numbers in plain notation keep a trailing ".0", but exponent forms do not gain one. The
  // pairs 1e15 and 1e16, and 0.00001 and 1e-7, sit on either side of the switches between the two
  // notations.
  const Case cases[] = {
      {1.0, "1.0"},
      {0.0, "0.0"},
      {0.1, "0.1"},
      {2.5, "2.5"},
      {1.0 / 3.0, "0.3333333333333333"},
      {123456.0, "123456.0"},
      {0.00001, "0.00001"},
      {1e-7, "1e-7"},
      {1.25e-7, "1.25e-7"},
      {1e16, "1e16"},
      {1.5e20, "1.5e20"},
      {1e15, "1000000000000000.0"},
      {-0.5, "-0.5"},
  };
  for (const Case& c : cases) {
    ImportReport report;
    report.durationSeconds = c.value;
    auto text = report.to_json();
    ASSERT_TRUE(text) << c.text;
    // The closing comma makes the match cover the whole number; without it, "0.1" would also be
    // found inside 0.10000000000000001.
    std::string expected = std::string("\"durationSeconds\":") + c.text + ",";
    EXPECT_NE(text->find(expected), std::string::npos) << *text;
    auto back = read_import_report(*text);
    ASSERT_TRUE(back) << c.text << ": " << back.error().format_message();
    EXPECT_EQ(back->durationSeconds, c.value) << c.text;
  }
}

TEST(ImportReportJson, BrokenUtf8AndControlCharactersStillWriteReadableJson) {
  ImportReport report;
  report.warnings = {"bad \xff byte", "bell\x07"};
  auto text = report.to_json();
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("[\"bad \xEF\xBF\xBD byte\",\"bell\\u0007\"]"), std::string::npos) << *text;
  EXPECT_TRUE(read_import_report(*text));
}

TEST(ImportReportJson, NonFiniteNumberIsInvalidData) {
  // JSON has no notation for infinity or NaN, so writing must fail with an error instead of
  // producing text the reader would refuse.
  for (double bad : {std::numeric_limits<double>::infinity(), std::nan("")}) {
    ImportReport report;
    report.verseCoverage = bad;
    auto text = report.to_json();
    ASSERT_FALSE(text);
    EXPECT_TRUE(text.error().is_invalid_data());
  }
}

TEST(ImportReportJson, ReadsBackWhatItWrote) {
  ImportReport report = small_report();
  report.frontBackMatter = {"Preface"};
  report.warnings = {"Imported as a companion edition: “Also told in”"};
  auto text = report.to_json();
  ASSERT_TRUE(text);
  auto back = read_import_report(*text);
  ASSERT_TRUE(back) << back.error().format_message();
  EXPECT_EQ(*back, report);
}

// The stored text of small_report() with one change made to its parsed form.
template <typename Edit>
std::string edited_report(Edit edit) {
  // The ordered parse keeps the keys in their written order, so the edit is the only change. The
  // callback must take the value by reference, or its edit would be lost before the dump.
  auto value = json::parse_strict_ordered(*small_report().to_json());
  edit(*value);
  return json::dump(*value);
}

TEST(ImportReportRead, UnknownKeysAreSkipped) {
  std::string text = edited_report([](json::OrderedValue& v) {
    // One unknown key goes at the top level and one inside a book row, as both levels must
    // tolerate extras.
    v["addedLater"] = {{"nested", json::OrderedValue::array({1, 2})}};
    v["books"][0]["extra"] = true;
  });
  auto report = read_import_report(text);
  ASSERT_TRUE(report) << report.error().format_message();
  EXPECT_EQ(*report, small_report());
}

TEST(ImportReportRead, WholeNumberCoverageWithoutFractionIsRead) {
  // The integer 1 is dumped without a fraction, a form the writer itself never gives for this
  // field. Counts are stricter the other way: 1.5 for booksFound is rejected below.
  std::string text = edited_report([](json::OrderedValue& v) { v["verseCoverage"] = 1; });
  auto report = read_import_report(text);
  ASSERT_TRUE(report) << report.error().format_message();
  EXPECT_EQ(report->verseCoverage, 1.0);
}

TEST(ImportReportRead, MalformedTextsAreInvalidData) {
  using V = json::OrderedValue;
  // Each edited case breaks one thing in an otherwise valid report. The truncated text stops after
  // 40 characters, inside the booksFound key.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty text", ""},
      {"not JSON", "66 books"},
      {"empty object", "{}"},
      {"array", "[]"},
      {"null", "null"},
      {"truncated", small_report().to_json()->substr(0, 40)},
      {"missing key", edited_report([](V& v) { v.erase("importedAt"); })},
      {"missing book key", edited_report([](V& v) { v["books"][0].erase("canonVerses"); })},
      {"count as text", edited_report([](V& v) { v["booksFound"] = "2"; })},
      {"negative count", edited_report([](V& v) { v["booksFound"] = -1; })},
      {"fractional count", edited_report([](V& v) { v["booksFound"] = 1.5; })},
      {"flag as number", edited_report([](V& v) { v["verseLevel"] = 1; })},
      {"null text", edited_report([](V& v) { v["profile"] = nullptr; })},
      {"number in text list", edited_report([](V& v) { v["warnings"] = V::array({1}); })},
      {"books not a list", edited_report([](V& v) { v["books"] = V::object(); })},
      {"coverage as text", edited_report([](V& v) { v["verseCoverage"] = "98%"; })},
  };
  for (const auto& [name, text] : cases) {
    auto report = read_import_report(text);
    ASSERT_FALSE(report) << name;
    EXPECT_TRUE(report.error().is_invalid_data()) << name;
  }
  // Edits of the text itself, every other key present so nothing else can be the reason.
  std::string huge = *small_report().to_json();
  // 1e400 is beyond the largest double, about 1.8e308, so it can only be introduced as text. The 5
  // is the length of "0.987".
  huge.replace(huge.find("0.987"), 5, "1e400");
  EXPECT_FALSE(read_import_report(huge)) << "coverage out of range";
  std::string twice = *small_report().to_json();
  // Position 1 is just after the opening brace, which places a second profile key ahead of the
  // real one.
  twice.insert(1, "\"profile\":\"generic\",");
  EXPECT_FALSE(read_import_report(twice)) << "key twice";
}

TEST(ImportReportDetails, RowsShowTheStoredFacts) {
  ImportReport report;
  report.profile = "gutenberg";
  report.booksFound = 27;
  report.verseCoverage = 0.987;
  report.verseLevel = false;
  report.durationSeconds = 2.5;
  using Rows = std::vector<std::pair<std::string, std::string>>;
  // Coverage is shown with one decimal and the duration with two, so 2.5 becomes 2.50. The row
  // order matters too, as the check below picks the verse-level row by index 3.
  EXPECT_EQ(report.detail_rows(), (Rows{{"Source layout", "gutenberg"},
                                        {"Books", "27"},
                                        {"Verse coverage", "98.7%"},
                                        {"Verse-level", "No (chapter navigation only)"},
                                        {"Parser", "v1, 2.50 s"}}));
  report.verseLevel = true;
  EXPECT_EQ(report.detail_rows()[3].second, "Yes");
}

TEST(ImportReportSummary, RoundsCoverageToOneDecimal) {
  ImportReport report;
  report.booksFound = 27;
  report.verseCoverage = 0.9978;
  // The same id 39 times is enough, because the summary uses only the length of the list. Likewise
  // 27 comes from booksFound, with the book rows left empty.
  report.missingBooks.assign(39, "GEN");
  // 0.9978 is 99.78%, which rounds up to 99.8%.
  EXPECT_EQ(report.summary_line(),
            "27 books, verse coverage 99.8%, 39 Protestant-canon books missing");
}

}  // namespace
}  // namespace corvanel
