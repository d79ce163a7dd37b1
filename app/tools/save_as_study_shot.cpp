// save_as_study_shot PREFIX: the Save as Study dialogs (the pick dialog, the progress dialog and
// the clarification dialog with a drop-down and a free answer), each light above dark, written
// to PREFIX-pick.png, PREFIX-progress.png and PREFIX-clarification.png for a reviewer. Not a
// test: it checks nothing.
// Run it under Xvfb: DISPLAY=:N tools/wine-run build/win/app/save_as_study_shot.exe x
#include <windows.h>
// (needs windows.h first)
#include <commctrl.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kit/handles.h"
#include "kit/theme.h"
#include "kit/win.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "studies/save_as_study.h"
#include "studies/study_clarification.h"

using namespace corvanel;

#include "png_writer.h"
#include "window_tool.h"

namespace {

// Drives the real Save as Study dialogs with a made-up draft and pictures them without anyone at
// the keyboard. A run_dialog seam stands in for the modal loop and hands each dialog to capture,
// which appends its pixels to the Shot of its kind. The outer loop goes through all three dialogs
// in light and then in dark, so each Shot grows downwards by one client area per palette. The
// files are written only after both rounds.
struct Shot {
  std::vector<unsigned char> pixels;
  int width = 0, height = 0;
};

// Shows the built dialog as its modal loop would, takes its client area and leaves it.
int capture(win::Dialog& dialog, Shot& shot) {
  dialog.apply_fonts();
  ShowWindow(dialog.hwnd, SW_SHOW);
  // Painting happens through messages, so they must run for a while before the pixels are read.
  tools::pump(400);
  RECT client = win::get_client_rect(dialog.hwnd);
  // The picture is a plain stack of rows, so both rounds must give the same client width; only the
  // height adds up. Two client areas 400 pixels high make a Shot 800 high.
  shot.width = client.right;
  auto part = tools::capture_client(dialog.hwnd, client.right, client.bottom);
  shot.pixels.insert(shot.pixels.end(), part.begin(), part.end());
  shot.height += client.bottom;
  DestroyWindow(dialog.hwnd);
  return IDCANCEL;
}

AskExchange exchange(std::string id, std::string question) {
  AskExchange made;
  made.id = std::move(id);
  made.question = std::move(question);
  return made;
}

}  // namespace

int main(int argc, char** argv) {
  std::string prefix = argc > 1 ? argv[1] : "save-as-study";
  tools::prepare_window_process();
  win::ComScope com;
  auto fresh = tools::fresh_library("save-as-study-shot");
  if (!fresh) return 1;
  auto app = tools::start_app(*fresh);

  studies::StudyDraft draft;
  // The ids tie the draft together: chosenIds names an exchange, and each answer carries the id of
  // its question. The line break in e1 brings a question of two lines into the picture.
  draft.exchanges = {
      exchange("e0", "Who was Herod the Great?"),
      exchange("e1", "Which Herod met the wise men,\nand which one met Jesus at his trial?"),
      exchange("e2", "Why did he order the children of Bethlehem killed?"),
      exchange("e3", "What became of his kingdom after his death?"),
      exchange("e4", "How do the gospels date the birth of Jesus by his reign?")};
  draft.chosenIds = {"e2"};
  // The first question offers options and the second has none, which gives the clarification
  // dialog both of its kinds of answer.
  draft.questions = {{"who",
                      "Which Herod do you mean: the king of Matthew 2 or his son?",
                      {"Herod the Great", "Herod Antipas"}},
                     {"why", "What should the Study focus on?", {}}};
  draft.answers = {{"who", "Herod the Great"}, {"why", ""}};

  Shot pick, progress, clarification;
  for (bool dark : {false, true}) {
    // The palette is set before the window and its dialogs are built, so that they are created in
    // it.
    win::set_dark_mode(dark);
    auto window = shell::MainWindow::create(app);
    if (!window) {
      std::fprintf(stderr, "save_as_study_shot: no window\n");
      return 1;
    }
    // The seam must be in place before the three calls below, each of which would otherwise wait
    // for a user. It holds references to the Shots and the loop's locals, hence the reset after
    // the loop.
    studies::set_save_as_study_seams(
        {.run_dialog = [&](win::Dialog& dialog, studies::StudyDialog which) {
          Shot& shot = which == studies::StudyDialog::Pick       ? pick
                       : which == studies::StudyDialog::Progress ? progress
                                                                 : clarification;
          return capture(dialog, shot);
        }});
    studies::pick_study_exchanges(*window, draft);
    StudyConversion conversion;
    // An empty conversion and a callback that does nothing suffice, as only the look of the
    // progress dialog is wanted.
    studies::run_conversion_pass(
        *window, conversion, [](auto) {}, studies::FIRST_PASS_TEXT);
    studies::ask_clarification_answers(*window, draft);
    DestroyWindow(window->hwnd());
    tools::pump(100);
  }
  studies::set_save_as_study_seams({});
  shell::set_app(nullptr);
  for (auto [name, shot] : {std::pair{"pick", &pick}, std::pair{"progress", &progress},
                            std::pair{"clarification", &clarification}}) {
    std::string out = prefix + "-" + name + ".png";
    if (!tools::write_png(out.c_str(), shot->pixels, shot->width, shot->height)) {
      std::fprintf(stderr, "save_as_study_shot: cannot write %s\n", out.c_str());
      return 1;
    }
    std::printf("save_as_study_shot: wrote %s\n", out.c_str());
  }
  return 0;
}
