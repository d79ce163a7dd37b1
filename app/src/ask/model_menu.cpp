/*
 * Joins the stored assistant settings to the Ask panel's model menu and answers the windows'
 * questions about backends and model names. show_model_menu gathers a ModelMenuInput,
 * model_menu_items turns it into items, the picked id goes through apply_model_menu_choice, and
 * save_changed_settings stores the result. Building and applying share one id scheme and one
 * filtered list of saved models, so both must number the entries alike. Settings are read from the
 * store when needed, not kept here. The CLI recheck does its search on the calling worker and
 * hands logging and panel refresh to the UI thread.
 */
#include "ask/model_menu.h"

#include <fmt/format.h>

#include <map>

#include "ai/assistant_texts.h"
#include "ai/auto_model.h"
#include "ai/auto_model_thread.h"
#include "ai/claude_locator.h"
#include "ai/openrouter_key.h"
#include "ask/ask_panel.h"
#include "ask/model_chooser.h"
#include "kit/win.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "shell/ui_queue.h"
#include "util/log.h"
#include "util/platform_services.h"
#include "util/utf8.h"

namespace corvanel::ask {

namespace {

// Menus take "&" as the mnemonic mark; a model name shows its own.
std::string menu_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    // Doubling keeps the character visible: "R&D" goes out as "R&&D", which a menu draws as "R&D"
    // without underlining the D.
    if (c == '&') out += '&';
  }
  return out;
}

// Only the explicit missing value counts as not found; with any other value of the flag the Claude
// Code item stays enabled.
bool claude_found() {
  return CLAUDE_CLI_PRESENCE.load() != CLAUDE_PRESENCE_MISSING;
}

// Returns the picked command id, or 0 when the menu is dismissed. TPM_RETURNCMD makes the call
// hand the id back instead of posting WM_COMMAND to the owner. A registered seam replaces the real
// popup, which would otherwise block in its own modal loop.
int track_model_menu(HWND owner, HWND button, HMENU menu) {
  if (const auto& track = win::popup_seams().track_menu) return track(owner, menu);
  RECT at{};
  GetWindowRect(button, &at);
  return static_cast<int>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.left, at.bottom, 0, owner, nullptr));
}

}  // namespace

AskReadiness app_ask_readiness(const ClaudeSettings& settings) {
  if (auto the_app = shell::app()) return settings.readiness(the_app->data_folder());
  // Without an App there is no data folder to look for a key in, so the key argument is a plain
  // false.
  return decide_readiness(settings.provider, claude_found(), false);
}

bool has_openrouter_key() {
  auto the_app = shell::app();
  return the_app && openrouter_api_key(the_app->data_folder()).has_value();
}

bool recheck_claude_cli(const std::optional<std::string>& path) {
  bool found = detect_claude_cli(path);
  // The lambda takes found by value because it may run after this function has returned. The key
  // lookup sits inside it and so happens on the UI thread, as this header asks.
  shell::post_to_ui_from_worker([found] {
    log_info_owned(fmt::format("Ask AI check: CLI {}, OpenRouter key {}",
                               found ? "found" : "not found",
                               has_openrouter_key() ? "saved" : "none"));
    shell::refresh_ask_panels();
  });
  return found;
}

void start_auto_model_check() {
  auto the_app = shell::app();
  if (!the_app || !the_app->store()) return;
  ClaudeSettings settings = ClaudeSettings::load_or(*the_app->store(), ClaudeSettings::defaults());
  AskReadiness readiness = app_ask_readiness(settings);
  if (readiness.kind != AskReadiness::Kind::Ready ||
      readiness.backend != AssistantProvider::OpenRouter) {
    return;
  }
  // Asked for before the automatic model is tested, so a ready OpenRouter setup with a fixed model
  // gets its list, and with it its display names, too.
  start_model_list_load(false);
  std::shared_ptr<HttpClient> http = model_http_client();
  if (!http) return;
  // The starter reads the settings again and tests the model, the decision's age and the flag.
  (void)start_auto_model_thread(the_app->store(), http, [] { shell::post_ask_status_refresh(); });
}

std::string model_display_name(const ClaudeSettings& settings, std::string_view id) {
  return corvanel::model_display_name(id, settings, model_name_index());
}

std::string model_display_name(std::string_view id) {
  auto the_app = shell::app();
  ClaudeSettings settings =
      the_app && the_app->store()
          ? ClaudeSettings::load_or(*the_app->store(), ClaudeSettings::defaults())
          : ClaudeSettings::defaults();
  return model_display_name(settings, id);
}

// The position in this list is what a menu id encodes. model_menu_items and
// apply_model_menu_choice both call this, so a change to the filter reaches both; filtering in one
// place alone would make a click select a different model.
std::vector<std::string> shown_saved_models(const ClaudeSettings& settings) {
  std::vector<std::string> shown;
  for (const std::string& id : settings.openRouterSavedModels) {
    if (!is_auto_model(id)) shown.push_back(id);
  }
  return shown;
}

