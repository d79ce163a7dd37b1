// studies_shot OUT_PREFIX: a main window on its Studies tab over a library holding three Studies
// (one selected), and the study editor on one of them, each in the light and the dark palette:
// OUT_PREFIX-{view,editor}-{light,dark}.png for a reviewer. Not a test; without a page runtime
// the reading pane and the preview stay empty. Run it under Xvfb:
// DISPLAY=:N tools/wine-run build/win/app/studies_shot.exe x
#include <windows.h>
// (needs windows.h first)
#include <commctrl.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ask/ask_panel.h"
#include "fixtures/bible_fixture.h"
#include "kit/dialog.h"
#include "kit/handles.h"
#include "kit/theme.h"
#include "kit/win.h"
#include "panels/note_panel.h"
#include "panels/sidebar.h"
#include "reader/reader_view.h"
#include "scripture/setting_store.h"
#include "shell/app.h"
#include "shell/main_layout.h"
#include "shell/main_window.h"
#include "studies/studies_view.h"
#include "studies/study_editor.h"

using namespace corvanel;
using namespace corvanel::win;

#include "png_writer.h"
#include "window_tool.h"

namespace {

// Pictures a main window on its Studies tab and then the study editor, once per palette. The
// window is shot directly, but the editor blocks its caller in a modal loop, so a timer set
// beforehand fires inside that loop, and shoot_editor takes the picture and closes the dialog. The
// path for that picture travels in the global editor_shot. The factories and commands are
// registered before any window exists, and the Studies are seeded before the App starts.
bool shoot(HWND window, const std::string& out) {
  return tools::shoot_client(window, out, "studies_shot");
}

void seed(Store& store) {
  (void)store.write([](Connection& c) -> Status {
    // The inserts name no columns, so the values must follow the order of the tables' columns. The
    // three Studies differ on purpose: s1 and s2 share the tag "grace" and both refer to John 3,
    // s2 there without verses, while s3 has neither tags nor references.
    return c.exec(
        "INSERT INTO study VALUES ('s1', 'Born again or born from above?', 'What does Jesus mean "
        "in John 3:3?', 'The word *anothen* means both **again** and **from above**.', '', "
        "'[\"new birth\",\"grace\"]', NULL, '2026-01-05 09:00:00.000', '2026-02-04 "
        "04:05:06.789');"
        "INSERT INTO study VALUES ('s2', 'Peace with God', 'Romans 5:1', 'Justified by faith.', "
        "'Compare Ephesians 2.', '[\"grace\"]', NULL, '2026-01-06 09:00:00.000', '2026-01-06 "
        "09:00:00.000');"
        "INSERT INTO study VALUES ('s3', 'Questions for later', 'Open questions', 'None yet.', "
        "'', '[]', NULL, '2026-01-07 09:00:00.000', '2026-01-07 09:00:00.000');"
        "INSERT INTO study_ref VALUES ('s1', 'JHN', 3, 1, 8), ('s1', 'JHN', 3, 16, 16), "
        "('s2', 'ROM', 5, 1, 11), ('s2', 'JHN', 3, NULL, NULL);");
  });
}

// A timer callback takes no argument of the caller's, so main leaves the path here before it sets
// the timer.
std::string editor_shot;

// Inside the editor's modal loop: picture it, then close it.
void CALLBACK shoot_editor(HWND, UINT, UINT_PTR timer, DWORD) {
  // A timer repeats until it is killed; left alone, this one would fire again every 700 ms.
  KillTimer(nullptr, timer);
  HWND dialog = FindWindowExW(nullptr, nullptr, DIALOG_CLASS, nullptr);
  if (!dialog) return;
  // RDW_UPDATENOW has the dialog painted before the call returns, so the pixels read next are
  // complete.
  RedrawWindow(dialog, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  (void)shoot(dialog, editor_shot);
  // Posted rather than sent, so this callback returns before the dialog handles its Cancel. That
  // ends the modal loop and lets edit_study return in main.
  PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string prefix = argc > 1 ? argv[1] : "studies";
  tools::prepare_window_process();
  ComScope com;
  shell::set_reader_pane_factory(reader::reader_pane_factory());
  shell::set_sidebar_factory(panels::sidebar_factory());
  // The panel factories are nested: the Studies one wraps the Ask one, which wraps the plain
  // panel's.
  shell::set_panel_factory(
      studies::studies_panel_factory(ask::ask_panel_factory(panels::panel_factory())));
  studies::register_studies_commands();

  auto fresh = tools::fresh_library("studies-shot");
  if (!fresh) return 1;
  VersionRecord version = testing::test_version("kjv", "King James Version");
  version.abbrev = "KJV";
  testing::install_bible(*fresh->store, version, testing::two_book_bible());
  seed(*fresh->store);
  auto app = tools::start_app(*fresh);

  for (bool dark : {false, true}) {
    set_dark_mode(dark);
    (void)save_setting(*fresh->store, shell::LAYOUT_SETTING_KEY,
                       "{\"placement\":[0,0,1280,800,false]}");
    auto window = shell::MainWindow::create(app);
    if (!window) return 1;
    auto& reader = dynamic_cast<reader::ReaderView&>(*window->panes().reader);
    reader.open_position({"kjv", "JHN", 3, {}}, std::nullopt, false, false);
    window->select_view(shell::ViewTab::Studies);
    // Opening s1 gives the shot a selected Study; the view may be null, and then the tab is
    // pictured as it stands.
    if (auto view = studies::studies_view_of(*window)) view->open_study("s1");
    tools::pump(500);
    std::string theme = dark ? "-dark.png" : "-light.png";
    if (!shoot(window->hwnd(), prefix + "-view" + theme)) return 1;

    // The path must be set before the timer, and the timer before edit_study, which does not
    // return until the dialog is closed.
    editor_shot = prefix + "-editor" + theme;
    SetTimer(nullptr, 0, 700, shoot_editor);
    studies::edit_study(*window, "s1");
    // The window goes before the next round, which creates its own in the other palette; the pump
    // then handles the messages left over.
    DestroyWindow(window->hwnd());
    tools::pump(100);
  }
  shell::set_app(nullptr);
  return 0;
}
