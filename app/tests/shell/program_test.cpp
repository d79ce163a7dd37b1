// corvanel.exe itself, started as a child process with its own data folder.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "canon/canon.h"
#include "fixtures/bible_epub.h"
#include "kit/kit_test_support.h"
#include "kit/win.h"
#include "scripture/migrations.h"
#include "scripture/setting_store.h"
#include "scripture/store.h"
#include "shell/app.h"
#include "shell/entry.h"
#include "shell/launch_options.h"
#include "shell/page_view.h"
#include "shell/served_folders.h"
#include "shell_test_support.h"
#include "upkeep/staged_restore.h"
#include "util/data_folder.h"
#include "util/log.h"
#include "util/sqlite.h"
#include "util/utf8.h"
#include "web/asset_server.h"
#include "web/fake_webview_runtime.h"
#include "web/webview_host.h"

namespace corvanel::shell {
namespace {

using namespace std::chrono_literals;

// Sets CORVANEL_DATA_DIR for this process (and so for its children) and restores it.
class DataDirOverride {
 public:
  // The old value is read in the initialiser, before the body overwrites it. It is empty when the
  // variable was not set, and the destructor then passes that on to set_env.
  explicit DataDirOverride(const std::filesystem::path& path)
      : previous_(env_text("CORVANEL_DATA_DIR")) {
    set_env("CORVANEL_DATA_DIR", path_to_utf8(path));
  }
  ~DataDirOverride() { set_env("CORVANEL_DATA_DIR", previous_); }

