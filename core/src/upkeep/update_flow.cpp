/*
 * Runs the update state machine without doing the work itself: functions change UpdaterState and
 * note in UpdateFlowEffects what the caller has to carry out, such as saving settings, showing a
 * message or starting a download. A check opens with begin_update_check and ends in
 * apply_update_check_outcome, which needs the status the former returned. A release then moves
 * from Available or straight to Downloading, and apply_update_download_result makes it Ready or
 * returns to Idle. The banner is computed from the state, and apply_banner_choice turns some of
 * its buttons back into state changes.
 */
#include "upkeep/update_flow.h"

#include <fmt/format.h>

#include "util/platform.h"
#include "util/unicode.h"

namespace corvanel {

namespace {

using namespace update_status;

// What a check or a download records goes only over a stored record this run could read.
void save_record(const UpdaterState& state, UpdateFlowEffects& effects) {
  // The settings in memory have changed either way, so the rest of this run follows them even when
  // nothing is stored.
  if (!state.settings_unread) effects.save_settings = true;
}

// Status changes in this code go through here, so none of them leaves an outdated banner on
// screen. The assignment destroys the old status: pointers obtained from it with std::get_if must
// not be used afterwards.
void set_status(UpdaterState& state, UpdateStatus status, UpdateFlowEffects& effects) {
  state.status = std::move(status);
  effects.refresh_banners = true;
}

// The text is recorded as the last check's result even when it isn't shown. It is moved out last
// because the record needs it first.
void finish_check(UpdaterState& state, std::string text, bool show, UpdateFlowEffects& effects) {
  record_update_check(state.settings, text);
  save_record(state, effects);
  set_status(state, Idle{}, effects);
  if (show) effects.message = std::move(text);
}

std::string ready_message(const ReadyUpdate& ready) {
  return fmt::format("Corvanel {} is ready to install.", ready.release.version);
}

void show_ready(UpdaterState& state, ReadyUpdate ready, bool interactive,
                UpdateFlowEffects& effects) {
  // An earlier Later may have hidden the banner; an update that has just become ready shows it
  // again.
  state.banner_dismissed = false;
  if (interactive) effects.message = ready_message(ready);
  set_status(state, Ready{std::move(ready)}, effects);
}

// Three ways on, tried in order: a package already staged becomes Ready, otherwise a permitted
// download starts, otherwise the release is only offered in the banner.
void offer_release(UpdaterState& state, UpdateRelease release, bool interactive,
                   const StagedUpdateLookup& find_staged, UpdateFlowEffects& effects) {
  const std::string version = release.version;
  // Asking explicitly brings a skipped version back.
  if (interactive && state.settings.skipped == version) state.settings.skipped.reset();
  record_update_check(state.settings, fmt::format("Corvanel {} is available.", version));
  save_record(state, effects);
  // The lookup may be empty, in which case no staged package is looked for. A hit saves
  // downloading the same release again.
  if (find_staged) {
    if (auto staged = find_staged(release)) {
      show_ready(state, std::move(*staged), interactive, effects);
      return;
    }
  }
  if (should_download_update(state.settings, version, interactive)) {
    // The status takes a copy, for the banner and later steps, before the release itself is moved
    // into the download request.
    set_status(state, Downloading{release}, effects);
    effects.download = std::move(release);
    return;
  }
  state.banner_dismissed = false;
  set_status(state, Available{std::move(release)}, effects);
}

}  // namespace

// Returns the status to hand to apply_update_check_outcome, or nothing when no check may start.
// Idle and Available allow one; a check or download under way and a ready update don't. Background
// calls are turned away silently, while an interactive one gets a message.
std::optional<UpdateStatus> begin_update_check(UpdaterState& state, bool interactive,
                                               UpdateFlowEffects& effects) {
  if (std::holds_alternative<Checking>(state.status) ||
      std::holds_alternative<Downloading>(state.status)) {
    if (interactive) effects.message = std::string(ALREADY_CHECKING_MESSAGE);
    return std::nullopt;
  }
  if (auto* ready = std::get_if<Ready>(&state.status)) {
    if (interactive) {
      // Asking again while an update is ready brings back a banner that was dismissed with Later.
      state.banner_dismissed = false;
      effects.refresh_banners = true;
      effects.message = ready_message(ready->update);
    }
    return std::nullopt;
  }
  UpdateStatus previous = state.status;
  set_status(state, Checking{}, effects);
  return previous;
}

void apply_update_check_outcome(UpdaterState& state, UpdateCheckOutcome outcome,
                                const UpdateStatus& previous, bool interactive,
                                const StagedUpdateLookup& find_staged, UpdateFlowEffects& effects) {
  if (auto* failed = std::get_if<UpdateCheckFailed>(&outcome)) {
    effects.error_log = fmt::format("Update check: {}", failed->message);
    record_update_check(state.settings, fmt::format("Check failed: {}", failed->message));
    save_record(state, effects);
    // A failed check ends in Idle, so an offer that was standing before it is gone until the next
    // successful check.
    set_status(state, Idle{}, effects);
    if (interactive) {
      effects.message = fmt::format("Couldn't check for updates. {}", failed->message);
    }
  } else if (auto* current = std::get_if<UpToDate>(&outcome)) {
    finish_check(state, std::move(current->message), interactive, effects);
  } else if (auto* skipped = std::get_if<SkippedVersion>(&outcome)) {
    // Passes false for showing: check_update_feed gives this outcome only to background checks,
    // which shouldn't interrupt the user.
    finish_check(state,
                 fmt::format("Corvanel {} is available (skipped).", skipped->release.version),
                 false, effects);
  } else if (auto* unsupported = std::get_if<UnsupportedFeed>(&outcome)) {
    // A newer feed format says nothing about this version: the last check's record stays.
    effects.update_log.push_back(fmt::format("the feed uses schema {}; this version reads {}",
                                             unsupported->schema, READ_FEED_SCHEMA));
    // An offer made before the check comes back, since the feed said nothing against it. Checking
    // is never restored: begin_update_check would then refuse every later check.
    set_status(state, std::holds_alternative<Checking>(previous) ? UpdateStatus{Idle{}} : previous,
               effects);
    if (interactive) effects.message = std::string(UNSUPPORTED_FEED_MESSAGE);
  } else {
    offer_release(state, std::move(std::get<UpdateAvailable>(outcome).release), interactive,
                  find_staged, effects);
  }
}

void apply_update_download_result(UpdaterState& state, const std::string& version,
                                  UpdateDownloadResult result, bool interactive,
                                  UpdateFlowEffects& effects) {
  UpdateSettings& settings = state.settings;
  if (auto* error = std::get_if<std::string>(&result)) {
    effects.update_log.push_back(fmt::format("download of {} failed: {}", version, *error));
    // Must run before failedKey is replaced. If 1.5.0 fails twice the count goes 1, 2; if 1.6.0
    // fails next, it starts at 1 again.
    settings.failedCount = settings.failedKey == version ? settings.failedCount + 1 : 1;
    settings.failedKey = version;
    settings.lastResult = fmt::format("Download of {} failed: {}", version, *error);
    save_record(state, effects);
    set_status(state, Idle{}, effects);
    if (interactive) {
      effects.message = fmt::format("Corvanel {} couldn't be downloaded. {}", version, *error);
    }
    return;
  }
  ReadyUpdate& ready = std::get<ReadyUpdate>(result);
  // ready refers into result, so its folder is logged here before the update is moved into the
  // status.
  effects.update_log.push_back(fmt::format("{} downloaded, verified and staged at {}", version,
                                           path_to_utf8(ready.stage_folder)));
  // Success wipes the failure count, so a later failure of this version counts as the first.
  settings.failedKey.reset();
  settings.failedCount = 0;
  settings.lastResult = fmt::format("Corvanel {} is ready to install.", version);
  save_record(state, effects);
  show_ready(state, std::move(ready), interactive, effects);
}

bool should_download_update(const UpdateSettings& settings, std::string_view version,
                            bool interactive) {
  if (interactive) return true;
  // One failure still allows a background retry, a second stops it: with a count of 1 the next
  // check downloads again, with 2 the release is only offered. An interactive request has already
  // passed above, whatever the count or the setting.
  if (settings.failedKey == version) return settings.failedCount <= 1 && settings.autoDownload;
  return settings.autoDownload;
}

void begin_offered_download(UpdaterState& state, UpdateFlowEffects& effects) {
  auto* available = std::get_if<Available>(&state.status);
  // A second click finds Downloading instead of Available and does nothing, so it can't start
  // another download.
  if (!available) return;
  // Copied because set_status destroys the Available that the pointer leads to.
  UpdateRelease release = available->release;
  set_status(state, Downloading{release}, effects);
  effects.download = std::move(release);
}

// ---- The banner ------------------------------------------------------------------------------

const UpdateRelease* offered_release(const UpdateStatus& status) {
  // The result points into the given status and is valid only until that status changes. Idle and
  // Checking have no release and give null.
  if (auto* available = std::get_if<Available>(&status)) return &available->release;
  if (auto* downloading = std::get_if<Downloading>(&status)) return &downloading->release;
  if (auto* ready = std::get_if<Ready>(&status)) return &ready->update.release;
  return nullptr;
}

std::optional<BannerContent> update_banner_content(const UpdaterState& state,
                                                   bool program_folder_writable) {
  std::vector<BannerAction> actions;
  BannerContent banner;
  // An installation failure comes before everything else, even a dismissed banner, and stays until
  // DismissFailure clears it.
  if (state.install_failure) {
    banner.text = fmt::format("The update couldn't be installed. {}", *state.install_failure);
    actions = {BannerAction::ShowLog, BannerAction::DismissFailure};
  } else if (state.banner_dismissed) {
    return std::nullopt;
  } else if (auto* available = std::get_if<Available>(&state.status)) {
    banner.text = fmt::format("Corvanel {} is available", available->release.version);
    // Notes that are empty or only white space get no button.
    if (!unicode::trim_white_space(available->release.notes).empty()) {
      actions.push_back(BannerAction::ReleaseNotes);
    }
    actions.insert(actions.end(),
                   {BannerAction::Download, BannerAction::SkipVersion, BannerAction::RemindLater});
  } else if (auto* ready = std::get_if<Ready>(&state.status)) {
    const UpdateRelease& release = ready->update.release;
    banner.text = fmt::format("Corvanel {} is ready", release.version);
    if (!unicode::trim_white_space(release.notes).empty()) {
      actions.push_back(BannerAction::ReleaseNotes);
    }
    // Without write access to the program folder the program can't be replaced from here, so one
    // button for the download stands in for both installing choices.
    if (program_folder_writable) {
      actions.insert(actions.end(), {BannerAction::RestartNow, BannerAction::InstallLater});
    } else {
      actions.push_back(BannerAction::ShowDownload);
    }
    actions.push_back(BannerAction::SkipVersion);
  } else {
    return std::nullopt;
  }
  // The order of the list is the order of the buttons. Entries beyond BANNER_BUTTONS are dropped,
  // so those added last, such as SkipVersion, would go first.
  for (std::size_t i = 0; i < actions.size() && i < BANNER_BUTTONS; ++i) {
    banner.actions[i] = actions[i];
  }
  return banner;
}

std::string banner_action_label(BannerAction action, const UpdateStatus& status) {
  switch (action) {
    case BannerAction::None:
      return "";
    case BannerAction::ReleaseNotes:
      return "Release Notes\u2026";
    case BannerAction::RestartNow:
      return "Restart Now";
    case BannerAction::InstallLater:
    // Both read "Later" but act differently on exit, so code has to tell them apart by the action,
    // not by the label.
    case BannerAction::RemindLater:
      return "Later";
    case BannerAction::SkipVersion:
      return "Skip This Version";
    case BannerAction::ShowDownload: {
      // Names the version while the update is still ready, as in "Download 1.5.0"; if the status
      // has moved on, the plain word remains.
      auto* ready = std::get_if<Ready>(&status);
      return ready ? fmt::format("Download {}", ready->update.release.version) : "Download";
    }
    case BannerAction::Download:
      return "Download";
    case BannerAction::ShowLog:
      return "Show Log";
    case BannerAction::DismissFailure:
      return "Dismiss";
  }
  return "";
}

bool banner_action_is_default(BannerAction action) {
  // update_banner_content offers one or the other depending on write access, never both, so a
  // banner has at most one default button.
  return action == BannerAction::RestartNow || action == BannerAction::ShowDownload;
}

void apply_banner_choice(UpdaterState& state, BannerAction action, UpdateFlowEffects& effects) {
  switch (action) {
    // Hides the banner like RemindLater, but leaves a request to install on exit, which
    // RemindLater withdraws.
    case BannerAction::InstallLater:
      state.banner_dismissed = true;
      state.install_at_exit = true;
      effects.update_log.push_back("Later: installing when Corvanel quits");
      effects.refresh_banners = true;
      return;
    case BannerAction::RemindLater:
      state.banner_dismissed = true;
      state.install_at_exit = false;
      effects.refresh_banners = true;
      return;
    case BannerAction::SkipVersion: {
      auto* ready = std::get_if<Ready>(&state.status);
      auto* available = std::get_if<Available>(&state.status);
      if (ready || available) {
        // Has to come before set_status below, which destroys the status that both pointers lead
        // into.
        state.settings.skipped = ready ? ready->update.release.version : available->release.version;
        // Skipped for this run either way; stored only over a record that could be read.
        save_record(state, effects);
        if (state.settings_unread) effects.message = std::string(UPDATE_SETTINGS_NOT_READ);
      }
      // The staged files stay until a new version runs and clears the updates folder.
      state.install_at_exit = false;
      set_status(state, Idle{}, effects);
      return;
    }
    case BannerAction::DismissFailure:
      state.install_failure.reset();
      effects.refresh_banners = true;
      return;
    // The remaining actions change nothing here; Download, for instance, has its state change in
    // begin_offered_download.
    default:
      return;
  }
}

void mark_restart_after_install(UpdaterState& state) {
  // The relaunch path asks for the program to be started again after installing, and the request
  // to install on exit is withdrawn because this installation takes its place.
  state.relaunch_path = state.program_path;
  state.install_at_exit = false;
}

void apply_install_failure(UpdaterState& state, const std::string& error,
                           bool staged_program_remains, UpdateFlowEffects& effects) {
  effects.update_log.push_back(fmt::format("install failed: {}", error));
  auto* ready = std::get_if<Ready>(&state.status);
  // The failure is logged in any case. While the staged program is still there the status stays
  // Ready and installing can be tried again; once it is gone the release returns to Available, so
  // that it can be downloaded anew.
  if (!ready || staged_program_remains) return;
  UpdateRelease release = ready->update.release;
  state.install_at_exit = false;
  state.banner_dismissed = false;
  set_status(state, Available{std::move(release)}, effects);
}

}  // namespace corvanel
