/*
 * Brings the updater's state up to date at start and holds the bodies of its background work. The
 * housekeeping steps load the settings first, because the version comparison reads them, and their
 * result tells the caller whether remove_old_program has work. Sleeping and waiting are passed in,
 * so neither loop depends on a real clock.
 */
#include "upkeep/update_housekeeping.h"

#include <fmt/format.h>

#include <algorithm>

#include "upkeep/app_version.h"
#include "upkeep/folder_tree.h"
#include "upkeep/update_folders.h"
#include "util/log.h"
#include "util/platform.h"
#include "util/unicode.h"

namespace corvanel {

namespace fs = std::filesystem;

bool run_update_housekeeping_steps(UpdaterState& state, Store& store, const fs::path& data_folder) {
  if (state.housekeeping_done) return false;
  state.housekeeping_done = true;
  auto stored = read_update_settings(store);
  state.settings_unread = !stored;
  state.settings = stored.value_or(UpdateSettings{});

  // The marker lies in the updates folder, so it must be read before a version change clears that
  // folder. Deleting it here makes one failure show up at one start only.
  fs::path marker = install_failed_marker_path(data_folder);
  if (auto text = read_file(marker)) {
    std::error_code ignored;
    fs::remove(marker, ignored);
    std::string reason(unicode::trim_white_space(*text));
    append_update_log(data_folder, fmt::format("the last install failed: {}", reason));
    state.install_failure = reason;
  }

  const std::optional<std::string>& last = state.settings.lastRunVersion;
  if (!last || *last != APP_VERSION) {
    // With no recorded version there is nothing to compare, so the version is recorded but nothing
    // is cleared.
    if (last) {
      append_update_log(data_folder, fmt::format("now running {} (was {})", APP_VERSION, *last));
      clear_updates_folder(updates_folder(data_folder));
    }
    state.settings.lastRunVersion = std::string(APP_VERSION);
    // After a failed read, saving would turn the user's choices back to the defaults; the next
    // start tries again.
    if (!state.settings_unread) {
      if (auto saved = save_update_settings(state.settings, store); !saved) {
        log_error_context("Update settings", saved.error());
      }
    }
  }
  return state.program_path && path_exists(old_program_path(*state.program_path));
}

bool automatic_update_checks_enabled(const std::optional<std::string>& no_update_check,
                                     std::span<const std::string> arguments) {
  if (no_update_check && *no_update_check == "1") return false;
  return std::ranges::find(arguments, "--self-test") == arguments.end();
}

bool remove_old_program(const fs::path& program, const fs::path& data_folder, const SleepFor& sleep,
                        int attempts) {
  fs::path old = old_program_path(program);
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (path_exists(old)) {
      std::error_code ec;
      // remove returns false without an error when the file was already gone, so success needs
      // both tests. Windows refuses while the old program still runs, hence the retries: 60
      // attempts with 500 ms pauses last about 30 s.
      if (fs::remove(old, ec) && !ec) {
        append_update_log(data_folder, fmt::format("removed {}", path_to_utf8(old)));
        return true;
      }
    }
    sleep(OLD_PROGRAM_CLEANUP_PAUSE);
  }
  return false;
}

void run_update_timer(const std::function<bool(std::chrono::seconds)>& wait,
                      const std::function<void()>& fire) {
  if (!wait(FIRST_UPDATE_CHECK_DELAY)) return;
  do {
    fire();
  } while (wait(UPDATE_CHECK_INTERVAL));
}

}  // namespace corvanel
