/*
 * Holds the updater's state for the process and takes a download from its start to a staged
 * update. The UI thread sets the status and starts a detached worker; the worker fetches and
 * stages the release and posts the result back, where a UI-thread handler logs it and sets the
 * status, or hands it to the plugged-in flow. State is reached through short borrows, so the code
 * copies what it needs and lets the borrow go before calling a flow hook. Start-up housekeeping
 * and the install at exit use the same state, while the program starter sits apart under its own
 * mutex.
 */
#include "shell/updater.h"

#include <fmt/format.h>

#include <mutex>
#include <utility>
#include <vector>

#include "kit/handles.h"
#include "platform/windows_services.h"
#include "shell/startup_threads.h"
#include "shell/ui_queue.h"
#include "upkeep/leftovers.h"
#include "upkeep/update_folders.h"
#include "upkeep/update_housekeeping.h"
#include "util/log.h"
#include "util/platform.h"
#include "util/process.h"
#include "util/thread_guard.h"
#include "util/utf8.h"

namespace corvanel::shell {

namespace fs = std::filesystem;

namespace {

// Built on first use and reached without a lock, so the flow must be set and called on one thread.
UpdateFlow& flow_slot() {
  static UpdateFlow flow;
  return flow;
}

// Guards the value in starter_slot: both the swap and the copy made at exit take it.
std::mutex starter_mutex;
ProgramStarter& starter_slot() {
  static ProgramStarter starter = [](const fs::path& program) {
    return start_detached_program(program);
  };
  return starter;
}

UpdateInstallContext install_context(App& app) {
  return UpdateInstallContext{updater_program_path(), app.data_folder().path, app.store()};
}

}  // namespace

namespace {
bool updater_borrowed = false;  // UI thread only
}  // namespace

UpdaterAccess::UpdaterAccess(UpdaterState& state) : state_(&state) {
  if (updater_borrowed) raise_internal_failure("The updater's state is borrowed twice at once.");
  updater_borrowed = true;
}

// The source gives up its pointer, so its destructor leaves updater_borrowed set and the flag
// clears once, when the new owner goes.
UpdaterAccess::UpdaterAccess(UpdaterAccess&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)) {}

UpdaterAccess::~UpdaterAccess() {
  if (state_) updater_borrowed = false;
}

UpdaterAccess updater_state() {
  if (!on_ui_thread()) raise_internal_failure("The updater's state is reached off the UI thread.");
  static UpdaterState state = [] {
    UpdaterState fresh;
    fresh.program_path = running_program_path();
    return fresh;
  }();
  return UpdaterAccess(state);
}

// The borrow is a temporary that lives until the copy is made, so the caller gets a value and no
// borrow. Calling this while an UpdaterAccess is alive raises.
UpdateSettings updater_settings_copy() {
  return updater_state()->settings;
}

UpdateStatus updater_status_copy() {
  return updater_state()->status;
}

std::optional<fs::path> updater_program_path() {
  return updater_state()->program_path;
}

void set_update_flow(UpdateFlow flow) {
  flow_slot() = std::move(flow);
}

void sync_new_window_update_banner(MainWindow& window) {
  if (flow_slot().sync_banner) flow_slot().sync_banner(window);
}

// A plugged-in flow gets the whole result, and then neither the log nor the status is touched
// here. Without one, a failure puts the status back to Idle and a success makes it Ready. If the
// app is already gone, the result is dropped.
void apply_update_download_result(std::string version, UpdateDownloadResult result,
                                  bool interactive) {
  std::shared_ptr<App> the_app = app();
  if (!the_app) return;
  if (flow_slot().apply_download_result) {
    flow_slot().apply_download_result(std::move(version), std::move(result), interactive);
    return;
  }
  const fs::path& data = the_app->data_folder().path;
  if (auto* error = std::get_if<std::string>(&result)) {
    append_update_log(data, fmt::format("download of {} failed: {}", version, *error));
    updater_state()->status = update_status::Idle{};
  } else {
    ReadyUpdate& ready = std::get<ReadyUpdate>(result);
    append_update_log(data, fmt::format("{} downloaded, verified and staged at {}", version,
                                        path_to_utf8(ready.stage_folder)));
    // Moves from ready, so the log line that reads stage_folder has to come first.
    updater_state()->status = update_status::Ready{std::move(ready)};
  }
}

void run_scheduled_update_check() {
  // Reads a copy, so no borrow is alive when start_check runs and the flow can borrow the state
  // itself.
  if (!updater_settings_copy().autoCheck) return;
  if (flow_slot().start_check) flow_slot().start_check(false);
}

