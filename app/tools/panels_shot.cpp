// panels_shot OUT_PREFIX: the search view with results and the note panel beside it in a main
// window, and the annotations window, over a small annotated library, in the light and the dark
// palette: OUT_PREFIX-{search,annotations}-{light,dark}.png for a reviewer. Not a test. Run it
// under Xvfb: DISPLAY=:N tools/wine-run build/win/app/panels_shot.exe x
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
#include "panels/annotations_window.h"
#include "panels/note_panel.h"
#include "panels/search_view.h"
#include "panels/sidebar.h"
#include "reader/reader_view.h"
#include "scripture/note_save.h"
#include "scripture/setting_store.h"
#include "shell/app.h"
#include "shell/main_layout.h"
#include "shell/main_window.h"
#include "shell/ui_queue.h"

using namespace corvanel;
using namespace corvanel::win;

#include "png_writer.h"
#include "window_tool.h"

namespace {

// Puts the tool's name on each capture, so the callers give only a window and a path.
bool shoot(HWND window, const std::string& out) {
  return tools::shoot_client(window, out, "panels_shot");
}

// Fills the store with three highlights and two notes. The times are fixed, so they are the same
// on each run.
void seed(Store& store) {
  constexpr const char* TIME = "2024-01-01 00:00:00.000";
  (void)store.write([&](Connection& c) -> Status {
    const char* colors[] = {"yellow", "green", "blue"};
    // Round 1 marks Genesis 1:1 in green. Rounds 0 and 2 mark John 3, where 14 + i gives verse 14
    // in yellow and verse 16 in blue.
    for (int i = 0; i < 3; ++i) {
      auto done = c.run(
          "INSERT INTO highlight(id, bookId, chapter, verseStart, chapterEnd, "
          "verseEnd, color, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
          "h" + std::to_string(i), i == 1 ? "GEN" : "JHN", i == 1 ? 1 : 3, i == 1 ? 1 : 14 + i,
          i == 1 ? 1 : 3, i == 1 ? 1 : 14 + i, colors[i], TIME, TIME);
      // The first insert that fails ends the write and hands its error to the store.
      if (!done) return done;
    }
    return {};
  });
  (void)save_note_text(store, std::nullopt, {"JHN", 3, 16, 3, 16},
                       "## Love that gives\nThe whole gospel in a verse: God so loved the world.",
                       "2024-02-01 10:00:00.000");
  (void)save_note_text(store, std::nullopt, {"GEN", 1, 1, 1, 2},
                       "Creation begins with a word; the earth without form waits for light.",
                       "2024-03-01 10:00:00.000");
}

}  // namespace

int main(int argc, char** argv) {
  std::string prefix = argc > 1 ? argv[1] : "panels";
  tools::prepare_window_process();
  ComScope com;
  // The factories are registered before any main window is created, since the casts in the loop
  // count on the panes they make.
  shell::set_reader_pane_factory(reader::reader_pane_factory());
  shell::set_sidebar_factory(panels::sidebar_factory());
  shell::set_panel_factory(panels::panel_factory());

  auto fresh = tools::fresh_library("panels-shot");
  if (!fresh) return 1;
  std::shared_ptr<Store> store = fresh->store;
  // The id "kjv" is the one the reader is asked to open below, so the two must stay the same.
  VersionRecord version = testing::test_version("kjv", "King James Version");
  version.abbrev = "KJV";
  testing::install_bible(*store, version, testing::two_book_bible());
  // The Bible and the annotations go in before the app starts, so it begins with a filled library.
  seed(*store);
  auto app = tools::start_app(*fresh);

  for (bool dark : {false, true}) {
    set_dark_mode(dark);
    (void)save_setting(*store, shell::LAYOUT_SETTING_KEY, "{\"placement\":[0,0,1280,800,false]}");
    auto window = shell::MainWindow::create(app);
    if (!window) return 1;
    // A cast to a reference throws if the pane is of another type, so this holds only with the
    // reader factory set above. The search and note casts below depend on the panel factory in the
    // same way.
    auto& reader = dynamic_cast<reader::ReaderView&>(*window->panes().reader);
    // John 3 is the chapter that holds two of the highlights and the note on verse 16.
    reader.open_position({"kjv", "JHN", 3, {}}, std::nullopt, false, false);
    window->select_view(shell::ViewTab::Search);
    HWND query = window->panes().search.control(shell::ids::SEARCH_QUERY);
    set_window_text(query, "world OR loved OR earth");
    auto& search = dynamic_cast<panels::SearchView&>(*window->panes().search.behaviour);
    // Called directly, so the picture doesn't depend on a key press or a button to start the
    // search.
    search.run_search();
    // Rows count from 0, so this selects the second result. It has to follow the search, which
    // fills the list.
    ListView_SetItemState(window->panes().search.control(shell::ids::SEARCH_RESULTS), 1,
                          LVIS_SELECTED, LVIS_SELECTED);
    auto& note = dynamic_cast<panels::NotePanel&>(*window->panes().note.behaviour);
    // Finds the note that seed() saved, by the same range, John 3:16. The outer check covers a
    // failed read and the inner one a range without a note; in either case the panel is left as it
    // is.
    auto stored = note_for_range(*store, {"JHN", 3, 16, 3, 16});
    if (stored && *stored) note.edit_range((*stored)->range, **stored);
    // Gives the panes time to paint before the capture.
    tools::pump(500);
    std::string suffix = dark ? "-dark.png" : "-light.png";
    if (!shoot(window->hwnd(), prefix + "-search" + suffix)) return 1;

    // Opened from the main window, which therefore stays alive until the annotations window has
    // been captured and destroyed.
    auto annotations = panels::AnnotationsWindow::open(*window);
    if (!annotations) return 1;
    ShowWindow(annotations->dialog()->hwnd, SW_SHOW);
    // Brings the window to the front, and the pump after it lets it finish drawing before its
    // picture is taken.
    SetForegroundWindow(annotations->dialog()->hwnd);
    tools::pump(400);
    if (!shoot(annotations->dialog()->hwnd, prefix + "-annotations" + suffix)) return 1;
    DestroyWindow(annotations->dialog()->hwnd);
    DestroyWindow(window->hwnd());
    // Handles what the two destroyed windows left in the queue before the next palette builds new
    // ones.
    tools::pump(100);
  }
  shell::set_app(nullptr);
  return 0;
}
