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

// UI_TASKS, UI_TASK_TARGET and the test poster. Detached workers (imports, downloads, the
// start-up threads) may post while the process runs its static destructors after the entry has
// returned, so this is made once and never destroyed.
struct SharedQueue {
  std::mutex tasks_mutex;
  std::vector<UiTask> tasks;
  std::mutex target_mutex;
  HWND target = nullptr;
  std::mutex poster_mutex;
  UiPoster poster;
};
SharedQueue& shared() {
  static SharedQueue* const queue = new SharedQueue();
  return *queue;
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
    std::lock_guard lock(shared().poster_mutex);
    poster = shared().poster;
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
    std::lock_guard lock(shared().tasks_mutex);
    shared().tasks.push_back(std::move(task));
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
      std::lock_guard lock(shared().tasks_mutex);
      batch.swap(shared().tasks);
    }
    if (batch.empty()) return;
    for (UiTask& task : batch) {
      task();
      task = nullptr;
    }
  }
}

void set_ui_task_target(HWND target) {
  std::lock_guard lock(shared().target_mutex);
  shared().target = target;
}

HWND ui_task_target() {
  std::lock_guard lock(shared().target_mutex);
  return shared().target;
}

UiPoster set_ui_poster(UiPoster poster) {
  std::lock_guard lock(shared().poster_mutex);
  std::swap(shared().poster, poster);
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
