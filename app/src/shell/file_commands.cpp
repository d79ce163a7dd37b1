#include "shell/file_commands.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "kit/dialog.h"
#include "kit/win.h"
#include "shell/app.h"
#include "shell/failure_hook.h"
#include "shell/main_window.h"
#include "shell/ui_queue.h"
#include "shell/updater.h"
#include "upkeep/backup.h"
#include "upkeep/markdown_export.h"
#include "util/log.h"
#include "util/platform.h"
#include "util/thread_guard.h"
#include "util/timestamp.h"

namespace corvanel::shell {

namespace fs = std::filesystem;

namespace {

class RunningProgramLauncher : public ProgramLauncher {
 public:
  Status start_again(std::span<const std::string> arguments) override {
    std::optional<fs::path> program = running_program_path();
    if (!program) return fail(CoreError::message("The program's own path is unknown."));
    return start_detached_program(*program, arguments);
  }
};

constexpr std::string_view RESTORE_WAITS_TEXT =
    "The restore is ready; it is applied when Corvanel starts again.";

std::mutex seams_mutex;

std::shared_ptr<ProgramLauncher>& launcher_slot() {
  static std::shared_ptr<ProgramLauncher> slot = std::make_shared<RunningProgramLauncher>();
  return slot;
}

std::shared_ptr<ProgramLauncher> current_launcher() {
  std::lock_guard lock(seams_mutex);
  return launcher_slot();
}

WorkerRunner& runner_slot() {
  static WorkerRunner slot;
  return slot;
}

// A thread that cannot be started is logged and returned, for the command to end with its own
// failure box: otherwise its progress text would stay while nothing runs.
Status run_worker(std::string name, std::function<void()> work) {
  WorkerRunner runner;
  {
    std::lock_guard lock(seams_mutex);
    runner = runner_slot();
  }
  // "Backup thread" and the like.
  std::string context = name + " thread";
  context[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(context[0])));
  try {
    if (runner) {
      runner(std::move(name), std::move(work));
    } else {
      start_guarded_thread(std::move(name), std::move(work)).detach();
    }
  } catch (const std::system_error& error) {
    log_error_context(context, error.what());
    return fail(CoreError::message(error.code().message()));
  }
  return {};
}

// ---- Running backups and exports --------------------------------------------------------------

enum class FileWorkKind { Backup, Export };

struct FileWork {
  std::uint64_t id = 0;
  FileWorkKind kind = FileWorkKind::Backup;
  std::shared_ptr<std::atomic<bool>> stop;
};

struct FileWorkList {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<FileWork> running;
  std::uint64_t next_id = 1;
};

FileWorkList& file_work() {
  static FileWorkList list;
  return list;
}

// Lists the work for the life of its worker's body, whatever way that body ends.
class ListedFileWork {
 public:
  explicit ListedFileWork(FileWorkKind kind) : stop_(std::make_shared<std::atomic<bool>>(false)) {
    FileWorkList& list = file_work();
    std::lock_guard lock(list.mutex);
    id_ = list.next_id++;
    list.running.push_back({id_, kind, stop_});
  }
  ListedFileWork(const ListedFileWork&) = delete;
  ListedFileWork& operator=(const ListedFileWork&) = delete;
  ~ListedFileWork() {
    FileWorkList& list = file_work();
    {
      std::lock_guard lock(list.mutex);
      std::erase_if(list.running, [&](const FileWork& work) { return work.id == id_; });
    }
    list.changed.notify_all();
  }
  bool stop_asked() const { return stop_->load(); }

