// The main window: one top-level reading window of class CorvanelMain. This first form has no
// panes yet; it registers with the App and the UI queue, drains the queue and quits with the
// last window, which is all the message loop needs.
//
// Owned by itself from create until WM_NCDESTROY; others hold weak links. UI thread only.
#pragma once

#include <windows.h>

#include <memory>

namespace corvanel::shell {

class App;

inline constexpr wchar_t MAIN_WINDOW_CLASS[] = L"CorvanelMain";

class MainWindow : public std::enable_shared_from_this<MainWindow> {
 public:
  // Creates and shows the window and registers it with the App; nothing when Windows refuses.
  static std::shared_ptr<MainWindow> create(const std::shared_ptr<App>& app);

  HWND hwnd() const { return hwnd_; }
  const std::shared_ptr<App>& app() const { return app_; }

  // Called by the App after the reader settings changed, and when the Ask status changed.
  void apply_reader_settings() {}
  void refresh_ask_panel() {}

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

  std::shared_ptr<App> app_;
  HWND hwnd_ = nullptr;
  std::shared_ptr<MainWindow> self_;  // the window's own link, dropped on WM_NCDESTROY
};

}  // namespace corvanel::shell
