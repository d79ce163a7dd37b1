// sidebar_bench: times the sidebar's refresh in a main window whose shown book carries 5,000
// highlights and 1,000 notes, and prints the median and the slowest of 30 refreshes, as they come
// and with one highlight added or removed before each. Not a test.
// Run it under Xvfb: DISPLAY=:N tools/wine-run build/win/app/sidebar_bench.exe
#include <windows.h>
// (needs windows.h first)
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/bible_fixture.h"
#include "library/library.h"
#include "panels/sidebar.h"
#include "reader/reader_view.h"
#include "scripture/annotations.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "shell/ui_queue.h"
#include "window_tool.h"

using namespace corvanel;

// Measures three things over one seeded library: a sidebar refresh with nothing changed, a refresh
// right after one highlight came or went, and the store's queries and labels without any window.
// The annotations are written before the App and the window exist, and the reader is then opened
// on the annotated book. Each measurement takes 30 samples and sorts them, so the median and the
// slowest can be read off by index. The results are printed together at the end.
int main() {
  tools::prepare_window_process();
  // The factories must be set before the window is created: the casts to ReaderView and Sidebar
  // below throw if the panes are of another type.
  shell::set_reader_pane_factory(reader::reader_pane_factory());
  shell::set_sidebar_factory(panels::sidebar_factory());

  auto fresh = tools::fresh_library("sidebar-bench");
  if (!fresh) return 1;
  std::shared_ptr<Store> store = fresh->store;
  VersionRecord version = testing::test_version("kjv", "King James Version");
  version.abbrev = "KJV";
  testing::install_bible(*store, version, testing::two_book_bible());
  constexpr const char* TIME = "2024-01-01 00:00:00.000";
  auto written = (store)->write([&](Connection& c) -> Status {
    for (int i = 0; i < 6000; ++i) {
      // Rows 0 to 4999 become highlights and rows 5000 to 5999 notes.
      bool note = i >= 5000;
      // The rows go round 21 chapters and move on a verse after each round: row 0 is 1:1, row 20
      // is 21:1, row 21 is 1:2. After 21 * 25 = 525 rows the places repeat, so each verse used
      // carries nine or ten highlights.
      std::int64_t chapter = 1 + i % 21, verse = 1 + i / 21 % 25;
      auto done = note ? c.run(
                             "INSERT INTO verse_note(id, bookId, chapter, verseStart, chapterEnd, "
                             "verseEnd, markdown, createdAt, updatedAt) VALUES (?, 'JHN', ?, ?, ?, "
                             "?, ?, ?, ?)",
                             "n" + std::to_string(i), chapter, verse, chapter, verse,
                             "\n## A heading of a note that runs past forty-eight characters\nbody",
                             TIME, TIME)
                       : c.run(
                             "INSERT INTO highlight(id, bookId, chapter, verseStart, chapterEnd, "
                             "verseEnd, color, createdAt, updatedAt) VALUES (?, 'JHN', ?, ?, ?, "
                             "?, 'yellow', ?, ?)",
                             "h" + std::to_string(i), chapter, verse, chapter, verse, TIME, TIME);
      // The first insert that fails ends the write with its status, which the check below turns
      // into an exit.
      if (!done) return done;
    }
    return {};
  });
  if (!written) {
    std::fprintf(stderr, "sidebar_bench: cannot write the annotations\n");
    return 1;
  }
  auto app = tools::start_app(*fresh);
  auto window = shell::MainWindow::create(app);
  if (!window) return 1;
  auto& reader = dynamic_cast<reader::ReaderView&>(*window->panes().reader);
  // John is the book that holds all the annotations, so the sidebar has the full load to show.
  reader.open_position({"kjv", "JHN", 3, {}}, std::nullopt, false, false);
  auto& sidebar = dynamic_cast<panels::Sidebar&>(*window->panes().sidebar.behaviour);

  std::vector<double> ms;
  for (int run = 0; run < 30; ++run) {
    // A steady clock, since a wall clock may be set back or forward during a run.
    auto start = std::chrono::steady_clock::now();
    sidebar.refresh();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  // Sorted, index 15 of the 30 samples is the upper of the two middle ones, and back() is the
  // slowest.
  std::sort(ms.begin(), ms.end());
  // A refresh after a change: one highlight added or taken away again before each, so the
  // highlights section is built anew while the rest stays.
  std::vector<double> changed_ms;
  for (int run = 0; run < 30; ++run) {
    // Even runs insert the row and odd runs delete it, so the fixed id never collides. Run 29
    // deletes, which leaves the table as it was seeded.
    bool add = run % 2 == 0;
    (void)(store)->write([&](Connection& c) -> Status {
      return add ? c.run(
                       "INSERT INTO highlight(id, bookId, chapter, verseStart, chapterEnd, "
                       "verseEnd, color, createdAt, updatedAt) VALUES ('extra', 'JHN', 3, 1, 3, "
                       "1, 'green', ?, ?)",
                       TIME, TIME)
                 : c.run("DELETE FROM highlight WHERE id = 'extra'");
    });
    // The clock starts after the write, so the figure holds the refresh alone.
    auto start = std::chrono::steady_clock::now();
    sidebar.refresh();
    changed_ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(changed_ms.begin(), changed_ms.end());
  // The store's half alone: the two queries and the row texts.
  std::vector<double> data_ms;
  std::vector<ChapterRef> chapters;
  // The same 21 chapters the seeding went round; with fewer, the queries would miss some of the
  // rows.
  for (std::int64_t c = 1; c <= 21; ++c) chapters.push_back({"JHN", c});
  for (int run = 0; run < 30; ++run) {
    auto start = std::chrono::steady_clock::now();
    // Adding up the lengths gives the labels a use, so that building them is part of the time
    // measured. A query that fails adds nothing, but its round still counts as a sample.
    std::size_t texts = 0;
    if (auto rows = highlights_in_books(*store, chapters)) {
      for (const auto& h : *rows) texts += h.range.label().size();
    }
    if (auto rows = notes_in_books(*store, chapters)) {
      for (const auto& n : *rows) texts += n.range.label().size() + n.markdown.size();
    }
    data_ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    (void)texts;
  }
  std::sort(data_ms.begin(), data_ms.end());
  std::printf("of which the store's queries and labels: median %.2f ms\n",
              data_ms[data_ms.size() / 2]);
  // The item count is taken after the last refresh, when the extra highlight is gone again.
  std::printf(
      "sidebar refresh, %zu tree items (5000 highlights, 1000 notes): median %.2f ms, "
      "slowest %.2f ms\n",
      sidebar.items().size(), ms[ms.size() / 2], ms.back());
  std::printf("sidebar refresh after a highlight changed: median %.2f ms, slowest %.2f ms\n",
              changed_ms[changed_ms.size() / 2], changed_ms.back());
  DestroyWindow(window->hwnd());
  shell::set_app(nullptr);
  return 0;
}