 private:
  std::uint64_t id_ = 0;
  std::shared_ptr<std::atomic<bool>> stop_;
};

// The window of the handle when it is still one of the App's main windows.
std::shared_ptr<MainWindow> open_window(HWND hwnd) {
  auto the_app = app();
  if (!the_app) return nullptr;
  for (const auto& window : the_app->windows()) {
    if (window->hwnd() == hwnd) return window;
  }
  return nullptr;
}

// Where a worker's outcome is told: the window that started it, else, once that one has closed,
// any main window still open, so that a saved archive or a failure is not known to the log alone.
struct OutcomeWindow {
  std::shared_ptr<MainWindow> window;
  bool started_it = false;
};

OutcomeWindow outcome_window(HWND hwnd) {
  if (auto own = open_window(hwnd)) return {std::move(own), true};
  auto the_app = app();
  if (!the_app) return {};
  auto open = the_app->windows();
  if (open.empty()) return {};
  return {open.front(), false};
}

void info_box(HWND owner, std::string_view text) {
  win::message_box(owner, text, win::PRODUCT_NAME, MB_OK | MB_ICONINFORMATION);
}

void error_box(HWND owner, const std::string& text) {
  log_error(text);
  win::message_box(owner, text, win::PRODUCT_NAME, MB_OK | MB_ICONERROR);
}

// A command whose worker never started (and so is no longer listed): its progress goes and the
// failure is its own.
void show_not_started(MainWindow& window, const std::string& failure_text) {
  window.set_work_progress("", false, 0.0);
  error_box(window.hwnd(), failure_text);
}

// The outcome of a worker, back on the UI thread for the window that started it, or another one
// still open. failure: the text of a failure to tell, empty for none (a stop asked is none);
// logged even when no window is left.
void deliver(HWND hwnd, std::string failure, std::function<void(MainWindow&)> show) {
  post_to_ui_from_worker([hwnd, failure = std::move(failure), show = std::move(show)] {
    OutcomeWindow target = outcome_window(hwnd);
    if (target.window) {
      // Another window's progress line is its own work's.
      if (target.started_it) target.window->set_work_progress("", false, 0.0);
      show(*target.window);
    } else if (!failure.empty()) {
      log_error(failure);
    }
  });
}

}  // namespace

std::optional<std::string> unfinished_file_work_question() {
  FileWorkList& list = file_work();
  std::lock_guard lock(list.mutex);
  auto running = [&](FileWorkKind kind) {
    return std::any_of(list.running.begin(), list.running.end(),
                       [&](const FileWork& work) { return work.kind == kind; });
  };
  if (running(FileWorkKind::Backup)) {
    return "A backup is still being written. Stop it and close?";
  }
  if (running(FileWorkKind::Export)) {
    return "An export is still being written. Stop it and close?";
  }
  return std::nullopt;
}

void stop_file_work() {
  FileWorkList& list = file_work();
  std::lock_guard lock(list.mutex);
  for (const FileWork& work : list.running) work.stop->store(true);
}

bool wait_for_stopped_file_work(std::chrono::milliseconds limit) {
  FileWorkList& list = file_work();
  std::unique_lock lock(list.mutex);
  return list.changed.wait_for(lock, limit, [&] {
    return std::none_of(list.running.begin(), list.running.end(),
                        [](const FileWork& work) { return work.stop->load(); });
  });
}

std::shared_ptr<ProgramLauncher> set_program_launcher(std::shared_ptr<ProgramLauncher> launcher) {
  std::lock_guard lock(seams_mutex);
  if (!launcher) launcher = std::make_shared<RunningProgramLauncher>();
  return std::exchange(launcher_slot(), std::move(launcher));
}

WorkerRunner set_worker_runner(WorkerRunner runner) {
  std::lock_guard lock(seams_mutex);
  return std::exchange(runner_slot(), std::move(runner));
}

void MainWindow::back_up_library() {
  if (!app_) return;
  std::string today = format_db_timestamp(now_unix_seconds()).substr(0, 10);
  std::optional<std::string> chosen =
      win::save_file_dialog(window_, "Back Up Library", {{"Zip archives", "*.zip"}},
                            "Corvanel Backup " + today + ".zip", "zip");
  if (!chosen) return;
  ExportContext context = ExportContext::make(app_->store(), app_->data_folder());
  set_work_progress("Backing up\u2026", true, 0.5);
  fs::path destination = path_from_utf8(*chosen);
  HWND hwnd = window_;
  auto listed = std::make_shared<ListedFileWork>(FileWorkKind::Backup);
  Status started = run_worker("backup", [destination, context, hwnd,
                                         listed = std::move(listed)]() mutable {
    BackupOptions options;
    options.after_entry = [&listed](std::string_view) -> Status {
      if (listed->stop_asked()) return fail(CoreError::cancelled());
      return {};
    };
    auto outcome = run_backup(destination, context, options);
    if (!outcome && outcome.error().is_cancelled()) {
      log_info_owned("Backup to " + path_to_utf8(destination) + " stopped: Corvanel was closed");
    }
    listed.reset();
    std::string failure;
    if (!outcome && !outcome.error().is_cancelled()) failure = backup_failure_text(outcome.error());
    std::optional<std::string> saved;
    if (outcome) saved = backup_saved_text(destination, *outcome);
    deliver(hwnd, failure, [saved = std::move(saved), failure](MainWindow& window) {
      if (saved) {
        info_box(window.hwnd(), *saved);
      } else if (!failure.empty()) {
        error_box(window.hwnd(), failure);
      }
    });
  });
  if (!started) show_not_started(*this, backup_failure_text(started.error()));
}

