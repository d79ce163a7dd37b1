// assistant_settings_shot PREFIX: the Settings dialog's Assistant page with Claude Code and with
// OpenRouter chosen (PREFIX-assistant-page.png, light above dark) and the Set up Ask AI dialog
// offering its set-up steps (PREFIX-ask-setup.png, light above dark), for a reviewer. Not a test:
// it checks nothing.
// Run it under Xvfb: DISPLAY=:N tools/wine-run build/win/app/assistant_settings_shot.exe out/x
#include <windows.h>
// (needs windows.h first)
#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ai/claude_locator.h"
#include "ai/claude_settings.h"
#include "kit/dialog.h"
#include "kit/theme.h"
#include "kit/win.h"
#include "settings/ask_setup_dialog.h"
#include "settings/assistant_page.h"
#include "settings/settings_dialog.h"
#include "shell/app.h"
#include "shell/main_window.h"

using namespace corvanel;

#include "png_writer.h"
#include "window_tool.h"

namespace {

constexpr int PAGE_W = 860, PAGE_H = 680, SETUP_W = 560, SETUP_H = 300;

void append(std::vector<unsigned char>& picture, const std::vector<unsigned char>& part) {
  picture.insert(picture.end(), part.begin(), part.end());
}

}  // namespace

int main(int argc, char** argv) {
  std::string prefix = argc > 1 ? argv[1] : "assistant";
  tools::prepare_window_process();
  auto fresh = tools::fresh_library("assistant-settings-shot");
  if (!fresh) return 1;
  auto app = tools::start_app(*fresh);
  settings::install_settings_commands();
  settings::register_settings_page(settings::SettingsPage::Assistant,
                                   settings::assistant_page_factory());
  ClaudeSettings stored;
  stored.userAdditions = "Quote the World English Bible.\nKeep answers short.";
  stored.openRouterSavedModels = {"openai/gpt-5.5", "anthropic/claude-sonnet-5.5"};
  (void)stored.save(*fresh->store);

  std::vector<unsigned char> page, setup;
  for (bool dark : {false, true}) {
    win::set_dark_mode(dark);
    auto window = shell::MainWindow::create(app);
    if (!window) {
      std::fprintf(stderr, "assistant_settings_shot: no window\n");
      return 1;
    }
    settings::set_settings_shown_hook([&](win::Dialog& dialog, settings::SettingsFrame&) {
      tools::pump(1500);  // the page's search for the tool answers on a tick
      append(page, tools::capture_client(dialog.hwnd, PAGE_W, PAGE_H));
      HWND backend = GetDlgItem(dialog.hwnd, 184);
      SendMessageW(backend, CB_SETCURSEL, 1, 0);
      SendMessageW(dialog.hwnd, WM_COMMAND, MAKEWPARAM(184, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(backend));
      tools::pump(600);
      append(page, tools::capture_client(dialog.hwnd, PAGE_W, PAGE_H));
      dialog.end(IDOK);
    });
    settings::open_settings_dialog(*window, settings::SettingsPage::Assistant);
    // Put back what the page stored, so the dark pass starts alike.
    (void)stored.save(*fresh->store);

    CLAUDE_CLI_PRESENCE.store(CLAUDE_PRESENCE_MISSING);
    auto dialog = settings::open_ask_setup_dialog(window->hwnd(), fresh->store);
    dialog->dialog->apply_fonts();
    ShowWindow(dialog->dialog->hwnd, SW_SHOW);
    tools::pump(400);
    append(setup, tools::capture_client(dialog->dialog->hwnd, SETUP_W, SETUP_H));
    DestroyWindow(dialog->dialog->hwnd);
    DestroyWindow(window->hwnd());
    tools::pump(100);
  }
  settings::set_settings_shown_hook({});
  shell::set_app(nullptr);
  std::string page_out = prefix + "-assistant-page.png", setup_out = prefix + "-ask-setup.png";
  if (!tools::write_png(page_out.c_str(), page, PAGE_W, PAGE_H * 4) ||
      !tools::write_png(setup_out.c_str(), setup, SETUP_W, SETUP_H * 2)) {
    std::fprintf(stderr, "assistant_settings_shot: cannot write the pictures\n");
    return 1;
  }
  std::printf("assistant_settings_shot: wrote %s and %s\n", page_out.c_str(), setup_out.c_str());
  return 0;
}