void start_update_download(App& app, UpdateRelease release, bool interactive) {
  // Takes a copy of the release, since the next statement moves the original into the job.
  updater_state()->status = update_status::Downloading{release};
  UpdateDownloadJob job{updates_folder(app.data_folder().path), std::move(release), interactive};
  try {
    start_guarded_thread("", [job = std::move(job)] {
      std::shared_ptr<UrlFetcher> fetcher = make_url_fetcher();
      UpdateDownloadResult result = download_and_stage_update(*fetcher, job);
      // The version is copied because the job is const inside the worker's lambda; the result is
      // moved. The handler borrows the state, which is refused off the UI thread, hence the queue.
      post_to_ui_from_worker([version = job.release.version, result = std::move(result),
                              interactive = job.interactive]() mutable {
        apply_update_download_result(std::move(version), std::move(result), interactive);
      });
    }).detach();
  } catch (const std::system_error& e) {
    raise_internal_failure(fmt::format("The update download couldn't start: {}", e.what()));
  }
}

std::expected<void, std::string> install_downloaded_update(App& app,
                                                           const update_status::Ready& ready) {
  return corvanel::install_downloaded_update(install_context(app), ready.update);
}

HousekeepingThreads run_update_housekeeping(App& app, std::span<const std::string> arguments) {
  HousekeepingThreads started;
  {
    // The enclosing block ends this borrow before refresh_banners runs; a hook that borrowed the
    // state while this one lived would raise. If housekeeping_done is already set, both flags come
    // back false and no thread is started.
    UpdaterAccess state = updater_state();
    if (state->housekeeping_done) return started;
    const fs::path& data = app.data_folder().path;
    // What a backup or restore ended half way left behind.
    std::error_code ec;
    // Failing to find the temp folder skips the sweep alone; the update steps below still run.
    fs::path temp = fs::temp_directory_path(ec);
    if (!ec) sweep_upkeep_leftovers(app.data_folder(), temp, fs::file_time_type::clock::now());
    if (run_update_housekeeping_steps(*state, *app.store(), data)) {
      old_exe_cleanup_thread(*state->program_path, data);
      started.cleanup = true;
    }
  }
  // A failed installation's banner shows at once.
  if (flow_slot().refresh_banners) flow_slot().refresh_banners();
  if (automatic_update_checks_enabled(env_text(NO_UPDATE_CHECK_ENV), arguments)) {
    update_timer_thread();
    started.timer = true;
  }
  return started;
}

void finish_update_at_exit(App& app) {
  // A copy is taken so that the mutex is free again while the starter runs.
  ProgramStarter starter;
  {
    std::lock_guard lock(starter_mutex);
    starter = starter_slot();
  }
  // Built before the borrow on the next line, because install_context borrows the state for the
  // program path and two borrows at once raise.
  UpdateInstallContext context = install_context(app);
  corvanel::finish_update_at_exit(*updater_state(), std::move(context), starter);
}

ProgramStarter set_program_starter(ProgramStarter starter) {
  std::lock_guard lock(starter_mutex);
  return std::exchange(starter_slot(), std::move(starter));
}

Status start_detached_program(const fs::path& program) {
  return start_detached_program(program, {});
}

Status start_detached_program(const fs::path& program, std::span<const std::string> arguments) {
  std::wstring wide = program.wstring();
  // CreateProcessW may write into the command line, so it needs a mutable wide string. The program
  // is also passed by itself, so a path with spaces is not guessed from the command line.
  std::wstring command_line = utf8::to_wide(windows_command_line(
      path_to_utf8(program), std::vector<std::string>(arguments.begin(), arguments.end()), false));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(wide.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &info)) {
    return fail(last_os_error());
  }
  // The new program runs on its own; only our handles to it go.
  KernelHandle process(info.hProcess);
  KernelHandle thread(info.hThread);
  return {};
}

std::optional<fs::path> running_program_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  // The buffer doubles from 260 characters to 520, 1,040 and on to 16,640. The next size, 33,280,
  // is over the limit and ends the loop with no path.
  while (buffer.size() <= 32768) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    // A truncated path returns the full buffer size, so only a smaller length is complete: 259
    // characters fit in 260 with the terminator, while a return of 260 means another round.
    if (length < buffer.size()) return fs::path(std::wstring(buffer.data(), length));
    buffer.resize(buffer.size() * 2);
  }
  return std::nullopt;
}

}  // namespace corvanel::shell
