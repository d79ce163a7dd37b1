/*
 * Runs the installation of a staged update against real files, from the swap of the program to
 * what happens when the process ends. SetUp writes an old program and stages a new one through the
 * normal download path, so each test starts from a ReadyUpdate that matches the disk. The
 * installer checks the staged program, copies the database aside, moves the running program to its
 * ".old" path and puts the new one in its place. Tests replace the rename or copy operation in the
 * context to make a chosen step fail, then check which program is in place and what the user is
 * told.
 */
#include "upkeep/update_install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "db_test_support.h"
#include "log_capture.h"
#include "test_support.h"
#include "upkeep/app_version.h"
#include "upkeep/folder_tree.h"
#include "upkeep/update_flow.h"
#include "upkeep/update_folders.h"
#include "upkeep/update_test_support.h"
#include "util/platform.h"
#include "util/sha256.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::FakeFetcher;
using testing::pe_program;
using testing::zip_of;

const std::string OLD_PROGRAM = "old program bytes";

class Install : public testing::StoreTest {
 protected:
  // Some tests call this again in mid-test to get back the old program and a fresh staged update,
  // because an install consumes the staged file.
  void SetUp() override {
    StoreTest::SetUp();
    program_ = root_ / "program" / "Corvanel.exe";
    fs::create_directories(program_.parent_path());
    ASSERT_TRUE(write_file(program_, OLD_PROGRAM));
    std::string archive = zip_of({{"Corvanel.exe", new_program_}});
    UpdateRelease release = testing::release_serving(fetcher_, "https://u.example/c.zip", archive);
    auto result = download_and_stage_update(fetcher_, {updates(), release, false});
    // Staging gives either a ReadyUpdate or an error text. The text is fetched only when the
    // assertion fails, so std::get can't throw on success.
    ASSERT_TRUE(std::holds_alternative<ReadyUpdate>(result)) << std::get<std::string>(result);
    ready_ = std::get<ReadyUpdate>(result);
  }
  fs::path updates() const { return updates_folder(root_.path()); }
  fs::path backups() const { return updates() / "backups"; }
  // Built anew on each call, so a test can change the file operations or the program path in its
  // own copy.
  UpdateInstallContext context() const { return {program_, root_.path(), store_}; }
  std::string log_text() const { return read_file(update_log_path(root_.path())).value_or(""); }
  // The "(none)" fallback matches neither program, so a missing file fails the comparison with a
  // readable message.
  std::string program_bytes() const { return read_file(program_).value_or("(none)"); }

  fs::path program_;
  std::string new_program_ = pe_program(PE_MACHINE_X64);
  FakeFetcher fetcher_;
  ReadyUpdate ready_;
};

TEST_F(Install, CopiesTheLibraryAsideAndMovesTheProgramToOld) {
  fs::create_directories(backups());
  for (const char* name : {"pre-1.0.0.sqlite", "pre-1.1.0.sqlite"}) {
    ASSERT_TRUE(write_file(backups() / name, "older copy"));
  }
  auto now = fs::file_time_type::clock::now();
  // The install adds a third copy, made now. Pruning keeps the two newest, so the 48-hour copy
  // goes and the 24-hour one stays.
  fs::last_write_time(backups() / "pre-1.0.0.sqlite", now - std::chrono::hours(48));
  fs::last_write_time(backups() / "pre-1.1.0.sqlite", now - std::chrono::hours(24));

  auto installed = install_downloaded_update(context(), ready_);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(program_bytes(), new_program_);
  EXPECT_EQ(read_file(old_program_path(program_)).value_or(""), OLD_PROGRAM);
  EXPECT_FALSE(fs::exists(ready_.staged_program));

  fs::path copy = backups() / ("pre-" + std::string(APP_VERSION) + ".sqlite");
  // Opening the copy and querying it proves that it is a usable database. Its list of schema names
  // must equal that of the live store.
  auto opened = Connection::open(copy);
  ASSERT_TRUE(opened) << opened.error().format_message();
  EXPECT_EQ(testing::query_text(*opened, "SELECT count(*) FROM verse_note"), "0");
  EXPECT_EQ(testing::query_texts(*opened, "SELECT name FROM sqlite_master ORDER BY name"),
            rows("SELECT name FROM sqlite_master ORDER BY name"));
  EXPECT_TRUE(fs::exists(backups() / "pre-1.1.0.sqlite"));
  EXPECT_FALSE(fs::exists(backups() / "pre-1.0.0.sqlite"));
  EXPECT_NE(log_text().find("database backed up to "), std::string::npos);
  EXPECT_NE(log_text().find("installed 1.2.0 at " + path_to_utf8(program_)), std::string::npos);
}

