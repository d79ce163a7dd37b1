// COM helpers for the WebView2 layer: a move-only owner of one interface pointer, and handler
// objects that forward a runtime callback to a C++ callable.
#pragma once

#include <objbase.h>
#include <unknwn.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace corvanel::webview2 {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes over a reference the caller already owns.
  static ComPtr adopt(T* raw) {
    ComPtr p;
    p.ptr_ = raw;
    return p;
  }
  // Adds a reference of its own.
  static ComPtr share(T* raw) {
    if (raw) raw->AddRef();
    return adopt(raw);
  }
  ComPtr(const ComPtr& other) : ptr_(other.ptr_) {
    if (ptr_) ptr_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (auto* p = std::exchange(ptr_, nullptr)) p->Release();
  }
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // For out-parameters: releases what is held first.
  T** put() {
    reset();
    return &ptr_;
  }

  template <class U>
  ComPtr<U> query() const {
    ComPtr<U> out;
    if (ptr_ && FAILED(ptr_->QueryInterface(U::iid, reinterpret_cast<void**>(out.put())))) {
      out.reset();
    }
    return out;
  }

 private:
  T* ptr_ = nullptr;
};

// IUnknown over one interface chain: I is the most derived interface, Bases its ancestors. Made
// with one reference, which its creator hands on through ComPtr::adopt; the last Release deletes.
template <class I, class... Bases>
class ComObject : public I {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, I::iid) ||
        (IsEqualIID(riid, Bases::iid) || ...)) {
      *out = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// One handler object of interface I whose Invoke calls fn.
template <class I, class... Args>
class Callback final : public ComObject<I> {
 public:
  explicit Callback(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    return fn_ ? fn_(args...) : S_OK;
  }

 private:
  std::function<HRESULT(Args...)> fn_;
};

template <class I, class... Args, class F>
ComPtr<I> make_callback(F fn) {
  return ComPtr<I>::adopt(new Callback<I, Args...>(std::function<HRESULT(Args...)>(std::move(fn))));
}

// A string the runtime allocated with CoTaskMemAlloc, read as UTF-16 and freed.
inline std::wstring take_co_string(LPWSTR text) {
  std::wstring out = text ? std::wstring(text) : std::wstring();
  if (text) CoTaskMemFree(text);
  return out;
}

}  // namespace corvanel::webview2
