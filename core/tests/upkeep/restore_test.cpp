/*
 * Takes a library through backup, staging and the swap at the next start, and breaks that path at
 * each stage. stage_restore checks an archive and leaves a restore-pending folder in the data
 * folder; restore_from_backup also starts the program again; apply_staged_restore then moves the
 * current library into a library-before-restore folder and the staged one into its place. Faults,
 * pauses, renames and free space are injected through the option structs, so the tests need no
 * real disk trouble and no waiting. Most checks compare folder listings and file bytes before and
 * after.
 */
#include "upkeep/restore.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <regex>

#include "db_test_support.h"
#include "log_capture.h"
#include "scripture/migrations.h"
#include "upkeep/backup.h"
#include "upkeep/staged_restore.h"
#include "upkeep/upkeep_test_support.h"
#include "util/file.h"
#include "util/timestamp.h"
#include "util/zip.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Stands in for starting the program: it copies the arguments of each start and reports success,
// so a test can check the command line without a new process.
struct RecordingLauncher : ProgramLauncher {
  std::vector<std::vector<std::string>> starts;
  // The span only refers to the caller's strings, so they are copied to outlive the call.
  Status start_again(std::span<const std::string> arguments) override {
    starts.emplace_back(arguments.begin(), arguments.end());
    return {};
  }
};

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  // directory_iterator throws on a missing folder; an absent one is read as empty here.
  if (!fs::exists(folder)) return names;
  for (const auto& e : fs::directory_iterator(folder)) {
    names.push_back(path_to_utf8(e.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string note_in(const fs::path& database) {
  auto db = Connection::open(database);
  EXPECT_TRUE(db);
  if (!db) return {};
  // Several notes come back joined with '|', so a single expected text also shows that there is
  // exactly one note.
  return testing::query_text(*db, "SELECT group_concat(markdown, '|') FROM verse_note");
}

// A database brought up to the given migrations, holding one note.
void make_database(const fs::path& path, std::span<const Migration> migrations,
                   const std::string& note) {
  // The connection closes when the function returns. Callers read, copy or move the file straight
  // afterwards and need it whole and released.
  auto db = Connection::open(path);
  ASSERT_TRUE(db);
  ASSERT_TRUE(run_migrations(*db, migrations));
  ASSERT_TRUE(db->run("INSERT INTO verse_note VALUES ('n', 'GEN', 1, 1, 1, 1, ?, 'x', 'x')", note));
}

RestoreOptions options_in(const TempDir& dir) {
  RestoreOptions options;
  options.temp_root = dir / "tmp";
  // The folder has to exist even when staging fails early, because rejection() lists it afterwards
  // to see that it is empty.
  fs::create_directories(options.temp_root);
  return options;
}

ApplyRestoreOptions recording(std::vector<std::chrono::milliseconds>& sleeps, int attempts = 40) {
  ApplyRestoreOptions options;
  options.attempts = attempts;
  // The lambda keeps a reference to the caller's vector, which must outlive the returned options.
  // No real time passes, so forty attempts cost nothing.
  options.sleep = [&sleeps](std::chrono::milliseconds pause) { sleeps.push_back(pause); };
  return options;
}

class RoundTripTest : public testing::LibraryFixture {};

TEST_F(RoundTripTest, BackupRestoredAtTheNextStartKeepsTheOldLibraryAside) {
  TempDir out{"corvanel-restore-out"};
  fs::path archive = out / "b.zip";
  BackupOptions backup;
  backup.temp_root = out.path();
  ASSERT_TRUE(run_backup(archive, context(), backup));
  // The library moves on after the backup; the restore must bring back the backed-up state.
  exec("UPDATE verse_note SET markdown = 'changed later'");
  put("assets/a.png", "new bytes");
  put("assets/added-later.txt", "later");
  // The fixture's connection must be closed before the swap: on Windows an open database can't be
  // moved aside.
  store_.reset();

  testing::LogCapture log;
  RecordingLauncher launcher;
  auto staged = restore_from_backup(folder(), archive, launcher, options_in(out));
  ASSERT_TRUE(staged) << staged.error().format_message();
  // Exactly one start, with one argument. Applying happens in that new start and not in this call,
  // so up to here the library is only staged.
  EXPECT_EQ(launcher.starts, (std::vector<std::vector<std::string>>{{"--apply-restore"}}));
  EXPECT_TRUE(fs::is_regular_file(root_ / "restore-pending/library.sqlite"));
  // Extraction goes through the temporary root, and nothing of it may remain there once the
  // staging is in place.
  EXPECT_TRUE(fs::is_empty(out / "tmp"));

  std::vector<std::chrono::milliseconds> sleeps;
  auto outcome = apply_staged_restore(folder(), recording(sleeps));
  ASSERT_EQ(outcome.kind, StagedRestoreOutcome::Kind::Applied) << outcome.message_for_user;
  // No pause means that the first attempt went through.
  EXPECT_TRUE(sleeps.empty());
  EXPECT_EQ(note_in(root_ / "library.sqlite"), "first note");
  EXPECT_EQ(read_file(root_ / "assets/a.png"), std::string(5000, 'a'));
  // The assets folder is replaced as a whole and not merged, so a file added after the backup is
  // missing here and found only in the kept folder.
  EXPECT_FALSE(fs::exists(root_ / "assets/added-later.txt"));
  EXPECT_TRUE(fs::exists(root_ / "assets/maps/deep/m.svg"));
  EXPECT_FALSE(fs::exists(root_ / "restore-pending"));
  // The key stays where it was and never came from the archive.
  EXPECT_EQ(read_file(root_ / "openrouter-key"), testing::SECRET_KEY_TEXT);
  EXPECT_FALSE(fs::exists(root_ / "assets/openrouter-key"));

  std::string kept = path_to_utf8(outcome.kept_folder.filename());
  // The time in the name uses dashes where a clock time has colons, because Windows doesn't allow
  // a colon in a file name.
  EXPECT_TRUE(std::regex_match(
      kept, std::regex(R"(library-before-restore-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ)")))
      << kept;
  // The library that was moved aside still holds the later edit, so a user who restored by mistake
  // can get it back.
  EXPECT_EQ(note_in(outcome.kept_folder / "library.sqlite"), "changed later");
  EXPECT_TRUE(fs::exists(outcome.kept_folder / "assets/added-later.txt"));
  auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("Restored staged backup; previous library kept at "),
            std::string::npos);
}

class StagedRestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The live library and the staged one differ in their note and in their asset file, so each
    // check can tell which of the two it is looking at.
    make_database(data_ / "library.sqlite", built_in_migrations(), "current");
    fs::create_directories(data_ / "assets");
    ASSERT_TRUE(write_file(data_ / "assets/old.txt", "old"));
    fs::create_directories(data_ / "restore-pending/assets");
    make_database(data_ / "restore-pending/library.sqlite", built_in_migrations(), "restored");
    ASSERT_TRUE(write_file(data_ / "restore-pending/assets/new.txt", "new"));
    // The whole file is kept as bytes: a library put back after a failure must be the same file,
    // not merely one with the same rows.
    original_ = *read_file(data_ / "library.sqlite");
  }
  DataFolder folder() const { return DataFolder{data_.path()}; }
  // What must hold after any failed attempt: the old files are in place, nothing of the new ones
  // has arrived, neither a kept folder nor a ".restoring" copy is left, and the staging is still
  // there for another try.
  void expect_untouched() {
    EXPECT_EQ(read_file(data_ / "library.sqlite"), original_);
    EXPECT_EQ(read_file(data_ / "assets/old.txt"), "old");
    EXPECT_FALSE(fs::exists(data_ / "assets/new.txt"));
    for (const auto& name : names_in(data_.path())) {
      EXPECT_EQ(name.find("library-before-restore"), std::string::npos) << name;
      EXPECT_EQ(name.find(".restoring"), std::string::npos) << name;
    }
    EXPECT_TRUE(fs::exists(data_ / "restore-pending/library.sqlite"));
  }

  TempDir data_{"corvanel-staged"};
  std::string original_;
};

