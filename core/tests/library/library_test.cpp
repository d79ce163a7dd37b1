/*
 * Exercises the job list and the events of the library, with scripted tasks in place of real
 * imports for nearly every job. A started job runs on a worker thread; its progress and its end go
 * into a snapshot and to the listener, and a successful import then announces its version and
 * raises the revision. Gates hold a task while a test acts on the running job, and a clock moved
 * by hand drives the expiry of finished jobs. Tests that compare events wait for the workers
 * first, since events arrive from other threads. The last tests remove versions and check which
 * files may be deleted with them.
 */
#include "library/library.h"

#include <gtest/gtest.h>

#include <fstream>

#include "library_test_support.h"
#include "log_capture.h"

namespace corvanel {
namespace {

using namespace std::chrono_literals;
using testing::LibraryTest;
using testing::RecordedEvent;
using testing::TaskScript;

using JobChanged = LibraryEvent::JobChanged;
using VersionChanged = LibraryEvent::VersionChanged;

// The gate is shared because the test opens it while a task waits at it on another thread.
std::shared_ptr<testing::Gate> gate() {
  return std::make_shared<testing::Gate>();
}

// Creates the parent folders first, as opening a file for writing does not. The content is
// arbitrary: these tests look at whether the file exists.
void touch(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "epub";
}

// ---- ids, threads and the life of a job ----

TEST_F(LibraryTest, JobsGetIdsFromOneOnThreadsNamedAfterThem) {
  TaskScript first, second;
  auto first_id = run_job(first);
  auto second_id = run_job(second);
  EXPECT_EQ(first_id, 1u);
  EXPECT_EQ(second_id, 2u);
  EXPECT_EQ(first.trace->thread_name, "import-1");
  EXPECT_EQ(second.trace->thread_name, "import-2");

  // Three seconds are enough for finished jobs to leave the list. The next id is still 3, so ids
  // come from a running counter and not from the length of the list.
  clock_.advance(3s);
  EXPECT_TRUE(library_->job_snapshots().empty());
  EXPECT_EQ(run_job(TaskScript{}), 3u) << "ids are never reused";
}

TEST_F(LibraryTest, SuccessfulJobReportsProgressThenDoneThenVersion) {
  TaskScript script;
  script.gate = gate();  // so the start's event comes first
  script.reports = {{0.5, "Parsed Genesis"}, {0.92, "Saving"}, {1.7, "Beyond"}};
  script.result = std::string("web");
  auto id = library_->start_job("Job", std::nullopt, testing::scripted(script));
  script.gate->open();
  ASSERT_TRUE(workers_done());

  auto events = listener_.events();
  // Six events are the start, the three reports, the end and the version.
  ASSERT_EQ(events.size(), 6u);
  std::vector<std::pair<double, std::string>> seen;
  for (std::size_t i = 0; i < 4; ++i) {
    ASSERT_TRUE(events[i].is_job(id) && events[i].job);
    EXPECT_EQ(events[i].job->state, ImportJobState::Running);
    seen.emplace_back(events[i].job->progress, events[i].job->status);
  }
  // Reports are stored as given, even past 1.
  EXPECT_EQ(seen,
            (std::vector<std::pair<double, std::string>>{
                {0.0, "Waiting…"}, {0.5, "Parsed Genesis"}, {0.92, "Saving"}, {1.7, "Beyond"}}));

  const RecordedEvent& done = events[4];
  ASSERT_TRUE(done.is_job(id) && done.job);
  EXPECT_EQ(done.job->state, ImportJobState::Done);
  EXPECT_EQ(done.job->status, "Imported");
  // The end sets the progress to 1.0 itself, replacing the 1.7 of the last report.
  EXPECT_EQ(done.job->progress, 1.0);
  EXPECT_EQ(done.job->version_id, "web");
  EXPECT_TRUE(events[5].is_version("web"));
  // The revision counts changes to the installed versions: a successful import adds one, a failed
  // one adds nothing, and each removal adds one.
  EXPECT_EQ(library_->revision(), 1u);
}

TEST_F(LibraryTest, JobsRunToTheSameEndWithoutAListener) {
  // With an empty listener the job still ends Done and the revision still rises, so neither
  // depends on an event being delivered.
  library_->set_listener({});
  auto id = run_job(TaskScript{});
  EXPECT_EQ(job(id)->state, ImportJobState::Done);
  EXPECT_EQ(library_->revision(), 1u);
  EXPECT_TRUE(listener_.events().empty());
}

TEST_F(LibraryTest, FailedJobIsLoggedOnceThenEndsWithTheErrorText) {
  // The capture has to exist before the job starts, because the worker may log its error at once.
  testing::LogCapture log;
  TaskScript script;
  script.result = std::unexpected(CoreError::database(1, "no such table: verse"));
  auto id = library_->start_job("Genesis.epub", std::nullopt, scripted(script));
  ASSERT_TRUE(workers_done());

  auto failed = job(id);
  EXPECT_EQ(failed->state, ImportJobState::Failed);
  EXPECT_EQ(failed->status, "Database error: no such table: verse");
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[ERROR] Import Genesis.epub: Database error: no such table: verse"),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(library_->revision(), 0u);
}

TEST_F(LibraryTest, TaskThatThrowsEndsFailedInsteadOfRunningForever) {
  TaskScript script;
  // An exception that leaves a thread's function ends the whole process, so the worker has to
  // catch it and turn it into a Failed state with its text.
  script.throws = true;
  auto id = run_job(script);
  EXPECT_EQ(job(id)->state, ImportJobState::Failed);
  EXPECT_EQ(job(id)->status, "The import stopped unexpectedly: boom");
}

TEST_F(LibraryTest, ListenerCallingBackIntoTheLibraryDoesNotDeadlock) {
  // The recording listener takes snapshots inside every callback; this one also starts a job.
  std::atomic<bool> started_inside = false;
  library_->set_listener([&](const LibraryEvent& event) {
    library_->job_snapshots();
    // The exchange lets just the first version event start a job. Without it, the job started here
    // would announce its own version and start another, without end.
    if (std::holds_alternative<VersionChanged>(event.value) && !started_inside.exchange(true)) {
      library_->start_job("From the listener", std::nullopt, testing::scripted({}));
    }
  });
  run_job(TaskScript{});
  EXPECT_TRUE(started_inside);
  EXPECT_EQ(library_->job_snapshots().size(), 2u);
}

// ---- cancelling ----

TEST_F(LibraryTest, CancelStopsARunningJobAndLaterReportsAreDropped) {
  TaskScript script;
  script.gate = gate();
  script.reports = {{0.7, "Parsed Exodus"}};
  script.result = std::unexpected(CoreError::cancelled());
  auto id = library_->start_job("Job", std::nullopt, testing::scripted(script));

  // The gate is never opened in this test, yet the workers finish after the cancel. The 0.7 report
  // of the task then finds its job Cancelled and is dropped, which is why the progress stays at
  // 0.0.
  library_->cancel_job(id);
  ASSERT_TRUE(workers_done());
  auto events = listener_.events();
  ASSERT_EQ(events.size(), 2u) << "the start and the cancel, nothing after";
  EXPECT_EQ(events[1].job->state, ImportJobState::Cancelled);
  EXPECT_EQ(job(id)->status, "Cancelled");
  EXPECT_EQ(job(id)->progress, 0.0);
}

TEST_F(LibraryTest, CancelTooLateToStopTheStoreStillEndsTheJobImported) {
  TaskScript script;
  script.gate = gate();
  // The task returns a version despite the cancel, as an import does when it has already been
  // stored. Done then replaces Cancelled, so the list agrees with what is installed.
  script.result = std::string("kjv");
  auto id = library_->start_job("Job", std::nullopt, testing::scripted(script));

  library_->cancel_job(id);
  ASSERT_TRUE(workers_done());
  auto events = listener_.events();
  ASSERT_EQ(events.size(), 4u) << "the start, the cancel, the end, the version";
  EXPECT_EQ(events[1].job->state, ImportJobState::Cancelled);
  EXPECT_EQ(events[2].job->state, ImportJobState::Done);
  EXPECT_TRUE(events[3].is_version("kjv"));
  EXPECT_EQ(job(id)->status, "Imported");
  EXPECT_EQ(job(id)->version_id, "kjv");
  EXPECT_EQ(library_->revision(), 1u);
}

TEST_F(LibraryTest, CancelLeavesEndedJobsAsTheyEnded) {
  TaskScript failing;
  failing.result = std::unexpected(CoreError::message("Broken book"));
  auto done = run_job(TaskScript{});
  auto failed = run_job(failing);
  // The count is taken after both jobs have ended, so one extra event from the cancels below would
  // show.
  auto events_before = listener_.events().size();

  library_->cancel_job(done);
  library_->cancel_job(failed);
  // No job has this id; the call must be ignored without an event.
  library_->cancel_job(99);

  EXPECT_EQ(job(done)->state, ImportJobState::Done);
  EXPECT_EQ(job(done)->status, "Imported");
  EXPECT_EQ(job(failed)->state, ImportJobState::Failed);
  EXPECT_EQ(job(failed)->status, "Broken book");
  EXPECT_EQ(listener_.events().size(), events_before);
}

// ---- the job list ----

TEST_F(LibraryTest, DoneJobsLeaveTheListAfterTwoWholeSecondsOthersStay) {
  TaskScript failing;
  failing.result = std::unexpected(CoreError::message("Broken book"));
  auto done = run_job(TaskScript{});
  auto failed = run_job(failing);

  // Age is counted in whole seconds and has to exceed two. After 2.9 s it counts as 2 and the job
  // stays; the next 100 ms make it 3 and the job goes.
  clock_.advance(2900ms);
  EXPECT_TRUE(job(done));
  clock_.advance(100ms);
  EXPECT_FALSE(job(done));
  clock_.advance(1h);
  EXPECT_TRUE(job(failed));
}

TEST_F(LibraryTest, ViewsOfTheJobListFilterByState) {
  auto held = gate();
  TaskScript running, failing, cancelled;
  running.gate = held;
  failing.result = std::unexpected(CoreError::message("Broken book"));
  cancelled.result = std::unexpected(CoreError::cancelled());
  // Both jobs carry the same entry. They are started directly, since an install through the
  // catalogue would replace the ended job and leave one.
  auto done_id = run_job(TaskScript{}, testing::catalog_entry("eng-web"));
  auto failed_id = run_job(failing, testing::catalog_entry("eng-web"));
  auto cancelled_id = run_job(cancelled);
  auto running_id = library_->start_job("Running", std::nullopt, testing::scripted(running));

  auto ids = [](const std::vector<ImportJobSnapshot>& jobs) {
    std::vector<std::uint64_t> out;
    for (const auto& j : jobs) out.push_back(j.id);
    return out;
  };
  EXPECT_EQ(ids(library_->running_jobs()), std::vector<std::uint64_t>{running_id});
  // Everything that is not Done counts as incomplete, running jobs included, in the order in which
  // the jobs were started.
  EXPECT_EQ(ids(library_->incomplete_jobs()),
            (std::vector<std::uint64_t>{failed_id, cancelled_id, running_id}));
  EXPECT_EQ(library_->find_job_for_entry("eng-web")->id, failed_id) << "the newer job";
  // Entry ids are compared with their letter case.
  EXPECT_FALSE(library_->find_job_for_entry("ENG-WEB"));
  EXPECT_NE(done_id, failed_id);
  // The held task must be let go so that its worker can end.
  held->open();
}

TEST_F(LibraryTest, InstalledOrDoneLooksAtTheStoreThenTheNewestJob) {
  // This version is in the store without any job, while "eng-web" below has a finished job whose
  // scripted task stored nothing. Either one is enough on its own.
  install(testing::version_record("eng-kjv"));
  run_job(TaskScript{}, testing::catalog_entry("eng-web"));
  TaskScript failing;
  failing.result = std::unexpected(CoreError::message("Broken book"));
  run_job(failing, testing::catalog_entry("engwebp"));

  EXPECT_TRUE(library_->is_installed_or_done("eng-kjv"));
  EXPECT_TRUE(library_->is_installed_or_done("eng-web"));
  EXPECT_FALSE(library_->is_installed_or_done("engwebp"));
  EXPECT_FALSE(library_->is_installed_or_done("eng-asv"));
}

TEST_F(LibraryTest, FirstEpubOfASequenceStartsOneJobPerCall) {
  std::vector<std::filesystem::path> list = {"a.txt", "B.EPUB", "c.epub", "notes", "x.pdf"};
  std::span<const std::filesystem::path> paths(list);

  // Each call moves the span past the file it took. The first skips a.txt, takes B.EPUB and leaves
  // three paths; the second takes c.epub and leaves two; the third finds no EPUB, uses up the rest
  // and returns no id.
  auto first = start_import_of_first_epub(*library_, paths);
  auto second = start_import_of_first_epub(*library_, paths);
  auto third = start_import_of_first_epub(*library_, paths);
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(third);
  EXPECT_TRUE(paths.empty());
  ASSERT_TRUE(workers_done());
  auto jobs = library_->job_snapshots();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].title, "B.EPUB");
  EXPECT_EQ(jobs[1].title, "c.epub");
  EXPECT_FALSE(jobs[0].catalog_entry);
}

