// What the window tools (the screenshots and the sidebar benchmark) share: the process made
// ready for windows, a fresh library in a temporary folder, the message pump and the pixels of
// a window. Header-only: each tool is a program of its own.
#pragma once

#include <windows.h>
// (needs windows.h first)
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "png_writer.h"

#include "kit/handles.h"
#include "kit/win.h"
#include "library/library.h"
#include "scripture/reader_settings.h"
#include "scripture/store.h"
#include "shell/app.h"
#include "shell/ui_queue.h"
#include "util/data_folder.h"

namespace corvanel::tools {

// Per-monitor DPI awareness, the common controls and this thread as the UI thread, as the
// program's own start does.
inline void prepare_window_process() {
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  shell::set_ui_thread();
}

struct FreshLibrary {
  DataFolder folder;
  std::shared_ptr<Store> store;
};

// An empty library in "corvanel-{tool}" of the temporary folder, made anew each run; nothing
// (after a line on standard error) when it cannot be opened.
inline std::optional<FreshLibrary> fresh_library(const std::string& tool) {
  std::error_code ignored;
  auto path = std::filesystem::temp_directory_path() / ("corvanel-" + tool);
  std::filesystem::remove_all(path, ignored);
  std::filesystem::create_directories(path, ignored);
  DataFolder folder{path};
  auto store = Store::open(folder);
  if (!store) {
    std::fprintf(stderr, "%s: cannot open the library\n", tool.c_str());
    return std::nullopt;
  }
  return FreshLibrary{std::move(folder), std::move(*store)};
}

// Runs the thread's messages for about that long (a quit message is dropped).
inline void pump(DWORD milliseconds) {
  DWORD end = GetTickCount() + milliseconds;
  while (GetTickCount() < end) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(10);
  }
}

// The top-left width × height pixels of a device context as top-down BGRA; black beyond
// source_width × source_height, what the source really holds.
inline std::vector<unsigned char> copy_pixels(HDC source, int width, int height, int source_width,
                                              int source_height) {
  win::UniqueMemoryDc memory(CreateCompatibleDC(source));
  win::UniqueBitmap bitmap(CreateCompatibleBitmap(source, width, height));
  {
    win::SelectGuard select(memory.get(), bitmap.get());
    RECT all{0, 0, width, height};
    FillRect(memory.get(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    BitBlt(memory.get(), 0, 0, std::min(width, source_width), std::min(height, source_height),
           source, 0, 0, SRCCOPY);
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<unsigned char> bgra(static_cast<size_t>(width) * height * 4);
  GetDIBits(memory.get(), bitmap.get(), 0, height, bgra.data(), &info, DIB_RGB_COLORS);
  return bgra;
}

// The top-left width × height pixels of the window's client area, black where it is smaller.
inline std::vector<unsigned char> capture_client(HWND window, int width, int height) {
  win::WindowDc dc(window);
  RECT client = win::get_client_rect(window);
  return copy_pixels(dc.get(), width, height, client.right, client.bottom);
}

// The window's whole client area as a PNG at out; says on the console what it wrote or could not.
inline bool shoot_client(HWND window, const std::string& out, const char* tool) {
  RECT client = win::get_client_rect(window);
  std::vector<unsigned char> bgra = capture_client(window, client.right, client.bottom);
  if (!write_png(out.c_str(), bgra, client.right, client.bottom)) {
    std::fprintf(stderr, "%s: cannot write %s\n", tool, out.c_str());
    return false;
  }
  std::printf("%s: wrote %s\n", tool, out.c_str());
  return true;
}

// The top-left width × height pixels of the screen (popup menus are windows of their own).
inline std::vector<unsigned char> capture_screen(int width, int height) {
  win::WindowDc screen(nullptr);
  return copy_pixels(screen.get(), width, height, width, height);
}

// The App over that library, in the light palette whatever Windows prefers, set as the
// program's App; the caller clears it with shell::set_app(nullptr).
inline std::shared_ptr<shell::App> start_app(const FreshLibrary& fresh) {
  auto library = Library::create(fresh.folder, fresh.store, nullptr);
  auto app =
      std::make_shared<shell::App>(fresh.folder, fresh.store, library, ReaderSettings::defaults());
  app->system_dark = [] { return false; };
  shell::set_app(app);
  return app;
}

}  // namespace corvanel::tools
