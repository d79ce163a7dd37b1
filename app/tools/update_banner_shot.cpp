// update_banner_shot OUT.png: the top of a main window with the update banner in each of its
// kinds (offered with release notes, ready to install, ready but the program folder read-only,
// a failed installation), first in the light palette, then in the dark one, one above the other,
// for a reviewer. Not a test: it checks nothing.
// Run it under Xvfb: DISPLAY=:N tools/wine-run build/win/app/update_banner_shot.exe x.png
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
#include "shell/app.h"
#include "shell/main_window.h"
#include "shell/updater.h"
#include "updater/update_banner.h"
#include "updater/update_check.h"

using namespace corvanel;
using namespace corvanel::win;

#include "png_writer.h"
#include "window_tool.h"

namespace {

constexpr int WIDTH = 1000, HEIGHT = 100;

UpdateRelease release(std::string notes) {
  return {"1.2.0", {}, std::move(notes), {{"x64", FeedFile{"https://u.example/c.zip", 1, ""}}}};
}

}  // namespace

using corvanel::tools::write_png;

int main(int argc, char** argv) {
  const char* out = argc > 1 ? argv[1] : "update-banner.png";
  tools::prepare_window_process();
  ComScope com;
  auto fresh = tools::fresh_library("update-banner-shot");
  if (!fresh) return 1;
  auto app = tools::start_app(*fresh);
  updater::install_update_flow();
  (void)save_setting(*fresh->store, shell::LAYOUT_SETTING_KEY,
                     "{\"placement\":[0,0,1000,400,false]}");

  std::filesystem::path writable = fresh->folder.path / "Corvanel.exe";
  ReadyUpdate ready{release("Fixes"), fresh->folder.path / "updates" / "1.2.0",
                    fresh->folder.path / "updates" / "1.2.0" / "Corvanel-1.2.0.zip",
                    fresh->folder.path / "updates" / "1.2.0" / "Corvanel.exe", ""};
  struct Shown {
    UpdateStatus status;
    std::optional<std::filesystem::path> program;
    std::optional<std::string> failure;
  };
  const std::vector<Shown> kinds = {
      {update_status::Available{release("Fixes")}, writable, {}},
      {update_status::Ready{ready}, writable, {}},
      {update_status::Ready{ready}, fresh->folder.path / "missing" / "Corvanel.exe", {}},
      {update_status::Idle{}, writable,
       "Couldn't rename C:\\Program Files\\Corvanel.exe (Access is denied.)."},
  };
  std::vector<unsigned char> picture;
  for (bool dark : {false, true}) {
    set_dark_mode(dark);
    auto window = shell::MainWindow::create(app);
    if (!window) {
      std::fprintf(stderr, "update_banner_shot: no window\n");
      return 1;
    }
    for (const Shown& kind : kinds) {
      {
        shell::UpdaterAccess state = shell::updater_state();
        state->status = kind.status;
        state->program_path = kind.program;
        state->install_failure = kind.failure;
      }
      updater::refresh_update_banners();
      tools::pump(300);
      auto part = tools::capture_client(window->hwnd(), WIDTH, HEIGHT);
      picture.insert(picture.end(), part.begin(), part.end());
    }
    DestroyWindow(window->hwnd());
    tools::pump(100);
  }
  shell::set_app(nullptr);
  int rows = static_cast<int>(kinds.size()) * 2;
  if (!write_png(out, picture, WIDTH, HEIGHT * rows)) {
    std::fprintf(stderr, "update_banner_shot: cannot write %s\n", out);
    return 1;
  }
  std::printf("update_banner_shot: wrote %s\n", out);
  return 0;
}
