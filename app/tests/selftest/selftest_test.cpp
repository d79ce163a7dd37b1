// The self-test's window side over the fake WebView2 runtime: the probe's page runs, its time
// limit on a clock the test moves, a page that cannot start, the Windows rows, the dialog's run,
// the command-line run and the Help menu's command.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "kit/kit_test_support.h"
#include "kit/win.h"
#include "selftest/command_line_selftest.h"
#include "selftest/probe_host.h"
#include "selftest/selftest_dialog.h"
#include "selftest/selftest_seams.h"
#include "selftest/windows_checks.h"
#include "shell/commands.h"
#include "shell/launch_options.h"
#include "shell/main_window.h"
#include "shell/menu_bar.h"
#include "shell/shell_test_support.h"
#include "shell/ui_queue.h"
#include "util/platform.h"
#include "util/thread_guard.h"
#include "web/fake_webview_runtime.h"

namespace corvanel::selftest {
namespace {

using Clock = std::chrono::steady_clock;
// Positions in the runtime's list of controls. They hold because the probe asks for the reader's
// control first and the viewer's second.
constexpr std::size_t READER = 0;
constexpr std::size_t VIEWER = 1;

// Opened in binary so that "\r\n" reaches the checks unchanged. A file that cannot be opened reads
// as an empty string.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> failed_names(const SelfTestChecks& checks) {
  std::vector<std::string> names;
  for (const auto& c : checks)
    if (c.status == CheckStatus::Fail) names.push_back(c.name);
  return names;
}

// A clock the test moves, the runtime's presence, and the core checks replaced by a quick list.
class SelfTestWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::set_ui_thread();
    // The web environment outlives a single test, so it is reset here and again in TearDown; one
    // test's fake must not be handed to the next.
    web::reset_webview_environment();
    previous_web_ = web::set_web_host_seams(runtime.seams());
    previous_ = set_selftest_seams(test_seams());
  }
  SelfTestSeams test_seams() {
    // The callbacks read the fixture's fields when called, so a test can change `runtime_version`
    // or `now` after installing them. A fresh set is returned on each call, which lets a test
    // replace one callback and install the rest as they are.
    return SelfTestSeams{
        .runtime_version = [this] { return runtime_version; },
        .clock = [this] { return now; },
        .core_checks =
            [this](Store&, const std::filesystem::path&, const SelfTestOptions& options) {
              ++core_runs;
              // Notes whether a fetcher was passed, which is how the dialog's network box reaches
              // the checks.
              saw_fetcher = options.fetcher != nullptr;
              return SelfTestChecks{
                  SelfTestCheck::with_text("Database", "Opens", CheckStatus::Pass, "")};
            },
        .fetcher = {},
        .show_report = [this](HWND, std::string_view, std::string_view text,
                              std::string_view) { shown.emplace_back(text); },
    };
  }
  void TearDown() override {
    // Messages still queued are run while the fakes are in place; afterwards the earlier seams
    // come back.
    shell::testing::pump_messages();
    set_selftest_seams(std::move(previous_));
    web::set_web_host_seams(std::move(previous_web_));
    web::reset_webview_environment();
  }

  // Both controls made; the pages have not posted anything yet.
  std::unique_ptr<ProbeHost> started_probe(std::optional<json::Value> payload = std::nullopt) {
    // Without a payload the probe renders its built-in sample chapter. Creation then completes in
    // steps: the environment, the reader, the viewer.
    auto probe = ProbeHost::create(nullptr, std::move(payload));
    runtime.complete_environment();
    runtime.complete_controller(READER);
    runtime.complete_controller(VIEWER);
    return probe;
  }
  void post(std::size_t page, const std::string& body) {
    // The body is inserted as raw JSON, so callers pass a complete object and not a quoted string.
    runtime.send_message(page, R"({"handler":"page","body":)" + body + "}");
  }
  // The index of the last script the page ran that starts so.
  std::size_t script_index(std::size_t page, std::string_view start) {
    const auto& scripts = runtime.controls.at(page)->scripts;
    // Counts down with an unsigned index: the test comes before the decrement, so three scripts
    // are visited as 2, 1, 0 and an empty list ends at once.
    for (std::size_t i = scripts.size(); i-- > 0;)
      if (scripts[i].starts_with(start)) return i;
    // Marks the test as failed but lets it go on with index 0, since a function that returns a
    // value cannot use the ASSERT macros.
    ADD_FAILURE() << "no script starting with " << start;
    return 0;
  }

  web::testing::FakeRuntime runtime;
  // An empty optional means that no runtime is installed.
  std::optional<std::string> runtime_version = "131.0.2903.70";
  // Moves only when a test adds to it, so durations and time limits come out exact instead of
  // depending on the machine's speed.
  Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
  int core_runs = 0;
  bool saw_fetcher = false;
  std::vector<std::string> shown;

 private:
  web::WebHostSeams previous_web_;
  SelfTestSeams previous_;
};

