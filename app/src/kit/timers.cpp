/*
 * Routes window timers through a replaceable pair of functions, falling back to SetTimer or
 * KillTimer for whichever one is empty.
 */
#include "kit/timers.h"

#include <utility>

namespace corvanel::win {
namespace {

TimerSeam& seam_slot() {
  static TimerSeam seam;
  return seam;
}

}  // namespace

TimerSeam set_timer_seam(TimerSeam seam) {
  // After the swap the parameter holds the former seam, ready to return.
  std::swap(seam_slot(), seam);
  return seam;
}

void set_window_timer(HWND window, UINT_PTR id, UINT delay_ms, TIMERPROC procedure) {
  if (const auto& set = seam_slot().set) {
    set(window, id, delay_ms, procedure);
  } else {
    SetTimer(window, id, delay_ms, procedure);
  }
}

void kill_window_timer(HWND window, UINT_PTR id) {
  if (const auto& kill = seam_slot().kill) {
    kill(window, id);
  } else {
    KillTimer(window, id);
  }
}

}  // namespace corvanel::win
