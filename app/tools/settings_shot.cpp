// settings_shot PREFIX: the Settings dialog on each of its pages, in the light palette and then
// the dark one, one PNG each (PREFIX-general-light.png, …), for a reviewer. Not a test: it
// checks nothing. Run it under Xvfb: DISPLAY=:N tools/wine-run build/win/app/settings_shot.exe x
#include <windows.h>
// (needs windows.h first)
#include <commctrl.h>
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "kit/dialog.h"
#include "kit/handles.h"
#include "kit/theme.h"
#include "kit/win.h"
#include "settings/settings_dialog.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "shell/updater.h"

using namespace corvanel;
using namespace corvanel::win;

#include "png_writer.h"
#include "window_tool.h"

int main(int argc, char** argv) {
  std::string prefix = argc > 1 ? argv[1] : "settings";
  tools::prepare_window_process();
  ComScope com;
  auto fresh = tools::fresh_library("settings-shot");
  if (!fresh) return 1;
  auto app = tools::start_app(*fresh);
  shell::updater_state()->settings.lastCheck = 794567100.0;
  shell::updater_state()->settings.lastResult = "Corvanel is up to date.";
  int written = 0;
  for (bool dark : {false, true}) {
    set_dark_mode(dark);
    auto window = shell::MainWindow::create(app);
    if (!window) {
      std::fprintf(stderr, "settings_shot: no window\n");
      return 1;
    }
    settings::set_settings_shown_hook([&](Dialog& dialog, settings::SettingsFrame&) {
      for (settings::SettingsPage page : settings::present_settings_pages()) {
        settings::switch_settings_page(page);
        tools::pump(300);
        std::string name(settings::SETTINGS_PAGE_LABELS[static_cast<size_t>(page)]);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string out = prefix + "-" + name + (dark ? "-dark.png" : "-light.png");
        if (tools::shoot_client(dialog.hwnd, out, "settings_shot")) ++written;
      }
      dialog.end(IDOK);
    });
    settings::open_settings_dialog(*window, settings::SettingsPage::General);
    DestroyWindow(window->hwnd());
    tools::pump(100);
  }
  settings::set_settings_shown_hook({});
  shell::set_app(nullptr);
  return written > 0 ? 0 : 1;
}
