// corvanel.exe itself, started as a child process with its own data folder.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "kit/win.h"
#include "scripture/setting_store.h"
#include "scripture/store.h"
#include "shell/entry.h"
#include "shell/launch_options.h"
#include "shell_test_support.h"
#include "util/sqlite.h"
#include "util/utf8.h"
#include "web/webview_host.h"

namespace corvanel::shell {
namespace {

using namespace std::chrono_literals;

// Sets CORVANEL_DATA_DIR for this process (and so for its children) and restores it.
class DataDirOverride {
 public:
  explicit DataDirOverride(const std::filesystem::path& path)
      : previous_(env_text("CORVANEL_DATA_DIR")) {
    set_env("CORVANEL_DATA_DIR", path_to_utf8(path));
  }
  ~DataDirOverride() { set_env("CORVANEL_DATA_DIR", previous_); }

 private:
  std::optional<std::string> previous_;
};

class Child {
 public:
  // Standard output and error go to output_file.
  Child(const std::wstring& arguments, const std::filesystem::path& output_file) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    output_ = CreateFileW(output_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output_;
    startup.hStdError = output_;
    std::wstring command = L"\"" + utf8::to_wide(CORVANEL_EXE) + L"\" " + arguments;
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &info_)) {
      started_ = true;
    }
  }
  ~Child() {
    if (started_) {
      if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 99);
      CloseHandle(info_.hThread);
      CloseHandle(info_.hProcess);
    }
    if (output_ != INVALID_HANDLE_VALUE) CloseHandle(output_);
  }
  bool started() const { return started_; }

  // The child's top-level window of that class, once it exists.
  HWND wait_for_window(const wchar_t* class_name) {
    struct Search {
      DWORD pid;
      const wchar_t* class_name;
      HWND found = nullptr;
    } search{info_.dwProcessId, class_name};
    for (auto deadline = std::chrono::steady_clock::now() + 90s;
         !search.found && std::chrono::steady_clock::now() < deadline;) {
      EnumWindows(
          [](HWND hwnd, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            wchar_t name[64] = {};
            GetClassNameW(hwnd, name, 64);
            if (pid == s->pid && std::wstring_view(name) == s->class_name) s->found = hwnd;
            return s->found ? FALSE : TRUE;
          },
          reinterpret_cast<LPARAM>(&search));
      if (!search.found) {
        if (WaitForSingleObject(info_.hProcess, 100) == WAIT_OBJECT_0) break;
      }
    }
    return search.found;
  }

  // The exit code, or nothing when it did not end within the time.
  std::optional<DWORD> wait_for_exit() {
    if (WaitForSingleObject(info_.hProcess, 90'000) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }

 private:
  HANDLE output_ = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION info_{};
  bool started_ = false;
};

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
  DataDirOverride env(data);
  Child child(arguments, dir.path() / "output.txt");
  if (!child.started()) return std::nullopt;
  HWND window = child.wait_for_window(L"CorvanelMain");
  EXPECT_NE(window, nullptr) << "no main window";
  if (!window) return std::nullopt;
  wchar_t title[32] = {};
  GetWindowTextW(window, title, 32);
  EXPECT_STREQ(title, L"Corvanel");
  PostMessageW(window, WM_CLOSE, 0, 0);
  return child.wait_for_exit();
}

TEST(Program, StartsOnAFreshDataFolderAndEndsWithZeroWhenItsWindowCloses) {
  testing::TempDir dir;
  std::filesystem::path data = dir.path() / "data";
  // --headless means nothing without the self-test: the normal window opens.
  EXPECT_EQ(run_until_window_closed(dir, data, L"--headless"), std::optional<DWORD>(0));

  for (const char* folder : {"epubs", "assets", "claude-workspace", "logs", "cache"}) {
    EXPECT_TRUE(std::filesystem::is_directory(data / folder)) << folder;
  }
  std::string log = read_text(data / "logs" / "app.log");
  std::string start_line = "[INFO] Corvanel 1.1.2 starting (windows x86_64), data folder " +
                           path_to_utf8(data) + "\n";
  EXPECT_NE(log.find(start_line), std::string::npos) << log;
  // Wine has no WebView2 runtime: the reader pane's real host says so once, and nothing fails.
  std::string runtime_missing =
      "[ERROR] WebView2: " + web::webview2_error_text(static_cast<HRESULT>(0x80070002)) + "\n";
  std::size_t missing_at = log.find(runtime_missing);
  EXPECT_NE(missing_at, std::string::npos) << log;
  EXPECT_EQ(log.find("[ERROR]"), missing_at) << log;
  if (missing_at != std::string::npos) {
    EXPECT_EQ(log.find("[ERROR]", missing_at + 1), std::string::npos) << log;
  }

  auto db = Connection::open(data / "library.sqlite");
  ASSERT_TRUE(db);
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
    auto store = Store::open(DataFolder{data});
    ASSERT_TRUE(store);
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
  std::ofstream(data / "library.sqlite", std::ios::binary)
      << std::string(4096, 'x');  // not a database
  DataDirOverride env(data);
  Child child(L"/selftest --headless", dir.path() / "output.txt");
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.wait_for_exit(), std::optional<DWORD>(1));
  EXPECT_EQ(read_text(dir.path() / "output.txt"),
            "FAIL: could not open the database: Database error: file is not a database\n");
  EXPECT_NE(read_text(data / "logs" / "app.log").find("[ERROR] open database: "),
            std::string::npos);
}

