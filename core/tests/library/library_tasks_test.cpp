/*
 * Runs the import tasks directly on the test's own thread and checks their result, their progress
 * reports and the files they leave. A catalogue download fetches into the temporary folder and
 * then imports; a re-import reads the copy kept in the library's epubs folder. Both report through
 * one callback, and for a download the fetch fills the bar up to 0.5 and the import the rest. The
 * temporary folder is redirected to one owned by the test, so finding it empty shows that the
 * download was deleted. The last test goes through a job instead.
 */
#include "library/library_tasks.h"

#include <gtest/gtest.h>

#include "fixtures/bible_epub.h"
#include "library_test_support.h"
#include "util/platform.h"

namespace corvanel {
namespace {

using testing::catalog_entry;
using testing::LibraryTest;

using Report = std::pair<double, std::string>;

// Collects what a task reports, from whichever thread.
struct Reports {
  std::mutex mutex;
  std::vector<Report> seen;
  // The callback captures this object's address, so the object must stay in place and outlive the
  // task that reports to it. The tests read the list without the lock, after the task has
  // returned.
  ProgressCallback sink() {
    return [this](double fraction, const std::string& message) {
      std::lock_guard lock(mutex);
      seen.emplace_back(fraction, message);
    };
  }
};

TEST(DownloadProgress, BytesBecomeTheFirstHalfOfTheBar) {
  struct Case {
    std::uint64_t received;
    std::optional<std::uint64_t> total;
    Report expected;
  };
  // The fraction is received / total / 2, capped at 0.5: 250,000 of 1,000,000 gives 0.125. The
  // percentage is cut off, not rounded, so 99.9999 reads 99%. The 29 of 100 case guards against
  // floating point: 0.29 * 100 falls just below 29 and would be cut to 28.
  const Case cases[] = {
      {250'000, 1'000'000, {0.125, "Downloading 25%"}},
      {999'999, 1'000'000, {0.4999995, "Downloading 99%"}},
      {29, 100, {0.145, "Downloading 29%"}},
      {1'200'000, 1'000'000, {0.5, "Downloading 100%"}},
      {1'500'000, std::nullopt, {0.0, "Downloading 1.5 MB"}},
      {1'500, 0, {0.0, "Downloading 2 KB"}},  // a zero length tells nothing
  };
  for (const auto& c : cases) {
    Reports reports;
    download_progress_sink(reports.sink())(c.received, c.total);
    ASSERT_EQ(reports.seen.size(), 1u);
    EXPECT_DOUBLE_EQ(reports.seen[0].first, c.expected.first) << c.received;
    EXPECT_EQ(reports.seen[0].second, c.expected.second);
  }
}

TEST(DownloadProgress, ImportReportsMoveIntoTheSecondHalf) {
  Reports reports;
  // The adaptor maps a fraction f to 0.5 + f / 2, so 0.92 becomes 0.96, and passes the message on
  // unchanged.
  auto adaptor = second_half_progress(reports.sink());
  adaptor(0.0, "Reading web.epub");
  adaptor(0.92, "Saving");
  EXPECT_EQ(reports.seen, (std::vector<Report>{{0.5, "Reading web.epub"}, {0.96, "Saving"}}));
}

// The tasks on their own, with the system's temporary folder pointed at a folder of the test.
class LibraryTasksTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // Platforms consult different variables for the temporary folder, so all three are set.
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) env_.set(name, path_to_utf8(temp_.path()));
  }
  bool temp_is_empty() { return std::filesystem::is_empty(temp_.path()); }

  Result<std::string> run(ImportTask& task, bool cancelled = false) {
    // The flag is fixed before the task starts and lives on this stack frame, so a task may not
    // use it after run has returned.
    std::atomic<bool> cancel = cancelled;
    return task.run(*library_, reports_.sink(), cancel);
  }

  testing::TempDir temp_{"corvanel-temp"};
  testing::ScopedEnv env_;
  Reports reports_;
};

TEST_F(LibraryTasksTest, FailedDownloadIsReturnedUnchanged) {
  auto entry = catalog_entry("eng-web");
  fetcher_->fail(entry.url, CoreError::message("Could not reach ebible.example: timeout"));
  CatalogDownloadTask task(entry);
  auto result = run(task);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().format_message(), "Could not reach ebible.example: timeout");
  // The first report is made before the outcome of the fetch is known, so even a failed download
  // has shown it.
  EXPECT_EQ(reports_.seen.front(), Report(0.0, "Downloading…"));
  EXPECT_TRUE(temp_is_empty());
}

TEST_F(LibraryTasksTest, CancelSeenAfterTheDownloadWritesNothing) {
  auto entry = catalog_entry("eng-web");
  fetcher_->serve(entry.url, "PK...", 5);
  CatalogDownloadTask task(entry);
  // The flag is already set when the bytes arrive. The result must be the cancelled error and not
  // a complaint that these five bytes are no EPUB.
  auto result = run(task, true);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is_cancelled());
  EXPECT_TRUE(temp_is_empty());
}

