#include "shell/file_import.h"

#include <windows.h>

#include <algorithm>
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
      win::message_box(owner, NOT_EPUB_FILES_TEXT, win::PRODUCT_NAME, MB_OK | MB_ICONINFORMATION);
    }
  }
  app.refresh_import_progress();
}

ImportStatus import_status(const std::vector<ImportJobSnapshot>& jobs) {
  ImportStatus status;
  std::vector<const ImportJobSnapshot*> running;
  const ImportJobSnapshot* last_failed = nullptr;
  for (const ImportJobSnapshot& job : jobs) {
    if (job.state == ImportJobState::Running) running.push_back(&job);
    if (job.state == ImportJobState::Failed) last_failed = &job;
  }
  if (!running.empty()) {
    status.text = running.front()->title + " \u2014 " + running.front()->status;
    if (running.size() > 1) status.text += "  (+" + std::to_string(running.size() - 1) + " more)";
    status.bar_shown = true;
    status.fraction = running.front()->progress;
  } else if (last_failed) {
    status.text = last_failed->title + ": " + last_failed->status;
  } else if (!jobs.empty()) {
    status.text = jobs.back().title + " \u2014 " + jobs.back().status;
  }
  return status;
}

void App::refresh_import_progress() {
  ImportStatus status = library_ ? import_status(library_->incomplete_jobs()) : ImportStatus{};
  for (const auto& window : windows()) {
    window->set_progress(status.text, status.bar_shown, status.fraction, status.bar_shown);
  }
}

}  // namespace corvanel::shell
