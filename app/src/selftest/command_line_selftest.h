// The self-test started from the command line (/selftest or --self-test): every check on the UI
// thread with the probe pumped by hand, the report on standard output and in its files, and the
// report window unless --headless. Runs in place of the main window; nothing else of the start
// happens.
#pragma once

#include "selftest/check_runner.h"
#include "shell/app.h"
#include "shell/launch_options.h"
#include "util/url_fetcher.h"

namespace corvanel::selftest {

inline constexpr std::string_view DEFAULT_REPORT_FILE = "Corvanel-selftest.log";

// 1 when a check failed, else 0 (warnings and skips do not count). The fetcher is always given:
// the command line always runs the network checks.
int run_command_line_selftest(shell::App& app, const shell::LaunchOptions& options,
                              UrlFetcher& fetcher);

// The probe's rows, with this thread's messages dispatched every 10 ms until it finishes.
SelfTestChecks run_pumped_probe(shell::App& app);

}  // namespace corvanel::selftest
