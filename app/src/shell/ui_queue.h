// The UI-thread work queue: any thread queues a UiTask and wakes the UI thread with
// WM_RUN_UI_TASKS; the main window procedure drains the queue. The UI thread uses the same queue
// to put work off until the message it is handling has returned.
//
// Locks: UI_TASKS and UI_TASK_TARGET each have a mutex; the two are never held together,
// PostMessageW is called with neither held and tasks run with no lock held.
// Lifetime: UI_TASKS and UI_TASK_TARGET are never destroyed, so a detached worker may still
// post while the process ends; what is queued after the loop has ended never runs.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "util/json.h"

namespace corvanel::shell {

// The program's only private window message; it carries no data.
inline constexpr UINT WM_RUN_UI_TASKS = WM_APP + 1;

// Run exactly once on the UI thread, then destroyed. A task made on a worker holds only data
// that may cross threads.
using UiTask = std::move_only_function<void()>;

// Marks the calling thread as the UI thread; the entry calls it first.
void set_ui_thread();
bool on_ui_thread();

// From any thread. On a worker the task goes to UI_TASKS; on the UI thread the work is parked in
// the thread's own list, which a queued drain task runs. Never fails to the caller.
void post_to_ui(UiTask task);
// The worker form, also when called on the UI thread (for callers that may be on any thread).
void post_to_ui_from_worker(UiTask task);

// Runs queued tasks until the queue is empty, so tasks queued meanwhile run in the same call.
void drain_ui_tasks();

// The window that receives WM_RUN_UI_TASKS: always the oldest open main window.
void set_ui_task_target(HWND target);
HWND ui_task_target();

// Test seam: how the wake-up is posted (PostMessageW by default). Returns the previous poster.
using UiPoster = std::function<void(HWND target)>;
UiPoster set_ui_poster(UiPoster poster);

// Queues a refresh of every Ask AI panel from a worker and wakes the UI thread.
void post_ask_status_refresh();

// The single argument of a page-script call: compact JSON, or "null" when it cannot be written.
std::string to_json_text(const json::Value& value);
std::string to_json_string_literal(std::string_view text);
void log_warn(std::string_view message);

}  // namespace corvanel::shell
