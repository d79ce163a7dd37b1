// The update check flow in a main window: Help ▸ Check for Updates… and the automatic check over
// a feed given by CORVANEL_UPDATE_FEED, the boxes they show, the banner they leave and what its
// buttons do. The feed is a file beside its package: a feed must be https or a file, and Wine's
// WinHTTP trusts no local certificate.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>

#include "kit/buttons.h"
#include "kit/dialog.h"
#include "kit/win.h"
#include "library_test_support.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/main_layout.h"
#include "shell/main_window.h"
#include "shell/menu_bar.h"
#include "shell/shell_test_support.h"
#include "shell/ui_queue.h"
#include "shell/updater.h"
#include "updater/update_banner.h"
#include "updater/update_check.h"
#include "upkeep/app_version.h"
#include "upkeep/update_folders.h"
#include "upkeep/update_test_support.h"
#include "util/platform.h"
#include "util/sha256.h"

namespace corvanel::updater {
namespace {

namespace fs = std::filesystem;
using corvanel::testing::ScopedEnv;
using namespace update_status;

constexpr std::string_view FEED_ENV = "CORVANEL_UPDATE_FEED";
constexpr std::string_view NEWER = "9.9.9";

class UpdateFlowWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::set_ui_thread();
    *shell::updater_state() = UpdaterState{};
    shell::set_app(fixture.app);
    install_update_flow();
    previous_boxes_ = win::set_message_box_sink([this](const win::MessageBoxRequest& request) {
      boxes.push_back(request);
      return box_answer;
    });
    window = shell::MainWindow::create(fixture.app);
    ASSERT_TRUE(window);
    fs::create_directories(feed_dir());
    env.set(std::string(FEED_ENV), path_to_utf8(feed_dir() / "latest.json"));
  }
  void TearDown() override {
    if (window && IsWindow(window->hwnd())) DestroyWindow(window->hwnd());
    window.reset();
    shell::testing::pump_messages();
    shell::drain_ui_tasks();
    shell::set_update_flow({});
    for (int id : {int(shell::cmd::CHECK_FOR_UPDATES), shell::ids::UPDATE_FIRST}) {
      shell::set_command_handler(id, id, {});
    }
    win::set_message_box_sink(std::move(previous_boxes_));
    *shell::updater_state() = UpdaterState{};
    shell::set_ui_task_target(nullptr);
    shell::set_app(nullptr);
  }

  fs::path data() const { return fixture.app->data_folder().path; }
  fs::path feed_dir() const { return data() / "site"; }
  shell::UpdaterAccess state() { return shell::updater_state(); }
  UpdateSettings stored() { return load_update_settings(*fixture.app->store()); }

