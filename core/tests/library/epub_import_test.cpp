/*
 * Runs whole EPUB imports against a store and a data folder, then compares the tables, the stored
 * copies, the progress reports and the log with what the built book should give. An import reads
 * the file, detects its layout, parses it, claims an id, writes a copy to the epubs folder and at
 * last saves everything in a transaction. The tests use its progress messages as hooks to cancel
 * it or change the database between those steps. For failed imports they compare the library rows
 * and the folder with their earlier state.
 */
#include "library/epub_import.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "canon/canon.h"
#include "db_test_support.h"
#include "fixtures/companion_epub.h"
#include "fixtures/layout_bible_epub.h"
#include "fixtures/standard_ebooks_bible.h"
#include "library/companion_edition.h"
#include "log_capture.h"
#include "rendezvous.h"
#include "scripture/reference.h"
#include "scripture/scripture.h"
#include "util/platform.h"
#include "util/sha256.h"

namespace corvanel {
namespace {

using fixtures::EpubBuilder;
using fixtures::FixtureBook;
using fixtures::layout_bible_epub;
using Strings = std::vector<std::string>;
using Report = std::pair<double, std::string>;

// Three verses a chapter: the markup segmenter takes fewer numbers for chance.
const std::vector<FixtureBook> TWO_BOOKS = {{"GEN", 2, 3}, {"EXO", 1, 3}};

// The incoming folder is apart from the data folder, so a file to import is not the stored copy
// unless a test passes stored_copy on purpose.
class EpubImportTest : public testing::StoreTest {
 protected:
  // Writes the bytes as a file of the incoming folder and returns its path.
  std::filesystem::path put(const std::string& name, const std::string& bytes) {
    std::filesystem::path path = incoming_ / name;
    EXPECT_TRUE(write_file(path, bytes));
    return path;
  }

  ImportResult<ImportOutcome> import(const std::filesystem::path& path,
                                     const ImportOptions& options = {}) {
    // Books are parsed on worker threads that report by themselves, hence the lock around the
    // list. The hook runs while the lock is held and after the message is recorded, so it must not
    // wait for another report of the same import, nor call import itself.
    ProgressCallback progress = [this](double fraction, const std::string& message) {
      std::lock_guard guard(lock_);
      reports_.emplace_back(fraction, message);
      if (on_report_) on_report_(message);
    };
    // The flag is an atomic and can't be copied, so the import sees a change made by the hook
    // while it is running.
    return import_epub(store_, data_folder(), path, options, progress, cancel_);
  }

  DataFolder data_folder() const { return DataFolder{root_.path()}; }
  std::filesystem::path stored_copy(const std::string& id) const {
    return root_.path() / "epubs" / path_from_utf8(id + ".epub");
  }
  // Every file of the epubs folder by name, with its bytes.
  std::map<std::string, std::string> epubs_folder() const {
    std::map<std::string, std::string> files;
    // With an error code the iterator doesn't throw when the folder is missing but equals the end,
    // so a library that never stored a copy gives an empty map.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(root_.path() / "epubs", ignored)) {
      files[path_to_utf8(entry.path().filename())] = read_file(entry.path()).value_or("");
    }
    return files;
  }
  // The rowid order is the order in which the verses were inserted, so a test can index into the
  // result by reading order.
  Strings verse_texts(const std::string& version_id) {
    return rows(
        "SELECT bookId || '.' || chapter || '.' || verse || ' ' || text FROM verse WHERE "
        "versionId = '" +
        version_id + "' ORDER BY rowid");
  }
  // Every row of the tables an import writes, to compare a library before and after.
  Strings library_rows() {
    // Versions are listed with id, title and hash, the other three tables by name and row count.
    // An empty library therefore reads version_book:0, chapter:0, verse:0 and has no version line.
    Strings all =
        rows("SELECT id || '|' || title || '|' || coalesce(contentHash, '') FROM version");
    for (const char* table : {"version_book", "chapter", "verse"}) {
      auto n = rows(std::string("SELECT count(*) FROM ") + table);
      all.push_back(table + (":" + (n.empty() ? std::string() : n.front())));
    }
    return all;
  }

