/*
 * Checks the rules that move the updater from a check to an offer, a download, a ready update and
 * its banner, without network, files or windows. The functions under test change an UpdaterState
 * and note in an UpdateFlowEffects what the caller has to do: save settings, refresh banners, show
 * a message, write a log line or start a download. A check begins with begin_update_check, which
 * hands back the earlier status, and ends in apply_update_check_outcome, which takes that status
 * again. A download ends in apply_update_download_result, and the banner buttons act on the status
 * it leaves. Tests mostly use a fresh UpdateFlowEffects per call, so that what one call asks for
 * is not mistaken for another's.
 */
#include "upkeep/update_flow.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using namespace update_status;
using A = BannerAction;

// The members are filled by position, with the second left empty. Equal arguments give equal
// releases, which lets tests compare a whole status instead of its fields.
UpdateRelease release(std::string version, std::string notes = "") {
  return {std::move(version),
          {},
          std::move(notes),
          {{"x64", FeedFile{"https://u.example/c.zip", 10, std::string(64, 'a')}}}};
}

// The paths stay under /u/2.0.0 whatever version is passed, so the release alone tells two ready
// updates apart.
ReadyUpdate ready(std::string version, std::string notes = "") {
  return {release(std::move(version), std::move(notes)), "/u/2.0.0", "/u/2.0.0/c.zip",
          "/u/2.0.0/Corvanel.exe", ""};
}

// Which variant a status holds, for tables.
std::size_t kind(const UpdateStatus& status) {
  return status.index();
}
// These are positions in the UpdateStatus variant and must follow the order of its alternatives.
// Reordering the variant without changing them would make the tests compare the wrong states.
constexpr std::size_t IDLE = 0, CHECKING = 1, AVAILABLE = 2, DOWNLOADING = 3, READY = 4;

// An interactive request downloads regardless of the switch and the failure count. Otherwise
// automatic downloads must be on, and two failures in a row of the same version stop them. The
// count belongs to failedKey: with 1.9.0 failed five times, 2.0.0 is still downloaded.
TEST(UpdateDownloadDecision, FollowsFailuresAutoDownloadAndTheUsersAsking) {
  struct Case {
    std::optional<std::string> failed_key;
    std::int64_t failed_count;
    bool auto_download;
    bool interactive;
    bool downloads;
  };
  const Case cases[] = {
      {std::nullopt, 0, true, false, true},
      {std::nullopt, 0, false, false, false},
      {std::nullopt, 0, false, true, true},
      {"2.0.0", 1, true, false, true},    // one failure: tried again
      {"2.0.0", 2, true, false, false},   // two in a row: offered instead
      {"2.0.0", 2, true, true, true},     // asking always downloads
      {"2.0.0", 1, false, false, false},  // switched off
      {"1.9.0", 5, true, false, true},    // failures of another version don't count
      {"1.9.0", 5, false, false, false},
  };
  for (const Case& c : cases) {
    // Fresh settings for each row keep a failure record from leaking into the next one.
    UpdateSettings settings;
    settings.failedKey = c.failed_key;
    settings.failedCount = c.failed_count;
    settings.autoDownload = c.auto_download;
    EXPECT_EQ(should_download_update(settings, "2.0.0", c.interactive), c.downloads)
        << c.failed_key.value_or("-") << " " << c.failed_count << " auto " << c.auto_download
        << " interactive " << c.interactive;
  }
}

