/*
 * Sends each outside call of the self-test through one replaceable set of functions, falling back
 * to the real service when a member is empty. It also turns finished checks into the saved report:
 * facts are gathered, the text is built from them, and the copies are written. The set has no
 * lock, so it must not be replaced while another thread could read it.
 */
#include "selftest/selftest_seams.h"

#include "kit/dialogs.h"
#include "platform/webview2/loader.h"
#include "platform/windows_services.h"
#include "shell/app.h"
#include "upkeep/app_version.h"
#include "util/platform.h"
#include "util/thread_guard.h"
#include "util/timestamp.h"

namespace corvanel::selftest {

namespace {

// Created on first use with all members empty, which selects the real services.
SelfTestSeams& seams() {
  static SelfTestSeams current;
  return current;
}

}  // namespace

SelfTestSeams set_selftest_seams(SelfTestSeams replacement) {
  return std::exchange(seams(), std::move(replacement));
}

std::optional<std::string> webview2_runtime_version() {
  return seams().runtime_version ? seams().runtime_version()
                                 : webview2::installed_runtime_version();
}

std::chrono::steady_clock::time_point probe_now() {
  return seams().clock ? seams().clock() : std::chrono::steady_clock::now();
}

// Returns a copy, so a run that has already taken its runner is not affected by a later
// replacement.
CoreChecks core_checks_runner() {
  if (seams().core_checks) return seams().core_checks;
  return
      [](Store& store, const std::filesystem::path& data_folder, const SelfTestOptions& options) {
        return run_core_checks(store, data_folder, options);
      };
}

std::shared_ptr<UrlFetcher> selftest_fetcher() {
  return seams().fetcher ? seams().fetcher() : make_url_fetcher();
}

void show_report_window(HWND owner, std::string_view title, std::string_view text,
                        std::string_view file_name) {
  if (seams().show_report) return seams().show_report(owner, title, text, file_name);
  win::show_text_report(owner, title, text, file_name);
}

void start_selftest_worker(std::function<void()> body) {
  if (seams().start_worker) return seams().start_worker(std::move(body));
  // Detached, so nothing waits for the thread; the body has to own or share everything it uses.
  start_guarded_thread("self-test", std::move(body)).detach();
}

SavedReport save_selftest_report(const shell::App& app, const SelfTestChecks& checks,
                                 const std::optional<std::filesystem::path>& out) {
  SystemFacts facts;
  facts.version = std::string(APP_VERSION);
  facts.data_folder = path_to_utf8(app.data_folder().path);
  facts.webview2_version = webview2_runtime_version();
  // Read once and used for both the report's header and the log writing, so the two agree on the
  // time.
  facts.time = log_timestamp_now();
  gather_process_facts(facts);
  SavedReport saved;
  saved.report = build_selftest_report(system_info_lines(facts), checks);
  saved.written = write_selftest_log(app.data_folder().logs_dir(), saved.report, out, facts.time);
  return saved;
}

std::string report_with_saved_lines(const SavedReport& saved) {
  std::string text = saved.report;
  // With two paths written, the report is followed by two "Saved to" lines, each after a blank
  // line; with none it is returned unchanged.
  for (const auto& path : saved.written) text += "\n\nSaved to " + path_to_utf8(path);
  return text;
}

}  // namespace corvanel::selftest