  testing::TempDir incoming_{"corvanel-incoming"};
  std::atomic<bool> cancel_{false};
  std::mutex lock_;
  std::vector<Report> reports_;
  std::function<void(const std::string&)> on_report_;
};

TEST_F(EpubImportTest, EachLayoutBecomesAVersionWithItsTextCopyAndSearchIndex) {
  struct Case {
    SourceLayout layout;
    const char* source;
    const char* source_id;
  };
  const Case cases[] = {
      {SourceLayout::Ebible, "ebible", "urn:test:bible"},
      {SourceLayout::Gutenberg, "gutenberg", "http://www.gutenberg.org/ebooks/10"},
      {SourceLayout::StandardEbooks, "standardebooks",
       "url:https://standardebooks.org/ebooks/test/bible"},
      {SourceLayout::Generic, "user", "urn:test:bible"},
  };
  for (const Case& c : cases) {
    std::string name(source_layout_name(c.layout));
    SCOPED_TRACE(name);
    // The layout name is passed as the flavour of the verse texts. It makes the bytes differ
    // between the cases, so none is refused as a duplicate, and gives each version a word of its
    // own to search for.
    std::string bytes = layout_bible_epub(c.layout, TWO_BOOKS, name).build();
    auto outcome = import(put("Layout " + name + ".epub", bytes));
    ASSERT_TRUE(outcome) << outcome.error().message();

    // The id comes from the file name in lower case with the blank turned into a hyphen: Layout
    // ebible.epub gives layout-ebible.
    const std::string id = "layout-" + name;
    // The import time and the report JSON differ from run to run, so they are copied from the
    // outcome, and the time is checked by its pattern below. The other fields are known
    // beforehand, such as the hash, which is taken over the file's bytes.
    VersionRecord expected{id,
                           "Layout Bible",
                           "LB",
                           "en",
                           c.source,
                           c.source_id,
                           std::nullopt,
                           "kjv",
                           true,
                           "epubs/" + id + ".epub",
                           sha256_hex(bytes),
                           outcome->version.importedAt,
                           1,
                           outcome->report.to_json().value(),
                           "bible"};
    EXPECT_EQ(outcome->version, expected)
        << outcome->version.source << " " << *outcome->version.sourceId;
    // The returned record and the stored row must agree in every field, not just in the id.
    EXPECT_EQ(version(*store_, id).value(), expected);
    EXPECT_TRUE(std::regex_match(*outcome->version.importedAt,
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})")));
    EXPECT_EQ(outcome->report.profile, name);

    EXPECT_EQ(rows("SELECT bookId || ':' || nativeName || ':' || ordinal || ':' || chapterCount "
                   "FROM version_book WHERE versionId = '" +
                   id + "' ORDER BY ordinal"),
              (Strings{"GEN:Genesis:0:2", "EXO:Exodus:1:1"}));
    EXPECT_EQ(chapter_numbers(*store_, id, "GEN").value(), (std::vector<std::int64_t>{1, 2}));
    Strings verses = verse_texts(id);
    // Two chapters of Genesis and one of Exodus with three verses each make nine. Index 4 is the
    // fifth verse: after the three of Genesis 1 come 2:1 and 2:2.
    ASSERT_EQ(verses.size(), 9u);
    EXPECT_EQ(verses[4], "GEN.2.2 " + fixtures::layout_verse_text("GEN", 2, 2, name));
    // The index is joined to the verse table by rowid, so this also proves that both use the same
    // numbers. The search word is in lower case although the text has a capital W, since the index
    // ignores case.
    EXPECT_EQ(rows("SELECT v.bookId || '.' || v.chapter || '.' || v.verse FROM verse_fts JOIN "
                   "verse v ON v.rowid = verse_fts.rowid WHERE verse_fts MATCH '" +
                   name + "word' AND v.versionId = '" + id + "' AND v.bookId = 'EXO' ORDER BY 1"),
              (Strings{"EXO.1.1", "EXO.1.2", "EXO.1.3"}));

    auto copy = read_file(stored_copy(id));
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, bytes);
    EXPECT_EQ(sha256_hex(*copy), *outcome->version.contentHash);
  }
}

// A crafted book whose one document claims to inflate to 189 MiB is refused before anything is
// inflated or parsed; the library stays as it was.
TEST_F(EpubImportTest, ADocumentPastTheSizeBudgetIsRefusedBeforeItIsParsed) {
  ASSERT_TRUE(
      import(put("kept.epub", layout_bible_epub(SourceLayout::Generic, TWO_BOOKS).build())));
  // A book was installed first, so that an unchanged library means more than an empty one.
  const Strings library = library_rows();
  const auto files = epubs_folder();

  std::string crafted = layout_bible_epub(SourceLayout::Generic, TWO_BOOKS, "crafted").build();
  // The size field in the archive is changed while the document itself stays small. A refusal can
  // therefore come from nothing but the declared 189 MiB, which is over the 32 MiB of the message.
  fixtures::set_declared_size(crafted, "OEBPS/book-gen.xhtml", 189u << 20);
  auto outcome = import(put("crafted.epub", crafted));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message(),
            "The book document OEBPS/book-gen.xhtml is too large to import (more than 32 MiB).");
  EXPECT_EQ(library_rows(), library);
  EXPECT_EQ(epubs_folder(), files);
}

// A King James Bible in the Standard Ebooks layout, as a new user would import it: as released,
// with its navigation document, and from the sources, without one.
TEST_F(EpubImportTest, StandardEbooksKingJamesBibleImportsVerseExactly) {
  using fixtures::StandardEbooksContents;
  const std::pair<StandardEbooksContents, const char*> editions[] = {
      {StandardEbooksContents::Navigation, "king-james.epub"},
      {StandardEbooksContents::None, "king-james-sources.epub"},
  };
  for (const auto& [contents, file] : editions) {
    SCOPED_TRACE(file);
    // The two editions differ in their bytes, so the second is no duplicate. Both stay in the
    // library, which is why the queries below name the version id.
    auto outcome = import(put(file, fixtures::standard_ebooks_bible_epub(contents).build()));
    ASSERT_TRUE(outcome) << outcome.error().message();
    const std::string id = outcome->version.id;
    EXPECT_EQ(outcome->version.title, "The King James Bible");
    EXPECT_EQ(outcome->version.abbrev, "KJV");
    EXPECT_EQ(outcome->version.source, "standardebooks");
    EXPECT_TRUE(outcome->version.verseLevel);
    EXPECT_EQ(outcome->report.summary_line(), "66 books, verse coverage 100.0%");
    EXPECT_TRUE(outcome->report.chapterMismatches.empty());
    EXPECT_TRUE(outcome->report.warnings.empty());

    auto count = [&](const std::string& table) {
      return rows("SELECT count(*) FROM " + table + " WHERE versionId = '" + id + "'");
    };
    EXPECT_EQ(count("version_book"), Strings{std::to_string(fixtures::KJV_BOOKS)});
    EXPECT_EQ(count("chapter"), Strings{std::to_string(fixtures::KJV_CHAPTERS)});
    EXPECT_EQ(count("verse"), Strings{std::to_string(fixtures::KJV_VERSES)});
    // Sorted by book id, ISA comes before PSA, hence Isaiah first.
    EXPECT_EQ(rows("SELECT nativeName || ':' || chapterCount FROM version_book WHERE "
                   "versionId = '" +
                   id + "' AND bookId IN ('PSA', 'ISA') ORDER BY bookId"),
              (Strings{"Isaiah:66", "Psalms:150"}));
    // The counts alone would miss verses shifted against their numbers, so known texts are looked
    // up at their exact place.
    for (const auto& [key, text] : fixtures::standard_ebooks_real_verses()) {
      auto ref = parse_verse_key(key);
      ASSERT_TRUE(ref) << key;
      EXPECT_EQ(rows(fmt::format("SELECT text FROM verse WHERE versionId = '{}' AND bookId = '{}' "
                                 "AND chapter = {} AND verse = {}",
                                 id, ref->bookId, ref->chapter, ref->verse)),
                Strings{text})
          << key;
    }
  }
}