// ---- removing a version ----

TEST_F(LibraryTest, RemovingAVersionDeletesItsRowAndStoredCopy) {
  auto copy = root_.path() / "epubs" / "web.epub";
  touch(copy);
  install(testing::version_record("web", "epubs/web.epub"));
  install(testing::version_record("gone", "epubs/gone.epub"));  // its file is already gone

  ASSERT_TRUE(library_->remove_version("web"));
  // A copy that is already missing does not count as a failure: the row goes, and the removal is
  // announced like the other.
  ASSERT_TRUE(library_->remove_version("gone"));
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_TRUE(rows("SELECT id FROM version").empty());
  EXPECT_EQ(library_->revision(), 2u);
  auto events = listener_.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].is_version("web"));
  EXPECT_TRUE(events[1].is_version("gone"));
}

TEST_F(LibraryTest, StoredPathsLeadingOutOfTheEpubsFolderAreNeverDeleted) {
  testing::TempDir elsewhere;
  auto outside = elsewhere / "victim.epub";
  touch(outside);
  // This file lies inside the library's root but outside epubs, so it shows that the limit for
  // deleting is the epubs folder and not the root.
  touch(root_.path() / "library-notes.epub");
  std::string sibling = "../" + path_to_utf8(elsewhere.path().filename()) + "/victim.epub";
  // The paths climb out directly, climb out behind an "epubs/" prefix, are absolute, or end in the
  // library's root. A check of the prefix alone would let the second and fourth through.
  const std::vector<std::string> stored = {
      sibling,
      "epubs/../" + sibling,
      path_to_utf8(outside),
      "epubs/../library-notes.epub",
      "library-notes.epub",
  };
  for (const auto& epub_path : stored) {
    SCOPED_TRACE(epub_path);
    // The same id can be used in each round because the removal deletes its row even when the file
    // is left alone.
    install(testing::version_record("odd", epub_path));
    ASSERT_TRUE(library_->remove_version("odd"));
    EXPECT_TRUE(rows("SELECT id FROM version").empty()) << "the row still goes";
  }
  EXPECT_TRUE(std::filesystem::exists(outside));
  EXPECT_TRUE(std::filesystem::exists(root_.path() / "library-notes.epub"));
}

}  // namespace
}  // namespace corvanel