TEST_F(SelfTestWindowTest, ProbeRunsBothPagesScriptsAndCollectsFourRows) {
  auto probe = started_probe();
  ASSERT_TRUE(probe->window());
  // The probe's window may be visible, but it must not also take the foreground from the user.
  EXPECT_FALSE(IsWindowVisible(probe->window()) && GetForegroundWindow() == probe->window());
  EXPECT_EQ(runtime.controls.at(READER)->parent, probe->window());

  post(READER, R"({"type":"ready"})");
  std::size_t reader_script = script_index(READER, "window.reader.renderChapter(");
  EXPECT_EQ(runtime.controls[READER]->scripts[reader_script],
            reader_probe_script(shell::to_json_text(sample_probe_chapter())));
  // The clock moves between the script's start and its answer, so the reader's row must report
  // exactly 40 ms.
  now += std::chrono::milliseconds(40);
  // A script's result comes back as JSON, hence the inner quotes. "1,9" is read as one verse span
  // and nine applied highlights.
  runtime.complete_script(READER, reader_script, S_OK, "\"1,9\"");

  post(VIEWER, R"({"type":"ready"})");
  EXPECT_EQ(runtime.controls[VIEWER]->scripts.at(script_index(VIEWER, "window.viewer.setup(")),
            viewer_probe_render_script());
  // The reader's answer is in, but the viewer has not reported its page as rendered, so the probe
  // must go on waiting.
  EXPECT_FALSE(probe->is_finished());
  // This message makes the probe send the counting script that is answered below; looking for that
  // script any earlier would find nothing.
  post(VIEWER, R"({"type":"rendered","height":300})");
  post(READER, R"({"type":"jsError","message":"boom"})");
  // An error without a message still counts: it appears as an empty text after "viewer: ", and the
  // row fails.
  post(VIEWER, R"({"type":"jsError"})");
  runtime.complete_script(VIEWER, script_index(VIEWER, "[document.querySelectorAll"), S_OK,
                          "\"1,1,1,1,1\"");
  ASSERT_TRUE(probe->is_finished());

  SelfTestChecks rows = probe->collect_checks();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].name, "WebView2 control starts");
  EXPECT_EQ(rows[0].detail, "reader and viewer pages loaded");
  EXPECT_EQ(rows[1].detail, "1 verse spans, highlights applied: 9");
  EXPECT_DOUBLE_EQ(rows[1].ms, 40.0);
  EXPECT_EQ(rows[2].status, CheckStatus::Pass);
  EXPECT_EQ(rows[3].status, CheckStatus::Fail);
  EXPECT_EQ(rows[3].detail, "reader: boom; viewer: ");
  for (const auto& row : rows) EXPECT_EQ(row.group, "Web view");
  probe->close();
  // Closing the probe has to close both controls, not just hide the window that holds them.
  EXPECT_TRUE(runtime.controls[READER]->closed);
  EXPECT_TRUE(runtime.controls[VIEWER]->closed);
}

