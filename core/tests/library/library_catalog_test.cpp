// Catalogue installs, retries, re-imports and the welcome dialog's choice of edition.
#include <gtest/gtest.h>

#include "library/library.h"
#include "library_test_support.h"
#include "scripture/setting_store.h"

namespace corvanel {
namespace {

using testing::catalog_entry;
using testing::LibraryTest;
using testing::TaskScript;

// Adds two helpers to the shared library fixture. One ends downloads that a test left held at the
// fetcher, the other counts how often an entry's address was asked for, which tells a refused
// install apart from one that reached the fetcher.
class LibraryCatalogTest : public LibraryTest {
 protected:
  // Ends a download the fetcher holds, so tear-down finds no thread left.
  void cancel_all() {
    for (const auto& job : library_->running_jobs()) library_->cancel_job(job.id);
  }
  std::size_t requests_for(const CatalogEntry& entry) {
    // The match is by address and counts repeats, so a download and its retry give 2.
    return std::ranges::count(fetcher_->requested(), entry.url);
  }
};

TEST_F(LibraryCatalogTest, InstallIsRefusedWhileDownloadingOrInstalled) {
  auto web = catalog_entry("eng-web");
  fetcher_->hold(web.url);
  auto first = library_->start_catalog_install(web);
  ASSERT_TRUE(first);
  // Once the request has been counted, the worker is inside the held download, so the second call
  // below certainly meets a job that is still running.
  ASSERT_TRUE(testing::eventually([&] { return requests_for(web) == 1; }));
  EXPECT_FALSE(library_->start_catalog_install(web)) << "already downloading";

  install(testing::version_record("eng-kjv"));
  EXPECT_FALSE(library_->start_catalog_install(catalog_entry("eng-kjv"))) << "already installed";
  // A refusal adds nothing to the list: the one job here is the held download.
  EXPECT_EQ(library_->job_snapshots().size(), 1u);
  cancel_all();
}

TEST_F(LibraryCatalogTest, InstallReplacesTheEntrysEndedJob) {
  auto web = catalog_entry("eng-web");
  fetcher_->fail(web.url, CoreError::message("The server answered HTTP 503 for " + web.url));
  auto first = library_->start_catalog_install(web);
  ASSERT_TRUE(first);
  EXPECT_EQ(wait_until_ended(*first)->status, "The server answered HTTP 503 for " + web.url);
  // Waiting for the workers before counting keeps any late event of the first job out of the range
  // checked below.
  ASSERT_TRUE(workers_done());
  auto events_before = listener_.events().size();

  auto second = library_->start_catalog_install(web);
  ASSERT_TRUE(second);
  ASSERT_TRUE(workers_done());
  auto jobs = library_->job_snapshots();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].id, *second);
  EXPECT_EQ(jobs[0].title, "WEB — World English Bible");
  EXPECT_EQ(jobs[0].catalog_entry, web);
  auto events = listener_.events();
  for (auto i = events_before; i < events.size(); ++i) {
    EXPECT_FALSE(events[i].is_job(*first)) << "the old job leaves without an event";
  }
}

TEST_F(LibraryCatalogTest, IdThatCouldFormAPathFailsTheJobWithoutDownloading) {
  // The ids tried here include dots, slashes and a space. A hyphen is accepted, as the other tests
  // install "eng-web".
  for (const std::string id : {"../../escape", "a/b", "eng web", "eng.web", ""}) {
    SCOPED_TRACE(id);
    auto entry = catalog_entry(id);
    auto started = library_->start_catalog_install(entry);
    // The start itself succeeds. The id is refused inside the job, so the reason shows up as that
    // job's Failed status and not as a missing job id.
    ASSERT_TRUE(started);
    auto ended = wait_until_ended(*started);
    EXPECT_EQ(ended->state, ImportJobState::Failed);
    EXPECT_NE(ended->status.find("a catalogue id may only hold letters, digits"), std::string::npos)
        << ended->status;
    EXPECT_EQ(requests_for(entry), 0u);
  }
}

TEST_F(LibraryCatalogTest, RetryStartsTheDownloadAgainOnlyForCatalogueJobs) {
  TaskScript failing;
  failing.result = std::unexpected(CoreError::message("Broken book"));
  // Without a catalogue entry the job stands for a file import, and retry_job leaves it as it
  // ended.
  auto file_job = run_job(failing);
  library_->retry_job(file_job);
  EXPECT_EQ(job(file_job)->state, ImportJobState::Failed) << "file imports are never retried";

  auto web = catalog_entry("eng-web");
  auto failed = run_job(failing, web);
  // The hold must be in place before the retry, so that the new download is still Running when its
  // state is checked.
  fetcher_->hold(web.url);
  library_->retry_job(failed);
  EXPECT_FALSE(job(failed));
  auto removed = listener_.events_of_job(failed);
  ASSERT_FALSE(removed.empty());
  EXPECT_FALSE(removed.back().job) << "JobChanged after the job has gone";
  // A retry is a new job with a new id, so it is looked up through the entry; the old id no longer
  // finds anything.
  auto retried = library_->find_job_for_entry("eng-web");
  ASSERT_TRUE(retried);
  EXPECT_EQ(retried->state, ImportJobState::Running);
  EXPECT_EQ(retried->title, "WEB — World English Bible");
  cancel_all();
}