// Real eBible books have no contents title, and their documents are titled "{package title}
// {book} 1": stored as the native name, that showed as "John 1 3:16". The KJV's Greek Esther
// holds chapters 10 to 16, and its document title ends in 10.
TEST_F(EpubImportTest, EbibleBookNamesLoseTheFirstChaptersNumber) {
  // The fourth number of the ESG entry is its first chapter: seven chapters from 10 on end at 16.
  std::string bytes =
      layout_bible_epub(SourceLayout::Ebible,
                        {{"GEN", 2, 3}, {"PSA", 2, 3}, {"ESG", 7, 3, 10}, {"JHN", 1, 3}})
          .build();
  auto outcome = import(put("eBible names.epub", bytes));
  ASSERT_TRUE(outcome) << outcome.error().message();
  const std::string id = outcome->version.id;
  // The chapterCount of 7 is the number of stored chapters, not the number of the last one.
  EXPECT_EQ(rows("SELECT bookId || ':' || nativeName || ':' || chapterCount FROM version_book "
                 "WHERE versionId = '" +
                 id + "' ORDER BY ordinal"),
            (Strings{"GEN:Genesis:2", "PSA:Psalms:2", "ESG:Esther (Greek):7", "JHN:John:1"}));
  EXPECT_EQ(chapter_numbers(*store_, id, "ESG").value(),
            (std::vector<std::int64_t>{10, 11, 12, 13, 14, 15, 16}));

  // The stored chapters, not their count, bound a typed chapter.
  auto ranges = chapter_ranges(*store_, id);
  ASSERT_TRUE(ranges) << ranges.error().format_message();
  EXPECT_EQ(ranges->at("ESG"), (ChapterRange{10, 16}));
  EXPECT_EQ(ranges->at("GEN"), (ChapterRange{1, 2}));
  StringMap<std::string> names;
  auto books = version_books(*store_, id);
  ASSERT_TRUE(books) << books.error().format_message();
  for (const VersionBook& book : *books) {
    names.emplace(book.bookId, book.nativeName);
  }
  // Names and ranges are moved into the groups, so the checks on ranges have to stand above this
  // line.
  BookNameGroups groups = book_name_groups(std::move(names), std::move(*ranges));
  // Chapter 12 is more than the count of 7 but lies within 10 to 16. It is kept as typed, and no
  // note is added.
  auto esg = parse_first_reference(groups, "Esther (Greek) 12:1");
  ASSERT_TRUE(esg);
  EXPECT_EQ(esg->label(), "Esther (Greek) 12:1");
  EXPECT_EQ(esg->note, std::nullopt);
  // Chapter 20 is past the end, so the reference is moved to the last stored chapter and the note
  // tells the reader the range.
  auto past = parse_first_reference(groups, "Esther (Greek) 20");
  ASSERT_TRUE(past);
  EXPECT_EQ(past->label(), "Esther (Greek) 16");
  EXPECT_EQ(past->note, "Esther (Greek) has chapters 10\u201316");
  // The short form jn is found although the stored name is John.
  auto john = parse_first_reference(groups, "jn 1:2");
  ASSERT_TRUE(john);
  EXPECT_EQ(john->label(), "John 1:2");
}

TEST_F(EpubImportTest, ProgressRunsFromReadingThroughTheParseToImported) {
  // The capture must exist before the import starts, or it would miss the line searched for below.
  testing::LogCapture log;
  auto outcome =
      import(put("Progress.epub", layout_bible_epub(SourceLayout::Generic, TWO_BOOKS).build()));
  ASSERT_TRUE(outcome) << outcome.error().message();

  // Two reports come before the parse, one for each of the two books, and two after it. The count
  // is asserted because the lines below index into the list.
  ASSERT_EQ(reports_.size(), 6u);
  EXPECT_EQ(reports_[0], (Report{0.0, "Reading Progress.epub"}));
  EXPECT_EQ(reports_[1], (Report{0.05, "Detected generic layout"}));
  // The two books finish in either order on two workers.
  Strings parsed = {reports_[2].second, reports_[3].second};
  std::sort(parsed.begin(), parsed.end());
  EXPECT_EQ(parsed, (Strings{"Parsed Exodus", "Parsed Genesis"}));
  EXPECT_EQ(reports_[4], (Report{0.92, "Saving"}));
  EXPECT_EQ(reports_[5], (Report{1.0, "Imported LB"}));

  std::string summary = outcome->report.summary_line();
  auto lines = log.lines();
  // Other lines may be logged too, so one match is enough. regex_match must cover the whole line,
  // which means that nothing may follow the summary.
  EXPECT_TRUE(std::ranges::any_of(
      lines,
      [&](const std::string& line) {
        // Static, so that the pattern is compiled once and not again for each line.
        static const std::regex pattern(
            R"(.* \[INFO\] Imported progress \(generic\) in \d+\.\d\d s: (.*))");
        std::smatch match;
        return std::regex_match(line, match, pattern) && match[1] == summary;
      }))
      << "no INFO line ending in " << summary;
}

