#include "shell/ui_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "shell/entry.h"
#include "util/platform.h"
#include "util/utf8.h"

namespace corvanel::shell {
namespace {

// The queue is process-wide: each test starts with it empty, a fake target and a poster that
// only counts, and leaves it without a target.
class UiQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    set_ui_thread();
    drain_ui_tasks();
    set_ui_task_target(FAKE_TARGET);
    set_ui_poster([this](HWND target) {
      EXPECT_EQ(target, FAKE_TARGET);
      ++posts;
    });
  }
  void TearDown() override {
    set_ui_poster(nullptr);
    set_ui_task_target(nullptr);
    drain_ui_tasks();
  }

  static inline HWND const FAKE_TARGET = reinterpret_cast<HWND>(0x1234);
  std::atomic<int> posts{0};
  std::vector<int> ran;
};

TEST_F(UiQueue, TenWorkerTasksRunInOneDrainInQueueingOrder) {
  std::thread worker([this] {
    for (int i = 0; i < 10; ++i) post_to_ui([this, i] { ran.push_back(i); });
  });
  worker.join();
  EXPECT_EQ(posts, 10);
  drain_ui_tasks();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  drain_ui_tasks();  // the other nine wake-ups find the queue empty
  EXPECT_EQ(ran.size(), 10u);
}

TEST_F(UiQueue, ATaskQueuedByATaskRunsInTheSameDrainAfterIt) {
  std::thread worker([this] {
    post_to_ui([this] {
      ran.push_back(1);
      post_to_ui_from_worker([this] { ran.push_back(3); });  // as a worker would, meanwhile
      post_to_ui([this] { ran.push_back(4); });              // put off on the UI thread
    });
    post_to_ui([this] { ran.push_back(2); });
  });
  worker.join();
  drain_ui_tasks();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(UiQueue, WorkPutOffOnTheUiThreadRunsInOrderInTheFirstDrainTask) {
  post_to_ui([this] { ran.push_back(1); });
  post_to_ui([this] { ran.push_back(2); });
  EXPECT_EQ(posts, 2);  // one drain task each
  EXPECT_TRUE(ran.empty());
  drain_ui_tasks();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST_F(UiQueue, WithoutATargetTasksWaitAndNothingIsPosted) {
  set_ui_task_target(nullptr);
  std::thread worker([this] { post_to_ui([this] { ran.push_back(1); }); });
  worker.join();
  EXPECT_EQ(posts, 0);
  set_ui_task_target(FAKE_TARGET);
  drain_ui_tasks();
  EXPECT_EQ(ran, std::vector<int>{1});
}

TEST(UiQueueWindow, APostedTaskRunsWhenTheTargetWindowDrainsOnTheMessage) {
  set_ui_thread();
  static std::vector<int>* seen = nullptr;
  std::vector<int> ran;
  seen = &ran;
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (message == WM_RUN_UI_TASKS) {
      drain_ui_tasks();
      return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  };
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"CorvanelQueueTest";
  RegisterClassW(&window_class);
  HWND target = CreateWindowExW(0, L"CorvanelQueueTest", L"", WS_OVERLAPPED, 0, 0, 10, 10,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(target, nullptr);
  set_ui_task_target(target);
  std::thread worker([] { post_to_ui([] { seen->push_back(7); }); });
  worker.join();
  MSG message{};
  while (ran.empty() && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  EXPECT_EQ(ran, std::vector<int>{7});
  set_ui_task_target(nullptr);
  DestroyWindow(target);
}

// Exit while an import runs: the process ends (static destructors, then the threads are cut off)
// while a detached worker still reports through the library listener. A child copy of this
// program plays it through: the check registered below runs after every static destructor of
// the queue would have run, while the worker keeps posting.
constexpr char EXIT_CHILD_ENV[] = "CORVANEL_TEST_UI_QUEUE_EXIT_CHILD";

namespace at_exit {
std::atomic<bool> stop{false}, stopped{false}, torn_down{false};
std::atomic<int> posted{0}, ran{0};

// Marks the queue's teardown: destroyed while the process ends, not when it ran.
struct Sentinel {
  bool live = true;
  Sentinel() = default;
  Sentinel(Sentinel&& other) noexcept : live(std::exchange(other.live, false)) {}
  ~Sentinel() {
    if (live) torn_down = true;
  }
};

void check() {
  // The real program's destructors take a moment; the worker goes on posting meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop = true;
  while (!stopped) std::this_thread::yield();
  if (torn_down) std::_Exit(7);  // the queue was destroyed under the worker
  int expected = posted;
  drain_ui_tasks();
  if (ran != expected) std::_Exit(8);
}
}  // namespace at_exit

TEST(UiQueueAtExit, ChildWorkerPostsWhileTheProcessEnds) {
  if (!env_present(EXIT_CHILD_ENV)) {
    GTEST_SKIP() << "the child of WorkersPostingWhileTheProcessEndsFindTheQueueAlive";
  }
  set_ui_thread();
  std::atexit(&at_exit::check);  // before the queue's first use: it runs after its destructors
  post_to_ui_from_worker([sentinel = at_exit::Sentinel()] {});
  std::thread([] {
    while (!at_exit::stop) {
      app_library_listener({LibraryEvent::JobChanged{1}});
      post_to_ui_from_worker([] { ++at_exit::ran; });
      ++at_exit::posted;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    at_exit::stopped = true;
  }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST(UiQueueAtExit, WorkersPostingWhileTheProcessEndsFindTheQueueAlive) {
  wchar_t self[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::wstring command = L"\"" + std::wstring(self) +
                         L"\" --gtest_filter=UiQueueAtExit.ChildWorkerPostsWhileTheProcessEnds";
  // The child must not write over this run's test report.
  std::optional<std::string> report = env_text("GTEST_OUTPUT");
  set_env("GTEST_OUTPUT", std::nullopt);
  set_env(EXIT_CHILD_ENV, "1");
  // Its own report goes nowhere: only its exit code counts.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE nowhere = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = nowhere;
  startup.hStdError = nowhere;
  PROCESS_INFORMATION child{};
  BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &child);
  if (nowhere != INVALID_HANDLE_VALUE) CloseHandle(nowhere);
  set_env(EXIT_CHILD_ENV, std::nullopt);
  set_env("GTEST_OUTPUT", report);
  ASSERT_TRUE(started);
  DWORD code = 99;
  if (WaitForSingleObject(child.hProcess, 60'000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(child.hProcess, &code);
  } else {
    TerminateProcess(child.hProcess, 99);
  }
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  EXPECT_EQ(code, 0u) << "7: the queue was destroyed under a worker; 8: tasks were lost";
}

TEST(JsonArguments, WriteJsonOrNullWhenTheValueCannotBeWritten) {
  EXPECT_EQ(to_json_text(json::Value{{"a", 1}}), R"({"a":1})");
  EXPECT_EQ(to_json_text(json::Value(std::string("\xff"))), "null");
  EXPECT_EQ(to_json_string_literal("say \"hi\"\n"), R"("say \"hi\"\n")");
  EXPECT_EQ(to_json_string_literal("\xc3"), "null");
}

}  // namespace
}  // namespace corvanel::shell
