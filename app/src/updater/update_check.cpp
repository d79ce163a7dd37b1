/*
 * Runs an update check from request to result. start_update_check marks the state on the UI thread
 * and starts a worker on run_update_check, which reads the feed and posts its outcome back to
 * apply_update_check_result. Each step that touches the state only collects UpdateFlowEffects;
 * carry_out performs them once the access to the state has ended. install_update_flow connects all
 * this to the shell and must run before the menu command or the banner's buttons can do anything.
 */
#include "updater/update_check.h"

#include <fmt/format.h>
#include <windows.h>

#include "kit/win.h"
#include "platform/windows_services.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/main_layout.h"
#include "shell/main_window.h"
#include "shell/menu_bar.h"
#include "shell/ui_queue.h"
#include "shell/updater.h"
#include "updater/update_banner.h"
#include "upkeep/app_version.h"
#include "upkeep/update_folders.h"
#include "util/log.h"
#include "util/thread_guard.h"

namespace corvanel::updater {

namespace {

constexpr std::string_view MESSAGE_CAPTION = "Software Update";

}  // namespace

void show_update_message(const std::string& text) {
  HWND owner = GetActiveWindow();
  // GetActiveWindow sees only this thread's windows and gives null while another program is in
  // front, as can happen when a background check ends; the App's target window then owns the box.
  if (!owner) {
    if (auto app = shell::app()) owner = app->target_window();
  }
  win::message_box(owner, text, MESSAGE_CAPTION, MB_OK | MB_ICONINFORMATION);
}

// Must be called without the updater's state held: it takes copies of the settings, redraws
// banners that read the state, and may open a box whose loop runs other handlers. The log lines
// come first, so they are written even if a later step fails.
void carry_out(UpdateFlowEffects effects, bool interactive) {
  std::shared_ptr<shell::App> app = shell::app();
  if (!app) return;
  for (const std::string& line : effects.update_log) {
    append_update_log(app->data_folder().path, line);
  }
  if (effects.error_log) log_error(*effects.error_log);
  // A failed save is logged and the remaining effects still go ahead.
  if (effects.save_settings && app->store()) {
    if (auto saved = save_update_settings(shell::updater_settings_copy(), *app->store()); !saved) {
      log_error_context("Update settings", saved.error());
    }
  }
  if (effects.refresh_banners) refresh_update_banners();
  // Before the box: a modal box would hold the download back until it is closed.
  if (effects.download)
    shell::start_update_download(*app, std::move(*effects.download), interactive);
  if (effects.message) show_update_message(*effects.message);
}

void start_update_check(bool interactive) {
  if (!shell::app()) return;
  UpdateFlowEffects effects;
  std::optional<UpdateStatus> previous;
  std::optional<std::string> skipped;
  std::filesystem::path updates = updates_folder(shell::app()->data_folder().path);
  {
    // The block ends this access before carry_out. The skipped version is copied here because the
    // worker may not read the state.
    shell::UpdaterAccess state = shell::updater_state();
    previous = begin_update_check(*state, interactive, effects);
    skipped = state->settings.skipped;
  }
  carry_out(std::move(effects), interactive);
  // No previous status means begin_update_check started nothing; its effects, such as a message,
  // have been carried out already.
  if (!previous) return;
  try {
    // The worker owns copies of all it needs and is detached, so nothing waits for it when the
    // program closes.
    start_guarded_thread("", [skipped = std::move(skipped), previous = std::move(*previous),
                              updates = std::move(updates), interactive]() mutable {
      run_update_check(std::move(skipped), std::move(previous), updates, interactive);
    }).detach();
  } catch (const std::system_error& e) {
    raise_internal_failure(fmt::format("The update check couldn't start: {}", e.what()));
  }
}

void run_update_check(std::optional<std::string> skipped, UpdateStatus previous,
                      const std::filesystem::path& updates, bool interactive) {
  UpdateCheckOutcome outcome;
  // A feed that can't be resolved becomes an ordinary failed outcome and takes the same way back
  // to the UI thread.
  if (auto feed = resolve_update_feed(); !feed) {
    outcome = UpdateCheckFailed{feed.error()};
  } else {
    std::shared_ptr<UrlFetcher> fetcher = make_url_fetcher();
    outcome = check_update_feed(*fetcher, *feed, APP_VERSION, skipped, interactive);
  }
  // Reading the staged program's header and hashing the archive take a while: here, not on the
  // UI thread.
  std::optional<ReadyUpdate> staged;
  // Only an offered version is looked for on disk; other outcomes leave staged empty.
  if (auto* available = std::get_if<UpdateAvailable>(&outcome)) {
    staged = find_staged_update(updates, available->release);
  }
  shell::post_to_ui_from_worker([outcome = std::move(outcome), previous = std::move(previous),
                                 staged = std::move(staged), interactive]() mutable {
    apply_update_check_result(std::move(outcome), std::move(previous), std::move(staged),
                              interactive);
  });
}

void apply_update_check_result(UpdateCheckOutcome outcome, UpdateStatus previous,
                               std::optional<ReadyUpdate> staged, bool interactive) {
  // The App may have closed while the worker ran; the result is then dropped.
  if (!shell::app()) return;
  UpdateFlowEffects effects;
  // The callback ignores the release it is given: the worker has already looked for the one this
  // outcome offers, so no disk work happens while the state is held.
  apply_update_check_outcome(
      *shell::updater_state(), std::move(outcome), previous, interactive,
      [&](const UpdateRelease&) { return staged; }, effects);
  carry_out(std::move(effects), interactive);
}

void install_update_flow() {
  shell::set_update_flow({
      .apply_download_result =
          [](std::string version, UpdateDownloadResult result, bool interactive) {
            UpdateFlowEffects effects;
            apply_update_download_result(*shell::updater_state(), version, std::move(result),
                                         interactive, effects);
            carry_out(std::move(effects), interactive);
          },
      .start_check = start_update_check,
      .refresh_banners = refresh_update_banners,
      .sync_banner = [](shell::MainWindow& window) { (void)sync_update_banner(window); },
  });
  shell::set_command_handler(shell::cmd::CHECK_FOR_UPDATES, shell::cmd::CHECK_FOR_UPDATES,
                             [](shell::MainWindow&, int) { start_update_check(true); });
  // The range includes both ends, so five ids are taken; it must grow with BANNER_BUTTONS.
  shell::set_command_handler(shell::ids::UPDATE_FIRST, shell::ids::UPDATE_FIRST + 4,
                             [](shell::MainWindow& window, int id) {
                               on_update_banner_button(window.weak_from_this(), id);
                             });
}

}  // namespace corvanel::updater