// Pins the stored JSON to the letter, including the order of its keys, because it is kept in the
// database with the version.
TEST_F(EpubImportTest, TheStoredReportOfASmallBible) {
  auto outcome =
      import(put("small.epub",
                 layout_bible_epub(SourceLayout::Generic, {{"RUT", 2, 3}, {"JUD", 1, 3}}).build()));
  ASSERT_TRUE(outcome) << outcome.error().message();
  std::string stored = version(*store_, "small").value()->importReport.value();
  EXPECT_EQ(stored, outcome->report.to_json().value());

  std::smatch varying;
  // Duration and time are the two parts that change between runs, and they stand next to each
  // other, so one match cuts out both. A very short duration may be written with a negative
  // exponent, which the pattern allows.
  ASSERT_TRUE(std::regex_search(
      stored, varying,
      std::regex(
          R"re("durationSeconds":\d+\.\d+(e-\d+)?,"importedAt":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")re")));
  std::string fixed =
      varying.prefix().str() + R"("durationSeconds":D,"importedAt":"T")" + varying.suffix().str();
  // Coverage is stored verses over canon verses of the books found: 6 + 3 of 85 + 25 is 9/110, or
  // 0.0818. Jude has its one canon chapter and so causes no mismatch, although 3 of its 25 verses
  // are present. The 64 missing books are the 66 of the canon less these two.
  EXPECT_EQ(
      fixed,
      R"j({"profile":"generic","parserVersion":1,"booksFound":2,"books":[)j"
      R"j({"bookId":"RUT","nativeName":"Ruth","chapters":2,"canonChapters":4,"verses":6,"canonVerses":85},)j"
      R"j({"bookId":"JUD","nativeName":"Jude","chapters":1,"canonChapters":1,"verses":3,"canonVerses":25}],)j"
      R"j("missingBooks":["GEN","EXO","LEV","NUM","DEU","JOS","JDG","1SA","2SA","1KI","2KI","1CH",)j"
      R"j("2CH","EZR","NEH","EST","JOB","PSA","PRO","ECC","SNG","ISA","JER","LAM","EZK","DAN","HOS",)j"
      R"j("JOL","AMO","OBA","JON","MIC","NAM","HAB","ZEP","HAG","ZEC","MAL","MAT","MRK","LUK","JHN",)j"
      R"j("ACT","ROM","1CO","2CO","GAL","EPH","PHP","COL","1TH","2TH","1TI","2TI","TIT","PHM","HEB",)j"
      R"j("JAS","1PE","2PE","1JN","2JN","3JN","REV"],"chapterMismatches":["RUT: 2 chapters (canon 4)"],)j"
      R"j("verseCoverage":0.08181818181818182,"verseLevel":true,"frontBackMatter":[],"warnings":[],)j"
      R"j("durationSeconds":D,"importedAt":"T"})j");
  // The same ratio, now rounded to one decimal as a percentage.
  EXPECT_EQ(outcome->report.summary_line(),
            "2 books, verse coverage 8.2%, 64 Protestant-canon books missing");
}

TEST_F(EpubImportTest, DocumentsListedAgainInTheSpineAreReadOnce) {
  EpubBuilder builder = layout_bible_epub(SourceLayout::Ebible, {{"RUT", 2, 3}});
  std::string opf = builder.package_document();
  // The search starts at the spine, so that the piece copied below runs from its first itemref up
  // to its closing tag.
  std::size_t first = opf.find("<itemref", opf.find("<spine"));
  std::size_t end = opf.find("</spine>");
  ASSERT_NE(first, std::string::npos);
  opf.insert(end, opf.substr(first, end - first));  // the whole reading order a second time
  auto outcome = import(put("twice.epub", builder.package_text(opf).build()));
  ASSERT_TRUE(outcome) << outcome.error().message();
  // Two chapters of three verses give six; reading the documents twice would give twelve.
  EXPECT_EQ(verse_texts(outcome->version.id).size(), 6u);
}

TEST_F(EpubImportTest, ThePathsFileNameIsReportedEvenWhenThereIsNone) {
  // Joining an empty name leaves a path that ends in a separator, and its file name is empty. The
  // first report is made before the file is read, so it arrives even though the import fails.
  auto outcome = import(incoming_.path() / "");
  ASSERT_FALSE(outcome);
  ASSERT_FALSE(reports_.empty());
  EXPECT_EQ(reports_.front(), (Report{0.0, "Reading "}));
}

TEST_F(EpubImportTest, TheSameBytesAreRefusedUnderAnyNameAndChangeNothing) {
  std::string bytes = layout_bible_epub(SourceLayout::Generic, TWO_BOOKS).build();
  ASSERT_TRUE(import(put("kjv.epub", bytes)));
  Strings before = library_rows();
  auto copies = epubs_folder();

  // The first name repeats the original one and the second is new. Both are refused with the id of
  // the installed version, because the comparison goes by the hash of the bytes.
  for (const char* name : {"kjv.epub", "renamed.epub"}) {
    auto again = import(put(name, bytes));
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().is<ImportError::AlreadyInstalled>());
    EXPECT_EQ(again.error().message(), "This EPUB is already installed (kjv).");
  }
  EXPECT_EQ(library_rows(), before);
  EXPECT_EQ(epubs_folder(), copies);

  // Other bytes under a name that slugs alike are a version of their own.
  auto other =
      import(put("KJV.epub", layout_bible_epub(SourceLayout::Generic, TWO_BOOKS, "other").build()));
  ASSERT_TRUE(other) << other.error().message();
  // The file name gives kjv again, which is taken, so a number is appended.
  EXPECT_EQ(other->version.id, "kjv-2");
}

TEST_F(EpubImportTest, AGivenIdReplacesTheVersionInPlaceAndAReimportReadsItsOwnCopy) {
  ASSERT_TRUE(
      import(put("first.epub", layout_bible_epub(SourceLayout::Generic, TWO_BOOKS, "old").build()),
             ImportOptions{.id = "eng-kjv"}));

  // The new book shares no Bible book with the old one, so any verse left over from Genesis or
  // Exodus would show in the list below.
  std::string newer = layout_bible_epub(SourceLayout::Generic, {{"MAT", 1, 3}}, "new").build();
  // Values given here win over those read from the package, whose own title is Layout Bible.
  ImportOptions catalogue{.id = "eng-kjv",
                          .title = "King James Version",
                          .abbrev = "KJV",
                          .source = "ebible",
                          .source_id = "eng-kjv",
                          .license = "Public Domain",
                          .versification_scheme = "vulgate"};
  auto replaced = import(put("download.epub", newer), catalogue);
  ASSERT_TRUE(replaced) << replaced.error().message();
  VersionRecord row = version(*store_, "eng-kjv").value().value();
  EXPECT_EQ(row.title, "King James Version");
  EXPECT_EQ(row.abbrev, "KJV");
  EXPECT_EQ(row.source, "ebible");
  EXPECT_EQ(row.sourceId, "eng-kjv");
  EXPECT_EQ(row.license, "Public Domain");
  EXPECT_EQ(row.versificationScheme, "vulgate");
  EXPECT_EQ(row.contentHash, sha256_hex(newer));
  EXPECT_EQ(verse_texts("eng-kjv"),
            (Strings{"MAT.1.1 newWord of MAT 1 1.", "MAT.1.2 newWord of MAT 1 2.",
                     "MAT.1.3 newWord of MAT 1 3."}));
  // Replacing a version must also take its old words out of the search index, not just its rows
  // out of the verse table.
  EXPECT_EQ(rows("SELECT count(*) FROM verse_fts WHERE verse_fts MATCH 'oldword'"), (Strings{"0"}));
  EXPECT_EQ(read_file(stored_copy("eng-kjv")).value(), newer);

  // The stored copy has the very hash recorded for the version, so without this option the
  // duplicate check would refuse it.
  ImportOptions reimport{.id = "eng-kjv", .skip_duplicate_check = true};
  auto again = import(stored_copy("eng-kjv"), reimport);
  ASSERT_TRUE(again) << again.error().message();
  // Source and target are the same file here, and its bytes must survive the import.
  EXPECT_EQ(epubs_folder(), (std::map<std::string, std::string>{{"eng-kjv.epub", newer}}));
  // No title was given this time, so the package's own replaces the one set by the catalogue
  // options.
  EXPECT_EQ(again->version.title, "Layout Bible");
  EXPECT_EQ(verse_texts("eng-kjv").size(), 3u);
}

TEST_F(EpubImportTest, CancelStopsTheImportBeforeItsTransaction) {
  struct Case {
    const char* cancel_at;  // the first progress text starting so sets the flag
    bool copy_left;
  };
  // When a book is reported as parsed, no copy has been written yet. At Saving the copy is already
  // in the epubs folder and stays there, while the database gets no rows in either case.
  const Case cases[] = {{"Parsed", false}, {"Saving", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cancel_at);
    // The flag is shared by both cases; left set, it would cancel the second import from the
    // start.
    cancel_ = false;
    on_report_ = [&](const std::string& message) {
      if (message.starts_with(c.cancel_at)) cancel_ = true;
    };
    auto outcome =
        import(put("cancelled.epub",
                   layout_bible_epub(SourceLayout::Generic, TWO_BOOKS, c.cancel_at).build()));
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().is<ImportError::Cancelled>()) << outcome.error().message();
    EXPECT_EQ(library_rows(), (Strings{"version_book:0", "chapter:0", "verse:0"}));
    EXPECT_EQ(std::filesystem::exists(stored_copy("cancelled")), c.copy_left);
  }
}

