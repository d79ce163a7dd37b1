// main_window_shot OUT.png: opens a main window of a fresh library at 1280 × 820, once in the
// light palette (Read view) and once in the dark one (Search view with the note inspector), and
// saves both, one above the other, as a PNG for a reviewer. Not a test: it checks nothing.
// Run it under Xvfb: DISPLAY=:N tools/wine-run build/win/app/main_window_shot.exe x.png
#include <windows.h>
// (needs windows.h first)
#include <commctrl.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/handles.h"
#include "kit/theme.h"
#include "kit/win.h"
#include "library/library.h"
#include "scripture/setting_store.h"
#include "reader/reader_view.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "shell/ui_queue.h"
#include "web/webview_host.h"

using namespace corvanel;
using namespace corvanel::win;

#include "png_writer.h"

namespace {

constexpr int WIDTH = 1280, HEIGHT = 820;

void pump(DWORD milliseconds) {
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

// The client area (the frame is the system's); the picture is WIDTH × HEIGHT, padded with black.
std::vector<unsigned char> capture(HWND window) {
  WindowDc dc(window);
  UniqueMemoryDc memory(CreateCompatibleDC(dc.get()));
  UniqueBitmap bitmap(CreateCompatibleBitmap(dc.get(), WIDTH, HEIGHT));
  {
    SelectGuard select(memory.get(), bitmap.get());
    RECT all{0, 0, WIDTH, HEIGHT};
    FillRect(memory.get(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    RECT client = get_client_rect(window);
    BitBlt(memory.get(), 0, 0, client.right, client.bottom, dc.get(), 0, 0, SRCCOPY);
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = WIDTH;
  info.bmiHeader.biHeight = -HEIGHT;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<unsigned char> bgra(static_cast<size_t>(WIDTH) * HEIGHT * 4);
  GetDIBits(memory.get(), bitmap.get(), 0, HEIGHT, bgra.data(), &info, DIB_RGB_COLORS);
  return bgra;
}

}  // namespace

using corvanel::tools::write_png;

int main(int argc, char** argv) {
  const char* out = argc > 1 ? argv[1] : "main-window.png";
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  ComScope com;
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  shell::set_ui_thread();
  shell::set_page_view_factory(web::page_view_factory());  // the reader pane as tools/run shows it
  shell::set_reader_pane_factory(reader::reader_pane_factory());

  std::error_code ignored;
  auto folder_path = std::filesystem::temp_directory_path() / "corvanel-main-window-shot";
  std::filesystem::remove_all(folder_path, ignored);
  std::filesystem::create_directories(folder_path);
  DataFolder folder{folder_path};
  auto store = Store::open(folder);
  if (!store) {
    std::fprintf(stderr, "main_window_shot: cannot open the library\n");
    return 1;
  }
  auto library = Library::create(folder, *store, nullptr);
  auto app = std::make_shared<shell::App>(folder, *store, library, ReaderSettings::defaults());
  app->system_dark = [] { return false; };
  shell::set_app(app);

  std::vector<unsigned char> picture;
  for (bool dark : {false, true}) {
    set_dark_mode(dark);
    (void)save_setting(**store, shell::LAYOUT_SETTING_KEY,
                       dark ? "{\"inspector_visible\":true,\"inspector_mode\":\"Note\","
                              "\"placement\":[0,0,1280,820,false]}"
                            : "{\"placement\":[0,0,1280,820,false]}");
    auto window = shell::MainWindow::create(app);
    if (!window) {
      std::fprintf(stderr, "main_window_shot: no window\n");
      return 1;
    }
    window->set_status_text(dark ? "Search scripture, notes and Studies" : "Ready");
    if (dark) window->select_view(shell::ViewTab::Search);
    pump(500);
    auto part = capture(window->hwnd());
    picture.insert(picture.end(), part.begin(), part.end());
    DestroyWindow(window->hwnd());
    pump(100);
  }
  shell::set_app(nullptr);
  if (!write_png(out, picture, WIDTH, HEIGHT * 2)) {
    std::fprintf(stderr, "main_window_shot: cannot write %s\n", out);
    return 1;
  }
  std::printf("main_window_shot: wrote %s\n", out);
  return 0;
}
