// Helpers of the settings tests: an App whose Library downloads through WinHTTP (or a fetcher of
// the test's own), fixture Bibles served by the local test server, and a poll that runs inside a
// modal dialog's loop.
#pragma once

#include <commctrl.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "fixtures/bible_epub.h"
#include "kit/kit_test_support.h"
#include "library/catalog.h"
#include "library/library.h"
#include "platform/http_test_server.h"
#include "platform/http_win.h"
#include "platform/windows_services.h"
#include "shell/app.h"
#include "test_support.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace corvanel::settings::testing {

struct DownloadingApp {
  corvanel::testing::TempDir dir;
  std::shared_ptr<shell::App> app;

  explicit DownloadingApp(std::shared_ptr<UrlFetcher> fetcher = make_url_fetcher()) {
    DataFolder folder{dir.path()};
    (void)folder.create_subfolders();
    auto store = Store::open(folder);
    if (!store) throw std::runtime_error(store.error().format_message());
    auto library = Library::create(folder, *store, std::move(fetcher));
    app = std::make_shared<shell::App>(folder, *store, library, ReaderSettings::defaults());
    app->system_dark = [] { return false; };
  }
  ~DownloadingApp() {
    // Job threads hold the Library; wait for them before the folder goes.
    if (!app) return;
    for (const auto& job : app->library()->running_jobs()) app->library()->cancel_job(job.id);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (app->library().use_count() > 1 && std::chrono::steady_clock::now() < deadline) Sleep(10);
  }
};

// Puts a small fixture Bible on the local server and returns its address. Each has an identity
// of its own: the same book twice would be refused as already installed.
inline std::string publish_bible(const std::string& base) {
  std::string name = new_uuid_v4();
  std::string bytes = fixtures::generic_bible_epub({{"GEN", 2, 3}, {"EXO", 1, 4}})
                          .metadata("identifier", "urn:test:" + name)
                          .metadata("title", "Test Bible " + name.substr(0, 8))
                          .build();
  std::string address = base + "/files/" + new_uuid_v4() + ".epub";
  std::atomic<bool> never{false};
  auto status = WinHttpClient().request(
      "PUT", address, {}, bytes, [](auto, auto) {}, never);
  EXPECT_TRUE(status && *status == 201);
  return address;
}

inline CatalogEntry served_entry(std::string id, std::string abbrev, std::string title,
                                 std::string url) {
  CatalogEntry entry;
  entry.id = std::move(id);
  entry.abbrev = std::move(abbrev);
  entry.title = std::move(title);
  entry.language = "English (eng)";
  entry.source = "ebible";
  entry.url = std::move(url);
  entry.versificationScheme = "kjv";
  return entry;
}

// Runs then() on the UI thread, inside whatever modal loop runs, once ready() holds; after the
// deadline it reports a failure and closes the open dialog instead. Checks run on a thread timer,
// so the dialog's own timers (which fire only when no other message waits) keep running.
struct Waiter {
  std::function<bool()> ready;
  std::function<void()> then;
  std::chrono::steady_clock::time_point deadline;
};
inline std::map<UINT_PTR, Waiter>& waiters() {
  static std::map<UINT_PTR, Waiter> all;
  return all;
}
inline void CALLBACK check_waiter(HWND, UINT, UINT_PTR id, DWORD) {
  auto found = waiters().find(id);
  if (found == waiters().end()) return;
  Waiter waiter = found->second;
  bool late = std::chrono::steady_clock::now() > waiter.deadline;
  if (!waiter.ready() && !late) return;
  KillTimer(nullptr, id);
  waiters().erase(id);
  if (late && !waiter.ready()) {
    ADD_FAILURE() << "timed out waiting inside the dialog";
    PostMessageW(win::test::find_dialog(), WM_CLOSE, 0, 0);
    return;
  }
  waiter.then();
}
// A waiter left by a test whose dialog ended early must not fire in the next test.
class WaiterSweeper : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    for (const auto& entry : waiters()) KillTimer(nullptr, entry.first);
    waiters().clear();
  }
};
inline const bool WAITER_SWEEPER_INSTALLED = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new WaiterSweeper);
  return true;
}();

inline void when(std::function<bool()> ready, std::function<void()> then,
                 std::chrono::seconds limit = std::chrono::seconds(30)) {
  UINT_PTR id = SetTimer(nullptr, 0, 50, check_waiter);
  waiters()[id] = {std::move(ready), std::move(then), std::chrono::steady_clock::now() + limit};
}

inline std::string list_cell(HWND list, int row, int column) {
  wchar_t buffer[512] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = buffer;
  item.cchTextMax = 512;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return utf8::from_wide(buffer);
}

inline int list_rows(HWND list) {
  return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
}

}  // namespace corvanel::settings::testing
