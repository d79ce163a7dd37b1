// What the window tools (the screenshots and the sidebar benchmark) share: the process made
// ready for windows, a fresh library in a temporary folder, the message pump and the pixels of
// a window. Header-only: each tool is a program of its own.
#pragma once

#include <windows.h>
// (needs windows.h first)
#include <commctrl.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "kit/handles.h"
#include "kit/win.h"
#include "scripture/store.h"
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

// The top-left width × height pixels of the window's client area as top-down BGRA, black where
// the client area is smaller.
inline std::vector<unsigned char> capture_client(HWND window, int width, int height) {
  win::WindowDc dc(window);
  win::UniqueMemoryDc memory(CreateCompatibleDC(dc.get()));
  win::UniqueBitmap bitmap(CreateCompatibleBitmap(dc.get(), width, height));
  {
    win::SelectGuard select(memory.get(), bitmap.get());
    RECT all{0, 0, width, height};
    FillRect(memory.get(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    RECT client = win::get_client_rect(window);
    BitBlt(memory.get(), 0, 0, std::min<int>(width, client.right),
           std::min<int>(height, client.bottom), dc.get(), 0, 0, SRCCOPY);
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

}  // namespace corvanel::tools