// What another import may do between this import's id claim and its transaction.
TEST_F(EpubImportTest, TheTransactionRechecksWhatAnImportBesideItMayHaveChanged) {
  std::string bytes = layout_bible_epub(SourceLayout::Generic, TWO_BOOKS).build();
  struct Case {
    std::string sql_at_saving;
    std::string error;
  };
  // The first row takes the id that late.epub was given, and the second holds the same bytes under
  // another id. The early checks have passed by then, so just a second look inside the transaction
  // can find either.
  const Case cases[] = {
      {"INSERT INTO version(id, title, abbrev, source) VALUES ('late', 'T', 'T', 'user')",
       "Another version was installed as late while this one was imported. Import it again."},
      {"INSERT INTO version(id, title, abbrev, source, contentHash) VALUES ('twin', 'T', 'T', "
       "'user', '" +
           sha256_hex(bytes) + "')",
       "This EPUB is already installed (twin)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // The row inserted by the previous case is still there, since the failed import didn't remove
    // it.
    exec("DELETE FROM version");
    on_report_ = [&](const std::string& message) {
      // Saving is reported after the id is claimed and before the transaction starts, which is the
      // gap this test needs.
      if (message == "Saving") exec(c.sql_at_saving);
    };
    auto outcome = import(put("late.epub", bytes));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(), c.error);
    // The one title left is that of the inserted row, so the import added no version.
    EXPECT_EQ(rows("SELECT title FROM version"), (Strings{"T"}));
    EXPECT_EQ(rows("SELECT count(*) FROM verse"), (Strings{"0"}));
  }
}

