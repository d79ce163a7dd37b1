// selftest_dialog_shot PREFIX: the Self-Test dialog after a finished run (the network box
// cleared, so nothing leaves the machine), scrolled to the report's end with its "Saved to" line,
// as PREFIX-light.png and PREFIX-dark.png, for a reviewer. Not a test: it checks nothing.
// Run it under Xvfb: DISPLAY=:N tools/wine-run build/win/app/selftest_dialog_shot.exe /tmp/selftest
#include <windows.h>
// (needs windows.h first)
#include <commctrl.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "kit/handles.h"
#include "kit/theme.h"
#include "kit/win.h"
#include "selftest/selftest_dialog.h"
#include "shell/app.h"

using namespace corvanel;
using namespace corvanel::win;

#include "png_writer.h"
#include "window_tool.h"

using corvanel::tools::write_png;

namespace {

bool shoot(const std::shared_ptr<shell::App>& app, bool dark, const std::string& out) {
  set_dark_mode(dark);
  auto built = selftest::build_selftest_dialog(nullptr, app);
  win::Dialog& dialog = *built.dialog;
  selftest::SelfTestDialog& state = *built.state;
  SendMessageW(state.network_box, BM_SETCHECK, BST_UNCHECKED, 0);
  ShowWindow(dialog.hwnd, SW_SHOW);
  selftest::on_selftest_command(dialog, state, selftest::ids::RUN);
  for (int i = 0; i < 3000 && state.running; ++i) {
    tools::pump(20);
  }
  // The end of the report: the last groups and the "Saved to" line.
  SendMessageW(state.report, WM_VSCROLL, SB_BOTTOM, 0);
  tools::pump(300);
  bool written = tools::shoot_client(dialog.hwnd, out, "selftest_dialog_shot");
  DestroyWindow(dialog.hwnd);
  tools::pump(100);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  std::string prefix = argc > 1 ? argv[1] : "selftest-dialog";
  tools::prepare_window_process();
  ComScope com;
  auto fresh = tools::fresh_library("selftest-dialog-shot");
  if (!fresh) return 1;
  auto app = tools::start_app(*fresh);
  bool ok = shoot(app, false, prefix + "-light.png") && shoot(app, true, prefix + "-dark.png");
  shell::set_app(nullptr);
  return ok ? 0 : 1;
}
