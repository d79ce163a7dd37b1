/*
 * Exercises what the updater does at start-up and in the background: reporting and tidying after
 * an update, deciding whether automatic checks run, removing the old program and timing the
 * checks. The housekeeping tests prepare a store and an updates folder, run the steps on an
 * UpdaterState, then look at the state, the stored settings, the log and the disk. A fresh
 * UpdaterState stands for a new process, while reusing one stands for a second call in the same
 * process. Waiting is passed in as a callback, so no test really sleeps.
 */
#include "upkeep/update_housekeeping.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db_test_support.h"
#include "scripture/setting_store.h"
#include "upkeep/app_version.h"
#include "upkeep/update_folders.h"
#include "util/platform.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Housekeeping : public testing::StoreTest {
 protected:
  fs::path updates() const { return updates_folder(root_.path()); }
  std::string log_text() const { return read_file(update_log_path(root_.path())).value_or(""); }
  void put(const fs::path& path, std::string_view text = "x") {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(write_file(path, text));
  }
  // Reads through the store again, so the tests see what was saved and not merely what the state
  // holds in memory.
  UpdateSettings stored() { return load_update_settings(*store_); }
};

TEST_F(Housekeeping, AfterAnUpdateReportsTidiesAndRemembersTheVersion) {
  UpdateSettings settings;
  // A last-run version that differs from APP_VERSION is what makes this start count as the first
  // one after an update.
  settings.lastRunVersion = "1.1.1";
  ASSERT_TRUE(save_update_settings(settings, *store_));
  put(updates() / "1.1.2" / "Corvanel.exe");
  put(updates() / "backups" / "pre-1.1.1.sqlite");
  put(install_failed_marker_path(root_.path()), "  The disk is full. \r\n");
  fs::path program = root_ / "program" / "Corvanel.exe";
  put(program);
  put(old_program_path(program));

  UpdaterState state;
  state.program_path = program;
  EXPECT_TRUE(run_update_housekeeping_steps(state, *store_, root_.path()));

  std::string log = log_text();
  EXPECT_NE(log.find(fmt::format("now running {} (was 1.1.1)", APP_VERSION)), std::string::npos);
  EXPECT_NE(log.find("the last install failed: The disk is full."), std::string::npos);
  // The marker's text is trimmed at both ends, and the marker is deleted once read so that the
  // failure is reported a single time.
  EXPECT_EQ(state.install_failure, "The disk is full.");
  EXPECT_FALSE(fs::exists(install_failed_marker_path(root_.path())));
  EXPECT_FALSE(fs::exists(updates() / "1.1.2"));
  EXPECT_TRUE(fs::exists(updates() / "backups" / "pre-1.1.1.sqlite"));
  EXPECT_EQ(stored().lastRunVersion, std::string(APP_VERSION));
  EXPECT_EQ(state.settings.lastRunVersion, std::string(APP_VERSION));

  // Once per process.
  put(install_failed_marker_path(root_.path()), "again");
  // The state remembers that the steps have run, so the new marker is neither read nor deleted.
  EXPECT_FALSE(run_update_housekeeping_steps(state, *store_, root_.path()));
  EXPECT_TRUE(fs::exists(install_failed_marker_path(root_.path())));
}

TEST_F(Housekeeping, FirstStartAndSameVersionLeaveTheFolderAlone) {
  put(updates() / "1.2.0" / "Corvanel.exe");
  put(install_failed_marker_path(root_.path()), " \n");
  UpdaterState first;
  // With no stored version there is nothing to compare, so this isn't taken for an update: the
  // staged folder stays, but the running version is recorded.
  EXPECT_FALSE(run_update_housekeeping_steps(first, *store_, root_.path()));
  EXPECT_EQ(first.install_failure, "");  // a blank reason still shows the failure
  EXPECT_TRUE(fs::exists(updates() / "1.2.0" / "Corvanel.exe"));
  EXPECT_EQ(stored().lastRunVersion, std::string(APP_VERSION));
  EXPECT_EQ(log_text().find("now running"), std::string::npos);

  UpdaterState second;
  run_update_housekeeping_steps(second, *store_, root_.path());
  // The first start used up the marker, so here the failure is absent, unlike the present but
  // empty text above.
  EXPECT_FALSE(second.install_failure);
  EXPECT_TRUE(fs::exists(updates() / "1.2.0" / "Corvanel.exe"));
}

