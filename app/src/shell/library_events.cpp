/*
 * Answers a queued library event on the UI thread by asking for a delayed status-line refresh and,
 * when a version changed, bringing the open windows up to date before the one follower runs.
 */
#include "shell/library_events.h"

#include <utility>
#include <variant>

#include "shell/app.h"
#include "shell/file_import.h"
#include "shell/main_window.h"

namespace corvanel::shell {

namespace {

VersionChangeFollower& follower() {
  static VersionChangeFollower slot;
  return slot;
}

}  // namespace

VersionChangeFollower set_version_change_follower(VersionChangeFollower next) {
  // Hands back the old follower, so a caller can restore it when it is done.
  return std::exchange(follower(), std::move(next));
}

// Job events end after the refresh request; only a version change walks the windows.
void on_library_changed(const LibraryEvent& event) {
  auto the_app = app();
  if (!the_app) return;
  schedule_import_progress_refresh(*the_app);
  const auto* changed = std::get_if<LibraryEvent::VersionChanged>(&event.value);
  if (!changed) return;
  for (const auto& window : the_app->windows()) {
    window->panes().reader->on_version_changed(changed->version_id);
    window->reload_sidebar_versions();
    // The Version submenu lists the installed versions.
    window->build_menu_bar();
    window->refresh_chrome();
  }
  // A copy: the follower may set another one.
  if (VersionChangeFollower follow = follower()) follow();
}

}  // namespace corvanel::shell
