// The window timers that run a procedure of their own (the one-shot delays of the main window),
// set through one seam so that tests run them on a clock they move themselves.
//
// UI thread only: timers are set, killed and fired on the thread that owns the window.
#pragma once

#include <windows.h>

#include <functional>

namespace corvanel::win {

struct TimerSeam {
  // SetTimer(window, id, delay, procedure): a running timer of the same window and id restarts.
  std::function<void(HWND window, UINT_PTR id, UINT delay_ms, TIMERPROC procedure)> set;
  std::function<void(HWND window, UINT_PTR id)> kill;
};

// Replaces the seam (an empty one restores SetTimer and KillTimer); returns the previous one.
TimerSeam set_timer_seam(TimerSeam seam);

void set_window_timer(HWND window, UINT_PTR id, UINT delay_ms, TIMERPROC procedure);
void kill_window_timer(HWND window, UINT_PTR id);

}  // namespace corvanel::win
