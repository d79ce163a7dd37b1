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
#include "reader/reader_view.h"
#include "scripture/setting_store.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "shell/ui_queue.h"
#include "web/webview_host.h"

using namespace corvanel;
using namespace corvanel::win;

#include "png_writer.h"
#include "window_tool.h"

namespace {

constexpr int WIDTH = 1280, HEIGHT = 820;

}  // namespace

using corvanel::tools::write_png;

int main(int argc, char** argv) {
  const char* out = argc > 1 ? argv[1] : "main-window.png";
  tools::prepare_window_process();
  ComScope com;
  shell::set_page_view_factory(web::page_view_factory());  // the reader pane as tools/run shows it
  shell::set_reader_pane_factory(reader::reader_pane_factory());

  auto fresh = tools::fresh_library("main-window-shot");
  if (!fresh) return 1;
  std::shared_ptr<Store> store = fresh->store;
  auto app = tools::start_app(*fresh);

  std::vector<unsigned char> picture;
  for (bool dark : {false, true}) {
    set_dark_mode(dark);
    (void)save_setting(*store, shell::LAYOUT_SETTING_KEY,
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
    tools::pump(500);
    // The client area (the frame is the system's), padded with black.
    auto part = tools::capture_client(window->hwnd(), WIDTH, HEIGHT);
    picture.insert(picture.end(), part.begin(), part.end());
    DestroyWindow(window->hwnd());
    tools::pump(100);
  }
  shell::set_app(nullptr);
  if (!write_png(out, picture, WIDTH, HEIGHT * 2)) {
    std::fprintf(stderr, "main_window_shot: cannot write %s\n", out);
    return 1;
  }
  std::printf("main_window_shot: wrote %s\n", out);
  return 0;
}