  // A schema 1 feed offering `version` with one x64 package beside it; returns the release.
  void write_feed(std::string_view version, std::string_view notes = "", int schema = 1) {
    archive_ = corvanel::testing::zip_of(
        {{"Corvanel.exe", corvanel::testing::pe_program(PE_MACHINE_X64)}});
    ASSERT_TRUE(write_file(feed_dir() / "Corvanel.zip", archive_));
    std::string feed = fmt::format(
        R"({{"schema": {}, "windows": {{"version": "{}", "notes": "{}", "files": {{"x64":
            {{"url": "Corvanel.zip", "size": {}, "sha256": "{}"}}}}}}}})",
        schema, version, notes, archive_.size(), sha256_hex(archive_));
    ASSERT_TRUE(write_file(feed_dir() / "latest.json", feed));
  }

  void command(int id) { SendMessageW(window->hwnd(), WM_COMMAND, MAKEWPARAM(id, 0), 0); }
  // The running program's file in a folder of the data folder (its content when given), then an
  // interactive check on the newer feed that ends Ready.
  fs::path check_until_ready(std::optional<std::string> content = "running program") {
    fs::path program = data() / "bin" / "Corvanel.exe";
    fs::create_directories(program.parent_path());
    if (content) EXPECT_TRUE(write_file(program, *content));
    state()->program_path = program;
    command(shell::cmd::CHECK_FOR_UPDATES);
    EXPECT_TRUE(pump_until([&] { return std::holds_alternative<Ready>(state()->status); }));
    return program;
  }
  // A click on the banner's button, as the button sends it.
  void click_banner(int index) {
    HWND button = window->update_bar().buttons[static_cast<std::size_t>(index)];
    ASSERT_TRUE(IsWindowVisible(button));
    SendMessageW(window->hwnd(), WM_COMMAND,
                 MAKEWPARAM(shell::ids::UPDATE_FIRST + index, BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
    shell::testing::pump_messages();
    shell::drain_ui_tasks();
  }

  // Pumps the UI thread until the condition holds; false after the workers' deadline.
  static bool pump_until(const std::function<bool()>& done) {
    return corvanel::testing::eventually([&] {
      shell::testing::pump_messages();
      shell::drain_ui_tasks();
      return done();
    });
  }
  bool idle() { return std::holds_alternative<Idle>(state()->status); }

  // The banner as the window shows it: its text, then each shown button's label.
  std::vector<std::string> banner() {
    const shell::UpdateBar& bar = window->update_bar();
    if (!IsWindowVisible(bar.label)) return {};
    std::vector<std::string> shown{win::get_window_text(bar.label)};
    for (HWND button : bar.buttons) {
      if (IsWindowVisible(button)) shown.push_back(win::get_window_text(button));
    }
    return shown;
  }
  // The shown buttons that Enter presses: the one that takes the update, when there is one.
  std::vector<std::string> default_buttons() {
    std::vector<std::string> labels;
    for (HWND button : window->update_bar().buttons) {
      if (IsWindowVisible(button) && win::button_kind(button) == win::ButtonKind::DefaultPush) {
        labels.push_back(win::get_window_text(button));
      }
    }
    return labels;
  }
  // Where the banner's rightmost shown button ends, in the window's client coordinates.
  int rightmost_button() {
    int right = 0;
    for (HWND button : window->update_bar().buttons) {
      if (!IsWindowVisible(button)) continue;
      RECT rect{};
      GetWindowRect(button, &rect);
      MapWindowPoints(nullptr, window->hwnd(), reinterpret_cast<POINT*>(&rect), 2);
      right = std::max<int>(right, rect.right);
    }
    return right;
  }
  std::vector<std::string> box_texts() const {
    std::vector<std::string> texts;
    for (const auto& box : boxes) texts.push_back(box.text);
    return texts;
  }

  shell::testing::AppFixture fixture;
  std::shared_ptr<shell::MainWindow> window;
  ScopedEnv env;
  std::vector<win::MessageBoxRequest> boxes;
  int box_answer = IDOK;
  std::string archive_;

 private:
  win::MessageBoxSink previous_boxes_;
};

TEST_F(UpdateFlowWindow, CheckForUpdatesOnTheSameVersionSaysUpToDateAndASecondCheckWaits) {
  write_feed(APP_VERSION);
  command(shell::cmd::CHECK_FOR_UPDATES);
  command(shell::cmd::CHECK_FOR_UPDATES);  // the first one's outcome is not back yet
  ASSERT_TRUE(pump_until([&] { return boxes.size() == 2; }));
  std::string up_to_date = fmt::format("You're up to date ({}).", APP_VERSION);
  EXPECT_EQ(box_texts(),
            (std::vector<std::string>{"Corvanel is already checking for updates.", up_to_date}));
  EXPECT_EQ(boxes[1].caption, "Software Update");
  EXPECT_EQ(boxes[1].flags, UINT(MB_OK | MB_ICONINFORMATION));
  EXPECT_TRUE(idle());
  EXPECT_EQ(stored().lastResult, up_to_date);
  EXPECT_TRUE(stored().lastCheck);
  EXPECT_TRUE(banner().empty());
}

TEST_F(UpdateFlowWindow, ANewerVersionWithoutAutoDownloadIsOfferedInTheBanner) {
  write_feed(NEWER, "Fixes");
  state()->settings.autoDownload = false;
  RECT before = win::get_client_rect(window->update_bar().label);
  start_update_check(false);
  ASSERT_TRUE(pump_until([&] { return std::holds_alternative<Available>(state()->status); }));
  EXPECT_EQ(banner(),
            (std::vector<std::string>{"Corvanel 9.9.9 is available", "Release Notes\u2026",
                                      "Download", "Skip This Version", "Later"}));
  EXPECT_TRUE(boxes.empty());  // an automatic check never shows a box
  EXPECT_TRUE(default_buttons().empty());
  // The window made room for the banner.
  RECT after = win::get_client_rect(window->update_bar().label);
  EXPECT_GT(after.right, before.right);

  // Later hides it until an offer is shown afresh.
  click_banner(3);
  EXPECT_TRUE(banner().empty());
  start_update_check(false);
  ASSERT_TRUE(pump_until([&] { return std::holds_alternative<Available>(state()->status); }));
  EXPECT_EQ(banner().size(), 5u);
}

TEST_F(UpdateFlowWindow, SkipThisVersionIsStoredAndALaterAutomaticCheckShowsNoBanner) {
  write_feed(NEWER);
  state()->settings.autoDownload = false;
  start_update_check(false);
  ASSERT_TRUE(pump_until([&] { return std::holds_alternative<Available>(state()->status); }));
  ASSERT_EQ(banner()[2], "Skip This Version");
  click_banner(1);
  EXPECT_TRUE(idle());
  EXPECT_EQ(stored().skipped, std::string(NEWER));
  EXPECT_TRUE(banner().empty());

  start_update_check(false);
  ASSERT_TRUE(pump_until([&] { return idle(); }));
  EXPECT_TRUE(banner().empty());
  EXPECT_EQ(stored().lastResult, "Corvanel 9.9.9 is available (skipped).");
  EXPECT_FALSE(fs::exists(updates_folder(data()) / NEWER));  // nothing downloaded
}

TEST_F(UpdateFlowWindow, ANewerFeedFormatSaysSoAndLeavesTheLastCheck) {
  write_feed(NEWER, "", 2);
  command(shell::cmd::CHECK_FOR_UPDATES);
  ASSERT_TRUE(pump_until([&] { return !boxes.empty(); }));
  EXPECT_EQ(box_texts(), std::vector<std::string>{std::string(UNSUPPORTED_FEED_MESSAGE)});
  EXPECT_TRUE(idle());
  EXPECT_FALSE(stored().lastCheck);
  EXPECT_FALSE(stored().lastResult);
}

// An interactive check downloads at once; the next check (a new start, say) finds the staged
// files still verifying and goes straight to Ready.
TEST_F(UpdateFlowWindow, AStagedDownloadThatStillVerifiesIsReadyWithoutDownloading) {
  write_feed(NEWER);
  check_until_ready();
  ASSERT_TRUE(std::holds_alternative<Ready>(state()->status));
  EXPECT_EQ(box_texts(), std::vector<std::string>{"Corvanel 9.9.9 is ready to install."});
  EXPECT_EQ(banner(), (std::vector<std::string>{"Corvanel 9.9.9 is ready", "Restart Now", "Later",
                                                "Skip This Version"}));
  EXPECT_EQ(default_buttons(), std::vector<std::string>{"Restart Now"});

  // The package is gone from the site: only the staged copy can make the next check Ready.
  fs::remove(feed_dir() / "Corvanel.zip");
  state()->status = Idle{};
  start_update_check(false);
  ASSERT_TRUE(pump_until([&] { return !std::holds_alternative<Checking>(state()->status); }));
  EXPECT_TRUE(std::holds_alternative<Ready>(state()->status));
  EXPECT_EQ(stored().failedCount, 0);

  // A program folder that can't be written offers the archive instead of a restart; the
  // buttons, other ones now, are placed anew against the window's right edge.
  int right_edge = rightmost_button();
  state()->program_path = data() / "missing" / "Corvanel.exe";
  refresh_update_banners();
  EXPECT_EQ(banner(), (std::vector<std::string>{"Corvanel 9.9.9 is ready", "Download 9.9.9",
                                                "Skip This Version"}));
  EXPECT_EQ(default_buttons(), std::vector<std::string>{"Download 9.9.9"});
  EXPECT_EQ(rightmost_button(), right_edge);
  std::vector<fs::path> selected;
  BannerSeams previous =
      set_banner_seams({{}, [&](const fs::path& file) { selected.push_back(file); }});
  click_banner(0);
  set_banner_seams(std::move(previous));
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0].filename(), "Corvanel.zip");
}

