/*
 * Drives the updater's process-wide state through housekeeping, a download and an install at exit,
 * with files in the app fixture's data folder in place of a real feed and program. The fixture
 * resets that state around each test. Tests reach it through short borrows from updater_state(),
 * which must end before updater code that borrows again is called. A download's result comes back
 * through the UI queue, so the test drains that queue until the flow callback has run, then puts
 * the ready update into the state for the install at exit. Work on other threads is polled with
 * eventually().
 */
#include "shell/updater.h"

#include <gtest/gtest.h>

#include "shell/ui_queue.h"
#include "shell_test_support.h"
#include "upkeep/app_version.h"
#include "upkeep/feed_url.h"
#include "upkeep/update_folders.h"
#include "upkeep/update_housekeeping.h"
#include "upkeep/update_test_support.h"
#include "util/platform.h"
#include "util/sha256.h"
#include "util/thread_guard.h"
#include "util/win_handle.h"

namespace corvanel::shell {
namespace {

namespace fs = std::filesystem;
using corvanel::testing::eventually;
using corvanel::testing::ScopedEnv;

// The state lives once per process; each test starts from a fresh one.
struct Updater : ::testing::Test {
  testing::AppFixture fixture;
  void SetUp() override {
    // The test's own thread becomes the UI thread, since the test later drains the UI queue from
    // it.
    set_ui_thread();
    *updater_state() = UpdaterState{};
    set_app(fixture.app);
  }
  void TearDown() override {
    // An empty flow drops callbacks that capture a test's locals by reference; they would dangle
    // once its body has returned.
    set_update_flow({});
    *updater_state() = UpdaterState{};
    set_app(nullptr);
  }
  fs::path data() const { return fixture.app->data_folder().path; }
  // A log that doesn't exist yet reads as empty text, so it can be polled before the first line is
  // written.
  std::string log_text() const { return read_file(update_log_path(data())).value_or(""); }
};

// A borrow held across a box or dialog would let a handler run inside it change the state under
// the holder's feet; the second borrow is refused instead.
TEST_F(Updater, TheStateIsLentOneBorrowAtATime) {
  {
    UpdaterAccess first = updater_state();
    first->settings.autoCheck = false;
    EXPECT_THROW((void)updater_state(), InternalFailure);
    EXPECT_THROW((void)updater_settings_copy(), InternalFailure);
    // Moving hands the borrow on without ending it: the state stays lent until `moved` leaves the
    // scope.
    UpdaterAccess moved = std::move(first);
    EXPECT_THROW((void)updater_state(), InternalFailure);
  }
  // Each of these borrows is a temporary that ends with its statement, so the next line can borrow
  // again.
  EXPECT_FALSE(updater_settings_copy().autoCheck);
  EXPECT_FALSE(updater_state()->settings.autoCheck);
}

TEST_F(Updater, HousekeepingStartsTheTimerUnlessSwitchedOffExactly) {
  ScopedEnv env;
  env.set(std::string(NO_UPDATE_CHECK_ENV), "1");
  EXPECT_FALSE(run_update_housekeeping(*fixture.app).timer);
  EXPECT_TRUE(updater_state()->housekeeping_done);

  *updater_state() = UpdaterState{};
  // The value 1 switches the timer off; "true" doesn't count as the switch.
  env.set(std::string(NO_UPDATE_CHECK_ENV), "true");
  EXPECT_TRUE(run_update_housekeeping(*fixture.app).timer);
}

// Start-up sweeps what a backup or restore ended half way left in the data folder.
TEST_F(Updater, HousekeepingSweepsStaleRestoreLeftovers) {
  ScopedEnv env;
  env.set(std::string(NO_UPDATE_CHECK_ENV), "1");
  fs::path staging = data() / "restore-staging-0f8fad5b-d9cb-469f-a165-70867728950e";
  fs::path empty_kept = data() / "library-before-restore-2026-01-01T00-00-00Z";
  fs::path kept = data() / "library-before-restore-2026-01-02T00-00-00Z";
  fs::create_directories(staging / "assets");
  fs::create_directories(empty_kept);
  fs::create_directories(kept);
  // Written before the ageing below, because adding an entry renews the folder's write time.
  ASSERT_TRUE(write_file(kept / "library.sqlite", "kept"));
  // The runtime's last_write_time can't set a folder's time; the folder is opened as one.
  for (const fs::path& path : {staging, empty_kept, kept}) {
    KernelHandle folder(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(folder);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // The 64-bit view lets the subtraction borrow across the two 32-bit halves of a FILETIME.
    ULARGE_INTEGER time{{now.dwLowDateTime, now.dwHighDateTime}};
    time.QuadPart -= 48ull * 3600 * 10'000'000;  // two days, in 100 ns steps
    FILETIME old{time.LowPart, time.HighPart};
    EXPECT_TRUE(SetFileTime(folder.get(), nullptr, nullptr, &old));
  }
  run_update_housekeeping(*fixture.app);
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_FALSE(fs::exists(empty_kept));
  // Age alone doesn't delete a before-restore folder: the empty one goes, the one that still holds
  // a library stays.
  EXPECT_TRUE(fs::exists(kept / "library.sqlite"));
}

TEST_F(Updater, TheCleanupThreadRemovesTheOldProgram) {
  ScopedEnv env;
  env.set(std::string(NO_UPDATE_CHECK_ENV), "1");
  fs::path program = data() / "bin" / "Corvanel.exe";
  fs::create_directories(program.parent_path());
  ASSERT_TRUE(write_file(program, "new"));
  // An install keeps the replaced program at this path; planting one gives the cleanup something
  // to remove.
  ASSERT_TRUE(write_file(old_program_path(program), "old"));
  updater_state()->program_path = program;

  EXPECT_TRUE(run_update_housekeeping(*fixture.app).cleanup);
  // Removal runs on another thread and its log line may follow later, so both are polled.
  EXPECT_TRUE(eventually([&] { return !fs::exists(old_program_path(program)); }));
  EXPECT_TRUE(eventually([&] {
    return log_text().find("removed " + path_to_utf8(old_program_path(program))) != std::string::npos;
  }));
}

TEST_F(Updater, DownloadsStagesAndInstallsAtExitThroughTheSeams) {
  std::string program = corvanel::testing::pe_program(PE_MACHINE_X64);
  std::string archive = corvanel::testing::zip_of({{"Corvanel.exe", program}});
  fs::path served = data() / "feed" / "Corvanel-9.9.9.zip";
  fs::create_directories(served.parent_path());
  ASSERT_TRUE(write_file(served, archive));
  std::string url = file_url_from_path(path_to_utf8(served));
  // The entry carries the archive's true size and digest, under the architecture its program was
  // built for.
  UpdateRelease release{"9.9.9", {}, "", {{"x64", FeedFile{url, archive.size(), sha256_hex(archive)}}}};

  std::optional<UpdateDownloadResult> received;
  set_update_flow({[&](std::string version, UpdateDownloadResult result, bool interactive) {
                     EXPECT_EQ(version, "9.9.9");
                     EXPECT_TRUE(interactive);
                     received = std::move(result);
                   },
                   {}});
  start_update_download(*fixture.app, release, true);
  EXPECT_TRUE(std::holds_alternative<update_status::Downloading>(updater_state()->status));
  ASSERT_TRUE(eventually([&] {
    drain_ui_tasks();
    return received.has_value();
  }));
  auto* ready = std::get_if<ReadyUpdate>(&*received);
  ASSERT_TRUE(ready) << std::get<std::string>(*received);

  fs::path target = data() / "bin" / "Corvanel.exe";
  fs::create_directories(target.parent_path());
  ASSERT_TRUE(write_file(target, "running program"));
  updater_state()->program_path = target;
  // The callback above merely kept the result, so the ready status, the target and the install
  // flag are set by hand.
  updater_state()->status = update_status::Ready{*ready};
  updater_state()->install_at_exit = true;
  std::vector<fs::path> started;
  ProgramStarter previous = set_program_starter([&](const fs::path& p) -> Status {
    started.push_back(p);
    return {};
  });
  finish_update_at_exit(*fixture.app);
  EXPECT_EQ(read_file(target).value_or(""), program);
  // The old program is kept beside the new one, and without a relaunch path nothing is started.
  EXPECT_EQ(read_file(old_program_path(target)).value_or(""), "running program");
  EXPECT_TRUE(started.empty());

  // Restart Now's relaunch goes through the starter and installs nothing more.
  updater_state()->relaunch_path = target;
  finish_update_at_exit(*fixture.app);
  EXPECT_EQ(started, std::vector<fs::path>{target});
  set_program_starter(previous);
}

TEST_F(Updater, ADownloadResultWithoutTheFlowMovesTheStatus) {
  // With no flow set, the failure ends in the Idle status and its reason goes to the log.
  apply_update_download_result("9.9.9", std::string("The update has no x64 build."), false);
  EXPECT_TRUE(std::holds_alternative<update_status::Idle>(updater_state()->status));
  EXPECT_NE(log_text().find("download of 9.9.9 failed: The update has no x64 build."),
            std::string::npos);
}

TEST(DetachedProgram, AMissingProgramIsAnError) {
  corvanel::testing::TempDir dir;
  EXPECT_FALSE(start_detached_program(dir / "missing.exe"));
}

}  // namespace
}  // namespace corvanel::shell