TEST_F(Install, FallsBackToACopyAndPutsTheOldProgramBackWhenThatFailsToo) {
  auto refuse = [](const fs::path&, const fs::path&) {
    return std::make_error_code(std::errc::permission_denied);
  };
  // Built from the same error code because the system's wording for it differs between platforms.
  const std::string denied =
      CoreError::io(std::make_error_code(std::errc::permission_denied)).format_message();
  const UpdateFileOps real = UpdateFileOps::real();

  // The staged program can't be moved, but it can be copied.
  UpdateInstallContext copying = context();
  // Refuses just the move of the staged program. Moving the running program to ".old" and back
  // still works. The lambda looks up ready_ at call time, so it stays right after SetUp stages
  // again.
  copying.files.rename = [&](const fs::path& from, const fs::path& to) {
    return from == ready_.staged_program ? refuse(from, to) : real.rename(from, to);
  };
  ASSERT_TRUE(install_downloaded_update(copying, ready_));
  EXPECT_EQ(program_bytes(), new_program_);
  // After a copy the staged file has to be deleted separately, whereas a move takes it away by
  // itself.
  EXPECT_FALSE(fs::exists(ready_.staged_program));

  // Neither move nor copy: the old program goes back.
  SetUp();
  // Takes over the refused rename from the context above, so with the copy refused as well both
  // ways are closed.
  UpdateInstallContext stuck = copying;
  stuck.files.copy = [&](const fs::path& from, const fs::path& to) -> Status {
    return fail(CoreError::io(refuse(from, to)));
  };
  auto kept = install_downloaded_update(stuck, ready_);
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error(), "Couldn't put the new version in place (" + denied +
                              "); the current version was kept.");
  EXPECT_EQ(program_bytes(), OLD_PROGRAM);

  // And the way back refused too: the text says where the old program is.
  SetUp();
  UpdateInstallContext lost = stuck;
  // Allows only the first step, from the program to ".old". Both the move of the staged program
  // and the way back are refused, which leaves no program at the usual path.
  lost.files.rename = [&](const fs::path& from, const fs::path& to) {
    return from == program_ ? real.rename(from, to) : refuse(from, to);
  };
  auto stranded = install_downloaded_update(lost, ready_);
  ASSERT_FALSE(stranded);
  EXPECT_EQ(stranded.error(), "Couldn't put the new version in place (" + denied +
                                  ") or restore the old one (" + denied + "); it is at " +
                                  path_to_utf8(old_program_path(program_)) + ".");
  EXPECT_EQ(read_file(old_program_path(program_)).value_or(""), OLD_PROGRAM);
}

// The program lives on another drive than the updates folder, so the new one is copied: a copy
// that can't be flushed to the disk must not count as installed.
TEST_F(Install, ACopiedProgramThatCannotBeFlushedLeavesTheEarlierProgramInPlace) {
  UpdateInstallContext other_drive = context();
  const UpdateFileOps real = UpdateFileOps::real();
  other_drive.files.rename = [&](const fs::path& from, const fs::path& to) {
    // The error a rename gives across drives; it sends the installer on to the real copy, where
    // the flush then fails.
    return from == ready_.staged_program ? std::make_error_code(std::errc::cross_device_link)
                                         : real.rename(from, to);
  };
  std::expected<void, std::string> installed;
  {
    // The inner scope limits the failing flush to the install, so the checks afterwards work with
    // normal writes.
    testing::FailingWrites failing(WriteStep::Flush);
    installed = install_downloaded_update(other_drive, ready_);
  }
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().starts_with("Couldn't put the new version in place ("));
  EXPECT_TRUE(installed.error().ends_with("); the current version was kept."));
  EXPECT_EQ(program_bytes(), OLD_PROGRAM);
  // The old program was moved back, not copied, so nothing remains at the ".old" path.
  EXPECT_FALSE(path_exists(old_program_path(program_)));
  // The staged program survives the failed copy, so the update can be tried again without another
  // download.
  EXPECT_EQ(read_file(ready_.staged_program).value_or(""), new_program_);
  EXPECT_EQ(log_text().find("installed "), std::string::npos);
}