 private:
  std::optional<std::string> previous_;
};

// A running corvanel.exe whose standard output and error are files. A process gets its copy of the
// environment when it is created, so a DataDirOverride has to be in place before the constructor
// runs.
class Child {
 public:
  // Standard output and error go to output_file, or error to error_file when given.
  Child(const std::wstring& arguments, const std::filesystem::path& output_file,
        const std::optional<std::filesystem::path>& error_file = std::nullopt) {
    // TRUE makes the file handles inheritable. Together with the TRUE passed to CreateProcessW
    // this is what makes them valid in the child; with either one off, the child would hold handle
    // values that mean nothing to it.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    auto open = [&](const std::filesystem::path& path) {
      // Sharing lets the tests read a file while this object still holds its handle open for
      // writing.
      return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    output_ = open(output_file);
    if (error_file) error_ = open(*error_file);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // Without this flag the three handles in the structure are ignored. hStdInput stays null, so
    // the child gets no input.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output_;
    startup.hStdError = error_file ? error_ : output_;
    // The quotes keep a path with spaces in one piece. The string is a local, writable one because
    // CreateProcessW may change the command line buffer it is given.
    std::wstring command = L"\"" + utf8::to_wide(CORVANEL_EXE) + L"\" " + arguments;
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &info_)) {
      started_ = true;
    }
  }
  ~Child() {
    if (started_) {
      // A wait of zero only asks whether the process still runs. A test that gave up early thus
      // leaves no program behind to hold its temporary folder open.
      if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 99);
      CloseHandle(info_.hThread);
      CloseHandle(info_.hProcess);
    }
    if (output_ != INVALID_HANDLE_VALUE) CloseHandle(output_);
    if (error_ != INVALID_HANDLE_VALUE) CloseHandle(error_);
  }
  bool started() const { return started_; }

  // The child's top-level window of that class, once it exists.
  HWND wait_for_window(const wchar_t* class_name) {
    // EnumWindows takes a plain function, so the lambda cannot capture; what it looks for and what
    // it finds travel through this structure as the LPARAM.
    struct Search {
      DWORD pid;
      const wchar_t* class_name;
      HWND found = nullptr;
    } search{info_.dwProcessId, class_name};
    // Searches again and again until the window is there, the child has ended or 90 seconds are
    // over. In the last two cases the result is null.
    for (auto deadline = std::chrono::steady_clock::now() + 90s;
         !search.found && std::chrono::steady_clock::now() < deadline;) {
      EnumWindows(
          [](HWND hwnd, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            wchar_t name[64] = {};
            GetClassNameW(hwnd, name, 64);
            // The process id has to match too, or the window of another running copy with the same
            // class would be taken for the child's.
            if (pid == s->pid && std::wstring_view(name) == s->class_name) s->found = hwnd;
            // FALSE ends the enumeration, so the first match is the one kept.
            return s->found ? FALSE : TRUE;
          },
          reinterpret_cast<LPARAM>(&search));
      if (!search.found) {
        // Serves as the pause of 100 ms between two searches and also notices a child that has
        // ended, which will never show a window.
        if (WaitForSingleObject(info_.hProcess, 100) == WAIT_OBJECT_0) break;
      }
    }
    return search.found;
  }

  // The exit code, or nothing when it did not end within the time.
  std::optional<DWORD> wait_for_exit() {
    // After a timeout the process goes on running; the destructor ends it.
    if (WaitForSingleObject(info_.hProcess, 90'000) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }

 private:
  // CreateFileW returns this same value on failure, so one comparison in the destructor covers
  // both a file that could not be opened and an error file that was not asked for.
  HANDLE output_ = INVALID_HANDLE_VALUE;
  HANDLE error_ = INVALID_HANDLE_VALUE;
  // The handles in here are valid only when started_ is true.
  PROCESS_INFORMATION info_{};
  bool started_ = false;
};

// Binary mode keeps line ends as they were written, since some tests compare the whole text. A
// file that cannot be opened reads as empty text.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts the program on the data folder, closes its window and returns the exit code.
std::optional<DWORD> run_until_window_closed(const testing::TempDir& dir,
                                             const std::filesystem::path& data,
                                             const std::wstring& arguments) {
  // Declared before the child, so the variable is set when the process starts and is put back only
  // after the child is gone.
  DataDirOverride env(data);
  Child child(arguments, dir.path() / "output.txt");
  if (!child.started()) return std::nullopt;
  HWND window = child.wait_for_window(L"CorvanelMain");
  EXPECT_NE(window, nullptr) << "no main window";
  // The ASSERT macros need a function that returns void, so the check above only records the
  // failure and this line leaves.
  if (!window) return std::nullopt;
  wchar_t title[32] = {};
  GetWindowTextW(window, title, 32);
  EXPECT_STREQ(title, L"Corvanel");
  // Posting returns at once, and the child closes its window from its own message loop.
  PostMessageW(window, WM_CLOSE, 0, 0);
  std::optional<DWORD> code = child.wait_for_exit();
  // A crash under Wine prints its backtrace to the output; without it a failure here says nothing.
  if (code != std::optional<DWORD>(0)) {
    ADD_FAILURE() << "output:\n" << read_text(dir.path() / "output.txt") << "\nlog:\n"
                  << read_text(data / "logs" / "app.log");
  }
  return code;
}

// Exit code, folders, log and database are checked only after the process has ended, so each of
// them is in its final state.
TEST(Program, StartsOnAFreshDataFolderAndEndsWithZeroWhenItsWindowCloses) {
  testing::TempDir dir;
  std::filesystem::path data = dir.path() / "data";
  // --headless means nothing without the self-test: the normal window opens.
  EXPECT_EQ(run_until_window_closed(dir, data, L"--headless"), std::optional<DWORD>(0));

  for (const char* folder : {"epubs", "assets", "claude-workspace", "logs", "cache"}) {
    EXPECT_TRUE(std::filesystem::is_directory(data / folder)) << folder;
  }
  std::string log = read_text(data / "logs" / "app.log");
  // The version is spelt out, so this text has to change together with the program's version.
  std::string start_line = "[INFO] Corvanel 1.1.2 starting (windows x86_64), data folder " +
                           path_to_utf8(data) + "\n";
  EXPECT_NE(log.find(start_line), std::string::npos) << log;
  // Wine has no WebView2 runtime: the reader pane's real host says so once, and nothing fails.
  std::string runtime_missing =
      "[ERROR] WebView2: " + web::webview2_error_text(static_cast<HRESULT>(0x80070002)) + "\n";
  std::size_t missing_at = log.find(runtime_missing);
  EXPECT_NE(missing_at, std::string::npos) << log;
  // The first error in the log has to be this one, and the search below finds no second: together
  // they allow exactly one error line.
  EXPECT_EQ(log.find("[ERROR]"), missing_at) << log;
  // If the text was not found, missing_at is npos, and npos + 1 wraps round to 0: the search would
  // start over at the beginning of the log.
  if (missing_at != std::string::npos) {
    EXPECT_EQ(log.find("[ERROR]", missing_at + 1), std::string::npos) << log;
  }

  auto db = Connection::open(data / "library.sqlite");
  ASSERT_TRUE(db);
  // WAL mode is stored in the database file, so a new connection sees what the program chose.
  auto mode = db->prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode);
  auto journal = mode->single_row([](Statement& row) { return row.column_text(0); });
  EXPECT_EQ(journal.value_or("?"), "wal");
  auto migrations = db->prepare("SELECT count(*) FROM vadl_migrations");
  ASSERT_TRUE(migrations);
  EXPECT_GT(migrations->single_row([](Statement& row) { return row.column_int64(0); }).value_or(0),
            0);
}

TEST(Program, UnreadableSettingsAreLoggedAndTheDefaultsUsed) {
  testing::TempDir dir;
  std::filesystem::path data = dir.path() / "data";
  {
    // The block closes the store before the program opens the same library.
    auto store = Store::open(DataFolder{data});
    ASSERT_TRUE(store);
    // Both texts are cut short, the object without its closing brace and the array without its
    // bracket, so neither parses as JSON. The log is checked for the reader's line only.
    ASSERT_TRUE(save_setting(**store, "reader.settings", "{\"appearance\": \"purple\""));
    ASSERT_TRUE(save_setting(**store, "claude.settings", "[1"));
  }
  EXPECT_EQ(run_until_window_closed(dir, data, L""), std::optional<DWORD>(0));
  std::string log = read_text(data / "logs" / "app.log");
  EXPECT_NE(log.find("[ERROR] Reading reader settings: "), std::string::npos) << log;
}

TEST(Program, SelfTestWithABrokenDatabaseEndsWithOneAndAFailLine) {
  testing::TempDir dir;
  std::filesystem::path data = dir.path() / "data";
  std::filesystem::create_directories(data);
  // SQLite expects its own header at the start of the file and refuses this one when it first
  // reads it. The stream is a temporary, so the file is written and closed by the end of the
  // statement.
  std::ofstream(data / "library.sqlite", std::ios::binary)
      << std::string(4096, 'x');  // not a database
  DataDirOverride env(data);
  // This is the slash spelling of the switch; the other tests use --self-test.
  Child child(L"/selftest --headless", dir.path() / "output.txt");
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.wait_for_exit(), std::optional<DWORD>(1));
  // Standard output and error share this file, so the exact comparison also shows that nothing
  // else was printed on either.
  EXPECT_EQ(read_text(dir.path() / "output.txt"),
            "FAIL: could not open the database: Database error: file is not a database\n");
  EXPECT_NE(read_text(data / "logs" / "app.log").find("[ERROR] open database: "),
            std::string::npos);
}

