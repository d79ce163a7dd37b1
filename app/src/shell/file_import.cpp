#include "shell/file_import.h"

#include <windows.h>

#include <span>

#include "kit/win.h"
#include "shell/app.h"
#include "shell/main_window.h"

namespace corvanel::shell {

void import_epub_files(App& app, std::vector<std::filesystem::path> paths) {
  bool started = false;
  if (app.library()) {
    std::span<const std::filesystem::path> rest(paths);
    while (start_import_of_first_epub(*app.library(), rest)) started = true;
  }
  if (!started && !paths.empty()) {
    if (HWND owner = app.target_window()) {
      win::message_box(owner, "Those files could not be imported. Choose EPUB (.epub) files.",
                       win::PRODUCT_NAME, MB_OK | MB_ICONINFORMATION);
    }
  }
  app.refresh_import_progress();
}

ImportStatus import_status(const std::vector<ImportJobSnapshot>& incomplete) {
  const ImportJobSnapshot* first_running = nullptr;
  std::size_t running = 0;
  const ImportJobSnapshot* last_failed = nullptr;
  for (const ImportJobSnapshot& job : incomplete) {
    if (job.state == ImportJobState::Running) {
      if (!first_running) first_running = &job;
      ++running;
    } else if (job.state == ImportJobState::Failed) {
      last_failed = &job;
    }
  }
  if (first_running) {
    std::string text = first_running->title + " \u2014 " + first_running->status;
    if (running > 1) text += "  (+" + std::to_string(running - 1) + " more)";
    return {std::move(text), true, first_running->progress};
  }
  if (last_failed) return {last_failed->title + ": " + last_failed->status, false, 0.0};
  if (!incomplete.empty()) {
    return {incomplete.back().title + " \u2014 " + incomplete.back().status, false, 0.0};
  }
  return {};
}

void App::refresh_import_progress() {
  ImportStatus status = library_ ? import_status(library_->incomplete_jobs()) : ImportStatus{};
  for (const auto& window : windows()) {
    window->set_progress(status.text, status.bar_shown, status.fraction, status.bar_shown);
  }
}

}  // namespace corvanel::shell