TEST_F(Install, RefusalsLeaveTheProgramInPlace) {
  UpdateInstallContext locked = context();
  // With every rename refused, the very first move fails, and the error names the running program
  // rather than the new version.
  locked.files.rename = [](const fs::path&, const fs::path&) {
    return std::make_error_code(std::errc::permission_denied);
  };
  auto refused = install_downloaded_update(locked, ready_);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Couldn't rename " + path_to_utf8(program_) + " ("));
  EXPECT_EQ(program_bytes(), OLD_PROGRAM);

  UpdateInstallContext nowhere = context();
  nowhere.program_path.reset();
  EXPECT_EQ(install_downloaded_update(nowhere, ready_).error(),
            "The program's location is unknown.");
}

TEST_F(Install, AStagedProgramChangedAfterStagingIsRefusedAndRemoved) {
  // Still a well-formed program for the same machine, but 700 bytes instead of 600. Checking the
  // header alone would accept it; it has to be compared with what was staged.
  ASSERT_TRUE(write_file(ready_.staged_program, pe_program(PE_MACHINE_X64, 700)));
  auto refused = install_downloaded_update(context(), ready_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "The downloaded update was changed after it was checked, so it wasn't installed. It "
            "has been removed; download it again.");
  EXPECT_FALSE(fs::exists(ready_.stage_folder));
  EXPECT_EQ(program_bytes(), OLD_PROGRAM);
  // The staged program is checked before the database is copied, so a refused update leaves no
  // backup behind.
  EXPECT_FALSE(fs::exists(backups()));
}

TEST_F(Install, AtExitRelaunchesOrInstallsOrLeavesAMarker) {
  std::vector<fs::path> started;
  ProgramStarter starter = [&](const fs::path& p) -> Status {
    started.push_back(p);
    return {};
  };
  // Restart Now already installed: start the program, install nothing.
  UpdaterState state;
  // A relaunch and an install are both pending here, and the relaunch wins. It is cleared once
  // used, which lets the later calls on this state reach the install.
  state.relaunch_path = program_;
  state.install_at_exit = true;
  state.status = update_status::Ready{ready_};
  finish_update_at_exit(state, context(), starter);
  EXPECT_EQ(started, std::vector<fs::path>{program_});
  EXPECT_FALSE(state.relaunch_path);
  EXPECT_EQ(program_bytes(), OLD_PROGRAM);

  // Ready but Later not chosen: nothing.
  state.install_at_exit = false;
  finish_update_at_exit(state, context(), starter);
  EXPECT_EQ(program_bytes(), OLD_PROGRAM);

  // A failed install at exit leaves its text for the next start.
  state.install_at_exit = true;
  UpdateInstallContext unknown = context();
  unknown.program_path.reset();
  finish_update_at_exit(state, unknown, starter);
  EXPECT_EQ(read_file(install_failed_marker_path(root_.path())).value_or(""),
            "The program's location is unknown.");

  // Neither flag nor status was set again: a failed install leaves both standing, so the same
  // state can install once the path is known.
  finish_update_at_exit(state, context(), starter);
  EXPECT_EQ(program_bytes(), new_program_);
  // Still the single start from the first step: an install at exit doesn't open the program.
  EXPECT_EQ(started.size(), 1u);
}

