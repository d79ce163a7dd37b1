// End to end: a catalogue install downloads its EPUB from the local server through the real
// WinHTTP fetcher and installs it.
#include <gtest/gtest.h>

#include "db_test_support.h"
#include "fixtures/bible_epub.h"
#include "http_test_server.h"
#include "library/library.h"
#include "library_test_support.h"
#include "platform/http_win.h"
#include "platform/windows_services.h"
#include "util/uuid.h"

namespace corvanel {
namespace {

// Follows a catalogue install from the download to the database rows. Each test creates a Library
// with the real URL fetcher, starts an install, which hands back a job id, and checks the job's
// snapshots until that job is no longer Running. The successful case first uploads its own EPUB to
// the server.
class LibraryDownloadTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    auto base = testing::http_test_server_base();
    // Leaves SetUp before the store is prepared. TearDown still runs after a skip, which is why it
    // checks library_ for null.
    if (!base) GTEST_SKIP() << "no local HTTP server: run through ctest";
    base_ = *base;
    StoreTest::SetUp();
  }
  void TearDown() override {
    if (library_) {
      // A count of one means that only the fixture still holds the library, so no job is using it
      // when the store goes away.
      EXPECT_TRUE(testing::eventually([&] { return library_.use_count() == 1; }));
    }
  }

  // Puts the bytes on the server under a fresh name and returns their address.
  std::string publish(const std::string& bytes) {
    std::string address = base_ + "/files/" + new_uuid_v4() + ".epub";
    std::atomic<bool> never{false};
    auto status = WinHttpClient().request(
        "PUT", address, {}, bytes, [](auto, auto) {}, never);
    EXPECT_TRUE(status && *status == 201);
    return address;
  }

  std::optional<ImportJobSnapshot> wait_until_ended(std::uint64_t id) {
    std::optional<ImportJobSnapshot> found;
    // An ASSERT cannot be used in a function that returns a value, so a job that never ends comes
    // back as nullopt and the callers assert on it.
    EXPECT_TRUE(testing::eventually([&] {
      for (auto& job : library_->job_snapshots()) {
        if (job.id == id && job.state != ImportJobState::Running) found = job;
      }
      return found.has_value();
    }));
    return found;
  }

  std::string base_;
  SharedLibrary library_;
};

TEST_F(LibraryDownloadTest, CatalogueEntryIsDownloadedAndInstalled) {
  library_ = Library::create(DataFolder{root_.path()}, store_, make_url_fetcher());
  auto entry = testing::catalog_entry("eng-web");
  entry.url = publish(fixtures::generic_bible_epub({{"GEN", 2, 3}, {"EXO", 1, 4}}).build());

  auto id = library_->start_catalog_install(entry);
  ASSERT_TRUE(id);
  auto ended = wait_until_ended(*id);
  ASSERT_TRUE(ended);
  ASSERT_EQ(ended->state, ImportJobState::Done) << ended->status;
  EXPECT_EQ(ended->version_id, "eng-web");
  EXPECT_EQ(rows("SELECT title || '|' || epubPath FROM version"),
            std::vector<std::string>{"World English Bible|epubs/eng-web.epub"});
  // GEN has 2 chapters of 3 verses and EXO 1 chapter of 4, so 2 * 3 + 1 * 4 = 10 rows.
  EXPECT_EQ(rows("SELECT count(*) FROM verse WHERE versionId = 'eng-web'"),
            std::vector<std::string>{"10"});
}

TEST_F(LibraryDownloadTest, MissingBookFailsTheJobWithTheServersStatus) {
  library_ = Library::create(DataFolder{root_.path()}, store_, make_url_fetcher());
  auto entry = testing::catalog_entry("eng-kjv");
  entry.url = base_ + "/files/missing.epub";
  auto id = library_->start_catalog_install(entry);
  ASSERT_TRUE(id);
  auto ended = wait_until_ended(*id);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->state, ImportJobState::Failed);
  EXPECT_EQ(ended->status, "The server answered HTTP 404 for " + entry.url);
  // A failed download must leave no version row behind.
  EXPECT_TRUE(rows("SELECT id FROM version").empty());
}

}  // namespace
}  // namespace corvanel