// The status decides the text and the buttons, and three things can change the result. A failed
// install replaces the banner in any status and even after Later. Later hides the banner
// otherwise. A program folder that can't be written turns Restart Now and Later into a single
// ShowDownload, since the update could not be installed there.
TEST(UpdateBanner, TextAndActionsForEveryState) {
  struct Case {
    const char* what;
    UpdateStatus status;
    // An empty string is not the same as no value: a failure with no reason is still a failure and
    // must show.
    std::optional<std::string> failure;
    bool dismissed;
    bool writable;
    // No value means that no banner is shown at all.
    std::optional<BannerContent> banner;
  };
  const Case cases[] = {
      {"idle", Idle{}, {}, false, true, {}},
      {"checking", Checking{}, {}, false, true, {}},
      {"downloading", Downloading{release("2.0.0")}, {}, false, true, {}},
      {"available",
       Available{release("2.0.0")},
       {},
       false,
       true,
       BannerContent{"Corvanel 2.0.0 is available", {A::Download, A::SkipVersion, A::RemindLater}}},
      {"available with notes",
       Available{release("2.0.0", "Fixes")},
       {},
       false,
       true,
       BannerContent{"Corvanel 2.0.0 is available",
                     {A::ReleaseNotes, A::Download, A::SkipVersion, A::RemindLater}}},
      {"blank notes count as none",
       Available{release("2.0.0", " \n\t")},
       {},
       false,
       true,
       BannerContent{"Corvanel 2.0.0 is available", {A::Download, A::SkipVersion, A::RemindLater}}},
      {"ready",
       Ready{ready("2.0.0")},
       {},
       false,
       true,
       BannerContent{"Corvanel 2.0.0 is ready", {A::RestartNow, A::InstallLater, A::SkipVersion}}},
      {"ready with notes",
       Ready{ready("2.0.0", "Fixes")},
       {},
       false,
       true,
       BannerContent{"Corvanel 2.0.0 is ready",
                     {A::ReleaseNotes, A::RestartNow, A::InstallLater, A::SkipVersion}}},
      {"ready, program folder read-only",
       Ready{ready("2.0.0", "Fixes")},
       {},
       false,
       false,
       BannerContent{"Corvanel 2.0.0 is ready",
                     {A::ReleaseNotes, A::ShowDownload, A::SkipVersion}}},
      {"dismissed with Later", Ready{ready("2.0.0")}, {}, true, true, {}},
      {"a failed install shows over Later", Ready{ready("2.0.0")}, "disk full", true, true,
       BannerContent{"The update couldn't be installed. disk full",
                     {A::ShowLog, A::DismissFailure}}},
      {"an empty reason still shows", Idle{}, "", false, true,
       BannerContent{"The update couldn't be installed. ", {A::ShowLog, A::DismissFailure}}},
  };
  for (const Case& c : cases) {
    UpdaterState state;
    state.status = c.status;
    state.install_failure = c.failure;
    state.banner_dismissed = c.dismissed;
    // Whether the folder can be written is passed in and is not part of the state, so both cases
    // can be tried without touching a disk.
    EXPECT_EQ(update_banner_content(state, c.writable), c.banner) << c.what;
  }
}

TEST(UpdateBanner, ButtonLabels) {
  // The status is needed because one label carries its version: ShowDownload reads "Download
  // 2.0.0".
  UpdateStatus status = Ready{ready("2.0.0")};
  // InstallLater and RemindLater share the label "Later" but do different things afterwards, so
  // code must go by the action and not by the text.
  const std::pair<A, std::string> labels[] = {
      {A::None, ""},
      {A::ReleaseNotes, "Release Notes\u2026"},
      {A::RestartNow, "Restart Now"},
      {A::InstallLater, "Later"},
      {A::SkipVersion, "Skip This Version"},
      {A::ShowDownload, "Download 2.0.0"},
      {A::Download, "Download"},
      {A::RemindLater, "Later"},
      {A::ShowLog, "Show Log"},
      {A::DismissFailure, "Dismiss"},
  };
  for (const auto& [action, label] : labels) {
    EXPECT_EQ(banner_action_label(action, status), label) << static_cast<int>(action);
  }
}