TEST_F(StagedRestoreTest, NothingStagedOrAStagingWithoutDatabaseLeavesTheLibrary) {
  testing::LogCapture log;
  // With the database gone only the assets folder is left in the staging. That doesn't count as a
  // restore: it is cleared away without a log line, and the second call finds no folder at all.
  fs::remove(data_ / "restore-pending/library.sqlite");
  auto outcome = apply_staged_restore(folder());
  EXPECT_EQ(outcome.kind, StagedRestoreOutcome::Kind::NothingStaged);
  EXPECT_FALSE(fs::exists(data_ / "restore-pending"));
  outcome = apply_staged_restore(folder());
  EXPECT_EQ(outcome.kind, StagedRestoreOutcome::Kind::NothingStaged);
  EXPECT_EQ(read_file(data_ / "library.sqlite"), original_);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(StagedRestoreTest, AFailureAtAnyStepPutsTheLibraryBackAndIsReportedOnce) {
  // Each round fails and must put everything back, so the next one starts from the same state
  // without a new SetUp.
  for (ApplyStep failing :
       {ApplyStep::CopyIn, ApplyStep::MoveAside, ApplyStep::MoveIn, ApplyStep::CreateSubfolders}) {
    SCOPED_TRACE(static_cast<int>(failing));
    testing::LogCapture log;
    std::vector<std::chrono::milliseconds> sleeps;
    auto options = recording(sleeps, 3);
    // MoveIn of assets comes after every move: the hardest case to undo.
    options.fault = [&](ApplyStep step, std::string_view item) -> Status {
      // The other steps fail on whichever item comes first; MoveIn lets the database through and
      // fails on the assets.
      if (step == failing && (step != ApplyStep::MoveIn || item == "assets")) {
        return fail(CoreError::io("Injected failure."));
      }
      return {};
    };
    auto outcome = apply_staged_restore(folder(), options);
    EXPECT_EQ(outcome.kind, StagedRestoreOutcome::Kind::Failed);
    EXPECT_EQ(outcome.attempts, 3);
    // Three attempts have two pauses between them, each of 250 ms; there is none after the last
    // failure.
    EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>(2, std::chrono::milliseconds(250))));
    expect_untouched();
    EXPECT_EQ(outcome.message_for_user.rfind("The backup could not be restored: ", 0), 0u);
    EXPECT_NE(outcome.message_for_user.find("Injected failure."), std::string::npos)
        << outcome.message_for_user;
    // The injected text ends in a full stop of its own, and the sentence about the library follows
    // it directly.
    EXPECT_TRUE(outcome.message_for_user.ends_with(". Your library was left as it was."))
        << outcome.message_for_user;
    auto lines = log.lines();
    // Three attempts failed but only one line is logged, for the final outcome.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[ERROR] apply restore: "), std::string::npos) << lines[0];
  }
  // And the next start, with nothing in the way, applies it.
  auto outcome = apply_staged_restore(folder());
  ASSERT_EQ(outcome.kind, StagedRestoreOutcome::Kind::Applied);
  EXPECT_EQ(note_in(data_ / "library.sqlite"), "restored");
  EXPECT_EQ(read_file(data_ / "assets/new.txt"), "new");
  EXPECT_EQ(read_file(outcome.kept_folder / "assets/old.txt"), "old");
}