TEST_F(SelfTestWindowTest, PagesThatNeverAnswerTimeOutAfterThirtySecondsOnTheClock) {
  auto probe = started_probe();
  post(READER, R"({"type":"ready"})");
  // The limit itself is still within the wait: 30 s goes on, 30.001 s ends it.
  now += std::chrono::seconds(30);
  EXPECT_FALSE(probe->is_finished()) << "at exactly 30 s the probe still waits";
  now += std::chrono::milliseconds(1);
  ASSERT_TRUE(probe->is_finished());
  SelfTestChecks rows = probe->collect_checks();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].status, CheckStatus::Fail);
  EXPECT_EQ(rows[1].detail, "timed out");
  EXPECT_EQ(rows[2].detail, "timed out");
  // Silence is not a script error, so the row for page errors passes even though both rendering
  // rows timed out.
  EXPECT_EQ(rows[3].status, CheckStatus::Pass);
}

TEST_F(SelfTestWindowTest, ControlStartsPassesOnlyWhenBothPagesReportedReady) {
  // Ready alone is reported here and no render is ever answered, so the run ends by the time
  // limit. The first row must judge the start of the pages apart from what they did later.
  struct Case {
    bool reader_ready, viewer_ready;
    CheckStatus status;
    std::string detail;
  };
  for (const Case& c : {
           Case{true, true, CheckStatus::Pass, "reader and viewer pages loaded"},
           Case{true, false, CheckStatus::Fail, "viewer page did not start"},
           Case{false, true, CheckStatus::Fail, "reader page did not start"},
           Case{false, false, CheckStatus::Fail, "reader and viewer pages did not start"},
       }) {
    // `started_probe` completes controls 0 and 1, so controls left from the previous case would be
    // completed in place of the new ones.
    runtime.controls.clear();
    web::reset_webview_environment();
    auto probe = started_probe();
    if (c.reader_ready) post(READER, R"({"type":"ready"})");
    if (c.viewer_ready) post(VIEWER, R"({"type":"ready"})");
    // The clock is not set back between cases; each probe measures the limit from its own start.
    now += PROBE_TIME_LIMIT + std::chrono::milliseconds(1);
    ASSERT_TRUE(probe->is_finished());
    SelfTestChecks rows = probe->collect_checks();
    ASSERT_EQ(rows.size(), 4u) << c.detail;
    EXPECT_EQ(rows[0].name, "WebView2 control starts");
    EXPECT_EQ(rows[0].status, c.status) << c.detail;
    EXPECT_EQ(rows[0].detail, c.detail);
    probe->close();
  }
}

TEST_F(SelfTestWindowTest, AReaderThatCannotStartEndsTheWaitAtOnceWithOneRow) {
  auto probe = ProbeHost::create(nullptr, std::nullopt);
  runtime.complete_environment();
  // The viewer's control is never completed and the clock stands still, so only this failure can
  // end the wait.
  runtime.complete_controller(READER, E_FAIL);
  ASSERT_TRUE(probe->is_finished());
  SelfTestChecks rows = probe->collect_checks();
  // With no page to test, the rendering and error rows are left out instead of being reported as
  // three more failures.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "WebView2 control starts");
  EXPECT_EQ(rows[0].status, CheckStatus::Fail);
  EXPECT_TRUE(rows[0].detail.starts_with("Could not create a WebView2 control: "))
      << rows[0].detail;
}

TEST_F(SelfTestWindowTest, AScriptErrorFailsTheReaderWithItsText) {
  auto probe = started_probe();
  post(READER, R"({"type":"ready"})");
  runtime.complete_script(READER, script_index(READER, "window.reader.renderChapter("), E_FAIL, "");
  // The check is filled in as soon as the script fails; neither the viewer nor the time limit is
  // needed for it.
  ASSERT_TRUE(probe->state().reader_check);
  EXPECT_EQ(probe->state().reader_check->status, CheckStatus::Fail);
  EXPECT_FALSE(probe->state().reader_check->detail.empty());
}