TEST(Program, AHeadlessSelfTestWithoutItsDataFolderSaysWhyOnStandardErrorAndEndsWithTwo) {
  testing::TempDir dir;
  // A plain file stands where the parent folder would have to be, so the data folder cannot be
  // created below it.
  std::ofstream(dir.path() / "file") << "a file, not a folder";
  DataFolder folder{dir.path() / "file" / "Corvanel"};
  // The test runs into the same failure first, to get the system's reason for it. The expected
  // text below is built from that error, so it holds in whatever language the system reports it.
  auto created = folder.create_subfolders();
  ASSERT_FALSE(created);
  DataDirOverride env(folder.path);
  // Here the two streams go to separate files, to show that the reason lands on standard error and
  // standard output stays empty.
  Child child(L"--self-test --headless", dir.path() / "output.txt", dir.path() / "error.txt");
  ASSERT_TRUE(child.started());
  // With a box it would wait for a click that never comes.
  EXPECT_EQ(child.wait_for_exit(), std::optional<DWORD>(2));
  EXPECT_EQ(read_text(dir.path() / "error.txt"),
            data_folder_failure_text(folder, created.error()) + "\n");
  EXPECT_EQ(read_text(dir.path() / "output.txt"), "");
}

TEST(Program, CarriesItsIconAndManifest) {
  // Loaded as data, the file only gives access to its resources: none of its code runs and its
  // imports are not resolved.
  HMODULE exe = LoadLibraryExW(utf8::to_wide(CORVANEL_EXE).c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(exe, nullptr);
  EXPECT_NE(FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr);  // icon group
  HRSRC manifest = FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(manifest, nullptr);
  // A resource has no terminating zero, so the length comes from SizeofResource. The view points
  // into the loaded file and must not be used after FreeLibrary.
  std::string_view text(static_cast<const char*>(LockResource(LoadResource(exe, manifest))),
                        SizeofResource(exe, manifest));
  EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string_view::npos);
  EXPECT_NE(text.find("PerMonitorV2"), std::string_view::npos);
  EXPECT_EQ(text.find("activeCodePage"), std::string_view::npos);
  FreeLibrary(exe);
}