TEST_F(EpubImportTest, TwoImportsAtOnceOfFilesNamedAlikeKeepTheirOwnIdsTextsAndCopies) {
  const std::string flavours[] = {"left", "right"};
  std::string bytes[2];
  std::filesystem::path paths[2];
  for (int i = 0; i < 2; ++i) {
    bytes[i] = layout_bible_epub(SourceLayout::Generic, TWO_BOOKS, flavours[i]).build();
    // Separate folders let both files have the same name, so both ask for the id psalter.
    std::filesystem::create_directories(incoming_.path() / flavours[i]);
    paths[i] = put(flavours[i] + "/Psalter.epub", bytes[i]);
  }
  // Both hold their ids and have written their copies before either transaction runs.
  testing::Rendezvous both_saving(2);
  // The elements need a value before the threads run. Each thread writes to its own element and
  // they are read after the joins, so no lock is needed.
  ImportResult<ImportOutcome> outcomes[2] = {fail(ImportError::cancelled()),
                                             fail(ImportError::cancelled())};
  auto run = [&](int i) {
    bool arrived = false;
    // The fixture's import can't be used here: its callback holds a lock while the hook runs. The
    // first thread would wait at the rendezvous with that lock, and the second could never report
    // to get there.
    ProgressCallback progress = [&](double, const std::string& message) {
      if (message != "Saving") return;
      arrived = true;
      both_saving.arrive_and_wait();
    };
    outcomes[i] = import_epub(store_, data_folder(), paths[i], {}, progress, cancel_);
    if (!arrived) both_saving.arrive_and_drop();  // a failed import must not hang the other
  };
  std::thread first(run, 0);
  std::thread second(run, 1);
  first.join();
  second.join();

  ASSERT_TRUE(outcomes[0]) << outcomes[0].error().message();
  ASSERT_TRUE(outcomes[1]) << outcomes[1].error().message();
  // Which import gets the plain id depends on timing, so the ids are compared as a set. The loop
  // below then follows the id each import received to its own bytes and text.
  std::set<std::string> ids = {outcomes[0]->version.id, outcomes[1]->version.id};
  EXPECT_EQ(ids, (std::set<std::string>{"psalter", "psalter-2"}));
  for (int i = 0; i < 2; ++i) {
    const std::string& id = outcomes[i]->version.id;
    EXPECT_EQ(read_file(stored_copy(id)).value(), bytes[i]) << id;
    EXPECT_EQ(version(*store_, id).value()->contentHash, sha256_hex(bytes[i]));
    EXPECT_EQ(verse_texts(id).front(),
              "GEN.1.1 " + fixtures::layout_verse_text("GEN", 1, 1, flavours[i]));
  }
}

TEST_F(EpubImportTest, ARetoldStoryBookBecomesACompanionEdition) {
  std::string bytes = fixtures::companion_epub().build();
  auto outcome = import(put("Stories.epub", bytes));
  ASSERT_TRUE(outcome) << outcome.error().message();

  EXPECT_EQ(outcome->version.id, "stories");
  EXPECT_EQ(outcome->version.kind, "companion");
  EXPECT_EQ(outcome->version.source, "gutenberg");
  EXPECT_EQ(outcome->version.contentHash, sha256_hex(bytes));
  EXPECT_EQ(version(*store_, "stories").value(), outcome->version);
  EXPECT_EQ(outcome->report.profile, "companion");
  EXPECT_EQ(outcome->report.booksFound, fixtures::COMPANION_FIXTURE_BOOKS);
  // Every story with its links, stored as the segmenter cut the book.
  auto shared = std::make_shared<const std::string>(bytes);
  auto segmented =
      segment_companion_book(global_canon(), read_epub_package(shared).value(), shared);
  ASSERT_TRUE(segmented);
  ASSERT_EQ(segmented->size(), fixtures::COMPANION_FIXTURE_STORIES);
  Strings stories;
  Strings links;
  for (const SegmentedSection& s : *segmented) {
    stories.push_back(
        fmt::format("{}|{}|{}|{}|{}", s.idx, s.groupTitle, s.title, s.html, s.plainText));
    // Links are collected by story and then in the order within the story, which the query below
    // must match through its rowid order.
    for (const PassageSpan& span : s.refs) {
      links.push_back(
          fmt::format("{} {} {}-{}", s.idx, span.bookId, span.chapterStart, span.chapterEnd));
    }
  }
  EXPECT_EQ(rows("SELECT idx || '|' || groupTitle || '|' || title || '|' || html || '|' || "
                 "plainText FROM companion_section WHERE versionId = 'stories' ORDER BY idx"),
            stories);
  EXPECT_EQ(rows("SELECT sectionIdx || ' ' || bookId || ' ' || chapterStart || '-' || chapterEnd "
                 "FROM companion_ref WHERE versionId = 'stories' ORDER BY rowid"),
            links);
  // The join finds stories by Bible book, here the one linked to Daniel. The escaped bytes are the
  // curly apostrophe in UTF-8.
  EXPECT_EQ(rows("SELECT title FROM companion_section c JOIN companion_ref r ON r.versionId = "
                 "c.versionId AND r.sectionIdx = c.idx WHERE r.bookId = 'DAN'"),
            (Strings{"Daniel in the Lions\xE2\x80\x99 Den"}));
  // A companion edition has sections in place of verses.
  EXPECT_EQ(rows("SELECT count(*) FROM verse"), (Strings{"0"}));
  EXPECT_EQ(read_file(stored_copy("stories")).value(), bytes);
  EXPECT_EQ(reports_.front(), (Report{0.0, "Reading Stories.epub"}));
  EXPECT_EQ(reports_.back(), (Report{1.0, "Imported " + outcome->version.abbrev + " (companion)"}));

  // The same bytes are refused like a Bible's.
  auto again = import(put("Stories again.epub", bytes));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "This EPUB is already installed (stories).");
}