// A check starts from Idle or Available and is refused while checking, downloading or ready. A
// refusal gives no status back and leaves the state's status alone, and it is explained in a
// message only if the user asked.
TEST(UpdateCheckStart, RefusesWhileBusyAndAnswersReadyWithoutChecking) {
  struct Case {
    UpdateStatus status;
    bool interactive;
    bool starts;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {Idle{}, false, true, {}},
      {Available{release("2.0.0")}, true, true, {}},
      {Checking{}, true, false, "Corvanel is already checking for updates."},
      {Checking{}, false, false, {}},
      {Downloading{release("2.0.0")}, true, false, "Corvanel is already checking for updates."},
      {Ready{ready("2.0.0")}, true, false, "Corvanel 2.0.0 is ready to install."},
      {Ready{ready("2.0.0")}, false, false, {}},
  };
  for (const Case& c : cases) {
    UpdaterState state;
    state.status = c.status;
    // Starting with the banner hidden makes it visible in the checks below when a call brings it
    // back.
    state.banner_dismissed = true;
    UpdateFlowEffects effects;
    std::optional<UpdateStatus> previous = begin_update_check(state, c.interactive, effects);
    EXPECT_EQ(previous.has_value(), c.starts) << kind(c.status);
    EXPECT_EQ(effects.message, c.message) << kind(c.status);
    if (c.starts) {
      // The earlier status comes back to the caller because the state now says Checking. It is
      // what a check that ends without a usable answer restores.
      EXPECT_EQ(*previous, c.status);
      EXPECT_EQ(kind(state.status), CHECKING);
    } else {
      EXPECT_EQ(state.status, c.status);
    }
    // An interactive check while ready brings back a banner hidden with Later.
    bool ready_asked = kind(c.status) == READY && c.interactive;
    EXPECT_EQ(state.banner_dismissed, !ready_asked) << kind(c.status);
  }
}

// One check from Checking to its end: the status, the record and what the window side does.
struct CheckRun {
  UpdaterState state;
  UpdateFlowEffects effects;
  // What the lookup for staged files answers. Left empty, it means nothing usable is staged, and a
  // newer version has to be offered or downloaded.
  std::optional<ReadyUpdate> staged;

  void apply(UpdateCheckOutcome outcome, bool interactive, UpdateStatus previous = Idle{}) {
    // Puts the state where begin_update_check would have left it; previous is what that call would
    // have returned.
    state.status = Checking{};
    apply_update_check_outcome(
        state, std::move(outcome), previous, interactive,
        [this](const UpdateRelease&) { return staged; }, effects);
  }
};

// Each of these outcomes records the time and the result, asks for a save and refreshes the
// banners. The message box is for checks the user asked for: the same "offline" failure is
// recorded both times but shown only in the second row. The last row leaves the settings at their
// defaults, under which a newer version goes straight to Downloading.
TEST(UpdateCheckOutcome, EachOutcomeMovesTheStatusAndRecordsTheCheck) {
  struct Case {
    const char* what;
    UpdateCheckOutcome outcome;
    bool interactive;
    std::size_t status;
    std::optional<std::string> last_result;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {"failed, automatic", UpdateCheckFailed{"offline"}, false, IDLE, "Check failed: offline", {}},
      {"failed, asked", UpdateCheckFailed{"offline"}, true, IDLE, "Check failed: offline",
       "Couldn't check for updates. offline"},
      {"up to date, asked", UpToDate{"You're up to date (1.1.2)."}, true, IDLE,
       "You're up to date (1.1.2).", "You're up to date (1.1.2)."},
      {"up to date, automatic",
       UpToDate{"You're up to date (1.1.2)."},
       false,
       IDLE,
       "You're up to date (1.1.2).",
       {}},
      {"skipped version",
       SkippedVersion{release("2.0.0")},
       false,
       IDLE,
       "Corvanel 2.0.0 is available (skipped).",
       {}},
      {"newer, downloaded at once",
       UpdateAvailable{release("2.0.0")},
       false,
       DOWNLOADING,
       "Corvanel 2.0.0 is available.",
       {}},
  };
  for (const Case& c : cases) {
    CheckRun run;
    run.apply(c.outcome, c.interactive);
    EXPECT_EQ(kind(run.state.status), c.status) << c.what;
    EXPECT_EQ(run.state.settings.lastResult, c.last_result) << c.what;
    // The time comes from the clock, so the test asks only that one was recorded.
    EXPECT_TRUE(run.state.settings.lastCheck.has_value()) << c.what;
    EXPECT_TRUE(run.effects.save_settings) << c.what;
    EXPECT_TRUE(run.effects.refresh_banners) << c.what;
    EXPECT_EQ(run.effects.message, c.message) << c.what;
  }
}