TEST_F(UpdateFlowWindow, RestartNowInstallsClosesTheWindowsAndRelaunchesAtExit) {
  write_feed(NEWER);
  fs::path program = check_until_ready();
  ASSERT_TRUE(std::holds_alternative<Ready>(state()->status));

  state()->install_at_exit = true;  // as after Later; a restart replaces it
  HWND hwnd = window->hwnd();
  click_banner(0);
  EXPECT_EQ(read_file(program).value_or(""), corvanel::testing::pe_program(PE_MACHINE_X64));
  EXPECT_EQ(state()->relaunch_path, program);
  EXPECT_FALSE(state()->install_at_exit);
  ASSERT_TRUE(pump_until([&] { return !IsWindow(hwnd); }));
}

// Restarting ends a running import, so it asks first; Cancel leaves everything as it was.
TEST_F(UpdateFlowWindow, RestartNowAsksWhileAnImportRunsAndCancelKeepsTheWindow) {
  write_feed(NEWER);
  fs::path program = check_until_ready();
  ASSERT_TRUE(std::holds_alternative<Ready>(state()->status));
  boxes.clear();

  auto gate = std::make_shared<corvanel::testing::Gate>();
  corvanel::testing::TaskScript script;
  script.gate = gate;
  Library& library = *fixture.app->library();
  library.start_job("Held", std::nullopt, corvanel::testing::scripted(script));
  ASSERT_EQ(library.running_jobs().size(), 1u);

  box_answer = IDCANCEL;
  click_banner(0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "An import or download is still running. Restarting stops it. "
                           "Restart now?");
  EXPECT_EQ(boxes[0].flags, UINT(MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2));
  EXPECT_EQ(read_file(program).value_or(""), "running program");
  EXPECT_FALSE(state()->relaunch_path);
  EXPECT_TRUE(std::holds_alternative<Ready>(state()->status));
  EXPECT_TRUE(IsWindow(window->hwnd()));

  box_answer = IDOK;
  HWND hwnd = window->hwnd();
  click_banner(0);
  EXPECT_EQ(state()->relaunch_path, program);
  gate->open();
  ASSERT_TRUE(pump_until([&] { return !IsWindow(hwnd) && library.running_jobs().empty(); }));
}