TEST_F(EpubImportTest, BelowTheCompanionThresholdsTheParsersErrorStands) {
  // Neither set of stories is accepted as a companion edition, so the error from the attempt to
  // read the book as a Bible is the one returned. The empty epubs folder shows that the failure
  // comes before the copy is written.
  for (const auto& stories :
       {fixtures::nine_companion_stories(), fixtures::four_book_companion_stories()}) {
    auto outcome = import(put("few.epub", fixtures::companion_epub(stories).build()));
    ASSERT_FALSE(outcome);
    // Two of its headings name Bible books, neither with the canon's chapters.
    EXPECT_EQ(outcome.error().message(), ImportError::structure_mismatch(0, 2).message());
    EXPECT_EQ(library_rows(), (Strings{"version_book:0", "chapter:0", "verse:0"}));
    EXPECT_TRUE(epubs_folder().empty());
  }
}

// The navigation names the document Genesis, so a Bible book is recognised whatever the body
// holds. Damaged markup then fails at the book's structure and not for want of a book.
EpubBuilder bible_with(const std::string& body) {
  return EpubBuilder().document("g", "genesis.xhtml", body).nav({{"Genesis", "genesis.xhtml"}});
}

TEST_F(EpubImportTest, DamagedFilesFailWithTheirTextsAndLeaveTheLibraryAsItWas) {
  std::string good = layout_bible_epub(SourceLayout::Generic, TWO_BOOKS).build();
  ASSERT_TRUE(import(put("installed.epub", good)));
  Strings before = library_rows();
  auto copies = epubs_folder();

  fixtures::EpubItem gone{"g", "genesis.xhtml", "", "application/xhtml+xml", "", true, ""};
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  // A zip archive has its directory at the end, so the first half of a good file can't be opened
  // as one and gives the same error as plain text. The later cases are readable archives that fail
  // further on, at the container, the package or the text.
  const Case cases[] = {
      {"truncated", good.substr(0, good.size() / 2),
       "The file is not a valid EPUB (it isn't a zip archive)."},
      {"not-a-zip", "plain text, not an archive",
       "The file is not a valid EPUB (it isn't a zip archive)."},
      {"no-container", EpubBuilder().container_text(std::nullopt).build(),
       "The EPUB is missing META-INF/container.xml."},
      {"no-package", EpubBuilder().package_text(std::nullopt).build(),
       "The EPUB is missing OEBPS/content.opf."},
      {"missing-document", EpubBuilder().item(gone).nav({{"Genesis", "genesis.xhtml"}}).build(),
       "No Bible books were recognised in this EPUB."},
      {"garbage-xhtml", bible_with("<<<\x01\xff</p></div>&&&;<h2 <<").build(),
       ImportError::structure_mismatch(0, 1).message()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = import(put(std::string(c.name) + ".epub", c.bytes));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(), c.error);
    EXPECT_EQ(library_rows(), before);
    EXPECT_EQ(epubs_folder(), copies);
  }

  // A file that can't be read is an error of the Core kind and not a statement about the EPUB.
  auto unreadable = import(incoming_.path() / "absent.epub");
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().is<ImportError::Core>());
  EXPECT_EQ(library_rows(), before);
}

TEST_F(EpubImportTest, AChapterGivenTwiceKeepsItsFirstCopyWithAWarning) {
  struct Case {
    const char* name;
    SourceLayout layout;
    // Whether the second copy of the chapter is in the following document and not beside the first
    // one.
    bool in_next_document;
  };
  const Case cases[] = {
      {"ebible", SourceLayout::Ebible, false},
      {"standardebooks", SourceLayout::StandardEbooks, false},
      {"generic", SourceLayout::Generic, false},
      {"generic-next-document", SourceLayout::Generic, true},
  };
  const std::string warning = "GEN: chapter 2 appears more than once; later copy ignored";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    auto bytes = fixtures::repeated_chapter_epub(c.layout, c.in_next_document).build();
    auto outcome = import(put(std::string(c.name) + ".epub", bytes));
    ASSERT_TRUE(outcome) << outcome.error().message();
    const std::string where = " WHERE versionId = '" + outcome->version.id + "'";
    // Genesis 3 and Exodus are still there, so dropping the repeated chapter doesn't end the book
    // or the import.
    EXPECT_EQ(rows("SELECT bookId || ' ' || chapter FROM chapter" + where + " ORDER BY rowid"),
              (Strings{"GEN 1", "GEN 2", "GEN 3", "EXO 1"}));
    EXPECT_EQ(rows("SELECT chapterCount FROM version_book" + where + " AND bookId = 'GEN'"),
              Strings{"3"});
    // Three verses with the first copy's texts; verses of both copies mixed or added together
    // would show here.
    EXPECT_EQ(
        rows("SELECT text FROM verse" + where + " AND bookId = 'GEN' AND chapter = 2"),
        (Strings{fixtures::layout_verse_text("GEN", 2, 1), fixtures::layout_verse_text("GEN", 2, 2),
                 fixtures::layout_verse_text("GEN", 2, 3)}));
    EXPECT_EQ(rows("SELECT count(*) FROM verse" + where + " AND text LIKE 'Again%'"), Strings{"0"});
    EXPECT_NE(std::ranges::find(outcome->report.warnings, warning), outcome->report.warnings.end());
    Strings lines = log.lines();
    // The warning must reach the log as well as the report.
    EXPECT_TRUE(std::ranges::any_of(lines, [&](const std::string& line) {
      return line.ends_with("[WARN] " + warning);
    })) << ::testing::PrintToString(lines);
  }
}

