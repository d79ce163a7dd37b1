/*
 * Starts the installs of the two starter versions, shows their progress in a modal dialog and then
 * leads on to the Ask AI set-up. The overload for a window fills in missing seams for the length
 * of one run and calls the other overload, which does the work. There the installs start before
 * the dialog exists, so its first refresh can already show them. The timer and the check box then
 * work on one shared WelcomeDialog, whose with_dc carries the last choice past the closing of the
 * window.
 */
#include "settings/welcome_dialog.h"

#include <commctrl.h>
#include <fmt/format.h>

#include <algorithm>

#include "kit/dialog.h"
#include "kit/win.h"
#include "library/library_page_texts.h"
#include "scripture/setting_store.h"
#include "scripture/start_version.h"
#include "settings/ask_setup_dialog.h"
#include "settings/settings_dialog.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "util/log.h"

namespace corvanel::settings {

namespace {

constexpr std::string_view WELCOME_TITLE = "Welcome to Corvanel";
constexpr std::string_view WELCOME_TEXT =
    "Two Bibles are being downloaded and installed for you now: the World English Bible (WEB) "
    "and the King James Version with the Apocrypha (KJV). Both are public domain, from eBible. "
    "You can add more versions later from File ▸ Bible Library, or import your own EPUB files.";
constexpr std::string_view DC_CHECK_TEXT =
    "Include the deuterocanonical books in the WEB (Tobit, Judith, Wisdom, Sirach, Maccabees…)";

WelcomeSeams& seams() {
  static WelcomeSeams current;
  return current;
}

// A failure is only logged, so the flow goes on to the downloads without a stored default.
void save_default(Store& store, const std::string& id) {
  if (auto saved = save_default_version(store, id); !saved) {
    log_error_context("Setting the default version", saved.error());
  }
}

// A failed read counts as not installed, like a missing record; the caller then leaves the default
// as it is.
bool installed(Store& store, const std::string& id) {
  auto found = version(store, id);
  return found && found->has_value();
}

struct WelcomeControls {
  HWND title = nullptr;
  HWND text = nullptr;
  HWND background = nullptr;
};

// Title, text and check box stack down from the top margin, and the list takes what is left above
// the button row. At 96 DPI and a client width of 560: m = 12, g = 8, w = 536, the text starts at
// 12 + 28 + 8 = 48, the check box at 48 + 70 + 8 = 126 and the list at 126 + 22 + 8 = 156.
void lay_out(const WelcomeDialog& state, const WelcomeControls& controls, win::Dialog& d, int width,
             int height) {
  int m = d.dpi / 8;
  int g = d.dpi / 12;
  int w = width - 2 * m;
  win::move_window(controls.title, m, m, w, d.scale(28));
  int text_top = m + d.scale(28) + g;
  win::move_window(controls.text, m, text_top, w, d.scale(70));
  int check_top = text_top + d.scale(70) + g;
  win::move_window(state.dc_check, m, check_top, w, d.scale(22));
  int row_top =
      win::layout_dialog_button_row(d, width, height, {controls.background, state.continue_button});
  int list_top = check_top + d.scale(22) + g;
  // In a window too short for everything the list shrinks to height 0 instead of getting a
  // negative one.
  win::move_window(state.list, m, list_top, w, std::max(0, row_top - d.scale(10) - list_top));
}

}  // namespace

WelcomeSeams set_welcome_seams(WelcomeSeams next) {
  WelcomeSeams previous = std::move(seams());
  seams() = std::move(next);
  return previous;
}

// Takes the edition from the check box itself, not from with_dc, and rebuilds the rows from
// nothing on every call.
void WelcomeDialog::refresh() const {
  bool with_dc = is_checked(dc_check);
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  auto entries = catalog->welcome_entries(with_dc);
  bool all_installed = true;
  int row = 0;
  for (const auto& entry : entries) {
    bool done = library->is_installed_or_done(entry.id);
    all_installed = all_installed && done;
    std::string status =
        welcome_status_text(done, done ? std::nullopt : library->find_job_for_entry(entry.id));
    win::list_view_add_row(list, row, {version_heading(entry.abbrev, entry.title), status}, row,
                           false, 0);
    ++row;
  }
  // The button can also go back to disabled: after a click on the box the next refresh asks about
  // the other edition's entries.
  EnableWindow(continue_button, all_installed ? TRUE : FALSE);
}

void run_welcome_flow(shell::App& app, HWND owner, const Catalog& catalog) {
  Store& store = *app.store();
  Library& library = *app.library();

  // A failed read and an absent value both give true; only the failed read skips the write below.
  auto stored = load_bool_setting(store, WEB_WITH_DC_KEY);
  bool with_dc = stored && stored->has_value() ? **stored : true;
  // A value that could not be read stays as stored; a click on the box still stores the choice.
  if (stored) (void)save_bool_setting(store, WEB_WITH_DC_KEY, with_dc);
  // The edition's id becomes the default before its install has finished; the check after the
  // dialog stores the default again for the edition chosen last.
  if (auto web = catalog.web_entry(with_dc)) {
    save_default(store, web->id);
    (void)library.start_catalog_install(*web);
  }
  if (auto kjv = catalog.kjv_entry()) (void)library.start_catalog_install(*kjv);
  app.refresh_import_progress();

  auto dialog = win::Dialog::create(owner, WELCOME_TITLE, 560, 380, false);
  auto state = std::make_shared<WelcomeDialog>();
  state->library = app.library();
  state->store = app.store();
  // A bare pointer is enough: run_modal blocks this call, and the caller's catalogue stays alive
  // until it returns.
  state->catalog = &catalog;
  state->with_dc = with_dc;
  WelcomeControls controls;
  HWND parent = dialog->hwnd;
  controls.title = win::create_child_window(
      0, "STATIC", WELCOME_TITLE, WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_ENDELLIPSIS, parent, -1);
  // A control only borrows the font it is given, so the layout handler shares ownership and keeps
  // the font alive with it.
  auto heading_font =
      std::make_shared<win::UniqueFont>(win::create_ui_font(dialog->dpi, 1.25f, true));
  win::set_control_font(controls.title, heading_font->get());
  controls.text = win::create_child_window(0, "STATIC", WELCOME_TEXT,
                                           WS_CHILD | WS_VISIBLE | SS_NOPREFIX, parent, -1);
  state->dc_check = win::create_child_window(0, "BUTTON", DC_CHECK_TEXT,
                                             WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
                                             parent, WELCOME_DC_CHECK);
  SendMessageW(state->dc_check, BM_SETCHECK, with_dc ? BST_CHECKED : BST_UNCHECKED, 0);
  state->list = win::create_list_view(parent, WELCOME_LIST, LVS_NOCOLUMNHEADER | LVS_SINGLESEL);
  win::list_view_add_column(state->list, 0, "Version", dialog->scale(300));
  win::list_view_add_column(state->list, 1, "Status", dialog->scale(200));
  state->continue_button = win::create_dialog_button(*dialog, "Continue", WELCOME_CONTINUE, true);
  controls.background =
      win::create_dialog_button(*dialog, "Continue in Background", IDCANCEL, false);

  dialog->on_layout = [state, controls, heading_font](win::Dialog& d, int w, int h) {
    lay_out(*state, controls, d, w, h);
  };
  dialog->on_command = [state](win::Dialog& d, WORD id, WORD code, HWND) {
    if (id == WELCOME_DC_CHECK && code == BN_CLICKED) {
      // An automatic check box has already toggled when BN_CLICKED arrives, so this reads the new
      // state.
      bool chosen = is_checked(state->dc_check);
      state->with_dc = chosen;
      (void)save_bool_setting(*state->store, WEB_WITH_DC_KEY, chosen);
      (void)state->library->choose_welcome_edition(chosen, *state->catalog);
      return true;
    }
    if (id == WELCOME_CONTINUE) {
      d.end(WELCOME_CONTINUE);
      return true;
    }
    return false;
  };
  // Progress reaches the list by polling alone, so a changed edition shows at the next tick, up to
  // 500 ms after the click.
  dialog->on_timer = [state](win::Dialog&, UINT_PTR id) {
    if (id == WELCOME_POLL_TIMER_ID) state->refresh();
  };
  if (dialog->hwnd) {
    // Fills the list at once; without this it would stay empty until the first tick.
    state->refresh();
    SetTimer(dialog->hwnd, WELCOME_POLL_TIMER_ID, WELCOME_POLL_MS, nullptr);
  }
  (void)dialog->run_modal();

  (void)save_bool_setting(store, ONBOARDING_DONE_KEY, true);
  // The window is gone by now: the choice as the last click left it.
  if (auto web = catalog.web_entry(state->with_dc); web && installed(store, web->id)) {
    (void)save_default_version(store, web->id);
  }

  // Works on a copy, so seams replaced while one of these dialogs is open cannot destroy the
  // function that is running.
  WelcomeSeams current = seams();
  int step = current.run_ask_ai_setup ? current.run_ask_ai_setup(owner) : 0;
  bool add_key = step == ASK_SETUP_ADD_OPENROUTER_KEY;
  log_info_owned(fmt::format("Welcome: Ask AI step {}", add_key ? "→ Add OpenRouter Key" : "done"));
  if (add_key && current.open_openrouter_key_settings) current.open_openrouter_key_settings(owner);
  shell::refresh_ask_panels();
}

void run_welcome_flow(const std::shared_ptr<shell::MainWindow>& window) {
  if (!window || !window->app()) return;
  // The Set up Ask AI dialog and Settings on the Assistant page belong to this window; seams set
  // by the composition root or a test win when there are.
  WelcomeSeams saved = seams();
  if (!seams().open_openrouter_key_settings) {
    // The weak link lets the window close during the flow; the call then does nothing.
    std::weak_ptr<shell::MainWindow> weak = window;
    seams().open_openrouter_key_settings = [weak](HWND) {
      if (auto owner = weak.lock()) {
        // Must be set before the dialog opens, because the page reads and clears it while it is
        // being filled.
        focus_openrouter_key() = true;
        open_settings_dialog(*owner, SettingsPage::Assistant);
      }
    };
  }
  if (!seams().run_ask_ai_setup) {
    seams().run_ask_ai_setup = [store = window->app()->store()](HWND owner) {
      return run_ask_setup_dialog(owner, store);
    };
  }
  run_welcome_flow(*window->app(), window->hwnd(), load_builtin_catalog());
  // Takes the functions bound to this window out again, so a later run for another window binds
  // its own.
  seams() = std::move(saved);
}

}  // namespace corvanel::settings
