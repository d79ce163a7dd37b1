/*
 * Saves story sections as a companion edition in a test store, then reads the rows, links, search
 * index and copied file back to compare them. The fixture holds the inputs of an import as
 * members, so a test changes those first and then calls store. Progress reports are recorded and
 * also passed to an optional hook, which lets a test act in the middle of an import. Two tests
 * skip the storing and check the report and the counting of chapters directly.
 */
#include "library/companion_edition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "db_test_support.h"
#include "log_capture.h"
#include "util/platform.h"

namespace corvanel {
namespace {

using Strings = std::vector<std::string>;
using Report = std::pair<double, std::string>;
using ChapterKeys = std::set<std::pair<std::string, std::uint64_t>>;

// Shared by the stored summary and the expected JSON. The escapes are the UTF-8 bytes of curly
// quotes. The literal is split before "Also" because a hex escape takes in each hex digit that
// follows, and the A would become part of it.
const std::string SUMMARY_TAIL =
    " It is read in its own order; each story links to the passages it covers, and those "
    "chapters show \xE2\x80\x9C"
    "Also told in\xE2\x80\x9D in your Bibles.";

SegmentedSection story(std::uint64_t idx, std::string title, std::vector<PassageSpan> refs) {
  // Built before the return, because the title is moved away inside the braces while the text is
  // still needed there.
  std::string text = "The story of " + title + ".";
  return {"Part One", std::move(title), "<p class=\"p\">" + text + "</p>",
          text,       std::move(refs),  idx};
}

// Three stories over four chapters of two books, one chapter told twice.
std::vector<SegmentedSection> three_stories() {
  // Genesis 2 is the chapter told twice, by the first story and the second, so the distinct
  // chapters are Genesis 1, 2 and 6 and Matthew 5. The second story names chapter 6 before 2,
  // which lets a test see that links keep their given order.
  return {story(0, "The Creation", {{"GEN", 1, 2}}),
          story(1, "The Flood", {{"GEN", 6, 6}, {"GEN", 2, 2}}),
          story(2, "The Sermon", {{"MAT", 5, 5}})};
}

class CompanionEditionTest : public testing::StoreTest {
 protected:
  CompanionEditionTest() {
    package_.title = "Stories of the Bible";
    // With no source in the options, this identifier leads to the source "gutenberg"; a later test
    // swaps it for an ISBN and gets "user".
    package_.identifier = "http://www.gutenberg.org/ebooks/123";
    package_.rights = "Public domain in the USA.";
  }

  ImportResult<ImportOutcome> store(const std::vector<SegmentedSection>& sections,
                                    const ImportOptions& options = {}) {
    ProgressCallback progress = [this](double fraction, const std::string& message) {
      reports_.emplace_back(fraction, message);
      // The hook is empty in most tests, and calling an empty std::function throws.
      if (on_report_) on_report_(message);
    };
    // The id "story-bible" in the tests follows this file name, not the package title. The tests
    // write no such file; the contents come in through the shared bytes.
    return store_companion_edition(store_, DataFolder{root_.path()}, sections, package_, bytes_,
                                   source_.path() / "Story Bible.epub", content_hash_, options,
                                   std::chrono::steady_clock::now(), progress, cancel_);
  }

  Strings story_rows(const std::string& id) {
    // Joins the columns into one text per row. In SQL a null in such a join makes the whole result
    // null, so a missing column could not pass unnoticed.
    return rows(
        "SELECT idx || '|' || groupTitle || '|' || title || '|' || html || '|' || "
        "plainText FROM companion_section WHERE versionId = '" +
        id + "' ORDER BY idx");
  }
  Strings ref_rows(const std::string& id) {
    // Sorting by rowid gives the order of insertion, not the order of chapters.
    return rows(
        "SELECT sectionIdx || ' ' || bookId || ' ' || chapterStart || '-' || chapterEnd "
        "FROM companion_ref WHERE versionId = '" +
        id + "' ORDER BY rowid");
  }
  Strings story_search(const std::string& words) {
    // A hit is named by version id and story index, as in "story-bible:1", so one query shows both
    // which edition and which story matched.
    return rows("SELECT refId FROM notes_fts WHERE kind = 'story' AND notes_fts MATCH '" + words +
                "' ORDER BY refId");
  }