TEST_F(SelfTestWindowTest, WindowsRowsReportTheRuntimeAndThePageFiles) {
  runtime_version.reset();
  SelfTestChecks rows = check_windows_environment();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].status, CheckStatus::Fail);
  EXPECT_EQ(
      rows[0].detail,
      "Install the Evergreen WebView2 Runtime: https://go.microsoft.com/fwlink/p/?LinkId=2124703");
  EXPECT_EQ(rows[1].name, "Embedded web resources");
  EXPECT_EQ(rows[1].status, CheckStatus::Pass);
  // The count is fixed here, so adding or removing an embedded page file means changing this
  // number. The size is left open.
  EXPECT_TRUE(rows[1].detail.starts_with("29 files, ")) << rows[1].detail;
  EXPECT_TRUE(rows[1].detail.ends_with(" MB compressed)")) << rows[1].detail;
  EXPECT_TRUE(rows[2].detail.starts_with("found: "));
  // The row is held to its prefix and to not failing; any other status is accepted.
  EXPECT_NE(rows[2].status, CheckStatus::Fail);
  EXPECT_EQ(rows[3].status, CheckStatus::Pass);
  for (const auto& row : rows) EXPECT_EQ(row.group, "Windows");

  runtime_version = "131.0.2903.70";
  EXPECT_EQ(check_windows_environment()[0].detail, "131.0.2903.70");
}

TEST(SelfTestLayout, PlacesTheControlsByTheDialogsDpi) {
  // At 96 dpi the margin is 12, so the right edge is 720 - 12 = 708. A box is 22 high with a gap
  // of 8: 12 + 22 + 8 = 42, and 42 + 22 + 8 = 72 for the report, which ends 10 above the last
  // argument.
  SelfTestLayout at96 = selftest_layout(720, 560, 96, 515);
  EXPECT_EQ(at96.live_box.left, 12);
  EXPECT_EQ(at96.live_box.top, 12);
  EXPECT_EQ(at96.live_box.right, 708);
  EXPECT_EQ(at96.live_box.bottom, 34);
  EXPECT_EQ(at96.network_box.top, 42);
  EXPECT_EQ(at96.report.top, 72);
  EXPECT_EQ(at96.report.bottom, 505);
  // 144 dpi is 1.5 times 96: the margin 12 becomes 18, the height 22 becomes 33, the gap 8 becomes
  // 12 and the 10 becomes 15. The report therefore starts at 18 + 33 + 12 + 33 + 12 = 108.
  SelfTestLayout at144 = selftest_layout(1080, 840, 144, 770);
  EXPECT_EQ(at144.network_box.top, 18 + 33 + 12);
  EXPECT_EQ(at144.report.top, 108);
  EXPECT_EQ(at144.report.bottom, 770 - 15);
  EXPECT_EQ(at144.report.right, 1080 - 18);
}

