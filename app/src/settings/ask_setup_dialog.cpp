/*
 * Shows the optional step that sets up Ask AI. open_ask_setup_dialog builds the controls, fills
 * them once through refresh, then installs handlers that hold the dialog state weakly;
 * run_ask_setup_dialog does the same and runs the result modally. A 500 ms timer calls refresh
 * again, so a change in the presence flag or the stored settings reaches the window without any
 * message from the worker. That worker reports back only through the shared recheck_done flag.
 */
#include "settings/ask_setup_dialog.h"

#include <fmt/format.h>

#include <system_error>

#include "ai/assistant_texts.h"
#include "ai/claude_locator.h"
#include "ai/claude_settings.h"
#include "ai/worker_thread.h"
#include "ask/model_menu.h"
#include "kit/dialog.h"
#include "kit/theme.h"
#include "kit/win.h"
#include "settings/settings_controls.h"
#include "shell/app.h"
#include "shell/ui_queue.h"
#include "util/log.h"

namespace corvanel::settings {

namespace {

constexpr int ID_INSTALL = 110, ID_ADD_KEY = 111, ID_CHECK_AGAIN = 112;
constexpr UINT_PTR POLL_TIMER = 1;

// SS_NOPREFIX keeps an ampersand in the text as a character instead of turning it into an
// underline.
HWND make(win::Dialog& dialog, std::string_view text, DWORD style, int id = 0) {
  return win::create_child_window(0, "STATIC", text, WS_CHILD | WS_VISIBLE | SS_NOPREFIX | style,
                                  dialog.hwnd, id);
}

// Stacks the rows from the top, with margin m and gap g taken from the dpi. At 96 dpi m is 12 and
// g is 8, so the status starts at 12 + 50 + 16 = 78, the hint at 126 and the button row at 178.
void layout(AskSetupDialog& s, int width, int height) {
  win::Dialog& d = *s.dialog;
  const int dpi = d.dpi, m = dpi / 8, g = dpi / 12, W = width - 2 * m;
  win::move_window(s.title, m, m, W, d.scale(28));
  win::move_window(s.optional_line, m, m + d.scale(28) + g, W, d.scale(22));
  int status_top = m + d.scale(28 + 22) + 2 * g;
  win::move_window(s.status, m, status_top, W, d.scale(40));
  int hint_top = status_top + d.scale(40) + g;
  win::move_window(s.hint, m, hint_top, W, d.scale(44));
  int row = hint_top + d.scale(44) + g;
  win::move_window(s.install, m, row, d.scale(170), d.scale(28));
  int x = m + d.scale(170) + g;
  win::move_window(s.add_key, x, row, d.scale(170), d.scale(28));
  x += d.scale(170) + g;
  win::move_window(s.check_again, x, row, d.scale(110), d.scale(28));
  (void)win::layout_dialog_button_row(d, width, height, {s.skip});
}

// The caption stays at "Checking…" until refresh sees recheck_done, or comes back at once if the
// thread cannot start.
void check_again(AskSetupDialog& s) {
  win::set_window_text(s.check_again, "Checking…");
  std::optional<std::string> path;
  if (s.store) {
    path = trimmed_or_none(ClaudeSettings::load_or(*s.store, ClaudeSettings::defaults()).cliPath);
  }
  try {
    // The worker gets copies of the flag's shared_ptr and of the path, never the dialog, so it may
    // finish after the dialog is gone.
    start_worker_thread("claude-recheck-setup", [done = s.recheck_done, path] {
      (void)ask::recheck_claude_cli(path);
      done->store(true);
    }).detach();
  } catch (const std::system_error& error) {
    log_error_context("start the Claude Code check", error.what());
    win::set_window_text(s.check_again, "Check Again");
  }
}

}  // namespace

void AskSetupDialog::refresh() {
  bool ready = false;
  if (store) {
    ClaudeSettings settings = ClaudeSettings::load_or(*store, ClaudeSettings::defaults());
    ready = ask::app_ask_readiness(settings).kind == AskReadiness::Kind::Ready;
  }
  std::uint8_t presence = CLAUDE_CLI_PRESENCE.load();
  // Until a probe has set the flag the dialog does not claim to be ready, even when a key is
  // saved.
  if (presence == CLAUDE_PRESENCE_UNKNOWN) ready = false;
  set_text_if_changed(status, setup_status_text(presence, ready));
  bool offers = setup_offers_shown(presence, ready);
  for (HWND control : {hint, install, add_key, check_again}) show(control, offers);
  set_text_if_changed(skip, ready ? "Start Reading" : "Skip");
  // The exchange consumes the mark, so one finished check restores the caption once.
  if (recheck_done->exchange(false) && IsWindow(check_again)) {
    win::set_window_text(check_again, "Check Again");
  }
}

std::shared_ptr<AskSetupDialog> open_ask_setup_dialog(HWND owner, SharedStore store) {
  auto s = std::make_shared<AskSetupDialog>();
  s->store = std::move(store);
  s->dialog = win::Dialog::create(owner, "Set up Ask AI", ASK_SETUP_WIDTH, ASK_SETUP_HEIGHT, false);
  win::Dialog& d = *s->dialog;
  // Without a window the result goes back with null control handles, no handlers and no timer.
  if (!d.hwnd) return s;
  s->title = make(d, "Set up Ask AI", SS_ENDELLIPSIS | SS_LEFTNOWORDWRAP);
  s->optional_line = make(d, "Optional. Everything else in Corvanel works without it.",
                          SS_ENDELLIPSIS | SS_LEFTNOWORDWRAP);
  win::mark_muted_text(s->optional_line);
  s->status = make(d, "", SS_LEFT);
  s->hint = make(d, ask_setup_hint(AskReadiness{}), SS_LEFT);
  s->install = win::create_dialog_button(d, "Install Claude Code…", ID_INSTALL, false);
  s->add_key = win::create_dialog_button(d, "Add OpenRouter Key…", ID_ADD_KEY, false);
  s->check_again = win::create_dialog_button(d, "Check Again", ID_CHECK_AGAIN, false);
  s->skip = win::create_dialog_button(d, "Skip", IDOK, true);
  // The heading keeps a font of its own, so the dialog font does not replace it.
  auto heading = std::make_shared<win::UniqueFont>(win::create_ui_font(d.dpi, 1.25f, true));
  win::set_control_font(s->title, heading->get());
  s->refresh();

  // The handlers live in the dialog that this state owns; a shared_ptr captured in them would form
  // a cycle and keep both alive.
  std::weak_ptr<AskSetupDialog> weak = s;
  // heading is captured only to keep the font alive while the title control uses it.
  d.on_layout = [weak, heading](win::Dialog&, int width, int height) {
    if (auto self = weak.lock()) layout(*self, width, height);
  };
  d.on_timer = [weak](win::Dialog&, UINT_PTR id) {
    if (auto self = weak.lock(); self && id == POLL_TIMER) self->refresh();
  };
  d.on_command = [weak](win::Dialog& dialog, WORD id, WORD code, HWND) {
    auto self = weak.lock();
    // Code 0 is a button click; other notifications are left unhandled.
    if (!self || code != 0) return false;
    switch (id) {
      case IDOK:
        dialog.end(ASK_SETUP_SKIP);
        return true;
      case ID_INSTALL:
        win::shell_open(CLAUDE_CODE_PRODUCT_PAGE);
        return true;
      case ID_ADD_KEY:
        dialog.end(ASK_SETUP_ADD_KEY);
        return true;
      case ID_CHECK_AGAIN:
        check_again(*self);
        return true;
      default:
        return false;
    }
  };
  SetTimer(d.hwnd, POLL_TIMER, 500, nullptr);
  return s;
}

int run_ask_setup_dialog(HWND owner, SharedStore store) {
  auto s = open_ask_setup_dialog(owner, std::move(store));
  return s->dialog->run_modal();
}

}  // namespace corvanel::settings