// Closing the window while an import still runs: the worker goes on reporting while the process
// ends. The program ends with 0 and the library opens again afterwards.
TEST(Program, ClosedWhileAnImportRunsEndsWithZeroAndTheLibraryOpensAgain) {
  testing::TempDir dir;
  std::filesystem::path data = dir.path() / "data";
  // Every book of the canon with all its chapters: still importing when the window closes.
  std::vector<fixtures::FixtureBook> books;
  for (const auto& book : global_canon().books) books.push_back({book.id, book.chapters, 200});
  std::filesystem::path epub = dir.path() / "whole bible.epub";
  std::ofstream(epub, std::ios::binary) << fixtures::generic_bible_epub(books).build();

  // The file name contains a space, so the path needs quotes to arrive as one argument.
  EXPECT_EQ(run_until_window_closed(dir, data, L"\"" + epub.wstring() + L"\""),
            std::optional<DWORD>(0));
  // Opens a new connection for each query, so none is left holding the library when the program
  // starts again. A failure at any step gives "?", which matches neither expected value. The count
  // below is cast to text because the result is read as text.
  auto single = [&data](const char* sql) -> std::string {
    auto db = Connection::open(data / "library.sqlite");
    if (!db) return "?";
    auto statement = db->prepare(sql);
    if (!statement) return "?";
    return statement->single_row([](Statement& row) { return row.column_text(0); }).value_or("?");
  };
  // An empty table proves that the import was cut off. Had it finished first, the rest of the test
  // would pass without having tried anything.
  EXPECT_EQ(single("SELECT CAST(count(*) AS TEXT) FROM version"), "0")
      << "the import ended before the window closed: the book is too small to show anything";
  // The second start has to cope with whatever the interrupted import left in the library before
  // its integrity is checked.
  EXPECT_EQ(run_until_window_closed(dir, data, L""), std::optional<DWORD>(0));
  EXPECT_EQ(single("PRAGMA integrity_check"), "ok");
}

// The program's own start, in this process, with the fake web view runtime: a page of the main
// window asks for a study image and an Ask-session figure from the data folder.
class ProgramPages : public ::testing::Test {
 protected:
  void SetUp() override {
    // The start sets these once per process; an earlier start in this process must not count.
    shell::reset_served_folders_for_tests();
    web::reset_webview_environment();
    // Comes after the reset, so the next environment is created through the fake runtime and not
    // kept from an earlier test.
    previous_seams_ = web::set_web_host_seams(runtime_.seams());
    previous_factory_ = set_page_view_factory(web::page_view_factory());
    // The log path is shared by the whole process. It is remembered so that later tests do not go
    // on with one inside this test's temporary folder.
    previous_log_ = lock_log_file().state.path;
  }
  void TearDown() override {
    set_page_view_factory(std::move(previous_factory_));
    web::set_web_host_seams(std::move(previous_seams_));
    // Drops the environment made through runtime_, which is destroyed with the fixture.
    web::reset_webview_environment();
    shell::reset_served_folders_for_tests();
    lock_log_file().state.path = previous_log_;
  }

