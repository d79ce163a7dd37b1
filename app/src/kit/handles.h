// Move-only owners for the Win32 handles and COM pointers the window kit holds, so every handle
// has exactly one owner that releases it.
#pragma once

#include <windows.h>
// (needs windows.h first)
#include <unknwn.h>

#include <utility>

#include "util/win_handle.h"

namespace corvanel::win {

using ::corvanel::UniqueHandle;

inline void delete_gdi_object(HGDIOBJ object) {
  DeleteObject(object);
}
inline void delete_dc(HDC dc) {
  DeleteDC(dc);
}
inline void free_library(HMODULE module) {
  FreeLibrary(module);
}
inline void close_key(HKEY key) {
  RegCloseKey(key);
}
inline void destroy_menu(HMENU menu) {
  DestroyMenu(menu);
}
inline void destroy_window_handle(HWND window) {
  DestroyWindow(window);
}
inline void free_global(HGLOBAL block) {
  GlobalFree(block);
}

using UniqueFont = UniqueHandle<HFONT, delete_gdi_object>;
using UniqueBrush = UniqueHandle<HBRUSH, delete_gdi_object>;
using UniquePen = UniqueHandle<HPEN, delete_gdi_object>;
using UniqueBitmap = UniqueHandle<HBITMAP, delete_gdi_object>;
using UniqueMemoryDc = UniqueHandle<HDC, delete_dc>;
using UniqueLibrary = UniqueHandle<HMODULE, free_library>;
using UniqueKey = UniqueHandle<HKEY, close_key>;
using UniqueMenu = UniqueHandle<HMENU, destroy_menu>;
using UniqueWindow = UniqueHandle<HWND, destroy_window_handle>;
// A global memory block until the clipboard takes it over (release() after SetClipboardData).
using UniqueGlobal = UniqueHandle<HGLOBAL, free_global>;
using ::corvanel::KernelHandle;

// A DC from GetDC, released to its window.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  ~WindowDc() {
    if (dc_) ReleaseDC(window_, dc_);
  }
  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HWND window_;
  HDC dc_;
};

// Selects an object into a DC for one scope and puts the previous one back.
class SelectGuard {
 public:
  SelectGuard(HDC dc, HGDIOBJ object)
      : dc_(dc), previous_(object ? SelectObject(dc, object) : nullptr) {}
  SelectGuard(const SelectGuard&) = delete;
  SelectGuard& operator=(const SelectGuard&) = delete;
  ~SelectGuard() {
    if (previous_) SelectObject(dc_, previous_);
  }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// An owning COM pointer: releases its interface once.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { reset(); }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // For out-parameters: releases what is held and hands out the slot.
  T** put() {
    reset();
    return &ptr_;
  }
  void reset() {
    if (ptr_) std::exchange(ptr_, nullptr)->Release();
  }

 private:
  T* ptr_ = nullptr;
};

// CoInitializeEx for one scope; balanced only when it succeeded.
class ComScope {
 public:
  ComScope() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (ok_) CoUninitialize();
  }

 private:
  bool ok_;
};

}  // namespace corvanel::win