TEST_F(LibraryCatalogTest, RetryOfARunningDownloadCancelsItFirst) {
  auto web = catalog_entry("eng-web");
  fetcher_->hold(web.url);
  auto first = library_->start_catalog_install(web);
  // The first download has to reach the fetcher before the retry, otherwise the fetcher would have
  // no request to count as cancelled.
  ASSERT_TRUE(testing::eventually([&] { return requests_for(web) == 1; }));

  library_->retry_job(*first);
  // The first download sees its flag and stops; only the second one remains.
  ASSERT_TRUE(testing::eventually([&] { return fetcher_->cancelled() == 1; }));
  // The cancelled request stays in the fetcher's list, so the total is 2: the stopped download and
  // its replacement.
  ASSERT_TRUE(testing::eventually([&] { return requests_for(web) == 2; }));
  auto jobs = library_->job_snapshots();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_NE(jobs[0].id, *first);
  cancel_all();
}

TEST_F(LibraryCatalogTest, ReimportIsAJobTitledByTheAbbreviation) {
  // The stored path climbs out of the library's folder, so the job fails, but its title and its
  // lack of a catalogue entry can still be checked.
  auto version = testing::version_record("web", "../../elsewhere.epub");
  version.abbrev = "WEB";
  auto id = library_->start_reimport(version);
  auto ended = wait_until_ended(id);
  EXPECT_EQ(ended->title, "Re-import WEB");
  EXPECT_FALSE(ended->catalog_entry);
  EXPECT_EQ(ended->state, ImportJobState::Failed);
}

// ---- the welcome dialog's choice ----

Catalog welcome_catalog() {
  Catalog catalog;
  catalog.defaults = {"eng-web", "engwebp", "eng-kjv"};
  // The tests rely on this order: entry 0 is the edition chosen by true, entry 1 the one chosen by
  // false.
  catalog.entries = {catalog_entry("eng-web"), catalog_entry("engwebp", "WEBP"),
                     catalog_entry("eng-kjv", "KJV", "King James Version")};
  return catalog;
}

TEST_F(LibraryCatalogTest, WelcomeChoiceStopsTheOtherEditionAndStartsTheChosenOne) {
  auto catalog = welcome_catalog();
  // Both addresses are held, so the first edition is still downloading when the other is chosen,
  // and the second job is still there to be inspected.
  fetcher_->hold(catalog.entries[0].url);
  fetcher_->hold(catalog.entries[1].url);
  auto with_dc = library_->choose_welcome_edition(true, catalog);
  ASSERT_TRUE(with_dc);

  auto without_dc = library_->choose_welcome_edition(false, catalog);
  ASSERT_TRUE(without_dc);
  EXPECT_FALSE(job(*with_dc)) << "the other edition's download is removed";
  auto events = listener_.events_of_job(*with_dc);
  ASSERT_GE(events.size(), 2u);
  // The old job is cancelled before it is removed, so its last two events are the Cancelled state
  // and then one that carries no job.
  EXPECT_EQ(events[events.size() - 2].job->state, ImportJobState::Cancelled);
  EXPECT_FALSE(events.back().job);
  EXPECT_EQ(job(*without_dc)->catalog_entry->id, "engwebp");
  EXPECT_EQ(load_bool_setting(*store_, "welcome.webWithDC").value(), false);
  EXPECT_EQ(store_->setting_json_string("library.defaultVersion").value(), "engwebp");
  cancel_all();
}

TEST_F(LibraryCatalogTest, WelcomeChoiceOfAnInstalledEditionOnlySavesIt) {
  install(testing::version_record("eng-web"));
  // No job id comes back because there is nothing to download, yet the choice and the default
  // version are both saved.
  EXPECT_FALSE(library_->choose_welcome_edition(true, welcome_catalog()));
  EXPECT_EQ(load_bool_setting(*store_, "welcome.webWithDC").value(), true);
  EXPECT_EQ(store_->setting_json_string("library.defaultVersion").value(), "eng-web");

  Catalog empty;
  // The default ids are known but no entry matches them, so "engwebp" can't be downloaded and the
  // default stays at the "eng-web" saved above.
  empty.defaults = welcome_catalog().defaults;
  EXPECT_FALSE(library_->choose_welcome_edition(false, empty));
  EXPECT_EQ(store_->setting_json_string("library.defaultVersion").value(), "eng-web")
      << "no entry, no new default";
  EXPECT_TRUE(library_->job_snapshots().empty());
}

}  // namespace
}  // namespace corvanel
