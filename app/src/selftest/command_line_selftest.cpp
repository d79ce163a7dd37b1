/*
 * Runs the self-test from the command line and turns its outcome into an exit code. The core
 * checks come first, then the Windows ones, then a web view probe when a runtime is installed;
 * their results are joined in that order into one list. The list is saved as a report, printed
 * and, unless the run is headless, shown in a window.
 */
#include "selftest/command_line_selftest.h"

#include <fmt/format.h>

#include <algorithm>

#include "kit/console.h"
#include "selftest/probe_host.h"
#include "selftest/selftest_seams.h"
#include "selftest/windows_checks.h"
#include "util/platform.h"

namespace corvanel::selftest {

namespace {

// Empties the queue and returns at once instead of waiting for the next message, so the caller can
// test its own end condition between rounds.
void dispatch_waiting_messages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

bool any_failed(const SelfTestChecks& checks) {
  return std::ranges::any_of(checks,
                             [](const SelfTestCheck& c) { return c.status == CheckStatus::Fail; });
}

}  // namespace

// The probe's web view reports back through this thread's message queue, so waiting without
// dispatching would never see it finish. The short sleep keeps the loop from using a whole core.
// Results are collected before the probe is closed.
SelfTestChecks run_pumped_probe(shell::App& app) {
  auto probe = ProbeHost::create(nullptr, pick_probe_chapter(*app.store()));
  while (!probe->is_finished()) {
    dispatch_waiting_messages();
    Sleep(10);
  }
  SelfTestChecks checks = probe->collect_checks();
  probe->close();
  return checks;
}

int run_command_line_selftest(shell::App& app, const shell::LaunchOptions& options,
                              UrlFetcher& fetcher) {
  SelfTestOptions check_options{&fetcher, options.live};
  SelfTestChecks checks = core_checks_runner()(*app.store(), app.data_folder().path, check_options);
  std::ranges::move(check_windows_environment(), std::back_inserter(checks));
  // Without a runtime there is no probe; the Windows group already says why.
  if (webview2_runtime_version())
    std::ranges::move(run_pumped_probe(app), std::back_inserter(checks));

  SavedReport saved = save_selftest_report(
      app, checks, options.out ? *options.out : std::filesystem::path(DEFAULT_REPORT_FILE));
  std::string printed = saved.report + "\n";
  for (const auto& path : saved.written) {
    printed += fmt::format("Report written to {}\n", path_to_utf8(path));
  }
  win::print_utf8(win::StandardStream::Output, printed);

  if (!options.headless) {
    show_report_window(nullptr, "Corvanel Self-Test", report_with_saved_lines(saved),
                       "Corvanel-selftest.txt");
  }
  // Only a Fail gives 1; checks with any other status leave the exit code at 0.
  return any_failed(checks) ? 1 : 0;
}

}  // namespace corvanel::selftest
