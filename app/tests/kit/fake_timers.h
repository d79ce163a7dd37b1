// Window timers on a clock the test moves: advance() fires each timer whose delay has run out,
// in the order of their deadlines, as the message loop would.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kit/timers.h"

namespace corvanel::win::testing {

class FakeTimers {
 public:
  struct Timer {
    HWND window;
    UINT_PTR id;
    std::uint64_t due_ms;
    UINT delay_ms;
    TIMERPROC procedure;
    std::uint64_t serial;  // which SetTimer call made it
  };

  FakeTimers() {
    previous_ = set_timer_seam(TimerSeam{
        [this](HWND window, UINT_PTR id, UINT delay, TIMERPROC procedure) {
          remove(window, id);
          timers_.push_back(Timer{window, id, now_ms_ + delay, delay, procedure, ++serial_});
        },
        [this](HWND window, UINT_PTR id) { remove(window, id); }});
  }
  FakeTimers(const FakeTimers&) = delete;
  FakeTimers& operator=(const FakeTimers&) = delete;
  ~FakeTimers() { set_timer_seam(std::move(previous_)); }

  // Moves the clock on by ms. A timer that its procedure neither kills nor sets again fires again
  // one delay later, as a window timer does.
  void advance(std::uint64_t ms) {
    const std::uint64_t until = now_ms_ + ms;
    while (true) {
      auto next =
          std::min_element(timers_.begin(), timers_.end(),
                           [](const Timer& a, const Timer& b) { return a.due_ms < b.due_ms; });
      if (next == timers_.end() || next->due_ms > until) break;
      Timer fired = *next;
      now_ms_ = fired.due_ms;
      fired.procedure(fired.window, WM_TIMER, fired.id, static_cast<DWORD>(now_ms_));
      for (Timer& timer : timers_) {
        if (timer.serial == fired.serial) timer.due_ms += std::max<UINT>(timer.delay_ms, 1);
      }
    }
    now_ms_ = until;
  }

  bool running(HWND window, UINT_PTR id) const {
    return std::any_of(timers_.begin(), timers_.end(),
                       [&](const Timer& t) { return t.window == window && t.id == id; });
  }
  std::uint64_t now_ms() const { return now_ms_; }

 private:
  void remove(HWND window, UINT_PTR id) {
    std::erase_if(timers_, [&](const Timer& t) { return t.window == window && t.id == id; });
  }

  std::vector<Timer> timers_;
  std::uint64_t now_ms_ = 0;
  std::uint64_t serial_ = 0;
  TimerSeam previous_;
};

}  // namespace corvanel::win::testing
