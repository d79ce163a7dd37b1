// The updater's UI-thread side that start-up and the end of the process need: the one
// UpdaterState, the download worker, the installation, the start-up housekeeping and the work
// after the message loop. The check flow and the banner plug in through UpdateFlow.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "shell/app.h"
#include "upkeep/update_download.h"
#include "upkeep/update_install.h"

namespace corvanel::shell {

class MainWindow;

// The one UpdaterState, lent out one borrow at a time on the UI thread. A second borrow while
// one is alive is a broken invariant (raised as an internal failure): end every borrow before a
// message box, dialog or message pump, since those can run another updater handler.
class UpdaterAccess {
 public:
  explicit UpdaterAccess(UpdaterState& state);
  UpdaterAccess(UpdaterAccess&& other) noexcept;
  UpdaterAccess(const UpdaterAccess&) = delete;
  UpdaterAccess& operator=(const UpdaterAccess&) = delete;
  UpdaterAccess& operator=(UpdaterAccess&&) = delete;
  ~UpdaterAccess();

  UpdaterState* operator->() const { return state_; }
  UpdaterState& operator*() const { return *state_; }

 private:
  UpdaterState* state_;
};
UpdaterAccess updater_state();
// Copies for readers that hold no borrow (the settings pages).
UpdateSettings updater_settings_copy();
UpdateStatus updater_status_copy();
std::optional<std::filesystem::path> updater_program_path();

// What the update check flow supplies once it exists. Until then a download's result only moves
// the status and the update log, and the timer's check has nothing to start.
struct UpdateFlow {
  std::function<void(std::string version, UpdateDownloadResult result, bool interactive)>
      apply_download_result;
  std::function<void(bool interactive)> start_check;
  // Every main window's banner brought up to date with the state, or one new window's.
  std::function<void()> refresh_banners;
  std::function<void(MainWindow& window)> sync_banner;
};
void set_update_flow(UpdateFlow flow);
// A new main window, once shown and laid out, shows the banner the state calls for.
void sync_new_window_update_banner(MainWindow& window);

// On the UI thread, queued by the download worker.
void apply_update_download_result(std::string version, UpdateDownloadResult result,
                                  bool interactive);
// Queued by the update timer: a background check when automatic checks are on.
void run_scheduled_update_check();

// Status Downloading, then the worker fetches and stages the release.
void start_update_download(App& app, UpdateRelease release, bool interactive);
std::expected<void, std::string> install_downloaded_update(App& app,
                                                           const update_status::Ready& ready);

struct HousekeepingThreads {
  bool cleanup = false;
  bool timer = false;
};
// Once per process, after the first main window exists; arguments are the command line's.
HousekeepingThreads run_update_housekeeping(App& app, std::span<const std::string> arguments = {});

// After the message loop: the relaunch Restart Now asked for, or the install left for exit.
void finish_update_at_exit(App& app);

// How programs are started at exit; tests put a recorder in. Returns the one it replaced.
ProgramStarter set_program_starter(ProgramStarter starter);
// Starts the program with no arguments, or with these, detached from this process.
Status start_detached_program(const std::filesystem::path& program);
Status start_detached_program(const std::filesystem::path& program,
                              std::span<const std::string> arguments);
// The running program's file.
std::optional<std::filesystem::path> running_program_path();

}  // namespace corvanel::shell