// One failed read must not turn the user's opt-outs and skipped version back to the defaults.
TEST_F(Housekeeping, AStartWhoseReadFailsRunsOnTheDefaultsAndLeavesTheRecordAlone) {
  const std::string record =
      R"({"autoCheck":false,"autoDownload":false,"skipped":"1.3.0","failedCount":0,)"
      R"("lastRunVersion":"1.1.1"})";
  ASSERT_TRUE(save_setting(*store_, UPDATE_SETTINGS_KEY, record));
  put(updates() / "1.3.0" / "Corvanel.exe");
  // Opened on the same database file as store_, so anything the failing store wrote would show up
  // in the reads through store_ below.
  SharedStore failing =
      testing::store_whose_setting_reads_fail(DataFolder{root_.path()}.database_path());
  ASSERT_TRUE(failing);
  ASSERT_FALSE(read_update_settings(*failing));

  UpdaterState state;
  run_update_housekeeping_steps(state, *failing, root_.path());
  EXPECT_TRUE(state.settings_unread);
  EXPECT_TRUE(state.settings.autoCheck);
  EXPECT_FALSE(state.settings.skipped);
  // Compares the text as a whole. Saving the defaults here, even just to record the version, would
  // wipe out the opt-outs and the skipped version.
  EXPECT_EQ(load_setting(*store_, UPDATE_SETTINGS_KEY).value(), record);
  // The stored 1.1.1 couldn't be read, so the start isn't treated as following an update and the
  // download is kept.
  EXPECT_TRUE(fs::exists(updates() / "1.3.0" / "Corvanel.exe"));

  // Read again at the next start, the record is what the user left.
  UpdaterState next;
  run_update_housekeeping_steps(next, *store_, root_.path());
  EXPECT_FALSE(next.settings_unread);
  EXPECT_FALSE(next.settings.autoCheck);
  EXPECT_EQ(next.settings.skipped, "1.3.0");
}

TEST(AutomaticUpdateChecks, OffOnlyForExactlyOneOrTheSelfTest) {
  std::vector<std::string> none;
  std::vector<std::string> selftest = {"--self-test", "--headless"};
  std::vector<std::string> similar = {"--self-test=1"};
  EXPECT_TRUE(automatic_update_checks_enabled(std::nullopt, none));
  EXPECT_FALSE(automatic_update_checks_enabled("1", none));
  // The value is compared without trimming or interpretation, so " 1" and "true" leave the checks
  // on.
  for (const char* value : {"0", "true", " 1", "1 ", ""}) {
    EXPECT_TRUE(automatic_update_checks_enabled(std::string(value), none)) << value;
  }
  EXPECT_FALSE(automatic_update_checks_enabled(std::nullopt, selftest));
  EXPECT_TRUE(automatic_update_checks_enabled(std::nullopt, similar));
}

TEST_F(Housekeeping, TheCleanupRemovesTheOldProgramOnceItCan) {
  fs::path program = root_ / "Corvanel.exe";
  fs::path old = old_program_path(program);
  // Appears (is let go of) only after a few attempts.
  int sleeps = 0;
  // A missing file doesn't end the attempts. The file turns up during the ninth pause, and the
  // next attempt removes it.
  EXPECT_TRUE(remove_old_program(program, root_.path(), [&](std::chrono::milliseconds pause) {
    EXPECT_EQ(pause, 500ms);
    if (++sleeps == 9) put(old);
  }));
  EXPECT_EQ(sleeps, 9);
  EXPECT_FALSE(fs::exists(old));
  EXPECT_NE(log_text().find("removed " + path_to_utf8(old)), std::string::npos);

  sleeps = 0;
  EXPECT_FALSE(remove_old_program(program, root_.path(), [&](auto) { ++sleeps; }));
  // The attempts end after 60 pauses of 500 ms, about 30 seconds in all, and the result is then
  // false.
  EXPECT_EQ(sleeps, 60);
}

TEST(UpdateTimer, FiresAfterFifteenSecondsThenDaily) {
  std::chrono::seconds now{0};
  std::vector<std::chrono::seconds> fired;
  // The first callback stands for the wait and returns whether to go on; the second is the check
  // itself. The fourth wait finds three entries in fired and returns false, which ends the loop
  // before another check.
  run_update_timer(
      [&](std::chrono::seconds wait) {
        now += wait;
        return fired.size() < 3;
      },
      [&] { fired.push_back(now); });
  std::vector<std::chrono::seconds> expected = {15s, 15s + 86400s, 15s + 2 * 86400s};
  EXPECT_EQ(fired, expected);
}

}  // namespace
}  // namespace corvanel
