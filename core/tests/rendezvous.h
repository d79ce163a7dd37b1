// Lets a fixed number of threads meet at one point before any of them goes on.
#pragma once

#include <condition_variable>
#include <mutex>

namespace corvanel::testing {

// In place of std::barrier: the mingw build's libstdc++ (GCC 12) waits on atomics by checking
// the value before taking the lock its wake-up is sent under, so a waiter can miss the last
// arrival and sleep forever (seen under Wine on two cores). Here the check and the wait are one
// step under the mutex.
class Rendezvous {
 public:
  explicit Rendezvous(int count) : expected_(count) {}

  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    const long phase = phase_;
    if (++arrived_ >= expected_) {
      next_phase();
      return;
    }
    woken_.wait(lock, [&] { return phase_ != phase; });
  }
  // A thread that will never arrive stops being waited for.
  void arrive_and_drop() {
    std::lock_guard lock(mutex_);
    --expected_;
    if (arrived_ >= expected_) next_phase();
  }

 private:
  void next_phase() {
    arrived_ = 0;
    ++phase_;
    woken_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable woken_;
  int expected_;
  int arrived_ = 0;
  long phase_ = 0;
};

}  // namespace corvanel::testing