TEST_F(LibraryTasksTest, ReimportRefusesAStoredCopyOutsideTheEpubsFolder) {
  testing::TempDir elsewhere;
  std::string sibling = "../" + path_to_utf8(elsewhere.path().filename());
  struct Case {
    std::string id;
    std::optional<std::string> epub_path;
  };
  // The id and the stored path are checked separately: in the last case a harmless path does not
  // make up for an id that leads out of the folder.
  const Case cases[] = {
      {"web", sibling + "/web.epub"},
      {"web", "epubs/../../" + sibling + "/web.epub"},
      {"web", path_to_utf8(elsewhere / "web.epub")},
      {sibling + "/web", std::nullopt},  // the id would name the copy's file
      {sibling + "/web", "epubs/web.epub"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + " " + c.epub_path.value_or("(none)"));
    ReimportTask task(testing::version_record(c.id, c.epub_path));
    auto result = run(task);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().format_message().find("There is no stored copy of"),
              std::string::npos);
  }
  EXPECT_TRUE(reports_.seen.empty()) << "no import was started";
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

// ---- real imports of a small fixture Bible ----

std::string fixture_bible() {
  return fixtures::generic_bible_epub({{"GEN", 2, 3}, {"EXO", 1, 4}}).build();
}

TEST_F(LibraryTasksTest, CatalogueDownloadInstallsUnderTheEntryIdAndDeletesTheDownload) {
  auto entry = catalog_entry("eng-web");
  std::string bytes = fixture_bible();
  // Passing the total size is what lets the fetch report "Downloading 100%" at 0.5 below.
  fetcher_->serve(entry.url, bytes, bytes.size());
  CatalogDownloadTask task(entry);
  auto result = run(task);
  ASSERT_TRUE(result) << result.error().format_message();
  EXPECT_EQ(*result, "eng-web");
  EXPECT_TRUE(temp_is_empty());
  EXPECT_EQ(
      rows("SELECT title || '|' || abbrev || '|' || sourceId || '|' || epubPath FROM version"),
      std::vector<std::string>{"World English Bible|WEB|eng-web|epubs/eng-web.epub"});

  auto& seen = reports_.seen;
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[0], Report(0.0, "Downloading…"));
  EXPECT_EQ(seen[1], Report(0.5, "Downloading 100%"));
  // Looked up anywhere in the list, because the number of reports before it depends on the steps
  // of the import. Its 0.96 is the importer's 0.92 moved into the second half.
  EXPECT_TRUE(std::ranges::find(seen, Report(0.96, "Saving")) != seen.end());
  EXPECT_EQ(seen.back(), Report(1.0, "Imported WEB"));
}

TEST_F(LibraryTasksTest, DownloadThatIsNoEpubFailsAndLeavesNoFile) {
  auto entry = catalog_entry("eng-web");
  // The fetch itself succeeds here, as with a server that answers with a web page. It is the
  // import that refuses the bytes.
  fetcher_->serve(entry.url, "<html>Not found</html>");
  CatalogDownloadTask task(entry);
  auto result = run(task);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().format_message(),
            "The file is not a valid EPUB (it isn't a zip archive).");
  EXPECT_TRUE(temp_is_empty());
  EXPECT_TRUE(rows("SELECT id FROM version").empty());
}

TEST_F(LibraryTasksTest, ReimportReadsTheCopyNamedByTheIdAndKeepsTheMetadata) {
  std::filesystem::create_directories(root_.path() / "epubs");
  ASSERT_TRUE(write_file(root_.path() / "epubs" / "web.epub", fixture_bible()));
  auto version = testing::version_record("web");  // no epubPath stored
  // Title and abbreviation are changed so that the final row shows they came from the given record
  // and not from the EPUB.
  version.title = "My WEB";
  version.abbrev = "MW";

  for (int round = 0; round < 2; ++round) {  // the second finds its own bytes installed
    ReimportTask task(version);
    auto result = run(task);
    ASSERT_TRUE(result) << result.error().format_message();
    EXPECT_EQ(*result, "web");
  }
  // There is still one row after two rounds, and the path of the copy has been filled in although
  // the record had none.
  EXPECT_EQ(rows("SELECT title || '|' || abbrev || '|' || epubPath FROM version"),
            std::vector<std::string>{"My WEB|MW|epubs/web.epub"});
}

TEST_F(LibraryTasksTest, DroppedFileIsImportedByItsJob) {
  auto file = temp_ / "Fixture Bible.epub";
  ASSERT_TRUE(write_file(file, fixture_bible()));
  std::vector<std::filesystem::path> list = {file};
  // The span does not own the paths, so the vector has to outlive it.
  std::span<const std::filesystem::path> paths(list);
  auto id = start_import_of_first_epub(*library_, paths);
  ASSERT_TRUE(id);
  auto ended = wait_until_ended(*id);
  ASSERT_EQ(ended->state, ImportJobState::Done) << ended->status;
  EXPECT_EQ(ended->title, "Fixture Bible.epub");
  ASSERT_TRUE(ended->version_id);
  // The version's event follows the end of the job, so seeing the job as Done is not enough to
  // know that it has been sent.
  EXPECT_TRUE(listener_.wait_for_version(*ended->version_id));
  EXPECT_EQ(rows("SELECT id FROM version"), std::vector<std::string>{*ended->version_id});
}

}  // namespace
}  // namespace corvanel