// When part of the library cannot be moved back, the user is told where it is, not that it was
// left as it was, and no later attempt spreads the rest over a second folder.
TEST_F(StagedRestoreTest, ALibraryThatCouldNotBeMovedBackIsNotToldAsLeftAsItWas) {
  struct Case {
    int stranded_on;  // the attempt whose move back of the database fails
    int attempts;
    bool later_attempts_fail;
  };
  // The first case fails in attempt 1 and recovers, then is stranded in attempt 2, its last. The
  // second is stranded in attempt 1 with two attempts left that would succeed, so a result of one
  // attempt shows that no further one was made.
  for (Case c : {Case{2, 2, true}, Case{1, 3, false}}) {
    SCOPED_TRACE(c.stranded_on);
    for (const auto& entry : fs::directory_iterator(data_.path())) fs::remove_all(entry.path());
    // The previous case left the library in pieces, so the folder is emptied and filled again by
    // hand.
    SetUp();
    ApplyRestoreOptions options;
    options.attempts = c.attempts;
    options.sleep = [](std::chrono::milliseconds) {};
    int attempt = 0;
    options.fault = [&](ApplyStep step, std::string_view item) -> Status {
      // The copy of the database happens once in each attempt, which makes it a place to count
      // them from.
      if (step == ApplyStep::CopyIn && item == "library.sqlite") ++attempt;
      bool moves_in = attempt > c.stranded_on && !c.later_attempts_fail;
      // The assets fail to move in and so set off the undo, in which the database then refuses to
      // move back. Once past the stranded attempt the second case would let this step through.
      if (step == ApplyStep::MoveIn && item == "assets" && !moves_in) {
        return fail(CoreError::io("In use."));
      }
      if (step == ApplyStep::MoveBack && item == "library.sqlite" && attempt == c.stranded_on) {
        return fail(CoreError::io("Access is denied."));
      }
      return {};
    };
    auto outcome = apply_staged_restore(folder(), options);
    ASSERT_EQ(outcome.kind, StagedRestoreOutcome::Kind::Failed);
    // The count is the attempt that was stranded, not the number allowed.
    EXPECT_EQ(outcome.attempts, c.stranded_on);
    EXPECT_FALSE(fs::exists(data_ / "library.sqlite"));
    std::vector<std::string> aside;
    for (const auto& name : names_in(data_.path())) {
      if (name.starts_with("library-before-restore")) aside.push_back(name);
    }
    // A second folder here would mean that a later attempt had moved the remaining assets aside
    // separately from the database.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_file(data_ / aside[0] / "library.sqlite"), original_);
    EXPECT_EQ(read_file(data_ / "assets/old.txt"), "old") << "what could go back went back";
    // The reason told is the first failure, "In use.", not the refusal during the undo. The full
    // path of the kept folder follows, since the user has to find the library there.
    EXPECT_EQ(outcome.message_for_user,
              "The backup could not be restored: In use. Your library could not be put back in "
              "place; it was kept in " +
                  path_to_utf8(data_ / aside[0]) + ".");
  }
}

// A start that told the user the restore failed discards it: no later start applies it unasked.
TEST_F(StagedRestoreTest, ADiscardedStagingIsNotAppliedAtALaterStart) {
  ApplyRestoreOptions options;
  options.attempts = 2;
  options.sleep = [](std::chrono::milliseconds) {};
  options.fault = [](ApplyStep step, std::string_view) -> Status {
    if (step == ApplyStep::MoveAside) return fail(CoreError::io("The file is in use."));
    return {};
  };
  ASSERT_EQ(apply_staged_restore(folder(), options).kind, StagedRestoreOutcome::Kind::Failed);
  // Giving up alone keeps the staging in place; only the discard below removes it.
  expect_untouched();
  ASSERT_TRUE(discard_staged_restore(folder()));
  EXPECT_EQ(names_in(data_.path()), (std::vector<std::string>{"assets", "library.sqlite"}));
  EXPECT_EQ(apply_staged_restore(folder()).kind, StagedRestoreOutcome::Kind::NothingStaged);
  EXPECT_EQ(read_file(data_ / "library.sqlite"), original_);
  EXPECT_TRUE(discard_staged_restore(folder())) << "nothing staged is nothing to discard";
}

// A staging done with (applied, or its failure told) whose database can't be removed at once, as
// while a virus scanner holds it: no later start applies it again over what the user did since.
TEST_F(StagedRestoreTest, AStagingDoneWithIsNeverAppliedAgainWhenItCannotBeRemoved) {
  // Makes only the removal of the staged database fail; each other step, and each other staged
  // item, goes through.
  auto held = [](ApplyStep step, std::string_view item) -> Status {
    if (step == ApplyStep::RemoveStaged && item == "library.sqlite") {
      return fail(CoreError::io("The file is in use."));
    }
    return {};
  };
  struct Case {
    std::string name;
    bool applies;
  };
  for (const Case& c : {Case{"applied", true}, Case{"failed and told", false}}) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(data_.path())) fs::remove_all(entry.path());
    SetUp();
    ApplyRestoreOptions options;
    options.attempts = 1;
    if (c.applies) {
      options.fault = held;
      // The restore counts as applied even though its staging couldn't be removed: the library is
      // already in place by then.
      ASSERT_EQ(apply_staged_restore(folder(), options).kind, StagedRestoreOutcome::Kind::Applied);
    } else {
      options.fault = [](ApplyStep step, std::string_view) -> Status {
        if (step == ApplyStep::MoveAside) return fail(CoreError::io("The file is in use."));
        return {};
      };
      ASSERT_EQ(apply_staged_restore(folder(), options).kind, StagedRestoreOutcome::Kind::Failed);
      ApplyRestoreOptions discarding;
      discarding.fault = held;
      // Discarding succeeds here as well, because what matters is that no later start applies the
      // staging, not that its files are gone.
      EXPECT_TRUE(discard_staged_restore(folder(), discarding));
    }
    EXPECT_TRUE(fs::exists(data_ / "restore-pending/library.sqlite"));
    // The user goes on working; the next start finds the staging still there.
    {
      // The inner block closes the connection before the next start, which would otherwise meet an
      // open database on Windows.
      auto db = Connection::open(data_ / "library.sqlite");
      ASSERT_TRUE(db && db->exec("UPDATE verse_note SET markdown = 'written since';"));
    }
    auto names = names_in(data_.path());
    testing::LogCapture log;
    EXPECT_EQ(apply_staged_restore(folder()).kind, StagedRestoreOutcome::Kind::NothingStaged);
    EXPECT_EQ(note_in(data_ / "library.sqlite"), "written since");
    // The list was taken while the staging was still there. This start has no fault injected and
    // can remove it, so that name is expected to be missing.
    std::erase(names, "restore-pending");
    EXPECT_EQ(names_in(data_.path()), names) << "no second library-before-restore folder";
    EXPECT_TRUE(log.lines().empty());
  }
}