  web::testing::FakeRuntime runtime_;
  web::WebHostSeams previous_seams_;
  PageViewFactory previous_factory_;
  std::optional<std::filesystem::path> previous_log_;
};

// Runs on the program's message loop once its main window exists.
struct PageVisit {
  web::testing::FakeRuntime* runtime = nullptr;
  std::vector<std::pair<std::string, web::testing::FakeRuntime::Response>> answers;
  // A timer callback gets no pointer of the caller's, so the visit is reached through this static.
  // It has to be set before the timer starts and stay valid until the timer is killed.
  static inline PageVisit* current = nullptr;

  static void CALLBACK on_timer(HWND, UINT, UINT_PTR id, DWORD) {
    PageVisit& visit = *current;
    auto app = shell::app();
    HWND window = app ? app->first_window() : nullptr;
    // Leaves the timer running, so the visit is tried again at the next tick until there is a
    // window and it has asked for a web view environment.
    if (!window || !visit.runtime->environment_completion) return;
    // Killed before the work starts, so the visit happens once.
    KillTimer(nullptr, id);
    visit.runtime->complete_environment();
    // The size is read anew in each round, so a control added while another one completes is
    // reached as well.
    for (std::size_t i = 0; i < visit.runtime->controls.size(); ++i) {
      visit.runtime->complete_controller(i);
    }
    // Without a control nothing is asked and answers stays empty, which the test reports. The
    // window is closed in either case, or run_program would not return.
    if (!visit.runtime->controls.empty()) {
      for (const char* path : {"asset/photos/map.png", "session/s1/assets/figure.png"}) {
        // The first path is served from assets/photos/map.png in the data folder, the second from
        // claude-workspace/sessions/s1/assets/figure.png.
        std::string uri = std::string(web::APP_BASE_URL) + path;
        visit.answers.emplace_back(path, visit.runtime->request_resource(0, uri));
      }
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
};

TEST_F(ProgramPages, PagesGetTheDataFoldersStudyImagesAndSessionFigures) {
  testing::TempDir dir;
  std::filesystem::path data = dir.path() / "data";
  std::filesystem::create_directories(data / "assets" / "photos");
  std::filesystem::create_directories(data / "claude-workspace" / "sessions" / "s1" / "assets");
  std::ofstream(data / "assets" / "photos" / "map.png", std::ios::binary) << "map";
  std::ofstream(data / "claude-workspace" / "sessions" / "s1" / "assets" / "figure.png",
                std::ios::binary)
      << "figure";
  DataDirOverride env(data);
  set_env("CORVANEL_NO_ONBOARDING", "1");
  set_env("CORVANEL_NO_UPDATE_CHECK", "1");

  PageVisit visit{&runtime_};
  PageVisit::current = &visit;
  // With no window given, the system picks the timer's id and the callback runs from this thread's
  // message loop, which is the one run_program enters below.
  UINT_PTR timer = SetTimer(nullptr, 0, 50, &PageVisit::on_timer);
  int code = run_program(L"corvanel.exe");
  // Needed when the program ended before the visit took place; otherwise the timer is already gone
  // and the call merely fails.
  KillTimer(nullptr, timer);
  PageVisit::current = nullptr;
  set_env("CORVANEL_NO_ONBOARDING", std::nullopt);
  set_env("CORVANEL_NO_UPDATE_CHECK", std::nullopt);

  EXPECT_EQ(code, 0);
  // Stops the test here if there are not two answers, since the lines below index into them.
  ASSERT_EQ(visit.answers.size(), 2u) << "no page asked: the main window made no web view";
  EXPECT_EQ(visit.answers[0].second.status, 200) << visit.answers[0].first;
  EXPECT_EQ(visit.answers[0].second.body, "map");
  EXPECT_EQ(visit.answers[1].second.status, 200) << visit.answers[1].first;
  EXPECT_EQ(visit.answers[1].second.body, "figure");
}

// Closes the program's main window once it exists.
void CALLBACK close_first_window(HWND, UINT, UINT_PTR id, DWORD) {
  auto app = shell::app();
  HWND window = app ? app->first_window() : nullptr;
  // The timer stays alive, so the next tick looks again.
  if (!window) return;
  KillTimer(nullptr, id);
  PostMessageW(window, WM_CLOSE, 0, 0);
}

// The closing program still holds the library through every attempt. A self-test run shows
// nothing and keeps the staged restore for the next start; a start that shows the box (which
// says to try again) removes it, so no later start applies it unasked.
TEST_F(ProgramPages, AStagedRestoreThatCannotBeAppliedGoesWithTheBoxThatTellsIt) {
  testing::TempDir dir;
  std::filesystem::path data = dir.path() / "data";
  // Creates the current library that the restore has to move aside. The store is a temporary and
  // is closed again before the program starts.
  ASSERT_TRUE(Store::open(DataFolder{data}));
  std::filesystem::path staged = data / "restore-pending" / "library.sqlite";
  std::filesystem::create_directories(staged.parent_path());
  {
    auto db = Connection::open(staged);
    ASSERT_TRUE(db);
    // Gives the staged file the tables of a real library; the scope then closes it, so the test
    // itself does not hold it open.
    ASSERT_TRUE(run_migrations(*db));
  }
  ApplyRestoreOptions held;
  // The attempts follow each other without waiting, so the test does not spend time on the pauses
  // between them.
  held.sleep = [](std::chrono::milliseconds) {};
  held.fault = [](ApplyStep step, std::string_view) -> Status {
    // Fails on every call for this step and lets the others pass, so no number of attempts helps.
    if (step == ApplyStep::MoveAside) return fail(CoreError::io("The file is in use."));
    return {};
  };
  ApplyRestoreOptions previous_restore = set_staged_restore_options(held);
  std::vector<win::MessageBoxRequest> boxes;
  auto previous_boxes = win::set_message_box_sink([&boxes](const win::MessageBoxRequest& request) {
    boxes.push_back(request);
    return IDOK;
  });
  int self_tests = 0;
  // Stands in for the real self-test and returns 0, so the first run's exit code depends only on
  // the start itself. The count shows that the start got as far as the self-test in spite of the
  // held library.
  CommandLineSelfTest previous_self_test =
      set_command_line_selftest([&](App&, const LaunchOptions&, UrlFetcher&) {
        ++self_tests;
        return 0;
      });
  DataDirOverride env(data);
  set_env("CORVANEL_NO_ONBOARDING", "1");
  set_env("CORVANEL_NO_UPDATE_CHECK", "1");

  int self_test_code = run_program(L"corvanel.exe --self-test --headless");
  // Has to be read between the two runs, because the second one removes the staged file.
  bool kept = std::filesystem::exists(staged);
  UINT_PTR timer = SetTimer(nullptr, 0, 50, &close_first_window);
  int windowed_code = run_program(L"corvanel.exe");
  KillTimer(nullptr, timer);

  set_env("CORVANEL_NO_ONBOARDING", std::nullopt);
  set_env("CORVANEL_NO_UPDATE_CHECK", std::nullopt);
  // These hooks refer to local variables of the test, so they are put back before it ends. The
  // assertions that can leave the test early come only after this point.
  set_command_line_selftest(std::move(previous_self_test));
  win::set_message_box_sink(std::move(previous_boxes));
  set_staged_restore_options(std::move(previous_restore));

  EXPECT_EQ(self_test_code, 0);
  EXPECT_EQ(self_tests, 1);
  EXPECT_TRUE(kept) << "the self-test run removed the staged restore";
  EXPECT_EQ(windowed_code, 0);
  // Both runs used the same list, so a single box means that the self-test run showed none.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "The backup could not be restored: Couldn't move the current library aside (The "
            "file is in use.). Close Corvanel's other windows and try again. Your library was "
            "left as it was.");
  // The mask picks the icon out of the flags, so the choice of buttons does not matter.
  EXPECT_EQ(boxes[0].flags & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
  // The whole folder has to be gone, not just the database in it.
  EXPECT_FALSE(std::filesystem::exists(data / "restore-pending"));
}

// A headless self-test that cannot start says why on standard error, in the form a console shows:
// a folder name with accents (or a translated system message) as letters, not as their bytes.
TEST(ProgramEntry, AHeadlessSelfTestThatCannotStartSaysWhyInUtf8OnAConsole) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "fichier") << "a file, not a folder";
  DataFolder uncreatable{dir.path() / "fichier" / u8"Biblioth\u00e8que"};
  auto created = uncreatable.create_subfolders();
  ASSERT_FALSE(created);
  std::filesystem::path broken = dir.path() / u8"Donn\u00e9es";
  std::filesystem::create_directories(broken);
  std::ofstream(broken / "library.sqlite", std::ios::binary) << std::string(4096, 'x');
  struct Case {
    std::filesystem::path folder;
    int code;
    std::string error;
  };
  // The two ways to fail have their own exit codes: 2 when the data folder cannot be created, 1
  // when the database in it cannot be opened.
  const Case cases[] = {
      {uncreatable.path, 2, data_folder_failure_text(uncreatable, created.error()) + "\n"},
      {broken, 1, "FAIL: could not open the database: Database error: file is not a database\n"},
  };
  std::optional<std::filesystem::path> previous_log = lock_log_file().state.path;
  for (const Case& c : cases) {
    // 850 is a console page on which the bytes of a UTF-8 accent would show as other characters; 0
    // is what the system reports when there is no console. Each folder is tried with both, which
    // makes four runs.
    for (UINT console_page : {850u, 0u}) {
      SCOPED_TRACE(path_to_utf8(c.folder) + " on code page " + std::to_string(console_page));
      DataDirOverride env(c.folder);
      win::test::RecordedConsole console(console_page);
      EXPECT_EQ(run_program(L"corvanel.exe --self-test --headless"), c.code);
      EXPECT_EQ(console.error, c.error);
      EXPECT_EQ(console.output, "");
      // One entry means one print. On page 850 the text goes out while the console is set to
      // UTF-8; with page 0 nothing is switched and the entry stays 0.
      EXPECT_EQ(console.pages_while_printing,
                std::vector<UINT>{console_page ? static_cast<UINT>(CP_UTF8) : 0u});
      EXPECT_EQ(console.page, console_page) << "the console's own page is back";
    }
  }
  // Put back by hand, because this test does not use the fixture that does it.
  lock_log_file().state.path = previous_log;
}