void MainWindow::restore_from_backup() {
  if (!app_) return;
  std::vector<std::string> chosen = win::open_file_dialog(
      window_, "Restore from Backup", {{"Corvanel backups (*.zip)", "*.zip"}}, false);
  if (chosen.empty()) return;
  int answer = win::message_box(
      window_,
      "Restore this backup? It replaces your current library (the current one is kept in a "
      "library-before-restore folder). Corvanel will restart.",
      win::PRODUCT_NAME, MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2);
  if (answer != IDOK) return;
  // Extracting and checking a large archive takes a while; the window stays responsive.
  set_work_progress("Checking the backup\u2026", true, 0.5);
  fs::path archive = path_from_utf8(chosen.front());
  DataFolder folder = app_->data_folder();
  HWND hwnd = window_;
  Status started = run_worker("restore", [archive, folder, hwnd] {
    Status outcome = stage_restore(folder, archive);
    post_to_ui_from_worker([archive, outcome, hwnd] {
      OutcomeWindow target = outcome_window(hwnd);
      if (target.started_it) target.window->set_work_progress("", false, 0.0);
      if (!outcome) {
        // Logged even when no window is left; the box needs one.
        if (target.window) {
          error_box(target.window->hwnd(), restore_failure_text(outcome.error()));
        } else {
          log_error(restore_failure_text(outcome.error()));
        }
        return;
      }
      // Staged: the next start applies it, whether or not this start succeeds. A dialog the
      // user keeps open keeps the program too, and the restore waits for its next start.
      if (!win::close_open_dialogs()) {
        if (target.window) target.window->set_status_text(RESTORE_WAITS_TEXT);
        return;
      }
      const std::string arguments[] = {std::string(APPLY_RESTORE_ARGUMENT)};
      if (auto started = current_launcher()->start_again(arguments); !started) {
        log_message("WARN", "Couldn't start Corvanel again after staging a restore: " +
                                started.error().format_message());
      }
      if (auto the_app = shell::app()) the_app->close_all_windows();
    });
  });
  if (!started) show_not_started(*this, restore_failure_text(started.error()));
}

void MainWindow::export_notes_and_studies() {
  if (!app_) return;
  std::optional<std::string> chosen =
      win::save_file_dialog(window_, "Choose where to export (a file name is not needed)",
                            {{"Markdown", "*.md"}}, "Corvanel Notes.md", "md");
  if (!chosen) return;
  fs::path path = path_from_utf8(*chosen);
  // Only the folder counts; a bare name is taken as the folder itself.
  fs::path folder = path.has_parent_path() ? path.parent_path() : path;
  ExportContext context = ExportContext::make(app_->store(), app_->data_folder());
  set_work_progress("Exporting\u2026", true, 0.5);
  HWND hwnd = window_;
  auto listed = std::make_shared<ListedFileWork>(FileWorkKind::Export);
  Status started = run_worker("export", [folder, context, hwnd,
                                         listed = std::move(listed)]() mutable {
    Result<ExportedFiles> written =
        write_markdown_export(*context.store, folder, [&listed] { return listed->stop_asked(); });
    if (!written && written.error().is_cancelled()) {
      log_info_owned("Export to " + path_to_utf8(folder) + " stopped: Corvanel was closed");
    }
    listed.reset();
    std::string failure;
    if (!written && !written.error().is_cancelled()) {
      failure = "Export failed: " + written.error().format_message();
    }
    deliver(hwnd, failure, [written, failure](MainWindow& window) {
      if (written) {
        info_box(window.hwnd(), "Exported:\n" + path_to_utf8(written->notes) + "\n" +
                                    path_to_utf8(written->studies));
      } else if (!failure.empty()) {
        error_box(window.hwnd(), failure);
      }
    });
  });
  if (!started) show_not_started(*this, "Export failed: " + started.error().format_message());
}

}  // namespace corvanel::shell