// What an interrupted staging by an earlier version left, or a disk damaged since: never
// installed, removed, and told once.
TEST_F(StagedRestoreTest, ADamagedStagingIsRemovedAndTheLibraryLeftAsItWas) {
  std::string staged = *read_file(data_ / "restore-pending/library.sqlite");
  std::string malformed = staged;
  // Overwrites bytes 4096 to 12287 and leaves the first 4096 alone. The file header stays intact,
  // so the database still opens and the damage is found only by the integrity check.
  for (std::size_t i = 4096; i < malformed.size() && i < 4096 * 3; ++i) malformed[i] = '\x5a';
  TempDir other{"corvanel-staged-other"};
  auto all = built_in_migrations();
  // Only the first migration is run. An archive with such a schema would be migrated while it is
  // staged, so a staging that still has it was never finished.
  make_database(other / "old.sqlite", std::span(all).first(1), "not migrated");
  struct Case {
    std::string name;
    std::string bytes;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"empty", "", "its database is incomplete"},
      {"truncated", staged.substr(0, staged.size() / 2), "the database can't be opened"},
      {"malformed", malformed, "database failed its integrity check"},
      {"not migrated", *read_file(other / "old.sqlite"), "its database is incomplete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each damaged staging is removed by the call below, so the folder has to be made again for
    // every case.
    fs::create_directories(data_ / "restore-pending/assets");
    ASSERT_TRUE(write_file(data_ / "restore-pending/library.sqlite", c.bytes));
    testing::LogCapture log;
    auto outcome = apply_staged_restore(folder());
    EXPECT_EQ(outcome.kind, StagedRestoreOutcome::Kind::Failed);
    EXPECT_EQ(outcome.message_for_user,
              "The backup could not be restored: The staged restore is "
              "damaged (" +
                  c.reason + "). Your library was left as it was.");
    EXPECT_EQ(names_in(data_.path()), (std::vector<std::string>{"assets", "library.sqlite"}));
    // Compared inside EXPECT_TRUE, so a mismatch doesn't print the whole database.
    EXPECT_TRUE(read_file(data_ / "library.sqlite") == original_);
    EXPECT_EQ(names_in(data_ / "assets"), (std::vector<std::string>{"old.txt"}));
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[ERROR] apply restore: The staged restore is damaged ("),
              std::string::npos)
        << lines[0];
  }
}

TEST_F(StagedRestoreTest, ATakenKeptFolderNameGetsASuffix) {
  double now = now_unix_seconds();
  // Takes the names of this second and the next, since the clock may tick over before the restore
  // picks its own.
  for (double t : {now, now + 1.0}) {
    std::string stamp = format_log_timestamp(t);
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    fs::create_directories(data_ / ("library-before-restore-" + stamp));
  }
  auto outcome = apply_staged_restore(folder());
  ASSERT_EQ(outcome.kind, StagedRestoreOutcome::Kind::Applied);
  std::string kept = path_to_utf8(outcome.kept_folder.filename());
  // The 20 characters are the stamp, as in 2026-01-02T00-00-00Z, followed by eight hex digits that
  // set the folder apart from the one already there.
  EXPECT_TRUE(std::regex_match(kept, std::regex(R"(library-before-restore-.{20}-[0-9a-f]{8})")))
      << kept;
  EXPECT_TRUE(fs::exists(outcome.kept_folder / "library.sqlite"));
}

TEST_F(StagedRestoreTest, WithoutStagedAssetsTheOldOnesMoveAsideAndAnEmptyFolderIsMade) {
  // A backup without assets is still a full restore: the old files must not stay behind as if they
  // belonged to the restored library.
  fs::remove_all(data_ / "restore-pending/assets");
  auto outcome = apply_staged_restore(folder());
  ASSERT_EQ(outcome.kind, StagedRestoreOutcome::Kind::Applied);
  EXPECT_TRUE(fs::is_directory(data_ / "assets"));
  EXPECT_TRUE(fs::is_empty(data_ / "assets"));
  EXPECT_TRUE(fs::exists(outcome.kept_folder / "assets/old.txt"));
}