TEST(ProgramEntry, ADataFolderThatCannotBeCreatedEndsWithTwoAfterItsBox) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "file") << "a file, not a folder";
  std::vector<std::filesystem::path> folders = {dir.path() / "file" / "Corvanel"};
  // A drive letter nothing is mapped to.
  if (GetDriveTypeW(L"Q:\\") == DRIVE_NO_ROOT_DIR) folders.emplace_back(L"Q:\\Corvanel");
  for (const auto& folder : folders) {
    DataDirOverride env(folder);
    std::vector<win::MessageBoxRequest> boxes;
    auto previous = win::set_message_box_sink([&boxes](const win::MessageBoxRequest& request) {
      boxes.push_back(request);
      return IDOK;
    });
    // No timer is needed to close a window: the start fails before the message loop, and the sink
    // answers the box at once.
    int code = run_program(L"corvanel.exe");
    // Restored in every round, because the sink refers to a list that lives only as long as the
    // round.
    win::set_message_box_sink(previous);

    EXPECT_EQ(code, 2);
    ASSERT_EQ(boxes.size(), 1u);
    // Only the beginning is compared, because the reason that follows is the system's own text and
    // depends on its language.
    EXPECT_TRUE(boxes[0].text.starts_with("Could not create the data folder " +
                                          path_to_utf8(folder) + ":\n"))
        << boxes[0].text;
    EXPECT_GT(boxes[0].text.size(), path_to_utf8(folder).size() + 34);  // the system's reason
    EXPECT_EQ(boxes[0].caption, "Corvanel");
    EXPECT_EQ(boxes[0].flags & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
    // There is no main window yet that could own the box.
    EXPECT_EQ(boxes[0].owner, nullptr);
  }
}

}  // namespace
}  // namespace corvanel::shell