// The next start learns of a failed install at exit only from its marker, so the logs must keep
// the failure, and say so when the marker could not be written.
TEST_F(Install, AFailedInstallAtExitIsLoggedAndSoIsAMarkerThatCannotBeWritten) {
  const fs::path marker = install_failed_marker_path(root_.path());
  struct Case {
    const char* name;
    // Runs after SetUp, because staging needs a usable updates folder before the case spoils it.
    std::function<void()> block;
    bool marker_written;
  };
  const Case cases[] = {
      {"marker written", [] {}, true},
      {"updates folder is a file",
       [&] {
         // This deletes the staged program too. The expected reason stays the same because the
         // missing program path is reported first.
         fs::remove_all(updates());
         ASSERT_TRUE(write_file(updates(), "not a folder"));
       },
       false},
      {"a folder stands at the marker's path", [&] { fs::create_directories(marker); }, false},
  };
  const std::string reason = "The program's location is unknown.";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.block();
    // Capture starts after the setup, so only lines from the exit step are examined.
    testing::LogCapture log;
    UpdaterState state;
    state.install_at_exit = true;
    state.status = update_status::Ready{ready_};
    UpdateInstallContext unknown = context();
    unknown.program_path.reset();
    finish_update_at_exit(state, unknown, [](const fs::path&) -> Status { return {}; });

    // The update log lies outside the updates folder, so it gets the failure even when that folder
    // can't be used.
    EXPECT_NE(log_text().find("install failed: " + reason), std::string::npos);
    auto lines = log.lines();
    auto has = [&](const std::string& part) {
      return std::ranges::any_of(lines, [&](const std::string& l) {
        return l.find("[ERROR]") != std::string::npos && l.find(part) != std::string::npos;
      });
    };
    EXPECT_TRUE(has("The update couldn't be installed. " + reason));
    // The write error must appear exactly when the marker is missing; a successful write must not
    // log one.
    EXPECT_EQ(has("Update: couldn't write " + path_to_utf8(marker)), !c.marker_written);
    EXPECT_EQ(read_file(marker).value_or("(none)"), c.marker_written ? reason : "(none)");
    std::error_code ignored;
    // Clears the obstacle so that the next round's SetUp can stage again; the error code keeps a
    // failed removal from throwing.
    fs::remove_all(updates(), ignored);
    fs::remove(updates(), ignored);
  }
}

// Restart Now after Later: the installation is done, so the end of the process starts the new
// program and installs nothing a second time.
TEST_F(Install, ARestartAfterLaterStartsTheNewProgramAtExitAndInstallsNothingMore) {
  UpdaterState state;
  state.program_path = program_;
  state.status = update_status::Ready{ready_};
  UpdateFlowEffects later;
  // Later is chosen before the install, so the state goes into the exit step with that choice made
  // and a restart requested on top of it.
  apply_banner_choice(state, BannerAction::InstallLater, later);
  ASSERT_TRUE(install_downloaded_update(context(), ready_));
  mark_restart_after_install(state);

  std::vector<fs::path> started;
  finish_update_at_exit(state, context(), [&](const fs::path& p) -> Status {
    started.push_back(p);
    return {};
  });
  EXPECT_EQ(started, std::vector<fs::path>{program_});
  EXPECT_EQ(program_bytes(), new_program_);
  // A second install would have moved the new program to this path and overwritten the only old
  // copy.
  EXPECT_EQ(read_file(old_program_path(program_)).value_or(""), OLD_PROGRAM);
  EXPECT_FALSE(fs::exists(install_failed_marker_path(root_.path())));
}

TEST_F(Install, AStagedDownloadFromAnEarlierRunIsFoundOnlyWhenItStillMatches) {
  auto found = find_staged_update(updates(), ready_.release);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, ready_);

  // Valid in form but 800 bytes long, so it no longer matches the release's record and isn't
  // offered again.
  ASSERT_TRUE(write_file(ready_.staged_program, pe_program(PE_MACHINE_X64, 800)));
  EXPECT_FALSE(find_staged_update(updates(), ready_.release));
}

}  // namespace
}  // namespace corvanel