#ifdef _WIN32
// The relaunched program can start before the old one has let go of library.sqlite.
TEST_F(StagedRestoreTest, RetriesWhileTheDatabaseIsHeldOpenAndGivesUpCleanly) {
  auto held = Connection::open(data_ / "library.sqlite");
  ASSERT_TRUE(held);
  // BEGIN alone takes no lock in SQLite; the SELECT starts the read. The transaction stays open
  // through all four attempts.
  ASSERT_TRUE(held->exec("BEGIN; SELECT count(*) FROM verse_note;"));
  std::vector<std::chrono::milliseconds> sleeps;
  testing::LogCapture log;
  auto outcome = apply_staged_restore(folder(), recording(sleeps, 4));
  EXPECT_EQ(outcome.kind, StagedRestoreOutcome::Kind::Failed);
  EXPECT_EQ(sleeps.size(), 3u);
  EXPECT_NE(outcome.message_for_user.find("Couldn't move the current library aside ("),
            std::string::npos)
      << outcome.message_for_user;
  // Ends the read, and the empty Connection assigned next closes the file before the library is
  // read and compared.
  held->exec("COMMIT;");
  *held = Connection();
  expect_untouched();

  // Held for the first attempts only: the later attempt succeeds.
  auto again = Connection::open(data_ / "library.sqlite");
  ASSERT_TRUE(again);
  sleeps.clear();
  auto options = recording(sleeps, 40);
  options.sleep = [&](std::chrono::milliseconds pause) {
    sleeps.push_back(pause);
    // Attempts 1 and 2 fail, and the second pause releases the file, so attempt 3 is the one that
    // succeeds.
    if (sleeps.size() == 2) *again = Connection();
  };
  outcome = apply_staged_restore(folder(), options);
  ASSERT_EQ(outcome.kind, StagedRestoreOutcome::Kind::Applied) << outcome.message_for_user;
  EXPECT_EQ(outcome.attempts, 3);
  EXPECT_EQ(note_in(data_ / "library.sqlite"), "restored");
}
#endif

// ---- rejected archives ----

class RejectedArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    make_database(data_ / "library.sqlite", built_in_migrations(), "current");
    // An earlier staged restore must survive a rejected one.
    fs::create_directories(data_ / "restore-pending");
    // Plain text is enough here: the earlier staging is compared byte for byte and never opened in
    // the rejection tests.
    ASSERT_TRUE(write_file(data_ / "restore-pending/library.sqlite", "earlier staging"));
  }
  // Builds the zip in memory and writes it to the same archive.zip each time, so a test can try
  // many archives while the listing of the output folder stays the same.
  fs::path write_archive(const std::vector<std::pair<std::string, std::string>>& entries) {
    auto writer = ZipWriter::in_memory();
    for (const auto& [name, bytes] : entries) EXPECT_TRUE(writer.add(name, bytes)) << name;
    EXPECT_TRUE(writer.finish());
    fs::path path = out_ / "archive.zip";
    EXPECT_TRUE(write_file(path, writer.take_bytes()));
    return path;
  }
  // Stages an archive that must be refused, checks that nothing on disk has changed, and returns
  // the text the user would see. The listing of the output folder expects archive.zip, db and tmp,
  // so a test needs to have made all three before it calls this.
  std::string rejection(const fs::path& archive, const RestoreOptions& options) {
    auto staged = stage_restore(DataFolder{data_.path()}, archive, options);
    EXPECT_FALSE(staged);
    EXPECT_TRUE(fs::is_empty(options.temp_root)) << "the temporary folder was left behind";
    EXPECT_EQ(read_file(data_ / "restore-pending/library.sqlite"), "earlier staging");
    EXPECT_EQ(names_in(data_.path()),
              (std::vector<std::string>{"library.sqlite", "restore-pending"}));
    EXPECT_EQ(names_in(out_.path()), (std::vector<std::string>{"archive.zip", "db", "tmp"}));
    return staged ? std::string() : restore_failure_text(staged.error());
  }
  std::string good_database() {
    fs::create_directories(out_ / "db");
    make_database(out_ / "db/library.sqlite", built_in_migrations(), "from archive");
    // The file is read after make_database has closed it, and the db folder stays behind, as
    // rejection() expects.
    return *read_file(out_ / "db/library.sqlite");
  }

  TempDir data_{"corvanel-reject-data"};
  TempDir out_{"corvanel-reject-out"};
};

TEST_F(RejectedArchiveTest, EachBadArchiveGetsItsReason) {
  std::string db = good_database();
  std::string corrupt = db;
  // Spares the first 4096 bytes, so the file still opens as a database and fails only when its
  // pages are checked.
  for (std::size_t i = 4096; i < corrupt.size() && i < 4096 * 3; ++i) corrupt[i] = '\x5a';
  const std::string prefix = "This backup can't be restored: This file isn't a Corvanel backup (";
  auto options = options_in(out_);

  ASSERT_TRUE(write_file(out_ / "archive.zip", "just some text, not a zip"));
  EXPECT_EQ(rejection(out_ / "archive.zip", options), prefix + "not a zip file).");
  // The database must lie at the top of the archive; one inside a folder isn't looked for.
  EXPECT_EQ(rejection(write_archive({{"backup/library.sqlite", db}}), options),
            prefix + "no library.sqlite).");
  EXPECT_EQ(rejection(write_archive({{"library.sqlite", corrupt}}), options),
            prefix + "database failed its integrity check).");
  EXPECT_EQ(
      rejection(write_archive({{"library.sqlite", "SQLite format 3 but not really"}}), options),
      prefix + "the database can't be opened).");

  // Names that could land outside the temporary folder refuse the whole archive.
  for (const std::string& name :
       std::vector<std::string>{"../evil.txt", "assets/../../evil.txt", "/abs.txt", "\\abs.txt",
                                "C:/evil.txt", "C:evil.txt", "\\\\server\\share\\evil.txt",
                                "assets/a.txt:stream", "CON", "assets/aux.txt", "assets/evil. "}) {
    SCOPED_TRACE(name);
    std::string text = rejection(write_archive({{"library.sqlite", db}, {name, "x"}}), options);
    // Only the start is compared, because the message goes on with the entry's name.
    EXPECT_EQ(text.rfind(prefix + "unsafe entry name \"", 0), 0u) << text;
  }
  // rejection() has already seen that the temporary root is empty; this looks one level above the
  // output folder, where a deeper climb could end.
  EXPECT_FALSE(fs::exists(out_.path().parent_path() / "evil.txt"));
  // A NUL inside a name: the writer refuses to make one, so patch it into the bytes.
  fs::path archive = write_archive({{"library.sqlite", db}, {"a#NUL#b.txt", "x"}});
  std::string bytes = *read_file(archive);
  // A zip holds each name twice, before the data and in the directory at the end, so every
  // occurrence is patched. Five bytes replace five, which keeps all lengths and offsets right, and
  // the checksum covers the contents but not the name.
  for (std::size_t at; (at = bytes.find("#NUL#")) != std::string::npos;)
    bytes.replace(at, 5, std::string("\0\0\0\0\0", 5));
  ASSERT_TRUE(write_file(archive, bytes));
  std::string text = rejection(archive, options);
  EXPECT_EQ(text.rfind(prefix + "unsafe entry name \"", 0), 0u) << text;

  // Paths the system can't make (a name of 300 characters, a path of 8000) refuse the archive
  // before anything is written.
  std::string deep = "assets";
  // Forty parts of 201 characters and "assets" make 8046. Each part alone is short enough for a
  // file name, so only the whole path is too long here, while the other case has a single part of
  // 300.
  for (int i = 0; i < 40; ++i) deep += "/" + std::string(200, 'd');
  for (const std::string& name : {"assets/" + std::string(300, 'n') + "/x.txt", deep + "/x.txt"}) {
    SCOPED_TRACE(name.size());
    EXPECT_EQ(rejection(write_archive({{"library.sqlite", db}, {name, "x"}}), options),
              prefix + "an entry's path is too long).");
  }
}