// The reader page inserts stored chapter HTML as it is, so no markup of a book may survive the
// import as markup: scripts, inline handlers, script links and frames in the verse text and in a
// footnote's text must leave neither an element, an attribute nor their script text behind.
TEST_F(EpubImportTest, ScriptsHandlersAndFramesInABookNeverReachTheStoredChapterHtml) {
  // The alert texts differ from piece to piece, so a failure shows which part got through. Visible
  // words stand among the markup, because they have to be kept.
  const std::string hostile =
      "<a class=\"noteref\" href=\"#fn1\" onclick=\"alert('click')\">a</a>"
      "<span class=\"footnote\" epub:type=\"footnote\" id=\"fn1\">Heb. "
      "<script>alert('note')</script><a href=\"javascript:alert('link')\">created</a></span>"
      "<script type=\"text/javascript\">alert('script')</script>"
      "<iframe src=\"javascript:alert('frame')\" onload=\"alert('load')\"></iframe>"
      "<a href=\"javascript:alert('href')\" onmouseover=\"alert('over')\">Hostile</a> "
      "<b onclick=\"alert('bold')\">words</b> <img src=\"x\" onerror=\"alert('img')\"/>";
  // Span is left out of the list, since the stored HTML uses it for footnote markers. The search
  // ignores case and also looks for the bare word alert, which would reveal script text left
  // behind without its element.
  const std::regex markup(
      R"(<(script|iframe|img|a|object|embed|svg|style)\b|\son[a-z]+=|javascript:|href=|src=|alert)",
      std::regex::icase);
  for (SourceLayout layout : {SourceLayout::Ebible, SourceLayout::Gutenberg,
                              SourceLayout::StandardEbooks, SourceLayout::Generic}) {
    std::string name(source_layout_name(layout));
    SCOPED_TRACE(name);
    // The markup is passed as the flavour, which puts it into the verse texts of both books.
    auto bytes = layout_bible_epub(layout, TWO_BOOKS, hostile).build();
    auto outcome = import(put("Hostile " + name + ".epub", bytes));
    ASSERT_TRUE(outcome) << outcome.error().message();
    const std::string where = " WHERE versionId = '" + outcome->version.id + "'";
    Strings chapters = rows("SELECT html FROM chapter" + where);
    ASSERT_EQ(chapters.size(), 3u);
    for (const std::string& html : chapters) {
      std::smatch found;
      EXPECT_FALSE(std::regex_search(html, found, markup)) << found.str() << " in " << html;
      EXPECT_NE(html.find("Hostile"), std::string::npos) << html;  // the text itself stays
    }
    // The plain verse text is stored separately from the chapter HTML, so it is checked by itself.
    for (const std::string& text : rows("SELECT text FROM verse" + where)) {
      EXPECT_EQ(text.find("alert"), std::string::npos) << text;
    }
    if (layout == SourceLayout::Ebible) {
      // Here the note is a note: its text, without the script, is the marker's pop-up.
      EXPECT_NE(chapters.front().find(R"(<span class="fn" role="button" tabindex="0" )"
                                      R"(data-note="Heb. created">a</span>)"),
                std::string::npos)
          << chapters.front();
    }
  }
}

TEST_F(EpubImportTest, TheStoredCopyNeverLeavesTheEpubsFolder) {
  // The id becomes a file name, so both kinds of separator, the parent folder, a drive colon and
  // an empty name are refused. So is a trailing dot, which Windows drops from file names, so that
  // two ids could mean one file.
  const char* refused[] = {"../outside", "a/b", "a\\b", "c:x", "..", "", "trailing."};
  for (const char* id : refused) {
    auto copied = store_epub_copy(data_folder(), id, incoming_.path() / "x.epub", "bytes");
    ASSERT_FALSE(copied) << id;
    EXPECT_EQ(copied.error().format_message(),
              std::string("The version id \"") + id + "\" can't be used as a file name.");
  }
  // The first id would have led to this path, one level above the epubs folder.
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "outside.epub"));
  EXPECT_TRUE(epubs_folder().empty());

  // The second call replaces the first copy under the same id, which is why the folder holds two
  // afterwards.
  ASSERT_TRUE(store_epub_copy(data_folder(), "eng-web", incoming_.path() / "x.epub", "one"));
  ASSERT_TRUE(store_epub_copy(data_folder(), "eng-web", incoming_.path() / "x.epub", "two"));
  // The copy itself as the source is left alone, whatever bytes are passed.
  ASSERT_TRUE(store_epub_copy(data_folder(), "eng-web", stored_copy("eng-web"), "three"));
  EXPECT_EQ(epubs_folder(), (std::map<std::string, std::string>{{"eng-web.epub", "two"}}));

  // A copy that can't be flushed to the disk never replaces the earlier one.
  testing::FailingWrites failing(WriteStep::Flush);
  EXPECT_FALSE(store_epub_copy(data_folder(), "eng-web", incoming_.path() / "x.epub", "four"));
  EXPECT_EQ(epubs_folder(), (std::map<std::string, std::string>{{"eng-web.epub", "two"}}));
}

}  // namespace
}  // namespace corvanel