std::vector<ModelMenuItem> model_menu_items(const ModelMenuInput& in) {
  const ClaudeSettings& s = in.settings;
  bool open_router = in.backend == AssistantProvider::OpenRouter;
  // A supplied display_name takes the place of the lookup in the model-list cache, so the items
  // can be built from the input alone.
  auto name = [&](std::string_view id) {
    return in.display_name ? in.display_name(id) : model_display_name(s, id);
  };
  std::vector<ModelMenuItem> items;
  items.push_back({MENU_CLAUDE_CODE, "Claude Code", in.backend == AssistantProvider::ClaudeCode,
                   !in.claude_found});
  // A default item has id 0, which show_model_menu turns into a separator.
  items.push_back({});
  items.push_back({MENU_OPENROUTER_HEADING, "OpenRouter models:", false, true});
  items.push_back(
      {MENU_AUTO_MODEL,
       menu_text(fmt::format("    {} ({})", name("auto"), auto_model_decided_note(s.autoModel))),
       open_router && is_auto_model(s.openRouterModel), !in.has_key});
  std::vector<std::string> saved = shown_saved_models(s);
  for (std::size_t i = 0; i < saved.size(); ++i) {
    // Ids run from 100 in list order: with two saved models they are 100 and 101. The check mark
    // needs OpenRouter as the ready backend as well as the matching id, so a remembered model is
    // not ticked while Claude Code is in use.
    items.push_back({MENU_FIRST_SAVED_MODEL + static_cast<int>(i),
                     menu_text("    " + name(saved[i])),
                     open_router && s.openRouterModel == saved[i], !in.has_key});
  }
  items.push_back({});
  // Settings is another part of the program; until it is there the item stays greyed.
  items.push_back({MENU_LAST_ITEM,
                   in.has_key ? "Choose Another Model\u2026" : "Set Up OpenRouter\u2026", false,
                   !in.settings_available});
  return items;
}

// Changes settings in memory only; storing them is up to the caller when Save comes back. Picking
// Claude Code leaves openRouterModel as it was, so the earlier model is still there when the
// provider changes back.
ModelMenuAction apply_model_menu_choice(ClaudeSettings& settings, int id, bool found) {
  std::vector<std::string> saved = shown_saved_models(settings);
  auto use_open_router = [&](std::string model) {
    settings.openRouterModel = std::move(model);
    settings.provider = AssistantProvider::OpenRouter;
    if (found) settings.claudeSwitchNoteDone = true;
    return ModelMenuAction::Save;
  };
  if (id == MENU_CLAUDE_CODE) {
    settings.provider = AssistantProvider::ClaudeCode;
    return ModelMenuAction::Save;
  }
  if (id == MENU_AUTO_MODEL) return use_open_router("auto");
  if (id == MENU_LAST_ITEM) return ModelMenuAction::OpenSettings;
  // The range test comes before the index is used: with two saved models 101 gives index 1, while
  // 102 gives 2, which is not below 2, and ends in Nothing. A dismissed menu's 0 and the heading's
  // 2 end there as well.
  if (id >= MENU_FIRST_SAVED_MODEL &&
      static_cast<std::size_t>(id - MENU_FIRST_SAVED_MODEL) < saved.size()) {
    return use_open_router(saved[static_cast<std::size_t>(id - MENU_FIRST_SAVED_MODEL)]);
  }
  return ModelMenuAction::Nothing;
}

void show_model_menu(shell::MainWindow& window) {
  std::shared_ptr<AskPanel> panel = ask_panel_of(window);
  if (!panel || !panel->window().lock()) return;
  ModelMenuInput in;
  StoredSettings stored;
  if (window.app() && window.app()->store()) stored = ClaudeSettings::read(*window.app()->store());
  in.settings = stored.settings;
  AskReadiness readiness = app_ask_readiness(in.settings);
  // The backend stays empty unless it is ready, and then no item carries a check mark.
  if (readiness.kind == AskReadiness::Kind::Ready) in.backend = readiness.backend;
  in.has_key = has_openrouter_key();
  in.claude_found = claude_found();
  in.settings_available = static_cast<bool>(ask_panel_seams().open_openrouter_settings);

  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  for (const ModelMenuItem& item : model_menu_items(in)) {
    if (item.id == 0) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    UINT flags = MF_STRING | (item.checked ? MF_CHECKED : 0u) | (item.disabled ? MF_GRAYED : 0u);
    AppendMenuW(menu, flags, static_cast<UINT_PTR>(item.id), utf8::to_wide(item.text).c_str());
  }
  // The items were built from in.settings and the choice is applied to that same copy, so an id
  // still means the entry the user saw.
  int chosen = track_model_menu(window.hwnd(), panel->control(1310), menu);
  DestroyMenu(menu);

  ClaudeSettings& settings = in.settings;
  switch (apply_model_menu_choice(settings, chosen, in.claude_found)) {
    case ModelMenuAction::Nothing:
      return;
    case ModelMenuAction::OpenSettings:
      // Without a key the page opens on OpenRouter, ready for one; with a key, as it stands.
      if (const auto& open = ask_panel_seams().open_openrouter_settings) open(window, !in.has_key);
      break;
    case ModelMenuAction::Save:
      save_changed_settings(window, settings, stored.complete);
      break;
  }
  // Reached after a save or an opened settings page, also when saving failed; a dismissed menu has
  // returned already.
  panel->refresh_setup();
}

void save_changed_settings(shell::MainWindow& window, const ClaudeSettings& changed,
                           bool read_whole) {
  if (!window.app() || !window.app()->store()) return;
  (void)save_changed_settings(window.hwnd(), *window.app()->store(), changed, read_whole);
}

bool save_changed_settings(HWND owner, Store& store, const ClaudeSettings& changed,
                           bool read_whole) {
  if (!read_whole) {
    win::show_error(owner, SETTINGS_NOT_READ);
    return false;
  }
  // A failed save is reported in a box and returned as false; the caller's changed copy is not
  // rolled back.
  if (auto saved = changed.save(store); !saved) {
    win::show_error(owner, "Could not save the setting: " + saved.error().format_message());
    return false;
  }
  return true;
}

}  // namespace corvanel::ask