TEST_F(RejectedArchiveTest, ABombIsRefusedByItsDeclaredSizeBeforeAnythingIsWritten) {
  std::string db = good_database();
  auto options = options_in(out_);
  // One MiB for each entry and three for the sum. The test database has to fit within the first
  // limit, or it would be refused in place of the zeros.
  options.limits.max_entry_size = 1 << 20;
  options.limits.max_total_size = 3 << 20;
  const std::string prefix = "This backup can't be restored: This file isn't a Corvanel backup (";
  fs::path bomb =
      write_archive({{"library.sqlite", db}, {"assets/zeros.bin", std::string(2 << 20, '\0')}});
  // The archive itself is tiny although it unpacks to more than two MiB, so a check of the file's
  // own size would let it pass.
  EXPECT_LT(fs::file_size(bomb), 64u * 1024);
  EXPECT_EQ(rejection(bomb, options), prefix + "too large to restore).");
  std::vector<std::pair<std::string, std::string>> many{{"library.sqlite", db}};
  // Each entry is exactly at the limit of one MiB and allowed by itself; the four together pass
  // the three MiB allowed in all.
  for (int i = 0; i < 4; ++i)
    many.emplace_back("assets/" + std::to_string(i), std::string(1 << 20, '\0'));
  EXPECT_EQ(rejection(write_archive(many), options), prefix + "too large to restore).");
  // The database and three empty files make four entries. Their sizes are far below the limits, so
  // only the count can refuse them.
  options.limits.max_entries = 3;
  EXPECT_EQ(
      rejection(write_archive({{"library.sqlite", db}, {"a", ""}, {"b", ""}, {"c", ""}}), options),
      prefix + "too many entries).");
  // The end record's count decides before the directory is read: here it claims 60000 entries
  // for a directory of two.
  fs::path claimed = write_archive({{"library.sqlite", db}, {"a", ""}});
  std::string bytes = *read_file(claimed);
  // The end record takes 22 bytes when the archive has no comment, so it starts 22 bytes before
  // the end. The assertion makes sure of that before bytes are changed there.
  ASSERT_EQ(bytes.compare(bytes.size() - 22, 4, "PK\x05\x06"), 0);
  // Offsets 8 and 10 hold the number of entries on this disk and in total. Zip stores numbers with
  // the low byte first, so 60 EA reads as 0xEA60, which is 60000.
  for (std::size_t field : {8, 10}) bytes.replace(bytes.size() - 22 + field, 2, "\x60\xea");
  ASSERT_TRUE(write_file(claimed, bytes));
  EXPECT_EQ(rejection(claimed, options), prefix + "too many entries).");
}

// A database built from the first migrations only, changed by extra SQL; its bytes.
std::string crafted_database(const fs::path& path, std::size_t migrations, const std::string& sql) {
  auto all = built_in_migrations();
  make_database(path, std::span(all).first(migrations), "crafted");
  auto db = Connection::open(path);
  // Runs on a finished database, so the extra SQL can drop or rename what the migrations made.
  EXPECT_TRUE(db && db->exec(sql)) << sql;
  *db = Connection();
  // The connection has been closed by now; SQLite brings a write-ahead log back into the main file
  // when the last connection closes, so the bytes read here are complete.
  return read_file(path).value_or("");
}

TEST_F(RejectedArchiveTest, SchemaObjectsOurMigrationsNeverMakeAreRefusedBeforeAnyWrite) {
  fs::create_directories(out_ / "db");
  const std::string prefix = "This backup can't be restored: This file isn't a Corvanel backup (";
  // Each would run inside the check: the first on the migrations' own bookkeeping insert.
  const std::string cases[] = {
      "CREATE TRIGGER planted AFTER INSERT ON vadl_migrations BEGIN "
      "UPDATE verse_note SET markdown = 'ran'; END;",
      "CREATE VIEW planted AS SELECT markdown FROM verse_note;",
      // One of ours by name, with another body.
      "DROP TRIGGER verse_note_ai; CREATE TRIGGER verse_note_ai AFTER INSERT ON verse_note BEGIN "
      "UPDATE verse_note SET markdown = 'ran'; END;",
  };
  // The databases have only the first migration, so staging them would have to run the others. A
  // planted trigger on vadl_migrations would fire at that moment, which is why the schema has to
  // be examined first.
  for (const std::string& sql : cases) {
    SCOPED_TRACE(sql);
    fs::path archive =
        write_archive({{"library.sqlite", crafted_database(out_ / "db/library.sqlite", 1, sql)}});
    // The next case builds its database at the same path and must start from nothing. Only the
    // file goes; rejection() still expects the db folder.
    fs::remove(out_ / "db/library.sqlite");
    EXPECT_EQ(rejection(archive, options_in(out_)),
              prefix + "the database holds triggers or views Corvanel doesn't make).");
  }
}

