// Move-only owners of Windows handles, so every handle has exactly one owner that releases it.
// Windows only: included by *_win.cpp files and the application.
#pragma once

#include <windows.h>

#include <utility>

namespace corvanel {

// Owner of a handle released by Close; Null is the "no handle" value of that handle type.
template <class H, auto Close, H Null = H{}>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(H handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  H get() const { return handle_; }
  explicit operator bool() const { return handle_ != Null; }
  H release() { return std::exchange(handle_, Null); }
  void reset(H handle = Null) {
    H old = std::exchange(handle_, handle);
    if (old != Null) Close(old);
  }

 private:
  H handle_ = Null;
};

inline void close_kernel_handle(HANDLE handle) {
  CloseHandle(handle);
}

// Files, processes, threads, pipes and jobs. Some calls fail with INVALID_HANDLE_VALUE and others
// with null: the owner takes both as "no handle".
class KernelHandle : public UniqueHandle<HANDLE, close_kernel_handle> {
 public:
  KernelHandle() = default;
  explicit KernelHandle(HANDLE handle)
      : UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  // Closes now and tells whether the system accepted it: a file's delayed write error shows
  // only here, where the destructor would have to swallow it.
  bool close() {
    HANDLE handle = release();
    return !handle || CloseHandle(handle);
  }
};

}  // namespace corvanel