  testing::TempDir source_{"corvanel-companion-source"};
  EpubPackage package_;
  EpubBytes bytes_ = std::make_shared<const std::string>("companion epub bytes");
  std::string content_hash_ = "abc123";
  // A test sets this from the progress hook while the import is running, so the import has to look
  // at the live flag and not at a value read when it began.
  std::atomic<bool> cancel_{false};
  std::vector<Report> reports_;
  std::function<void(const std::string&)> on_report_;
};

TEST_F(CompanionEditionTest, StoresTheStoriesTheirLinksAndACompanionRow) {
  testing::LogCapture log;
  auto outcome = store(three_stories());
  ASSERT_TRUE(outcome) << outcome.error().message();

  // The import time and the report JSON depend on the clock, so they are taken from the outcome;
  // the other fields are fixed values.
  VersionRecord expected{"story-bible",
                         "Stories of the Bible",
                         "SB",
                         "en",
                         "gutenberg",
                         "http://www.gutenberg.org/ebooks/123",
                         "Public domain in the USA.",
                         "kjv",
                         false,
                         "epubs/story-bible.epub",
                         "abc123",
                         outcome->version.importedAt,
                         1,
                         outcome->report.to_json().value(),
                         "companion"};
  EXPECT_EQ(outcome->version, expected);
  // Reads the record back from the store, so the returned one and the saved one have to agree.
  EXPECT_EQ(version(*store_, "story-bible").value(), expected);
  EXPECT_EQ(story_rows("story-bible"),
            (Strings{"0|Part One|The Creation|<p class=\"p\">The story of The Creation.</p>|"
                     "The story of The Creation.",
                     "1|Part One|The Flood|<p class=\"p\">The story of The Flood.</p>|"
                     "The story of The Flood.",
                     "2|Part One|The Sermon|<p class=\"p\">The story of The Sermon.</p>|"
                     "The story of The Sermon."}));
  EXPECT_EQ(ref_rows("story-bible"), (Strings{"0 GEN 1-2", "1 GEN 6-6", "1 GEN 2-2", "2 MAT 5-5"}));
  EXPECT_EQ(story_search("flood"), (Strings{"story-bible:1"}));
  EXPECT_EQ(read_file(root_.path() / "epubs" / "story-bible.epub").value(), *bytes_);

  std::string summary =
      "Imported as a companion edition: 3 stories linked to 4 chapters in 2 books." + SUMMARY_TAIL;
  EXPECT_EQ(outcome->report.warnings, (Strings{summary}));
  // The whole sequence is compared, so an extra or missing progress report fails as well.
  EXPECT_EQ(reports_, (std::vector<Report>{{0.92, "Saving"}, {1.0, "Imported SB (companion)"}}));
  auto lines = log.lines();
  // Looks for one matching line among however many were logged, and compares only its end, since
  // text may stand before the level.
  EXPECT_TRUE(std::ranges::any_of(lines, [&](const std::string& line) {
    return line.ends_with("[INFO] Imported story-bible as a companion edition: " + summary);
  }));
}

TEST_F(CompanionEditionTest, TheReportCountsWhatTheStoriesLinkTo) {
  // The duration 0.25 has an exact binary value, so it prints without rounding.
  ImportReport report = companion_import_report(three_stories(), 0.25);
  std::string json = report.to_json().value();
  std::smatch stamp;
  // The import time changes with each run, so its key and value are matched by shape and cut out
  // before comparing.
  ASSERT_TRUE(std::regex_search(json, stamp,
                                std::regex(R"("importedAt":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")")));
  // The time is the last key, so removing it leaves the comma before the closing brace in the
  // expected text.
  EXPECT_EQ(stamp.prefix().str() + stamp.suffix().str(),
            R"({"profile":"companion","parserVersion":1,"booksFound":2,"books":[],)"
            R"("missingBooks":[],"chapterMismatches":[],"verseCoverage":0.0,"verseLevel":false,)"
            R"("frontBackMatter":[],"warnings":["Imported as a companion edition: 3 stories )"
            R"(linked to 4 chapters in 2 books.)" +
                SUMMARY_TAIL + R"("],"durationSeconds":0.25,})");
}

TEST(CompanionChapterKeys, OneKeyPerChapterSharedAcrossStories) {
  struct Case {
    std::vector<PassageSpan> refs;
    ChapterKeys expected;
  };
  const Case cases[] = {
      {{{"GEN", 1, 3}}, {{"GEN", 1}, {"GEN", 2}, {"GEN", 3}}},
      {{{"EXO", 5, 2}}, {{"EXO", 5}}},  // an end before the start is raised to it
      {{{"RUT", 2, 2}, {"RUT", 1, 2}}, {{"RUT", 1}, {"RUT", 2}}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    ChapterKeys keys;
    companion_chapter_keys(c.refs, keys);
    EXPECT_EQ(keys, c.expected);
  }
  // The function adds to the set it is given and does not clear it. Chapter 2 is already there, so
  // adding 1 to 2 ends with two keys, not three.
  ChapterKeys shared = {{"GEN", 2}};
  companion_chapter_keys({{"GEN", 1, 2}}, shared);
  EXPECT_EQ(shared, (ChapterKeys{{"GEN", 1}, {"GEN", 2}}));
}

TEST_F(CompanionEditionTest, StoringAgainUnderTheSameIdReplacesEveryStoryAndLink) {
  // An id set in the options makes the second import replace the first, unlike a derived id that
  // turns out to be taken, which is refused further down.
  ImportOptions same_id{.id = "stories"};
  ASSERT_TRUE(store(three_stories(), same_id));
  package_.identifier = "urn:isbn:123";
  content_hash_ = "def456";
  auto again = store({story(0, "The Exodus", {{"EXO", 12, 14}})}, same_id);
  ASSERT_TRUE(again) << again.error().message();

  EXPECT_EQ(story_rows("stories").size(), 1u);
  EXPECT_EQ(ref_rows("stories"), (Strings{"0 EXO 12-14"}));
  // The search index has to be emptied with the stories, or a search would still lead to a story
  // that is gone.
  EXPECT_TRUE(story_search("flood").empty());
  EXPECT_EQ(story_search("exodus"), (Strings{"stories:0"}));
  // The row itself is rewritten too: the new identifier no longer points to a known source.
  EXPECT_EQ(version(*store_, "stories").value()->source, "user");
}

TEST_F(CompanionEditionTest, CatalogueFieldsOverrideTheDerivedOnes) {
  // The options below set no language, so the row takes it from the package.
  package_.language = "de";
  ImportOptions options{.title = "Kinderbibel",
                        .abbrev = "KB",
                        .source = "ebible",
                        .source_id = "deu-kinder",
                        .license = "CC BY"};
  auto outcome = store(three_stories(), options);
  ASSERT_TRUE(outcome) << outcome.error().message();
  const VersionRecord& row = outcome->version;
  EXPECT_EQ(row.title, "Kinderbibel");
  EXPECT_EQ(row.abbrev, "KB");
  EXPECT_EQ(row.language, "de");
  EXPECT_EQ(row.source, "ebible");
  EXPECT_EQ(row.sourceId, "deu-kinder");
  EXPECT_EQ(row.license, "CC BY");
}

TEST_F(CompanionEditionTest, TheTransactionRechecksCancelAndTheDerivedId) {
  struct Case {
    // Runs when "Saving" is reported, which is after the import has started but before its rows
    // are written.
    std::function<void()> at_saving;
    std::string error;
  };
  const Case cases[] = {
      {[this] { cancel_ = true; }, "Import was cancelled."},
      {[this] {
         // Takes the derived id while the import is under way. The row is not removed afterwards,
         // so a case added after this one would start with the id already in use.
         exec(
             "INSERT INTO version(id, title, abbrev, source) VALUES ('story-bible', 'T', 'T', "
             "'user')");
       },
       "Another version was installed as story-bible while this one was imported. Import it "
       "again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    on_report_ = [&](const std::string& message) {
      if (message == "Saving") c.at_saving();
    };
    auto outcome = store(three_stories());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(), c.error);
    EXPECT_EQ(rows("SELECT count(*) FROM companion_section"), (Strings{"0"}));
    // Counts companion rows only, because the second case puts a row of its own into the table.
    EXPECT_EQ(rows("SELECT count(*) FROM version WHERE kind = 'companion'"), (Strings{"0"}));
    // A flag left set would cancel the next case before it could reach its own error.
    cancel_ = false;
  }
}

}  // namespace
}  // namespace corvanel
