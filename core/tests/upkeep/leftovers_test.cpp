/*
 * Ages the leftovers of backups and restores by moving the sweep's clock, then checks what is
 * removed and what stays. The fixture fills a temp root, a data folder and an output folder; each
 * sweep test makes one sweep and compares the folder listings. The files are created at the
 * present time, so the time handed to the sweep decides whether they count as stale. A second
 * fixture runs a real backup and reads the note that names the temporary archive while that
 * archive is being written.
 */
#include "upkeep/leftovers.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "upkeep/backup.h"
#include "upkeep/restore.h"
#include "upkeep/upkeep_test_support.h"
#include "util/platform.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr const char* UUID = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* OTHER_UUID = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// ASSERT_TRUE returns from this helper only: a failed write marks the test as failed, but SetUp
// goes on to its next line.
void make(const fs::path& path, const std::string& bytes = "") {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(write_file(path, bytes));
}

// What backups and restores ended half way leave, beside what is not ours to remove.
class LeftoversTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& name : {"CorvanelBackup-", "CorvanelRestore-"}) {
      make(temp_ / (name + UUID) / "library.sqlite");
    }
    make(temp_ / "CorvanelBackup-mine" / "keep.txt");  // not a UUID: not ours
    make(data_ / (std::string(RESTORE_STAGING_PREFIX) + UUID) / "assets" / "a.png");
    // This kept folder is empty and so holds no library; the sweep may remove it, while the next
    // one holds a file and must stay however old it is.
    fs::create_directories(data_ / "library-before-restore-2026-01-01T00-00-00Z");
    make(data_ / "library-before-restore-2026-01-02T00-00-00Z" / "library.sqlite", "kept");
    make(data_ / "epubs" / (std::string(".kjv.epub.tmp-") + UUID), "half a copy");
    make(data_ / "epubs" / "kjv.epub", "the stored copy");
    make(data_ / "epubs" / ".kjv.epub.tmp-unfinished", "not ours");
    make(out_ / (std::string("Backup.zip-") + UUID), "partial");
    ASSERT_TRUE(note_unfinished_backup(folder(), UUID, out_ / (std::string("Backup.zip-") + UUID)));
    // A note naming a file that is not its archive must not remove that file.
    make(out_ / "precious.zip", "the user's");
    ASSERT_TRUE(note_unfinished_backup(folder(), OTHER_UUID, out_ / "precious.zip"));
  }
  DataFolder folder() const { return DataFolder{data_.path()}; }
  // The sweep's clock, this long after everything was made.
  fs::file_time_type later(std::chrono::hours by) const {
    return fs::file_time_type::clock::now() + by;
  }
  std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
      names.push_back(path_to_utf8(e.path().filename()));
    }
    // Directory iteration has no fixed order, so the names are sorted before they are compared
    // with a list.
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir temp_{"corvanel-leftovers-temp"};
  TempDir data_{"corvanel-leftovers-data"};
  TempDir out_{"corvanel-leftovers-out"};
};

TEST_F(LeftoversTest, StaleOnesOfOursGoAndTheUsersKeptLibrariesStay) {
  sweep_upkeep_leftovers(folder(), temp_.path(), later(LEFTOVER_AGE + std::chrono::hours(1)));
  EXPECT_EQ(names_in(temp_.path()), std::vector<std::string>{"CorvanelBackup-mine"});
  EXPECT_EQ(
      names_in(data_.path()),
      (std::vector<std::string>{"cache", "epubs", "library-before-restore-2026-01-02T00-00-00Z"}));
  // Both notes are gone, also the one whose file is left alone.
  EXPECT_TRUE(names_in(data_ / "cache").empty());
  EXPECT_EQ(names_in(data_ / "epubs"),
            (std::vector<std::string>{".kjv.epub.tmp-unfinished", "kjv.epub"}));
  EXPECT_EQ(names_in(out_.path()), std::vector<std::string>{"precious.zip"});
}

TEST_F(LeftoversTest, RecentOnesMayStillBeAtWorkAndStay) {
  // One hour short of the age limit nothing goes. The five names in the data folder are cache,
  // epubs, the staging and both kept folders.
  sweep_upkeep_leftovers(folder(), temp_.path(), later(LEFTOVER_AGE - std::chrono::hours(1)));
  EXPECT_EQ(names_in(temp_.path()).size(), 3u);
  EXPECT_EQ(names_in(data_.path()).size(), 5u);
  EXPECT_EQ(names_in(data_ / "epubs").size(), 3u);
  EXPECT_EQ(names_in(out_.path()).size(), 2u);
}

class BackupNoteTest : public testing::LibraryFixture {};

// While the archive is written a note names it; whatever the outcome, the note goes after.
TEST_F(BackupNoteTest, TheTemporaryArchiveIsNotedWhileItIsWritten) {
  TempDir out{"corvanel-backup-note"};
  BackupOptions options;
  options.temp_root = out.path();
  std::vector<std::string> noted;
  options.after_entry = [&](std::string_view) -> Status {
    // The hook runs in the middle of the backup, so what cache holds at that moment is what a
    // sweep would find if the program ended here.
    for (const auto& e : fs::directory_iterator(root_ / "cache")) {
      auto text = read_file(e.path());
      if (text) noted.push_back(*text);
    }
    return {};
  };
  ASSERT_TRUE(run_backup(out / "b.zip", context(), options));
  ASSERT_FALSE(noted.empty());
  // The rest of the temporary name differs on each run, so only the part up to the dash is
  // compared.
  EXPECT_TRUE(noted.front().starts_with(path_to_utf8(out / "b.zip-"))) << noted.front();
  EXPECT_TRUE(fs::is_empty(root_ / "cache"));
}

}  // namespace
}  // namespace corvanel
