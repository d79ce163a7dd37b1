// ask_panel_shot OUT_PREFIX: a main window reading John 3 with the Ask panel in its inspector,
// over a library holding two stored conversations, with two context chips waiting, and the panel
// again showing its setup banner (OpenRouter chosen, no key), each in the light and the dark
// palette: OUT_PREFIX-{ready,setup}-{light,dark}.png for a reviewer. Not a test; without a page
// runtime the transcript's place stays empty. Run it under Xvfb:
// DISPLAY=:N tools/wine-run build/win/app/ask_panel_shot.exe x
#include <windows.h>
// (needs windows.h first)
#include <commctrl.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ai/ask_context.h"
#include "ai/claude_settings.h"
#include "ask/ask_panel.h"
#include "fixtures/bible_fixture.h"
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

using namespace corvanel;
using namespace corvanel::win;

#include "png_writer.h"
#include "window_tool.h"

namespace {

bool shoot(HWND window, const std::string& out) {
  return tools::shoot_client(window, out, "ask_panel_shot");
}

void seed(Store& store) {
  (void)store.write([](Connection& c) -> Status {
    if (auto done = c.run("INSERT INTO ask_session VALUES ('s1', NULL, 'Why does John call Jesus "
                          "the Word?', '2026-01-05 09:00:00.000', '2026-01-05 09:10:00.000')");
        !done)
      return done;
    return c.run(
        "INSERT INTO ask_session VALUES ('s2', NULL, 'Born again or born from above?', "
        "'2026-02-03 04:05:06.789', '2026-02-04 04:05:06.789')");
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::string prefix = argc > 1 ? argv[1] : "ask";
  tools::prepare_window_process();
  ComScope com;
  shell::set_reader_pane_factory(reader::reader_pane_factory());
  shell::set_sidebar_factory(panels::sidebar_factory());
  shell::set_panel_factory(ask::ask_panel_factory(panels::panel_factory()));
  ask::register_ask_commands();

  auto fresh = tools::fresh_library("ask-panel-shot");
  if (!fresh) return 1;
  VersionRecord version = testing::test_version("kjv", "King James Version");
  version.abbrev = "KJV";
  testing::install_bible(*fresh->store, version, testing::two_book_bible());
  seed(*fresh->store);
  auto app = tools::start_app(*fresh);

  for (bool setup : {false, true}) {
    ClaudeSettings settings;
    if (setup) settings.provider = AssistantProvider::OpenRouter;
    (void)settings.save(*fresh->store);
    for (bool dark : {false, true}) {
      set_dark_mode(dark);
      (void)save_setting(*fresh->store, shell::LAYOUT_SETTING_KEY,
                         "{\"placement\":[0,0,1280,800,false]}");
      auto window = shell::MainWindow::create(app);
      if (!window) return 1;
      auto& reader = dynamic_cast<reader::ReaderView&>(*window->panes().reader);
      reader.open_position({"kjv", "JHN", 3, {}}, std::nullopt, false, false);
      window->show_inspector(shell::InspectorMode::Ask);
      if (auto panel = ask::ask_panel_of(*window); panel && panel->state()) {
        panel->state()->push_context_item(
            new_context_item(AskContextKind::Passage, "John 3:16", "For God so loved the world"));
        panel->state()->push_context_item(
            new_context_item(AskContextKind::Notes, "Notes on John 3", "Born from above"));
        panel->refresh_context_chips();
        panel->set_selection_context("John 3:3", "Except a man be born again");
        win::set_window_text(panel->control(1304), "What does \u201cborn again\u201d mean here?");
      }
      tools::pump(500);
      std::string name =
          prefix + (setup ? "-setup" : "-ready") + (dark ? "-dark.png" : "-light.png");
      if (!shoot(window->hwnd(), name)) return 1;
      DestroyWindow(window->hwnd());
      tools::pump(100);
    }
  }
  shell::set_app(nullptr);
  return 0;
}
