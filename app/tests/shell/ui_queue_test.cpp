#include "shell/ui_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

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

TEST(JsonArguments, WriteJsonOrNullWhenTheValueCannotBeWritten) {
  EXPECT_EQ(to_json_text(json::Value{{"a", 1}}), R"({"a":1})");
  EXPECT_EQ(to_json_text(json::Value(std::string("\xff"))), "null");
  EXPECT_EQ(to_json_string_literal("say \"hi\"\n"), R"("say \"hi\"\n")");
  EXPECT_EQ(to_json_string_literal("\xc3"), "null");
}

}  // namespace
}  // namespace corvanel::shell