TEST_F(UpdateFlowWindow, RestartNowLetsADialogWithUnsavedTextKeepItBeforeAnythingIsInstalled) {
  write_feed(NEWER);
  fs::path program = check_until_ready();
  ASSERT_TRUE(std::holds_alternative<Ready>(state()->status));
  boxes.clear();
  // A dialog over the window holding text the user typed.
  auto dialog = win::Dialog::create(window->hwnd(), "Typed", 300, 200, false);
  dialog->unsaved_input = [](win::Dialog&) { return std::optional<std::string>("Typed text."); };

  box_answer = IDCANCEL;
  click_banner(0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Typed text. Close it anyway?");
  EXPECT_EQ(boxes[0].owner, dialog->hwnd);
  EXPECT_FALSE(dialog->done);
  EXPECT_EQ(read_file(program).value_or(""), "running program");
  EXPECT_FALSE(state()->relaunch_path);
  EXPECT_TRUE(std::holds_alternative<Ready>(state()->status));

  box_answer = IDOK;
  HWND hwnd = window->hwnd();
  click_banner(0);
  EXPECT_TRUE(dialog->done);
  EXPECT_EQ(state()->relaunch_path, program);
  ASSERT_TRUE(pump_until([&] { return !IsWindow(hwnd); }));
}

// The notes open in a dialog of their own; its loop runs other tasks, one of which reaches the
// updater's state while the dialog is up, so the click may hold no borrow of it.
TEST_F(UpdateFlowWindow, ReleaseNotesOpenInADialogThatLetsTheUpdaterRun) {
  write_feed(NEWER, "Fixes");
  state()->settings.autoDownload = false;
  start_update_check(false);
  ASSERT_TRUE(pump_until([&] { return std::holds_alternative<Available>(state()->status); }));

  // A thread timer fires inside the dialog's own loop.
  static std::function<void()> while_open;
  std::string title;
  bool reached_state = false;
  while_open = [&] {
    HWND dialog = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND candidate, LPARAM found) {
          if (!win::get_window_text(candidate).ends_with("Release Notes")) return TRUE;
          *reinterpret_cast<HWND*>(found) = candidate;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&dialog));
    if (!dialog || !IsWindowVisible(dialog)) return;
    reached_state = std::holds_alternative<Available>(state()->status);
    title = win::get_window_text(dialog);
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  };
  UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) { while_open(); });
  click_banner(0);
  EXPECT_EQ(title, "Corvanel 9.9.9 \u2014 Release Notes");
  KillTimer(nullptr, timer);
  while_open = nullptr;
  EXPECT_TRUE(reached_state);
  EXPECT_TRUE(IsWindowEnabled(window->hwnd()));
}

