// The update check flow's decisions, apart from threads and windows: whether a check starts,
// what a check's outcome or a finished download does to the updater's state, when an offered
// version is downloaded at once, what the banner says and offers, and the banner choices that
// only change state. Each call changes the state and says in UpdateFlowEffects what the window
// side must do next (log, save, refresh the banners, show a message, start the download).
//
// UpdaterState::status, moved on the UI thread only:
//   Idle, Available -> Checking [begin_update_check]; Checking, Downloading refuse a check;
//     Ready answers one without checking
//   Checking -> Idle [apply_update_check_outcome: failed, up to date, skipped version]
//   Checking -> the status before it, Checking counting as Idle [... : unsupported feed]
//   Checking -> Ready [... : newer version already staged] | Downloading [download decided]
//     | Available [not downloaded]
//   Available -> Downloading [the Download button]
//   Downloading -> Idle | Ready [apply_update_download_result]
//   any -> Idle [Skip This Version]
//   Ready stays Ready when Restart Now fails [apply_install_failure], unless the staged program
//     is gone: then Ready -> Available, to be downloaded again.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "upkeep/update_download.h"
#include "upkeep/update_feed.h"
#include "upkeep/update_install.h"
#include "upkeep/update_settings.h"

namespace corvanel {

inline constexpr std::string_view ALREADY_CHECKING_MESSAGE =
    "Corvanel is already checking for updates.";
inline constexpr std::string_view UNSUPPORTED_FEED_MESSAGE =
    "This version can't read the update feed. Download the latest Corvanel from the website.";
// The feed format this program reads.
inline constexpr std::int64_t READ_FEED_SCHEMA = 1;

// What the window side does after a flow call, in this order: log lines, save, banners, the
// message, the download.
struct UpdateFlowEffects {
  std::vector<std::string> update_log;   // each through append_update_log
  std::optional<std::string> error_log;  // logged at ERROR
  bool save_settings = false;
  bool refresh_banners = false;
  std::optional<std::string> message;     // the "Software Update" information box
  std::optional<UpdateRelease> download;  // start the download worker on this release
};

// A download of this version left by an earlier run that still verifies, or nothing.
using StagedUpdateLookup = std::function<std::optional<ReadyUpdate>(const UpdateRelease&)>;

// The status to hand to the check thread as the one before the check, or nothing when no check
// starts (one runs or a download does, or an update is ready).
std::optional<UpdateStatus> begin_update_check(UpdaterState& state, bool interactive,
                                               UpdateFlowEffects& effects);

void apply_update_check_outcome(UpdaterState& state, UpdateCheckOutcome outcome,
                                const UpdateStatus& previous, bool interactive,
                                const StagedUpdateLookup& find_staged, UpdateFlowEffects& effects);

void apply_update_download_result(UpdaterState& state, const std::string& version,
                                  UpdateDownloadResult result, bool interactive,
                                  UpdateFlowEffects& effects);

// Whether an offered newer version is downloaded now. Automatic downloads of one version stop
// after it has failed twice in a row; asking for it always downloads.
bool should_download_update(const UpdateSettings& settings, std::string_view version,
                            bool interactive);

// The Download button of an offered version: status Downloading and the worker to start.
void begin_offered_download(UpdaterState& state, UpdateFlowEffects& effects);

// ---- The banner ------------------------------------------------------------------------------

// Stored in the window's banner, one per button; the numbers are the codes the buttons keep.
enum class BannerAction : std::uint8_t {
  None = 0,
  ReleaseNotes = 1,
  RestartNow = 2,
  InstallLater = 3,
  SkipVersion = 4,
  ShowDownload = 5,
  Download = 6,
  RemindLater = 7,
  ShowLog = 8,
  DismissFailure = 9,
};

inline constexpr std::size_t BANNER_BUTTONS = 5;

struct BannerContent {
  std::string text;
  std::array<BannerAction, BANNER_BUTTONS> actions{};  // unused buttons hold None

  bool operator==(const BannerContent&) const = default;
};

// The banner for the state; nothing when none shows. A failed installation shows whatever else
// holds; Later hides an offer until it is shown afresh.
std::optional<BannerContent> update_banner_content(const UpdaterState& state,
                                                   bool program_folder_writable);
// The button's label ("Download 1.2.0" for ShowDownload with a ready version); empty for None.
std::string banner_action_label(BannerAction action, const UpdateStatus& status);
// RestartNow and ShowDownload are the banner's default buttons.
bool banner_action_is_default(BannerAction action);

// The choices that change only the state: Later (either kind), Skip This Version and Dismiss.
// Any other action changes nothing.
void apply_banner_choice(UpdaterState& state, BannerAction action, UpdateFlowEffects& effects);

// Restart Now succeeded: the program at program_path starts when the process ends, and nothing
// more is installed then.
void mark_restart_after_install(UpdaterState& state);

// Restart Now's installation failed with this text. The ready update stays offered while its
// staged program is still there; one that failed its check was removed, so its release is offered
// for a new download and nothing is left to install at exit.
void apply_install_failure(UpdaterState& state, const std::string& error,
                           bool staged_program_remains, UpdateFlowEffects& effects);

// The release of an Available, Downloading or Ready status.
const UpdateRelease* offered_release(const UpdateStatus& status);

}  // namespace corvanel