TEST(UpdateCheckOutcome, AFailedCheckIsLoggedAsAnError) {
  CheckRun run;
  run.apply(UpdateCheckFailed{"The update feed isn't valid JSON."}, false);
  // The log gets its own prefix, while the settings record of the same failure begins with "Check
  // failed: ".
  EXPECT_EQ(run.effects.error_log, "Update check: The update feed isn't valid JSON.");
}

// A feed with an unknown schema tells nothing about versions, so it must not count as a check: the
// last time and result stay, and nothing is saved.
TEST(UpdateCheckOutcome, ANewerFeedFormatRestoresTheStatusAndKeepsTheRecord) {
  for (bool interactive : {false, true}) {
    // Checking as the earlier status has to end as Idle. Putting it back would leave the updater
    // looking busy, and begin_update_check would refuse each later check.
    for (const UpdateStatus& before : {UpdateStatus{Idle{}}, UpdateStatus{Checking{}},
                                       UpdateStatus{Available{release("2.0.0")}}}) {
      CheckRun run;
      // Values that the call would not produce itself, so any write to the record shows.
      run.state.settings.lastCheck = 5.0;
      run.state.settings.lastResult = "earlier";
      run.apply(UnsupportedFeed{2}, interactive, before);
      EXPECT_EQ(run.state.status, kind(before) == CHECKING ? UpdateStatus{Idle{}} : before);
      EXPECT_EQ(run.state.settings.lastCheck, 5.0);
      EXPECT_EQ(run.state.settings.lastResult, "earlier");
      EXPECT_FALSE(run.effects.save_settings);
      // The log line is written for automatic checks too, where no message tells the user.
      EXPECT_EQ(run.effects.update_log,
                std::vector<std::string>{"the feed uses schema 2; this version reads 1"});
      EXPECT_EQ(run.effects.message,
                interactive ? std::optional<std::string>(UNSUPPORTED_FEED_MESSAGE) : std::nullopt);
    }
  }
}

TEST(UpdateCheckOutcome, ANewerVersionIsOfferedDownloadedOrReadyFromItsStagedFiles) {
  // Automatic downloads off: the offer, shown afresh even after an earlier Later.
  CheckRun offered;
  // With the switch off and nobody asking, should_download_update says no, which leaves the offer
  // as the way forward.
  offered.state.settings.autoDownload = false;
  offered.state.banner_dismissed = true;
  offered.apply(UpdateAvailable{release("2.0.0")}, false);
  EXPECT_EQ(offered.state.status, UpdateStatus{Available{release("2.0.0")}});
  EXPECT_FALSE(offered.state.banner_dismissed);
  EXPECT_FALSE(offered.effects.download);

  // Asked for: downloads whatever the switch says, and forgets that it was skipped.
  CheckRun asked;
  // Both settings speak against the download, and the user's request has to win over each of them.
  asked.state.settings.autoDownload = false;
  asked.state.settings.skipped = "2.0.0";
  asked.apply(UpdateAvailable{release("2.0.0")}, true);
  EXPECT_EQ(asked.state.status, UpdateStatus{Downloading{release("2.0.0")}});
  // The state change alone starts nothing. The release in effects.download is what tells the
  // caller to fetch.
  EXPECT_EQ(asked.effects.download, release("2.0.0"));
  EXPECT_FALSE(asked.state.settings.skipped);

  // A staged download that still verifies: Ready at once, nothing fetched.
  CheckRun staged;
  // The staged files are looked at before a download is decided on, so even an interactive check
  // fetches nothing here.
  staged.staged = ready("2.0.0");
  staged.state.banner_dismissed = true;
  staged.apply(UpdateAvailable{release("2.0.0")}, true);
  EXPECT_EQ(staged.state.status, UpdateStatus{Ready{ready("2.0.0")}});
  EXPECT_FALSE(staged.effects.download);
  EXPECT_FALSE(staged.state.banner_dismissed);
  EXPECT_EQ(staged.effects.message, "Corvanel 2.0.0 is ready to install.");
}

