#include "shell/entry.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "kit/console.h"
#include "kit/win.h"
#include "scripture/reader_settings.h"
#include "scripture/start_version.h"
#include "scripture/store.h"
#include "shell/app.h"
#include "shell/failure_hook.h"
#include "shell/file_commands.h"
#include "shell/file_import.h"
#include "shell/launch_options.h"
#include "shell/library_events.h"
#include "shell/main_window.h"
#include "shell/message_loop.h"
#include "shell/served_folders.h"
#include "shell/startup_threads.h"
#include "kit/theme.h"
#include "shell/ui_queue.h"
#include "shell/updater.h"
#include "util/data_folder.h"
#include "util/file.h"
#include "util/log.h"
#include "util/platform.h"
#include "platform/webview2/loader.h"
#include "platform/windows_services.h"
#include "library/service_hosts.h"
#include "upkeep/staged_restore.h"
#include "util/timestamp.h"

namespace corvanel::shell {

namespace {

// How long the program's end waits for a stopped backup or export: a backup stops after the
// entry it is zipping, and the database copy before the first entry can take a while.
constexpr std::chrono::seconds STOPPED_WORK_WAIT{15};

// Set by the composition root before run_program; read once on the UI thread.
CommandLineSelfTest COMMAND_LINE_SELFTEST;

// list view, tree view, bar, tab, up-down, progress, hot-key, animate and standard classes
constexpr DWORD COMMON_CONTROL_CLASSES = 0x40FF;

// A program started from a console writes the self-test there; a GUI program has no standard
// streams of its own, so those that were not handed over are opened on the console.
void attach_parent_console() {
  bool had_out = GetStdHandle(STD_OUTPUT_HANDLE) != nullptr;
  bool had_err = GetStdHandle(STD_ERROR_HANDLE) != nullptr;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!had_out) (void)_wfreopen(L"CONOUT$", L"w", stdout);
  if (!had_err) (void)_wfreopen(L"CONOUT$", L"w", stderr);
}

// Looked up at run time: Windows 10 before 1703 lacks it, and the program must still start there.
void set_per_monitor_dpi_awareness() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  FARPROC found = user32 ? GetProcAddress(user32, "SetProcessDpiAwarenessContext") : nullptr;
  auto set = reinterpret_cast<SetContext>(reinterpret_cast<void (*)()>(found));
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
  if (set) set(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)));
}

void prepare_process() {
  set_per_monitor_dpi_awareness();
  (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX controls{sizeof(controls), COMMON_CONTROL_CLASSES};
  InitCommonControlsEx(&controls);
}

void error_box(std::string_view text) {
  win::message_box(nullptr, text, win::PRODUCT_NAME, MB_OK | MB_ICONERROR);
}

void start_log(const DataFolder& folder) {
  (void)create_dir_all_owned(folder.logs_dir());
  LogFileGuard guard = lock_log_file();
  if (!guard.was_broken()) guard.state.path = folder.log_file();
}

FirstRunTask& first_run_task() {
  static FirstRunTask task;
  return task;
}

// Put off until the loop runs, and posted only now that the window is the queue's target: work
// posted before waits for someone else's wake-up. The box tells the user to try again, so the
// staging goes with it; kept, it would replace whatever they did in between at a later start,
// without a word.
void tell_failed_restore(const DataFolder& folder, std::string message) {
  post_to_ui([folder, message = std::move(message)] {
    if (auto discarded = discard_staged_restore(folder); !discarded) {
      log_error_context("discard staged restore", discarded.error());
    }
    win::message_box(nullptr, message, win::PRODUCT_NAME, MB_OK | MB_ICONERROR);
  });
}

int run_windowed(const std::shared_ptr<App>& app, LaunchOptions options,
                 const StagedRestoreOutcome& restored) {
  std::shared_ptr<MainWindow> window = MainWindow::create(app);
  if (!window) {
    error_box("Could not create the main window.");
    return EXIT_STARTUP_FAILED;
  }
  if (restored.kind == StagedRestoreOutcome::Kind::Failed) {
    tell_failed_restore(app->data_folder(), restored.message_for_user);
  }
  build_accelerator_table(window->hwnd());
  run_update_housekeeping(*app);
  if (!options.files.empty()) {
    import_epub_files(*app, std::move(options.files));
  } else if (!env_switch_on(NO_ONBOARDING_ENV) && should_show_onboarding(*app->store())) {
    // Runs once the loop dispatches the wake-up; the window is the queue's target by now.
    post_to_ui([window] {
      if (first_run_task()) first_run_task()(window);
    });
  }
  window.reset();
  int code = run_message_loop();
  // Answers stopped by the last window's close store what they brought before the process ends.
  settle_ask_answers(MainWindow::SESSION_END_WAIT);
  // A backup stopped by the last window's close removes its unfinished archive first.
  if (!wait_for_stopped_file_work(STOPPED_WORK_WAIT)) {
    log_message("WARN", "A stopped backup or export was still running when Corvanel ended");
  }
  finish_after_loop(*app);
  return code;
}

}  // namespace

