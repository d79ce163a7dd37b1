#include "selftest/selftest_seams.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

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

SelfTestSeams& seams() {
  static SelfTestSeams current;
  return current;
}

UINT console_output_code_page() {
  // The C runtime's handle: a GUI program's reopened stdout is not the process's standard handle.
  auto out = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
  DWORD mode = 0;
  if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) return 0;
  return GetConsoleOutputCP();
}

// The C runtime would turn each line feed into CR LF.
void write_stdout_bytes(std::string_view bytes) {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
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

void print_utf8(std::string_view bytes) {
  auto code_page = seams().console_output_code_page;
  if (!code_page) code_page = console_output_code_page;
  auto set_code_page = seams().set_console_output_code_page;
  if (!set_code_page) set_code_page = [](UINT page) { (void)SetConsoleOutputCP(page); };
  auto write = seams().write_stdout;
  if (!write) write = write_stdout_bytes;
  // Otherwise a console shows each byte of an em dash or a middle dot as a character of its own.
  UINT before = code_page();
  bool switched = before != 0 && before != CP_UTF8;
  if (switched) set_code_page(CP_UTF8);
  write(bytes);
  if (switched) set_code_page(before);
}

void start_selftest_worker(std::function<void()> body) {
  if (seams().start_worker) return seams().start_worker(std::move(body));
  start_guarded_thread("self-test", std::move(body)).detach();
}

SavedReport save_selftest_report(const shell::App& app, const SelfTestChecks& checks,
                                 const std::optional<std::filesystem::path>& out) {
  SystemFacts facts;
  facts.version = std::string(APP_VERSION);
  facts.data_folder = path_to_utf8(app.data_folder().path);
  facts.webview2_version = webview2_runtime_version();
  facts.time = log_timestamp_now();
  gather_process_facts(facts);
  SavedReport saved;
  saved.report = build_selftest_report(system_info_lines(facts), checks);
  saved.written = write_selftest_log(app.data_folder().logs_dir(), saved.report, out, facts.time);
  return saved;
}

std::string report_with_saved_lines(const SavedReport& saved) {
  std::string text = saved.report;
  for (const auto& path : saved.written) text += "\n\nSaved to " + path_to_utf8(path);
  return text;
}

}  // namespace corvanel::selftest
