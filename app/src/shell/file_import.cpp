#include "shell/file_import.h"

#include <windows.h>

#include <algorithm>
#include <span>

#include "kit/timers.h"
#include "kit/win.h"
#include "shell/app.h"
#include "shell/main_window.h"

namespace corvanel::shell {

namespace {

// The window whose timer will refresh, while one is set; once that window has left the App's list
// its timer has gone with it and the next event sets one on the new first window.
thread_local HWND refresh_pending = nullptr;

void CALLBACK refresh_now(HWND window, UINT, UINT_PTR id, DWORD) {
  win::kill_window_timer(window, id);
  refresh_pending = nullptr;
  if (auto the_app = app()) the_app->refresh_import_progress();
}

}  // namespace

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

void schedule_import_progress_refresh(App& app) {
  // No system call here: this runs for every event of every job.
  HWND target = app.first_window();
  if (refresh_pending && refresh_pending == target) return;
  refresh_pending = target;
  if (!target) return;
  win::set_window_timer(target, IMPORT_REFRESH_TIMER_ID, IMPORT_REFRESH_DELAY_MS, &refresh_now);
}

}  // namespace corvanel::shell
