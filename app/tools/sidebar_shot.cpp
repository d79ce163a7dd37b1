// sidebar_shot OUT_PREFIX: the sidebar of a main window over a small annotated library, in the
// light and the dark palette, saved as OUT_PREFIX-DPI-light.png and OUT_PREFIX-DPI-dark.png for a
// reviewer (DPI: the window's, 96 or what the prefix's LogPixels says). Not a test. Run it under
// Xvfb: DISPLAY=:N tools/wine-run build/win/app/sidebar_shot.exe x
#include <windows.h>
// (needs windows.h first)
#include <commctrl.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/bible_fixture.h"
#include "kit/handles.h"
#include "kit/theme.h"
#include "kit/win.h"
#include "library/library.h"
#include "panels/sidebar.h"
#include "reader/reader_view.h"
#include "scripture/annotations.h"
#include "scripture/reader_navigation.h"
#include "scripture/setting_store.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "shell/ui_queue.h"

using namespace corvanel;
using namespace corvanel::win;

#include "png_writer.h"
#include "window_tool.h"

// Seeds a library with favorites, recent chapters, highlights and a note, then pictures the left
// strip of a main window over it once per palette. The library is filled before the App starts,
// and both windows share that App and store. Each round sets the palette, saves the window's
// placement, creates the window, opens the annotated chapter and lets messages run before it
// copies the pixels. The first picture that cannot be written ends the run.
int main(int argc, char** argv) {
  std::string prefix = argc > 1 ? argv[1] : "sidebar";
  tools::prepare_window_process();
  ComScope com;
  // Both factories must be known before a window is created; the cast to ReaderView below throws
  // on any other reader pane.
  shell::set_reader_pane_factory(reader::reader_pane_factory());
  shell::set_sidebar_factory(panels::sidebar_factory());

  auto fresh = tools::fresh_library("sidebar-shot");
  if (!fresh) return 1;
  std::shared_ptr<Store> store = fresh->store;
  VersionRecord version = testing::test_version("kjv", "King James Version");
  version.abbrev = "KJV";
  testing::install_bible(*store, version, testing::two_book_bible());
  (void)toggle_chapter_favorite(*store, "JHN", 3);
  (void)toggle_chapter_favorite(*store, "GEN", 1);
  // Genesis 1 is remembered last, which makes it the more recent of the two.
  remember_recent_chapter(*store, {"kjv", "GEN", 2, {}});
  remember_recent_chapter(*store, {"kjv", "GEN", 1, {}});
  constexpr const char* TIME = "2024-01-01 00:00:00.000";
  (void)(store)->write([&](Connection& c) -> Status {
    const char* colors[] = {"yellow", "green", "blue"};
    for (int i = 0; i < 3; ++i) {
      // One color per verse: h0 is yellow on John 3:14, h1 green on 3:15 and h2 blue on 3:16.
      auto done = c.run(
          "INSERT INTO highlight(id, bookId, chapter, verseStart, chapterEnd, verseEnd, "
          "color, createdAt, updatedAt) VALUES (?, 'JHN', 3, ?, 3, ?, ?, ?, ?)",
          "h" + std::to_string(i), 14 + i, 14 + i, colors[i], TIME, TIME);
      if (!done) return done;
    }
    // The note sits on verse 16 as well, so that verse has a highlight and a note. Its text has a
    // heading line and a body line.
    return c.run(
        "INSERT INTO verse_note(id, bookId, chapter, verseStart, chapterEnd, verseEnd, "
        "markdown, createdAt, updatedAt) VALUES ('n1', 'JHN', 3, 16, 3, 16, "
        "'## Love that gives\nThe whole gospel in a verse.', ?, ?)",
        TIME, TIME);
  });
  auto app = tools::start_app(*fresh);

  for (bool dark : {false, true}) {
    set_dark_mode(dark);
    (void)save_setting(*store, shell::LAYOUT_SETTING_KEY, "{\"placement\":[0,0,1000,760,false]}");
    auto window = shell::MainWindow::create(app);
    if (!window) return 1;
    // John 3 is the chapter that carries the annotations and one of the favorites.
    dynamic_cast<reader::ReaderView&>(*window->panes().reader)
        .open_position({"kjv", "JHN", 3, {}}, std::nullopt, false, false);
    tools::pump(500);
    RECT client = get_client_rect(window->hwnd());
    int dpi = dpi_for_window(window->hwnd());
    // Only the width is scaled, as it is given for 96 DPI; the client height is already in the
    // window's own pixels.
    int width = scale_for_dpi(300, dpi), height = static_cast<int>(client.bottom);
    std::string out = prefix + "-" + std::to_string(dpi) + (dark ? "-dark.png" : "-light.png");
    // The pixel buffer carries no size of its own, so the capture and the writer must be given the
    // same width and height.
    if (!corvanel::tools::write_png(
            out.c_str(), tools::capture_client(window->hwnd(), width, height), width, height)) {
      std::fprintf(stderr, "sidebar_shot: cannot write %s\n", out.c_str());
      return 1;
    }
    std::printf("sidebar_shot: wrote %s\n", out.c_str());
    DestroyWindow(window->hwnd());
    tools::pump(100);
  }
  shell::set_app(nullptr);
  return 0;
}