TEST_F(SelfTestWindowTest, RunPressedTwiceRunsOnceAndShowsTheSavedToLines) {
  shell::testing::AppFixture fixture;
  runtime_version.reset();  // no probe: the report finishes in the tick the rows arrive
  BuiltSelfTestDialog built = build_selftest_dialog(nullptr, fixture.app);
  win::Dialog& dialog = *built.dialog;
  SelfTestDialog& state = *built.state;
  SendMessageW(state.network_box, BM_SETCHECK, BST_UNCHECKED, 0);
  EXPECT_TRUE(on_selftest_command(dialog, state, ids::RUN));
  // The second press is also answered as handled, but it starts nothing while a run is going;
  // `core_runs` stays at 1.
  EXPECT_TRUE(on_selftest_command(dialog, state, ids::RUN));
  EXPECT_FALSE(IsWindowEnabled(state.run));
  EXPECT_EQ(win::get_window_text(state.report), SELFTEST_RUNNING);
  // Waits for the worker's rows, at most 1000 times 10 ms, or about ten seconds.
  for (int i = 0; i < 1000; ++i) {
    {
      // The slot is shared with the worker, so it is read under its mutex. The inner block
      // releases the lock before the sleep; otherwise the worker could hardly get in to store its
      // rows.
      std::lock_guard lock(state.slot->mutex);
      if (state.slot->checks) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The timer's handler is called directly, so the test needs no message loop. It takes the rows
  // from the slot and, with no probe to wait for, completes the report.
  on_selftest_timer(dialog, state);
  EXPECT_EQ(core_runs, 1);
  EXPECT_FALSE(saw_fetcher) << "the network box was cleared";
  EXPECT_FALSE(state.running);
  EXPECT_TRUE(IsWindowEnabled(state.run));
  std::string logs = path_to_utf8(fixture.app->data_folder().logs_dir());
  EXPECT_NE(state.report_text.find("\n\nSaved to " + logs), std::string::npos) << state.report_text;
  EXPECT_EQ(state.report_text.find("[Web view]"), std::string::npos);
  EXPECT_NE(state.report_text.find("FAIL  WebView2 runtime installed"), std::string::npos);
  // The report is kept with plain "\n"; line breaks are converted just for the edit control, so
  // the two texts differ.
  EXPECT_EQ(win::get_window_text(state.report), win::to_control_line_breaks(state.report_text));
  DestroyWindow(dialog.hwnd);
}

TEST_F(SelfTestWindowTest, AWorkerThatCannotStartShowsWhyAndRunCanBePressedAgain) {
  shell::testing::AppFixture fixture;
  int attempts = 0;
  SelfTestSeams seams = test_seams();
  // Throws as std::thread does when the system has no thread to give. The function it receives is
  // dropped, so the core checks never run.
  seams.start_worker = [&](std::function<void()>) {
    ++attempts;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  set_selftest_seams(std::move(seams));
  // Reported as an internal failure, without the slow stack trace of the log's hook.
  static int reported = 0;
  // The variable is static so that the hook can use it without a capture. It therefore keeps its
  // value when the test is repeated in one process and has to be set back.
  reported = 0;
  FailureHook previous_hook = set_failure_hook([](const FailureDescription&) { ++reported; });
  BuiltSelfTestDialog built = build_selftest_dialog(nullptr, fixture.app);
  win::Dialog& dialog = *built.dialog;
  SelfTestDialog& state = *built.state;
  EXPECT_TRUE(on_selftest_command(dialog, state, ids::RUN));
  EXPECT_FALSE(state.running);
  EXPECT_TRUE(IsWindowEnabled(state.run));
  // The text of `what()` differs between standard libraries, so the expected reason is built from
  // the same error instead of being written out.
  std::string reason =
      std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)).what();
  EXPECT_EQ(win::get_window_text(state.report), "The self-test could not start: " + reason);
  // A second press reaches the worker's start again, which shows that the first failure did not
  // leave the dialog marked as running.
  on_selftest_command(dialog, state, ids::RUN);
  // Put back before the checks, so that the counting hook is gone whatever they find.
  set_failure_hook(previous_hook);
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(reported, 2);
  EXPECT_EQ(core_runs, 0);
  DestroyWindow(dialog.hwnd);
}

// Answers nothing: the self-test's feed and reachability checks must never leave the machine.
struct OfflineFetcher : UrlFetcher {
  std::vector<std::string> asked;
  Result<std::string> get(const std::string& url, const DownloadProgressCallback&,
                          const std::atomic<bool>&) override {
    // Notes the address before failing, so a test can tell that the network checks did go through
    // this fetcher.
    asked.push_back(url);
    return fail(CoreError::message("offline"));
  }
  bool head_ok(const std::string& url) override {
    asked.push_back(url);
    return false;
  }
};

// Headless means that the report goes to the file and standard output and no window shows it, so
// `shown` must stay empty.
shell::LaunchOptions headless_run(const std::filesystem::path& out) {
  shell::LaunchOptions options;
  options.selftest = true;
  options.headless = true;
  options.out = out;
  return options;
}

TEST_F(SelfTestWindowTest, HeadlessRunWithoutARuntimeFailsOnlyOnItAndWritesBothCopies) {
  // No core checks are given here, so the real ones run against the fixture's library. One seam
  // still records a report window if one should open.
  set_selftest_seams(
      SelfTestSeams{.runtime_version = [] { return std::optional<std::string>(); },
                    .show_report = [this](HWND, std::string_view, std::string_view t,
                                          std::string_view) { shown.emplace_back(t); }});
  shell::testing::AppFixture fixture;
  shell::testing::TempDir dir;
  shell::LaunchOptions options = headless_run(dir.path() / "r.txt");
  OfflineFetcher fetcher;
  // A fresh library offline: nothing installed and no network are warnings and skips.
  EXPECT_EQ(run_command_line_selftest(*fixture.app, options, fetcher), 1);
  std::string report = read_text(dir.path() / "r.txt");
  // The file copy has Windows line ends, unlike the text printed to standard output.
  EXPECT_TRUE(report.starts_with("Corvanel self-test\r\n")) << report;
  EXPECT_NE(report.find("WebView2:   NOT INSTALLED"), std::string::npos) << report;
  EXPECT_NE(report.find("  FAIL  WebView2 runtime installed"), std::string::npos) << report;
  EXPECT_EQ(report.find("[Web view]"), std::string::npos);
  EXPECT_NE(report.find("Result: "), std::string::npos);
  EXPECT_NE(report.find(" 1 failed"), std::string::npos) << report;
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(fetcher.asked.empty());
}

TEST_F(SelfTestWindowTest, TheReportPrintsInUtf8WhileAConsoleShowsUtf8AndItsPageIsPutBack) {
  shell::testing::AppFixture fixture;
  shell::testing::TempDir dir;
  shell::LaunchOptions options = headless_run(dir.path() / "r.txt");
  runtime_version.reset();  // its row's detail has the em dash
  struct Case {
    UINT console;  // 0: standard output is a file or a pipe
    std::vector<UINT> set_to;
    UINT while_printing;
  };
  // A console on page 850 is set to UTF-8 and back, giving two calls. One already on UTF-8 is not
  // touched, and neither is output that goes to a file or pipe.
  for (const Case& c :
       {Case{850, {CP_UTF8, 850}, CP_UTF8}, Case{CP_UTF8, {}, CP_UTF8}, Case{0, {}, 0}}) {
    win::test::RecordedConsole console(c.console);
    OfflineFetcher fetcher;
    EXPECT_EQ(run_command_line_selftest(*fixture.app, options, fetcher), 1);
    // The braces make a list with one element, so the report must also have been printed in a
    // single write. Parentheses would make that many zeros instead.
    EXPECT_EQ(console.pages_while_printing, std::vector<UINT>{c.while_printing}) << c.console;
    EXPECT_EQ(console.set_to, c.set_to) << c.console;
    EXPECT_EQ(console.page, c.console) << "the console's own page is back";
    const std::string& printed = console.output;
    // The three bytes are the em dash in UTF-8. They are compared as bytes, because the console's
    // page decides how they would look.
    EXPECT_NE(printed.find("  FAIL  WebView2 runtime installed \xE2\x80\x94 Install"),
              std::string::npos)
        << printed;
    EXPECT_EQ(printed.find('\r'), std::string::npos);
    EXPECT_EQ(console.error, "");
  }
}

TEST_F(SelfTestWindowTest, CommandLineRunPumpsTheProbeUntilItsTimeLimitAndShowsTheReport) {
  shell::testing::AppFixture fixture;
  shell::testing::TempDir dir;
  // `headless` stays off, so this run shows its report in a window as well as writing the file.
  shell::LaunchOptions options;
  options.selftest = true;
  options.out = dir.path() / "r.txt";
  // Each look at the clock moves it a second: the pages never answer, the limit ends the pump.
  set_selftest_seams(
      SelfTestSeams{.runtime_version = [] { return std::optional<std::string>("131.0.2903.70"); },
                    .clock = [this] { return now += std::chrono::seconds(1); },
                    .core_checks = [](Store&, const std::filesystem::path&,
                                      const SelfTestOptions&) { return SelfTestChecks{}; },
                    .show_report = [this](HWND, std::string_view, std::string_view t,
                                          std::string_view) { shown.emplace_back(t); }});
  OfflineFetcher fetcher;
  EXPECT_EQ(run_command_line_selftest(*fixture.app, options, fetcher), 1);
  std::string report = read_text(dir.path() / "r.txt");
  // The fake runtime is never told to complete anything, so neither page reports ready and the row
  // names both.
  EXPECT_NE(report.find("[Web view]\r\n  FAIL  WebView2 control starts \xE2\x80\x94 reader and "
                        "viewer pages did not start\r\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("FAIL  Reader page renders a chapter \xE2\x80\x94 timed out"),
            std::string::npos)
      << report;
  // The report is shown once, after the pump has ended, with the path of the saved file added at
  // its end.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("\n\nSaved to " + path_to_utf8(dir.path() / "r.txt")), std::string::npos)
      << shown[0];
}

TEST_F(SelfTestWindowTest, HelpRunSelfTestOpensTheSelfTestDialogOverItsWindow) {
  shell::testing::AppFixture fixture;
  shell::set_app(fixture.app);
  auto window = shell::MainWindow::create(fixture.app);
  ASSERT_TRUE(window);
  // Whatever an earlier test left registered is put back afterwards.
  auto previous = shell::set_command_handler(shell::cmd::SELF_TEST, shell::cmd::SELF_TEST, {});
  register_selftest_command();
  std::string title, run_text;
  HWND owner = nullptr;
  // Queued before the command is sent, because the dialog runs its own message loop and
  // SendMessageW does not return until it closes. The task runs inside that loop, reads the dialog
  // and then closes it.
  win::test::post_task([&] {
    HWND dialog = win::test::find_dialog();
    // If no dialog is open, the strings and the owner stay empty and the checks below fail,
    // instead of the test hanging.
    if (!dialog) return;
    title = win::get_window_text(dialog);
    owner = GetWindow(dialog, GW_OWNER);
    run_text = win::get_window_text(GetDlgItem(dialog, ids::RUN));
    PostMessageW(dialog, WM_CLOSE, 0, 0);
  });
  SendMessageW(window->hwnd(), WM_COMMAND, MAKEWPARAM(shell::cmd::SELF_TEST, 0), 0);
  // Runs the task now if no dialog loop did. It refers to local variables, so it must not be left
  // queued when the test ends.
  win::test::TaskPoster::run_pending();
  shell::set_command_handler(shell::cmd::SELF_TEST, shell::cmd::SELF_TEST, std::move(previous));
  EXPECT_EQ(title, "Self-Test");
  EXPECT_EQ(owner, window->hwnd());
  EXPECT_EQ(run_text, "Run");
  // The window goes first, then the queued tasks are run while the app is still set; the task
  // target and the app are cleared last.
  DestroyWindow(window->hwnd());
  window.reset();
  shell::drain_ui_tasks();
  shell::set_ui_task_target(nullptr);
  shell::set_app(nullptr);
}

}  // namespace
}  // namespace corvanel::selftest