TEST_F(UpdateFlowWindow, ARestartWhoseInstallFailsSaysWhyAndStaysReady) {
  write_feed(NEWER);
  check_until_ready(std::nullopt);  // its folder exists, the file does not
  ASSERT_TRUE(std::holds_alternative<Ready>(state()->status));
  boxes.clear();

  click_banner(0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.starts_with("The update couldn't be installed. Couldn't rename "));
  EXPECT_EQ(boxes[0].caption, "Corvanel");
  EXPECT_EQ(boxes[0].flags & MB_ICONERROR, UINT(MB_ICONERROR));
  EXPECT_TRUE(std::holds_alternative<Ready>(state()->status));
  EXPECT_FALSE(state()->relaunch_path);
  EXPECT_TRUE(IsWindow(window->hwnd()));
  std::string log = read_file(update_log_path(data())).value_or("");
  EXPECT_NE(log.find("install failed: Couldn't rename "), std::string::npos);
}

// Restart Now finds the staged program changed since it was checked and removes it: the banner
// stops offering it and offers the download again, and a check fetches it anew.
TEST_F(UpdateFlowWindow, ARestartThatFindsTheStagedProgramChangedOffersItsDownloadAgain) {
  write_feed(NEWER);
  fs::path program = check_until_ready();
  ASSERT_TRUE(std::holds_alternative<Ready>(state()->status));
  fs::path staged = std::get<Ready>(state()->status).update.staged_program;
  const std::string staged_program = corvanel::testing::pe_program(PE_MACHINE_X64);
  ASSERT_TRUE(write_file(staged, corvanel::testing::pe_program(PE_MACHINE_X64, 700)));
  boxes.clear();

  click_banner(0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "The update couldn't be installed. The downloaded update was changed after it was "
            "checked, so it wasn't installed. It has been removed; download it again.");
  EXPECT_EQ(read_file(program).value_or(""), "running program");
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_EQ(banner(), (std::vector<std::string>{"Corvanel 9.9.9 is available", "Download",
                                                "Skip This Version", "Later"}));
  EXPECT_TRUE(default_buttons().empty());
  EXPECT_FALSE(state()->install_at_exit);

  boxes.clear();
  command(shell::cmd::CHECK_FOR_UPDATES);
  ASSERT_TRUE(pump_until([&] { return !boxes.empty(); }));
  EXPECT_EQ(box_texts(), std::vector<std::string>{"Corvanel 9.9.9 is ready to install."});
  EXPECT_EQ(read_file(staged).value_or(""), staged_program);
  EXPECT_EQ(default_buttons(), std::vector<std::string>{"Restart Now"});
}

TEST_F(UpdateFlowWindow, AFailedInstallShowsOverLaterUntilDismissed) {
  state()->install_failure = "Access is denied.";
  state()->banner_dismissed = true;
  refresh_update_banners();
  EXPECT_EQ(banner(),
            (std::vector<std::string>{"The update couldn't be installed. Access is denied.",
                                      "Show Log", "Dismiss"}));
  click_banner(1);
  EXPECT_TRUE(banner().empty());
  EXPECT_FALSE(state()->install_failure);
}

}  // namespace
}  // namespace corvanel::updater