void set_first_run_task(FirstRunTask task) {
  first_run_task() = std::move(task);
}

void app_library_listener(const LibraryEvent& event) {
  post_to_ui_from_worker([event] { on_library_changed(event); });
}

CommandLineSelfTest set_command_line_selftest(CommandLineSelfTest runner) {
  return std::exchange(COMMAND_LINE_SELFTEST, std::move(runner));
}

namespace {

ApplyRestoreOptions& staged_restore_options() {
  static ApplyRestoreOptions options;
  return options;
}

}  // namespace

ApplyRestoreOptions set_staged_restore_options(ApplyRestoreOptions options) {
  return std::exchange(staged_restore_options(), std::move(options));
}

int run_program(std::wstring_view command_line) {
  set_ui_thread();
  std::vector<std::wstring> arguments = split_command_line(command_line);
  LaunchOptions options =
      parse_launch_arguments(std::span<const std::wstring>(arguments).subspan(1));
  add_import_on_launch(options);
  if (options.selftest) attach_parent_console();
  prepare_process();

  DataFolder folder = resolve_data_folder();
  if (auto created = folder.create_subfolders(); !created) {
    std::string text = data_folder_failure_text(folder, created.error());
    // An unattended run must end, not wait on a box nobody will close.
    if (options.selftest && options.headless) {
      win::print_utf8(win::StandardStream::Error, text + "\n");
    } else {
      error_box(text);
    }
    return EXIT_STARTUP_FAILED;
  }
  start_log(folder);
  install_failure_hook();
  log_info_owned(fmt::format("Corvanel {} starting (windows x86_64), data folder {}",
                             APP_VERSION, path_to_utf8(folder.path)));

  // A restore staged by the last run goes in before the database is opened; it never stops the
  // start. A failure is told to the user once a window exists; a run that shows none (the
  // self-test) keeps the staging for the next start.
  StagedRestoreOutcome restored = apply_staged_restore(folder, staged_restore_options());

  // Opens the writer (WAL, pragmas, migrations) and then the reader.
  auto store = Store::open(folder);
  if (!store) {
    log_error_context("open database", store.error());
    if (options.selftest) {
      win::print_utf8(win::StandardStream::Error, store_open_self_test_failure_text(store.error()));
      return EXIT_SELFTEST_FAILED;
    }
    error_box(store_open_failure_text(folder, store.error()));
    return EXIT_STARTUP_FAILED;
  }

  register_windows_platform_services();
  claude_cli_probe_thread(configured_claude_cli_path(**store));
  set_served_folders({folder.path / "assets", folder.path / "claude-workspace" / "sessions"});
  ReaderSettings reader_settings = load_reader_settings(**store);

  // Catalogue addresses use the stored service hosts, so they are read before the Library exists.
  use_service_hosts(read_service_hosts(**store));
  SharedLibrary library = Library::create(folder, *store, make_url_fetcher());
  library->set_listener(&app_library_listener);
  auto the_app = std::make_shared<App>(folder, *store, library, std::move(reader_settings));
  set_app(the_app);
  win::set_dark_mode(static_cast<int>(the_app->current_theme_id()) >= 3);

  int code = EXIT_SELFTEST_FAILED;
  if (!options.selftest) {
    code = run_windowed(the_app, std::move(options), restored);
  } else if (COMMAND_LINE_SELFTEST) {
    code = COMMAND_LINE_SELFTEST(*the_app, options, *make_url_fetcher());
  } else {
    log_message("ERROR", "This program was built without its self-test");
  }
  // Import workers are detached and may outlive the windows; their events have no one to go to
  // now. (One already inside the listener still reaches the queue, which is never destroyed.)
  library->set_listener({});
  set_app(nullptr);
  return code;
}

void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  // TerminateProcess on the own process does not return; should it ever fail, end the usual way.
  std::_Exit(code);
}

}  // namespace corvanel::shell