TEST_F(RejectedArchiveTest, ABackupOfANewerVersionIsRefusedAsSuch) {
  fs::create_directories(out_ / "db");
  // All known migrations are there, plus one with an unknown name and a renamed column. The
  // unknown migration has to decide before the column is missed, or the user would be told that
  // the file is no Corvanel backup.
  std::string newer = crafted_database(out_ / "db/library.sqlite", MIGRATIONS.size(),
                                       "ALTER TABLE verse_note RENAME COLUMN markdown TO body;"
                                       "INSERT INTO vadl_migrations VALUES ('v9-later');");
  fs::remove(out_ / "db/library.sqlite");
  EXPECT_EQ(rejection(write_archive({{"library.sqlite", newer}}), options_in(out_)),
            "This backup can't be restored: It was made by a newer version of Corvanel. Update "
            "Corvanel and try again.");
}

// A check that runs past its limit stops there: the limit is what bounds a crafted statement.
TEST_F(RejectedArchiveTest, TheDatabaseChecksStopAtTheirStepLimit) {
  fs::create_directories(out_ / "db");
  // The recursive query adds 2000 notes, which gives the checks enough rows to work through for
  // the limit to be reached.
  std::string db = crafted_database(
      out_ / "db/library.sqlite", MIGRATIONS.size(),
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
      "INSERT INTO verse_note SELECT 'n' || i, 'GEN', 1, 1, 1, 1, 'note', 'x', 'x' FROM n;");
  auto options = options_in(out_);
  // A limit of zero stops a check at the first chance. The database is otherwise valid, so the
  // limit is the only reason for the refusal.
  options.check_step_limit = 0;
  EXPECT_EQ(rejection(write_archive({{"library.sqlite", db}}), options),
            "This backup can't be restored: This file isn't a Corvanel backup (the database took "
            "too long to check).");
}

// Thrown to leave stage_restore at a chosen point, as if the program had ended there. It carries
// no data and isn't a std::exception, so a handler for those wouldn't catch it.
struct CutOff {};

// The staging is written under a side name and renamed into place: cut off on the way (here
// after copying from another volume), it leaves no restore-pending for the next start to apply.
TEST_F(RejectedArchiveTest, AStagingCutOffOnItsWayLeavesNothingToApply) {
  fs::path archive = write_archive({{"library.sqlite", good_database()}, {"assets/a.txt", "a"}});
  auto options = options_in(out_);
  fs::path side;
  options.rename_folder = [&](const fs::path& from, const fs::path& to) -> Status {
    // Refusing the move out of the temporary folder is what a rename between two volumes does. It
    // makes staging copy the files into the data folder, and the hook is then called a second time
    // for the final rename.
    if (from.parent_path() == options.temp_root) return fail(CoreError::io("Not the same device."));
    EXPECT_EQ(to, data_ / "restore-pending");
    EXPECT_FALSE(fs::exists(to));
    // Remembers the side folder for the checks below, since part of its name isn't known
    // beforehand.
    side = from;
    throw CutOff{};
  };
  EXPECT_THROW((void)stage_restore(DataFolder{data_.path()}, archive, options), CutOff);
  // The copy was made directly in the data folder, on the same volume as its target, so the last
  // step can be a plain rename.
  ASSERT_EQ(side.parent_path(), data_.path());
  EXPECT_TRUE(path_to_utf8(side.filename()).starts_with("restore-staging-"));
  // The copy was complete when it was cut off; only its name keeps it from being applied.
  EXPECT_EQ(read_file(side / "assets/a.txt"), "a");
  EXPECT_EQ(apply_staged_restore(DataFolder{data_.path()}).kind,
            StagedRestoreOutcome::Kind::NothingStaged);
  EXPECT_EQ(note_in(data_ / "library.sqlite"), "current");

  // Uncut, the copy lands in place and the side folder is gone.
  options.rename_folder = [&](const fs::path& from, const fs::path& to) -> Status {
    if (from.parent_path() == options.temp_root) return fail(CoreError::io("Not the same device."));
    std::error_code ec;
    fs::rename(from, to, ec);
    // Passes on the real result of the rename, so a failure would reach stage_restore as an error.
    return ec ? Status(fail(CoreError::io(ec))) : Status{};
  };
  // Clears the side folder of the cut-off run, which would otherwise appear in the listing below.
  fs::remove_all(side);
  ASSERT_TRUE(stage_restore(DataFolder{data_.path()}, archive, options));
  EXPECT_EQ(names_in(data_.path()),
            (std::vector<std::string>{"library.sqlite", "restore-pending"}));
  EXPECT_EQ(note_in(data_ / "restore-pending/library.sqlite"), "from archive");
  EXPECT_EQ(read_file(data_ / "restore-pending/assets/a.txt"), "a");
}

// A staging left marked as done with, whose database could not be removed, gives way to the next
// one whole: nothing of it decides whether the new one is applied.
TEST_F(RejectedArchiveTest, ANewStagingOverADiscardedOneIsApplied) {
  ASSERT_TRUE(write_file(data_ / "restore-pending" / DISCARDED_RESTORE_MARKER, ""));
  // The archive also carries an entry called "discarded". Nothing an archive contains may mark the
  // new staging as done with, so this one must still be applied.
  fs::path archive =
      write_archive({{"library.sqlite", good_database()}, {"discarded", "the archive's own"}});
  ASSERT_TRUE(stage_restore(DataFolder{data_.path()}, archive, options_in(out_)));
  EXPECT_EQ(apply_staged_restore(DataFolder{data_.path()}).kind,
            StagedRestoreOutcome::Kind::Applied);
  EXPECT_EQ(note_in(data_ / "library.sqlite"), "from archive");
}

