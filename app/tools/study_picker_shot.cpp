// study_picker_shot PREFIX: the Ask panel's "Add a Study as Context" dialog over a few studies,
// written as PREFIX-light.png and PREFIX-dark.png for a reviewer. Not a test: it checks nothing.
// Run it under Xvfb: DISPLAY=:N tools/wine-run build/win/app/study_picker_shot.exe shots/study
#include <windows.h>
// (needs windows.h first)
#include <commctrl.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ask/context_picker.h"
#include "kit/dialog.h"
#include "kit/handles.h"
#include "kit/theme.h"
#include "kit/win.h"

using namespace corvanel;
using namespace corvanel::win;

#include "png_writer.h"
#include "window_tool.h"

namespace {

constexpr int WIDTH = 460, HEIGHT = 380;
std::vector<unsigned char> captured;

// Runs inside the dialog's modal loop: the picture, then Cancel.
void CALLBACK capture_and_close(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  HWND dialog = FindWindowExW(nullptr, nullptr, DIALOG_CLASS, nullptr);
  if (!dialog) return;
  RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  captured = tools::capture_client(dialog, WIDTH, HEIGHT);
  PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

Study study(std::string title) {
  Study s;
  s.title = std::move(title);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::string prefix = argc > 1 ? argv[1] : "study-picker";
  tools::prepare_window_process();
  ComScope com;
  const std::vector<Study> studies = {study("Grace in Romans 5"),
                                      study("The Good Shepherd (John 10)"),
                                      study("Covenant signs from Noah to Abraham"),
                                      study("Psalm 23 line by line"), study("Wisdom in 1 Kings 3")};
  for (bool dark : {false, true}) {
    set_dark_mode(dark);
    captured.clear();
    SetTimer(nullptr, 0, 500, capture_and_close);
    (void)ask::choose_study(nullptr, studies);
    std::string out = prefix + (dark ? "-dark.png" : "-light.png");
    if (captured.empty() || !tools::write_png(out.c_str(), captured, WIDTH, HEIGHT)) {
      std::fprintf(stderr, "study_picker_shot: cannot write %s\n", out.c_str());
      return 1;
    }
    std::printf("study_picker_shot: wrote %s\n", out.c_str());
  }
  return 0;
}