// Answers nothing: the self-test's feed and reachability checks must never leave the machine.
struct OfflineFetcher : UrlFetcher {
  std::vector<std::string> asked;
  Result<std::string> get(const std::string& url, const DownloadProgressCallback&,
                          const std::atomic<bool>&) override {
    asked.push_back(url);
    return fail(CoreError::message("offline"));
  }
  bool head_ok(const std::string& url) override {
    asked.push_back(url);
    return false;
  }
};

TEST(ProgramSelfTest, HeadlessRunWritesBothCopiesAndFailsOnNothingOffline) {
  testing::AppFixture fixture;
  testing::TempDir dir;
  LaunchOptions options;
  options.selftest = true;
  options.headless = true;
  options.out = dir.path() / "r.txt";
  OfflineFetcher fetcher;
  // A fresh library offline: nothing installed and no network are warnings and skips, not failures.
  EXPECT_EQ(run_command_line_selftest(*fixture.app, options, fetcher), 0);
  std::string report = read_text(dir.path() / "r.txt");
  EXPECT_TRUE(report.starts_with("Corvanel self-test\r\n")) << report;
  EXPECT_NE(report.find("  PASS  Migrations are current"), std::string::npos) << report;
  EXPECT_NE(report.find("  WARN  Installed versions"), std::string::npos) << report;
  bool logged = false;
  for (const auto& entry : std::filesystem::directory_iterator(fixture.app->data_folder().logs_dir())) {
    logged = logged || path_to_utf8(entry.path().filename()).starts_with("selftest-");
  }
  EXPECT_TRUE(logged);
  EXPECT_FALSE(fetcher.asked.empty());
}

TEST(Program, CarriesItsIconAndManifest) {
  HMODULE exe = LoadLibraryExW(utf8::to_wide(CORVANEL_EXE).c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(exe, nullptr);
  EXPECT_NE(FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr);  // icon group
  HRSRC manifest = FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(manifest, nullptr);
  std::string_view text(static_cast<const char*>(LockResource(LoadResource(exe, manifest))),
                        SizeofResource(exe, manifest));
  EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string_view::npos);
  EXPECT_NE(text.find("PerMonitorV2"), std::string_view::npos);
  EXPECT_EQ(text.find("activeCodePage"), std::string_view::npos);
  FreeLibrary(exe);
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
    int code = run_program(L"corvanel.exe");
    win::set_message_box_sink(previous);

    EXPECT_EQ(code, 2);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.starts_with("Could not create the data folder " +
                                          path_to_utf8(folder) + ":\n"))
        << boxes[0].text;
    EXPECT_GT(boxes[0].text.size(), path_to_utf8(folder).size() + 34);  // the system's reason
    EXPECT_EQ(boxes[0].caption, "Corvanel");
    EXPECT_EQ(boxes[0].flags & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(boxes[0].owner, nullptr);
  }
}

}  // namespace
}  // namespace corvanel::shell