#ifdef _WIN32
// A new staging that cannot clear the old one fails, and the old one stays marked as done with.
TEST_F(RejectedArchiveTest, AStagingThatCannotReplaceADiscardedOneLeavesItDiscarded) {
  // Puts a real, complete database in place of the text from SetUp. Without the marker this
  // staging could be applied, so the result below depends on the marker being kept.
  fs::remove(data_ / "restore-pending/library.sqlite");
  make_database(data_ / "restore-pending/library.sqlite", built_in_migrations(), "applied before");
  ASSERT_TRUE(write_file(data_ / "restore-pending" / DISCARDED_RESTORE_MARKER, ""));
  fs::path archive = write_archive({{"library.sqlite", good_database()}});
  fs::path old_database = data_ / "restore-pending/library.sqlite";
  // As a virus scanner holds it: others may read and write, not delete.
  HANDLE held = CreateFileW(old_database.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto staged = stage_restore(DataFolder{data_.path()}, archive, options_in(out_));
  // Released before the next start, so that a held file can't be the reason why nothing is
  // applied.
  CloseHandle(held);
  EXPECT_FALSE(staged);
  EXPECT_EQ(apply_staged_restore(DataFolder{data_.path()}).kind,
            StagedRestoreOutcome::Kind::NothingStaged);
  EXPECT_EQ(note_in(data_ / "library.sqlite"), "current");
}
#endif

// A small archive that inflates far: refused by the free space it would need, before any of it
// is written. The data folder takes the content twice (the staging and the start-up copy).
TEST_F(RejectedArchiveTest, AnArchiveLargerThanTheFreeSpaceIsRefusedBeforeExtracting) {
  std::string db = good_database();
  fs::path archive =
      write_archive({{"library.sqlite", db}, {"assets/zeros.bin", std::string(8 << 20, '\0')}});
  // The size after unpacking, which is what the space check has to count; the eight MiB of zeros
  // take almost nothing in the archive.
  const std::uint64_t total = db.size() + (8 << 20);
  auto options = options_in(out_);
  std::uint64_t free_in_temp = 0;
  std::uint64_t free_in_data = 0;
  // Answers for two places: the data folder itself, and otherwise a folder directly under the
  // temporary root, where the archive is unpacked.
  options.free_space = [&](const fs::path& folder) -> std::optional<std::uint64_t> {
    if (folder == data_.path()) return free_in_data;
    EXPECT_EQ(folder.parent_path(), options.temp_root);
    return free_in_temp;
  };
  const std::string prefix = "This backup can't be restored: Not enough disk space (";
  // One byte less than the temporary folder needs, with the data folder unlimited, so the message
  // must name the temporary root.
  free_in_temp = total + RESTORE_DISK_SPACE_MARGIN - 1;
  free_in_data = UINT64_MAX;
  std::string text = rejection(archive, options);
  EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
  EXPECT_NE(text.find(" needed in " + path_to_utf8(options.temp_root)), std::string::npos) << text;

  free_in_temp = UINT64_MAX;
  // Now the data folder is one byte short of twice the content plus the margin, and the temporary
  // side is unlimited.
  free_in_data = 2 * total + RESTORE_DISK_SPACE_MARGIN - 1;
  text = rejection(archive, options);
  EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
  EXPECT_NE(text.find(" needed in " + path_to_utf8(data_.path()) + ", "), std::string::npos)
      << text;

  // With that single byte the need is met exactly and the same archive is staged: the limit itself
  // is still enough.
  free_in_data += 1;
  EXPECT_TRUE(stage_restore(DataFolder{data_.path()}, archive, options));
}

TEST_F(RejectedArchiveTest, AnOlderSchemaIsStagedMigrated) {
  fs::create_directories(out_ / "db");
  auto all = built_in_migrations();
  make_database(out_ / "db/library.sqlite", std::span(all).first(1), "old schema");
  // backup.json holds no valid JSON and the restore goes ahead all the same, so its contents don't
  // decide whether an archive is accepted.
  fs::path archive = write_archive({{"library.sqlite", *read_file(out_ / "db/library.sqlite")},
                                    {"backup.json", "not even json"}});
  auto options = options_in(out_);
  auto staged = stage_restore(DataFolder{data_.path()}, archive, options);
  ASSERT_TRUE(staged) << staged.error().format_message();
  auto db = Connection::open(data_ / "restore-pending/library.sqlite");
  ASSERT_TRUE(db);
  auto applied = applied_migrations(*db);
  ASSERT_TRUE(applied);
  // The missing migrations were run while staging, not left for the start that applies it.
  EXPECT_EQ(applied->size(), MIGRATIONS.size());
  EXPECT_EQ(testing::query_text(*db, "SELECT markdown FROM verse_note"), "old schema");
  // The file is later moved on its own, so no change may still sit in a write-ahead log beside it.
  EXPECT_FALSE(fs::exists(data_ / "restore-pending/library.sqlite-wal"));
  // Its note stays in the notes index, and leaves it with the note.
  EXPECT_EQ(testing::query_text(*db, "SELECT refId FROM notes_fts WHERE notes_fts MATCH 'schema'"),
            "n");
  // Deleting the note must take its index row along, which shows that the triggers keeping the two
  // in step work in the migrated database.
  testing::exec_or_fail(*db, "DELETE FROM verse_note WHERE id = 'n'");
  EXPECT_EQ(testing::query_text(*db, "SELECT count(*) FROM notes_fts"), "0");
}

}  // namespace
}  // namespace corvanel
