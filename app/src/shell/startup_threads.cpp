/*
 * Reads the configured tool path and starts the detached start-up jobs: the tool probe, the
 * removal of a replaced program file and the update timer. Nothing waits for these threads, so
 * each job owns its captured values, and work meant for the UI thread is posted to its queue.
 */
#include "shell/startup_threads.h"

#include <thread>

#include "ai/claude_locator.h"
#include "scripture/setting_store.h"
#include "shell/ui_queue.h"
#include "shell/updater.h"
#include "upkeep/update_housekeeping.h"
#include "util/json.h"
#include "util/log.h"
#include "util/thread_guard.h"
#include "util/unicode.h"

namespace corvanel::shell {

std::optional<std::string> configured_claude_cli_path(Store& store) {
  auto stored = load_setting(store, "claude.settings");
  if (!stored || !*stored) return std::nullopt;
  // Parsing throws on malformed text; the catch below turns that into "not configured".
  try {
    json::Value value = json::Value::parse(**stored);
    if (!value.is_object()) return std::nullopt;
    auto found = value.find("cliPath");
    if (found == value.end() || !found->is_string()) return std::nullopt;
    std::string path = std::string(unicode::trim_white_space(found->get<std::string>()));
    if (path.empty()) return std::nullopt;
    return path;
  } catch (...) {
    return std::nullopt;
  }
}

namespace {

// The default argument is evaluated at the call, so a failure report names the function that
// started the job.
template <typename Body>
void start_detached(Body body, std::source_location where = std::source_location::current()) {
  try {
    start_guarded_thread("", std::move(body), where).detach();
  } catch (const std::system_error&) {
    // A thread that cannot be started is an internal failure; start-up goes on without it.
    report_internal_failure(describe_failure(std::current_exception(), where));
  }
}

}  // namespace

void claude_cli_probe_thread(std::optional<std::string> cli_path) {
  start_detached([cli_path = std::move(cli_path)] {
    (void)detect_claude_cli(cli_path);
    // Posted whatever the probe found, since its result is not looked at here.
    post_ask_status_refresh();
  });
}

void old_exe_cleanup_thread(std::filesystem::path program, std::filesystem::path data_folder) {
  start_detached([program = std::move(program), data_folder = std::move(data_folder)] {
    remove_old_program(program, data_folder,
                       [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
  });
}

void update_timer_thread() {
  start_detached([] {
    // The worker only sleeps and queues; the check itself runs on the UI thread. The wait blocks
    // this thread alone and returns true each time.
    run_update_timer(
        [](std::chrono::seconds wait) {
          std::this_thread::sleep_for(wait);
          return true;
        },
        [] { post_to_ui_from_worker([] { run_scheduled_update_check(); }); });
  });
}

}  // namespace corvanel::shell
