// standin_host_probe.exe [ROUND_TRIPS]: the program's own WebViewHost, started through the real
// loader in a window of its own, for what corvanel.exe does not do by itself yet: a script whose
// result the host waits for. Queues one script before "ready", then asks for values once the page
// is ready, and times ROUND_TRIPS (default 50) eval_with_result calls one after another, after
// ten untimed ones.
// Prints one JSON object per line on standard output; exits 1 when the page never gets ready.
// The end-to-end tests and tools/bench/webview-standin.mjs run it under the stand-in runtime.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/ui_queue.h"
#include "util/json.h"
#include "web/webview_host.h"

namespace {

using Clock = std::chrono::steady_clock;
using corvanel::web::ScriptResult;
using corvanel::web::WebViewHost;

LRESULT CALLBACK probe_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == corvanel::shell::WM_RUN_UI_TASKS) {
    corvanel::shell::drain_ui_tasks();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Runs the message loop until done() or the deadline; false on the deadline.
template <class F>
bool pump_until(F done, Clock::time_point deadline) {
  while (!done()) {
    if (Clock::now() > deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return true;
}

std::string result_text(const ScriptResult& r) {
  return r ? *r : "error: " + r.error();
}

}  // namespace

int main(int argc, char** argv) {
  int round_trips = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  auto started = Clock::now();
  auto deadline = started + std::chrono::seconds(60);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  corvanel::shell::set_ui_thread();
  WNDCLASSW cls{};
  cls.lpfnWndProc = probe_proc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = L"CorvanelHostProbe";
  RegisterClassW(&cls);
  HWND window = CreateWindowExW(0, cls.lpszClassName, L"Host probe", WS_OVERLAPPEDWINDOW, 0, 0, 640,
                                480, nullptr, nullptr, cls.hInstance, nullptr);
  corvanel::shell::set_ui_task_target(window);
  ShowWindow(window, SW_SHOWNORMAL);

  bool ready = false;
  auto host = WebViewHost::create(window, "reader.html",
                                  [&](const std::string&, corvanel::json::Value body) {
                                    if (body.is_object() && body.value("type", "") == "ready")
                                      ready = true;
                                  });
  RECT client;
  GetClientRect(window, &client);
  host->set_bounds(client);
  // Waits for the page's "ready": the host must run it only then.
  host->eval("window.__probeQueued = (window.__probeQueued || 0) + 1");
  if (!pump_until([&] { return ready || host->last_error().has_value(); }, deadline) || !ready) {
    say(corvanel::json::Value{{"event", "failed"},
                              {"error", host->last_error().value_or("no ready")}}
            .dump());
    return 1;
  }
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  say(corvanel::json::Value{{"event", "ready"}, {"ms", ms(Clock::now() - started)}}.dump());

  std::string answer;
  bool answered = false;
  host->eval_with_result(
      "({ queued: window.__probeQueued, shim: window.__cvShim, api: typeof window.reader })",
      [&](ScriptResult r) {
        answer = result_text(r);
        answered = true;
      });
  if (!pump_until([&] { return answered; }, deadline)) return 1;
  say(corvanel::json::Value{{"event", "result"}, {"json", answer}}.dump());

  // The first calls warm up chromium's and node's code paths; only the steady state is timed.
  constexpr int WARM_UP = 10;
  std::vector<double> times;
  for (int i = -WARM_UP; i < round_trips; ++i) {
    bool done = false;
    auto begin = Clock::now();
    host->eval_with_result(std::to_string(i) + " * 2", [&](ScriptResult r) {
      done = true;
      if (!r || *r != std::to_string(i * 2))
        say(corvanel::json::Value{{"event", "wrong"}, {"json", result_text(r)}}.dump());
    });
    if (!pump_until([&] { return done; }, deadline)) return 1;
    if (i >= 0) times.push_back(ms(Clock::now() - begin));
  }
  std::sort(times.begin(), times.end());
  say(corvanel::json::Value{{"event", "roundTrips"},
                            {"count", times.size()},
                            {"medianMs", times[times.size() / 2]},
                            {"maxMs", times.back()}}
          .dump());
  host->close();
  DestroyWindow(window);
  return 0;
}