// One state runs through the whole table, so the order of the steps matters. Three failures of
// 2.0.0 count 1, 2, 3, the first failure of 2.0.1 starts again at 1, and its success clears the
// key and sets the count to 0.
TEST(UpdateDownloadResult, FailuresCountPerVersionAndSuccessResetsThem) {
  struct Step {
    std::string version;
    bool fails;
    std::optional<std::string> key;
    std::int64_t count;
  };
  const Step steps[] = {
      {"2.0.0", true, "2.0.0", 1},       {"2.0.0", true, "2.0.0", 2}, {"2.0.0", true, "2.0.0", 3},
      {"2.0.1", true, "2.0.1", 1},  // another version starts again
      {"2.0.1", false, std::nullopt, 0},
  };
  UpdaterState state;
  for (const Step& step : steps) {
    state.status = Downloading{release(step.version)};
    UpdateFlowEffects effects;
    // The result is a variant: a string is the reason for a failure, a ReadyUpdate is a success.
    UpdateDownloadResult result = step.fails ? UpdateDownloadResult{std::string("no network")}
                                             : UpdateDownloadResult{ready(step.version)};
    apply_update_download_result(state, step.version, result, false, effects);
    EXPECT_EQ(state.settings.failedKey, step.key) << step.version;
    EXPECT_EQ(state.settings.failedCount, step.count) << step.version;
    // A failed download goes back to Idle and not to an offer; the next check decides again, using
    // the count recorded here.
    EXPECT_EQ(kind(state.status), step.fails ? IDLE : READY);
    EXPECT_TRUE(effects.save_settings);
    EXPECT_FALSE(effects.message);  // automatic: no box
  }
  // Still the same state, so this is the record left by the last step, the success of 2.0.1.
  EXPECT_EQ(state.settings.lastResult, "Corvanel 2.0.1 is ready to install.");
  EXPECT_FALSE(state.settings.lastCheck);  // a download is not a check
}

