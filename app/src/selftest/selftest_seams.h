// What the self-test's window side reaches outside itself, replaceable by tests: the installed
// runtime's version, the probe's clock, the core checks, the URL fetcher of the network checks,
// the report window, and the dialog's worker start. An empty member means the real one. (The
// command-line run prints through the kit's console, whose seams are its own.)
//
// UI thread only: set before a run and read while it runs.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "selftest/check_runner.h"
#include "util/url_fetcher.h"

namespace corvanel::shell {
class App;
}

namespace corvanel::selftest {

using ProbeClock = std::function<std::chrono::steady_clock::time_point()>;
using CoreChecks =
    std::function<SelfTestChecks(Store&, const std::filesystem::path&, const SelfTestOptions&)>;

struct SelfTestSeams {
  std::function<std::optional<std::string>()> runtime_version;
  ProbeClock clock;
  CoreChecks core_checks;
  std::function<std::shared_ptr<UrlFetcher>()> fetcher;
  std::function<void(HWND owner, std::string_view title, std::string_view text,
                     std::string_view file_name)>
      show_report;
  // Starts the dialog's worker thread; throws std::system_error when it cannot.
  std::function<void(std::function<void()> body)> start_worker;
};

// Returns the seams in force before; tests put theirs back.
SelfTestSeams set_selftest_seams(SelfTestSeams seams);

// The runtime's version (the loader's one answer), through the seam.
std::optional<std::string> webview2_runtime_version();
std::chrono::steady_clock::time_point probe_now();
// Taken on the UI thread and handed to the worker, which then never reads the seams.
CoreChecks core_checks_runner();
std::shared_ptr<UrlFetcher> selftest_fetcher();
void show_report_window(HWND owner, std::string_view title, std::string_view text,
                        std::string_view file_name);
void start_selftest_worker(std::function<void()> body);

// The report of these checks with its header, and the copies written: the logs folder's and,
// when given, out. Both ways of running the self-test end here.
struct SavedReport {
  std::string report;
  std::vector<std::filesystem::path> written;
};
SavedReport save_selftest_report(const shell::App& app, const SelfTestChecks& checks,
                                 const std::optional<std::filesystem::path>& out);

// The report followed, per path written, by two line feeds, "Saved to " and the path.
std::string report_with_saved_lines(const SavedReport& saved);

}  // namespace corvanel::selftest
