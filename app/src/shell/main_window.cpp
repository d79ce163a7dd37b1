#include "shell/main_window.h"

#include "shell/app.h"
#include "shell/failure_hook.h"
#include "kit/theme.h"
#include "shell/ui_queue.h"

namespace corvanel::shell {

namespace {

bool register_class() {
  // Once per UI thread; a second registration fails with "class already exists", which is fine.
  static thread_local bool registered = false;
  if (registered) return true;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(1));
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = MAIN_WINDOW_CLASS;
  registered = RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  return registered;
}

}  // namespace

std::shared_ptr<MainWindow> MainWindow::create(const std::shared_ptr<App>& app) {
  if (!app || !register_class()) return nullptr;
  auto window = std::shared_ptr<MainWindow>(new MainWindow());
  window->app_ = app;
  HWND hwnd = CreateWindowExW(0, MAIN_WINDOW_CLASS, L"Corvanel", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, 1100, 760, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) return nullptr;
  window->hwnd_ = hwnd;
  window->self_ = window;
  // The class procedure is the default one so that creation messages need no record; the
  // window's own procedure takes over once the record is attached.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window.get()));
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainWindow::window_proc));
  win::apply_theme_to_window(hwnd);
  app->register_window(hwnd, window);
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  return window;
}

LRESULT CALLBACK MainWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* window = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!window) return DefWindowProcW(hwnd, message, wparam, lparam);
  LRESULT result = 0;
  run_on_ui_guarded([&] { result = window->handle(message, wparam, lparam); });
  return result;
}

LRESULT MainWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_RUN_UI_TASKS:
      drain_ui_tasks();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE) app_->remember_window(hwnd_);
      break;
    case WM_DESTROY:
      app_->remove_window(hwnd_);
      return 0;
    case WM_NCDESTROY: {
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      // The last strong link may be this one; keep the record alive until the call returns.
      std::shared_ptr<MainWindow> keep = std::move(self_);
      return DefWindowProcW(hwnd_, message, wparam, lparam);
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

}  // namespace corvanel::shell
