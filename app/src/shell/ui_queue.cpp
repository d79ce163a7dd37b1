#include "shell/ui_queue.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/app.h"
#include "util/log.h"

namespace corvanel::shell {

namespace {

std::atomic<std::thread::id> ui_thread_id{};

std::mutex tasks_mutex;
std::vector<UiTask>& ui_tasks() {
  static std::vector<UiTask> tasks;
  return tasks;
}

std::mutex target_mutex;
HWND target_window = nullptr;

std::mutex poster_mutex;
UiPoster& poster_slot() {
  static UiPoster poster;
  return poster;
}

thread_local std::vector<UiTask> local_ui_tasks;

void drain_local_ui_tasks() {
  std::vector<UiTask> work;
  work.swap(local_ui_tasks);
  for (UiTask& task : work) {
    task();
    task = nullptr;
  }
}

void wake_ui_thread() {
  HWND target = ui_task_target();
  if (!target) return;
  UiPoster poster;
  {
    std::lock_guard lock(poster_mutex);
    poster = poster_slot();
  }
  // A failed post (the target just went away) leaves the task queued for the next wake-up.
  if (poster) {
    poster(target);
  } else {
    PostMessageW(target, WM_RUN_UI_TASKS, 0, 0);
  }
}

void append_task(UiTask task) {
  try {
    std::lock_guard lock(tasks_mutex);
    ui_tasks().push_back(std::move(task));
  } catch (...) {
    // Out of memory: the task is dropped, as the caller is never told of a failure.
  }
}

}  // namespace

void set_ui_thread() { ui_thread_id = std::this_thread::get_id(); }

bool on_ui_thread() { return ui_thread_id.load() == std::this_thread::get_id(); }

void post_to_ui_from_worker(UiTask task) {
  append_task(std::move(task));
  wake_ui_thread();
}

void post_to_ui(UiTask task) {
  if (!on_ui_thread()) {
    post_to_ui_from_worker(std::move(task));
    return;
  }
  // The parked work may hold UI-thread-only objects, so it never enters the shared list; only
  // the drain task does. Each call queues one; later ones find the list empty.
  local_ui_tasks.push_back(std::move(task));
  post_to_ui_from_worker(&drain_local_ui_tasks);
}

void drain_ui_tasks() {
  while (true) {
    std::vector<UiTask> batch;
    {
      std::lock_guard lock(tasks_mutex);
      batch.swap(ui_tasks());
    }
    if (batch.empty()) return;
    for (UiTask& task : batch) {
      task();
      task = nullptr;
    }
  }
}

void set_ui_task_target(HWND target) {
  std::lock_guard lock(target_mutex);
  target_window = target;
}

HWND ui_task_target() {
  std::lock_guard lock(target_mutex);
  return target_window;
}

UiPoster set_ui_poster(UiPoster poster) {
  std::lock_guard lock(poster_mutex);
  std::swap(poster_slot(), poster);
  return poster;
}

void post_ask_status_refresh() { post_to_ui_from_worker([] { refresh_ask_panels(); }); }

std::string to_json_text(const json::Value& value) {
  try {
    return value.dump();
  } catch (...) {
    return "null";
  }
}

std::string to_json_string_literal(std::string_view text) {
  try {
    return json::Value(std::string(text)).dump();
  } catch (...) {
    return "null";
  }
}

void log_warn(std::string_view message) { log_message("WARN", message); }

}  // namespace corvanel::shell
