// The update banner of each main window: its label and five buttons (ids 1700 to 1704, built
// hidden by the window) showing what upkeep/update_flow says for the updater's state, and what
// each button does.
//
// UI thread only. A banner's actions live in the window's UpdateBar beside its controls; a click
// reaches on_update_banner_button queued after the click's own message, through a weak link, so
// a window closed meanwhile is ignored. Boxes and the release notes dialog open with no borrow
// of the updater's state held.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "shell/main_window.h"

namespace corvanel::updater {

// Brings the window's banner up to date; true when the window must be laid out again (the
// banner appeared, went, or shows other buttons).
bool sync_update_banner(shell::MainWindow& window);
// Every open main window's banner, each laid out again when it changed.
void refresh_update_banners();

// Whether the running program's folder takes a new file, so the update can be put in place.
bool program_folder_writable();

void on_update_banner_button(std::weak_ptr<shell::MainWindow> window, int id);

// What the banner reaches outside this folder; tests replace these.
struct BannerSeams {
  // Whether an Ask AI answer is still coming in, in that window.
  std::function<bool(shell::MainWindow& window)> answer_running;
  // Shows the downloaded archive in Explorer.
  std::function<void(const std::filesystem::path& file)> select_in_explorer;
};
// Empty members fall back to the defaults (no answer running; explorer.exe /select).
BannerSeams set_banner_seams(BannerSeams seams);

}  // namespace corvanel::updater