// The stored record could not be read at start: checks and downloads still run on the defaults
// and record in memory, and nothing is written over the stored record. A skip holds for the run
// and says it was not saved: stored, the defaults would replace the user's opt-outs.
TEST(UpdateCheckOutcome, AfterAFailedReadNothingIsWrittenOverTheRecordAndASkipSaysSo) {
  const UpdateCheckOutcome outcomes[] = {UpdateCheckFailed{"offline"}, UpToDate{"up to date"},
                                         SkippedVersion{release("2.0.0")},
                                         UpdateAvailable{release("2.0.0")}};
  for (bool interactive : {false, true}) {
    for (const UpdateCheckOutcome& outcome : outcomes) {
      CheckRun run;
      // Set before the outcome is applied, since the flag has to hold back the save while the
      // record in memory changes as usual.
      run.state.settings_unread = true;
      run.apply(outcome, interactive);
      EXPECT_TRUE(run.state.settings.lastResult) << outcome.index();
      EXPECT_FALSE(run.effects.save_settings) << outcome.index() << " asked " << interactive;
    }
  }
  for (bool fails : {true, false}) {
    UpdaterState state;
    state.settings_unread = true;
    state.status = Downloading{release("2.0.0")};
    UpdateFlowEffects effects;
    UpdateDownloadResult result = fails ? UpdateDownloadResult{std::string("no network")}
                                        : UpdateDownloadResult{ready("2.0.0")};
    apply_update_download_result(state, "2.0.0", result, false, effects);
    // The count still has to work in memory, or a failing version would be downloaded again at
    // each check of this run.
    EXPECT_EQ(state.settings.failedCount, fails ? 1 : 0);
    EXPECT_FALSE(effects.save_settings) << "fails " << fails;

    UpdateFlowEffects skip;
    // A failed download left the status Idle, which holds no version to skip, so an offer is put
    // in place. After a success the Ready status serves as it is.
    if (fails) state.status = Available{release("2.0.0")};
    apply_banner_choice(state, A::SkipVersion, skip);
    EXPECT_EQ(state.settings.skipped, "2.0.0");
    EXPECT_FALSE(skip.save_settings) << "fails " << fails;
    // The message is the user's only hint that the skip ends with this run, so it appears although
    // nothing failed in the skip itself.
    EXPECT_EQ(skip.message, std::string(UPDATE_SETTINGS_NOT_READ)) << "fails " << fails;
  }
  // Read whole, the skip is stored and nothing is said.
  UpdaterState state;
  state.status = Available{release("2.0.0")};
  UpdateFlowEffects skip;
  apply_banner_choice(state, A::SkipVersion, skip);
  EXPECT_TRUE(skip.save_settings);
  EXPECT_EQ(skip.message, std::nullopt);
}

// The same reason appears in the message, the log and the record, each with its own wording around
// it. The message is there because the download was asked for; the log and the record do not
// depend on that.
TEST(UpdateDownloadResult, AnAskedForDownloadSaysHowItEnded) {
  UpdaterState state;
  UpdateFlowEffects failed;
  apply_update_download_result(state, "2.0.0", std::string("The update has no x64 build."), true,
                               failed);
  EXPECT_EQ(failed.message, "Corvanel 2.0.0 couldn't be downloaded. The update has no x64 build.");
  EXPECT_EQ(failed.update_log,
            std::vector<std::string>{"download of 2.0.0 failed: The update has no x64 build."});
  EXPECT_EQ(state.settings.lastResult, "Download of 2.0.0 failed: The update has no x64 build.");

  UpdateFlowEffects done;
  // Hidden again before the success, to show that a finished download brings the banner back.
  state.banner_dismissed = true;
  apply_update_download_result(state, "2.0.0", ready("2.0.0"), true, done);
  EXPECT_EQ(done.message, "Corvanel 2.0.0 is ready to install.");
  EXPECT_FALSE(state.banner_dismissed);
  // An ASSERT, because the next line indexes the vector and must not run on an empty one.
  ASSERT_EQ(done.update_log.size(), 1u);
  // Only the start is compared, since the line goes on with the place where the files are staged.
  EXPECT_TRUE(done.update_log[0].starts_with("2.0.0 downloaded, verified and staged at "));
}

