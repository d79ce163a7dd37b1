// menu_bar_shot OUT.png: a main window of a fresh library with its View menu open, once in the
// light palette and once in the dark one, one above the other, as a PNG for a reviewer. Not a
// test: it checks nothing. The open menu is a window of its own, so the screen is captured.
// Run it under Xvfb: DISPLAY=:N tools/wine-run build/win/app/menu_bar_shot.exe x.png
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

constexpr int WIDTH = 1000, HEIGHT = 640;

std::vector<unsigned char> shot;

// Runs inside the menu's own loop: takes the picture, then closes the menu.
void CALLBACK take_shot(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  shot = tools::capture_screen(WIDTH, HEIGHT);
  EndMenu();
}

}  // namespace

using corvanel::tools::write_png;

int main(int argc, char** argv) {
  const char* out = argc > 1 ? argv[1] : "menu-bar.png";
  tools::prepare_window_process();
  ComScope com;
  shell::set_page_view_factory(web::page_view_factory());
  shell::set_reader_pane_factory(reader::reader_pane_factory());

  auto fresh = tools::fresh_library("menu-bar-shot");
  if (!fresh) return 1;
  std::shared_ptr<Store> store = fresh->store;
  auto app = tools::start_app(*fresh);
  (void)save_setting(
      *store, shell::LAYOUT_SETTING_KEY,
      "{\"placement\":[0,0," + std::to_string(WIDTH) + "," + std::to_string(HEIGHT) + ",false]}");

  std::vector<unsigned char> picture;
  for (bool dark : {false, true}) {
    if (dark) app->choose_theme(3);  // Dark: the bar, the menus and the check follow
    set_dark_mode(dark);
    auto window = shell::MainWindow::create(app);
    if (!window) {
      std::fprintf(stderr, "menu_bar_shot: no window\n");
      return 1;
    }
    SetForegroundWindow(window->hwnd());
    tools::pump(400);
    shot.clear();
    SetTimer(nullptr, 0, 600, take_shot);
    // Alt+V: the View menu, with its view and sidebar checks.
    PostMessageW(window->hwnd(), WM_SYSCOMMAND, SC_KEYMENU, 'v');
    tools::pump(1200);
    if (shot.empty()) shot = tools::capture_screen(WIDTH, HEIGHT);
    picture.insert(picture.end(), shot.begin(), shot.end());
    DestroyWindow(window->hwnd());
    tools::pump(100);
  }
  shell::set_app(nullptr);
  if (!write_png(out, picture, WIDTH, HEIGHT * 2)) {
    std::fprintf(stderr, "menu_bar_shot: cannot write %s\n", out);
    return 1;
  }
  std::printf("menu_bar_shot: wrote %s\n", out);
  return 0;
}
