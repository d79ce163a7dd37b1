// library_page_shot PREFIX: the Settings dialog on its Library page (two installed versions, one
// download under way) and the welcome dialog with its two downloads running, each in the light
// and the dark palette: PREFIX-library-light.png, PREFIX-library-dark.png,
// PREFIX-welcome-light.png, PREFIX-welcome-dark.png. For a reviewer; it checks nothing.
// Run it under Xvfb: DISPLAY=:N tools/wine-run build/win/app/library_page_shot.exe out/shot
#include <windows.h>
// (needs windows.h first)
#include <commctrl.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "kit/dialog.h"
#include "kit/handles.h"
#include "kit/theme.h"
#include "kit/win.h"
#include "library/library.h"
#include "scripture/scripture.h"
#include "scripture/start_version.h"
#include "settings/library_page.h"
#include "settings/settings_dialog.h"
#include "settings/welcome_dialog.h"
#include "shell/app.h"
#include "shell/main_window.h"

using namespace corvanel;

#include "png_writer.h"
#include "window_tool.h"

namespace {

// A download that stays where it is until the tool ends it.
class HeldDownload : public ImportTask {
 public:
  HeldDownload(double fraction, std::string status)
      : fraction_(fraction), status_(std::move(status)) {}
  // Reports its progress once, then looks at the cancel flag every 20 ms, so the job keeps the
  // same fraction and text for as long as the pictures need it. The only way out is the cancelled
  // error; the library argument is never used.
  Result<std::string> run(Library&, const ProgressCallback& progress,
                          const std::atomic<bool>& cancel) override {
    progress(fraction_, status_);
    while (!cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return std::unexpected(CoreError::cancelled());
  }

 private:
  double fraction_;
  std::string status_;
};

// Writes just the version record, with no verses behind it. The kind falls back to "bible"; the
// stories entry passes "companion" instead.
void add_version(Store& store, std::string id, std::string abbrev, std::string title,
                 std::string kind = "bible") {
  VersionRecord record;
  record.id = std::move(id);
  record.abbrev = std::move(abbrev);
  record.title = std::move(title);
  record.source = "ebible";
  record.kind = std::move(kind);
  record.parserVersion = 1;
  (void)store.write([&](Connection& writer) { return upsert_version(writer, record); });
}

// The dialogs are photographed from callbacks while main waits in the call that opened them, so
// the pixels and their size reach write() through these. An empty vector means that no picture is
// waiting.
std::vector<unsigned char> captured;
int captured_w = 0, captured_h = 0;

void capture(HWND window) {
  // RDW_UPDATENOW paints before the call returns, and RDW_ALLCHILDREN takes the controls along
  // with the dialog itself.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  tools::pump(400);
  // A client rectangle starts at 0,0, so its right and bottom are the width and height.
  RECT client = win::get_client_rect(window);
  captured_w = client.right;
  captured_h = client.bottom;
  captured = tools::capture_client(window, captured_w, captured_h);
}

void CALLBACK capture_welcome(HWND, UINT, UINT_PTR id, DWORD) {
  // A timer repeats until it is killed. It has to stop before capture() pumps messages, or another
  // tick could start a second capture inside the first.
  KillTimer(nullptr, id);
  // The timer has no window of its own, so the dialog is looked up by its class among the
  // top-level windows.
  HWND dialog = FindWindowExW(nullptr, nullptr, win::DIALOG_CLASS, nullptr);
  if (!dialog) return;
  capture(dialog);
  // Posted, not sent, so this callback returns before the dialog handles its closing.
  PostMessageW(dialog, WM_CLOSE, 0, 0);
}

bool write(const std::string& path) {
  if (captured.empty() || !tools::write_png(path.c_str(), captured, captured_w, captured_h)) {
    std::fprintf(stderr, "library_page_shot: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("library_page_shot: wrote %s\n", path.c_str());
  // Emptied so that a later write() fails if its capture never ran, instead of saving this picture
  // again under another name.
  captured.clear();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string prefix = argc > 1 ? argv[1] : "library-page";
  tools::prepare_window_process();
  win::ComScope com;
  auto fresh = tools::fresh_library("library-page-shot");
  if (!fresh) return 1;
  auto app = tools::start_app(*fresh);
  settings::install_library_page();
  add_version(*fresh->store, "eng-kjv", "KJV", "King James Version + Apocrypha");
  add_version(*fresh->store, "eng-web", "WEBC", "World English Bible Classic");
  add_version(*fresh->store, "eng-web-stories", "WEBS", "Stories of the Bible", "companion");
  (void)save_default_version(*fresh->store, "eng-web");

  const Catalog& builtin = load_builtin_catalog();
  Library& library = *app->library();
  if (!builtin.entries.empty()) {
    const CatalogEntry& entry = builtin.entries.back();
    // The fraction and the text are handed on as given. Here the fraction is half the percentage
    // in the text, 0.2 beside 40%, as it is for WEBC further down, 0.31 beside 62%.
    library.start_job("Download " + entry.abbrev, entry,
                      std::make_unique<HeldDownload>(0.2, "Downloading 40%"));
  }

  int failures = 0;
  for (bool dark : {false, true}) {
    // Set before the window is created, so the window and the dialog over it are both built in
    // this palette.
    win::set_dark_mode(dark);
    auto window = shell::MainWindow::create(app);
    if (!window) return 1;
    // The hook must be in place before the dialog opens: it takes the picture and ends the dialog,
    // so the call below returns without a user.
    settings::set_settings_shown_hook([](win::Dialog& dialog, settings::SettingsFrame&) {
      capture(dialog.hwnd);
      dialog.end(IDOK);
    });
    settings::open_settings_dialog(*window, settings::SettingsPage::Library);
    // A failed write adds one and the loop goes on, so one missing picture doesn't stop the
    // others; the count decides the exit code.
    failures += !write(prefix + (dark ? "-library-dark.png" : "-library-light.png"));
    DestroyWindow(window->hwnd());
    tools::pump(100);
  }
  settings::set_settings_shown_hook({});

  // The welcome on a catalogue of its own, whose two starters are downloading.
  Catalog starters;
  starters.defaults = {"eng-web", "engwebp", "eng-kjv"};
  CatalogEntry web;
  // The ids differ from the installed eng-web and eng-kjv, so these entries don't stand for
  // versions already in the library.
  web.id = "eng-web-new";
  web.abbrev = "WEBC";
  web.title = "World English Bible Classic";
  CatalogEntry kjv = web;
  kjv.id = "eng-kjv-new";
  kjv.abbrev = "KJV";
  kjv.title = "King James Version + Apocrypha";
  starters.defaults = {web.id, "engwebp", kjv.id};
  starters.entries = {web, kjv};
  // Both jobs start before the first welcome dialog opens and are held through both palettes, so
  // the light and dark pictures show the same progress.
  library.start_job("Download WEBC", web, std::make_unique<HeldDownload>(0.31, "Downloading 62%"));
  library.start_job("Download KJV", kjv, std::make_unique<HeldDownload>(0.05, "Downloading…"));
  for (bool dark : {false, true}) {
    win::set_dark_mode(dark);
    auto window = shell::MainWindow::create(app);
    if (!window) return 1;
    // Armed before the welcome flow starts, because main gets no further until that dialog closes;
    // the tick arrives through the message loop running meanwhile.
    SetTimer(nullptr, 0, 900, capture_welcome);
    settings::run_welcome_flow(*app, window->hwnd(), starters);
    failures += !write(prefix + (dark ? "-welcome-dark.png" : "-welcome-light.png"));
    DestroyWindow(window->hwnd());
    tools::pump(100);
  }
  // A held download ends only when it is cancelled, so the jobs still running are told to stop
  // before the app is let go.
  for (const auto& job : library.running_jobs()) library.cancel_job(job.id);
  shell::set_app(nullptr);
  return failures ? 1 : 0;
}
