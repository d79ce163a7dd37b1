// Choosing and checking the assistant's backend as the windows see it: readiness, whether an
// OpenRouter key exists, the daily automatic-model check, the display names of OpenRouter models
// and the Ask panel's model menu (button 1310). UI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ask_readiness.h"
#include "ai/claude_settings.h"

namespace corvanel::shell {
class MainWindow;
}

namespace corvanel::ask {

// Model menu command ids.
inline constexpr int MENU_CLAUDE_CODE = 1;
inline constexpr int MENU_OPENROUTER_HEADING = 2;
inline constexpr int MENU_LAST_ITEM = 3;
inline constexpr int MENU_AUTO_MODEL = 4;
inline constexpr int MENU_FIRST_SAVED_MODEL = 100;

// With an App, the settings' readiness for its data folder; without one, no key is known.
AskReadiness app_ask_readiness(const ClaudeSettings& settings);
// The key found is dropped at once; false without an App.
bool has_openrouter_key();
// On a worker: looks for the Claude Code CLI again (at path when given), then on the UI thread
// logs what Ask AI can use and refreshes every Ask panel. Returns whether the CLI was found.
bool recheck_claude_cli(const std::optional<std::string>& path);
// Starts the "auto-model" thread when OpenRouter is ready with the automatic model, an HTTP
// client is registered and the stored decision is a day old, dated in the future or missing.
// Also asks for the model list when none is cached.
void start_auto_model_check();

// "Auto · {name}" for the automatic model, else the name from the model list, else the name of a
// candidate of the stored decision, else the id.
std::string model_display_name(const ClaudeSettings& settings, std::string_view id);
// The same with the App's stored settings (defaults without an App).
std::string model_display_name(std::string_view id);

// One item of the menu; id 0 is a separator.
struct ModelMenuItem {
  int id = 0;
  std::string text;
  bool checked = false;
  bool disabled = false;
  bool operator==(const ModelMenuItem&) const = default;
};
struct ModelMenuInput {
  ClaudeSettings settings;
  std::optional<AssistantProvider> backend;  // the Ready backend, else none
  bool has_key = false;
  bool claude_found = true;        // the presence flag is not "not found"
  bool settings_available = true;  // the Settings dialog can be opened
  std::function<std::string(std::string_view id)> display_name;
};
// openRouterSavedModels in order without the entries that count as automatic.
std::vector<std::string> shown_saved_models(const ClaudeSettings& settings);
std::vector<ModelMenuItem> model_menu_items(const ModelMenuInput& in);

enum class ModelMenuAction { Nothing, Save, OpenSettings };
// Applies the chosen id to the settings; what is left to do with them.
ModelMenuAction apply_model_menu_choice(ClaudeSettings& settings, int id, bool claude_found);

// Posted by the model button: shows the menu under it and acts on the choice.
void show_model_menu(shell::MainWindow& window);

// Said instead of saving settings that were not read whole.
inline constexpr std::string_view SETTINGS_NOT_READ =
    "Could not save the setting: the stored assistant settings could not be read.";

// Saves settings that ClaudeSettings::read gave and a choice then changed, saying in a box why
// when it cannot. Settings not read whole are not saved: the defaults that stood in for what
// could not be read would replace what the user stored.
void save_changed_settings(shell::MainWindow& window, const ClaudeSettings& changed,
                           bool read_whole);
// The same for a box owned by owner; true when saved.
bool save_changed_settings(HWND owner, Store& store, const ClaudeSettings& changed,
                           bool read_whole);

}  // namespace corvanel::ask