TEST(UpdateBannerChoice, LaterSkipAndDismissChangeOnlyTheirState) {
  // Later on a ready update installs at exit; Later on an offer does not.
  UpdaterState ready_state;
  ready_state.status = Ready{ready("2.0.0")};
  UpdateFlowEffects later;
  apply_banner_choice(ready_state, A::InstallLater, later);
  EXPECT_TRUE(ready_state.banner_dismissed);
  EXPECT_TRUE(ready_state.install_at_exit);
  EXPECT_EQ(later.update_log, std::vector<std::string>{"Later: installing when Corvanel quits"});

  UpdateFlowEffects remind;
  // The banner of a ready update has no RemindLater. It is applied here, with install_at_exit
  // still set from the step before, to show that it clears the flag and leaves no log line.
  apply_banner_choice(ready_state, A::RemindLater, remind);
  EXPECT_FALSE(ready_state.install_at_exit);
  EXPECT_TRUE(remind.update_log.empty());

  // Skip after Later: nothing installs at exit and the version is remembered.
  apply_banner_choice(ready_state, A::InstallLater, later);
  UpdateFlowEffects skip;
  apply_banner_choice(ready_state, A::SkipVersion, skip);
  EXPECT_EQ(ready_state.settings.skipped, "2.0.0");
  EXPECT_FALSE(ready_state.install_at_exit);
  EXPECT_EQ(kind(ready_state.status), IDLE);
  EXPECT_TRUE(skip.save_settings);

  // Skip once the offer has gone: the status still ends Idle, skipped stays as it was.
  UpdaterState checking;
  // A banner can still be on screen when a check has already started. Checking carries no release,
  // so there is no version to remember and nothing to save.
  checking.status = Checking{};
  checking.settings.skipped = "1.5.0";
  UpdateFlowEffects late;
  apply_banner_choice(checking, A::SkipVersion, late);
  EXPECT_EQ(checking.settings.skipped, "1.5.0");
  EXPECT_EQ(kind(checking.status), IDLE);
  EXPECT_FALSE(late.save_settings);

  UpdaterState failed;
  // The status stays Idle, as a failure is kept beside the status and is dismissed on its own.
  failed.install_failure = "locked";
  UpdateFlowEffects dismiss;
  apply_banner_choice(failed, A::DismissFailure, dismiss);
  EXPECT_FALSE(failed.install_failure);
  EXPECT_TRUE(dismiss.refresh_banners);
}

TEST(UpdateBannerChoice, TheDownloadButtonStartsOnlyAnOffer) {
  UpdaterState state;
  state.status = Available{release("2.0.0")};
  UpdateFlowEffects effects;
  // Available becomes Downloading with the same release, and that release is handed to the caller
  // to fetch.
  begin_offered_download(state, effects);
  EXPECT_EQ(state.status, UpdateStatus{Downloading{release("2.0.0")}});
  EXPECT_EQ(effects.download, release("2.0.0"));

  UpdateFlowEffects again;
  // The status is now Downloading, so a second press finds no offer and must not start the same
  // download twice.
  begin_offered_download(state, again);
  EXPECT_FALSE(again.download);
}

// Restart Now whose installation failed: an update still staged stays ready to try again; one
// whose staged program failed its check was removed, so nothing may offer it any more.
TEST(UpdateRestart, AFailedInstallOffersADownloadWhenTheStagedProgramIsGone) {
  // The flag says whether the staged program is still there after the failed install. The caller
  // finds that out and passes it in.
  for (bool remains : {true, false}) {
    UpdaterState state;
    state.status = Ready{ready("2.0.0")};
    state.install_at_exit = true;  // Later was chosen before
    UpdateFlowEffects effects;
    apply_install_failure(state, "locked", remains, effects);
    EXPECT_EQ(effects.update_log, std::vector<std::string>{"install failed: locked"});
    if (remains) {
      EXPECT_EQ(state.status, UpdateStatus{Ready{ready("2.0.0")}});
      // The earlier Later still holds, so the update gets another try when the program quits.
      EXPECT_TRUE(state.install_at_exit);
      continue;
    }
    // The offer is built from the release inside the ready update, so the user can download it
    // again without a new check.
    EXPECT_EQ(state.status, UpdateStatus{Available{release("2.0.0")}});
    EXPECT_FALSE(state.install_at_exit) << "nothing is left to install at exit";
    EXPECT_TRUE(effects.refresh_banners);
    // The banner offers a download instead of Restart Now and Later, and a check runs again.
    auto banner = update_banner_content(state, true);
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->actions,
              (std::array<A, BANNER_BUTTONS>{A::Download, A::SkipVersion, A::RemindLater}));
    UpdateFlowEffects check;
    // The status has to leave Ready for this to work: while ready, a check is refused with "is
    // ready to install", which would no longer be true.
    EXPECT_TRUE(begin_update_check(state, true, check));
    EXPECT_FALSE(check.message);
  }
}

}  // namespace
}  // namespace corvanel
