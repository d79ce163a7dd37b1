// The Assistant page of the Settings dialog: which backend answers Ask AI questions, the Claude
// Code tool (path, test, model), the OpenRouter key, model and switches, the worldview preset and
// the user's additions to the instructions. Every control stores its setting at once; the stored
// ClaudeSettings is the truth and is loaded again for every command. The text fields are saved
// once more when the dialog closes, each only when it changed on the page. Each tick follows what
// another window stored meanwhile (backend, OpenRouter section). Stored settings that could not be read
// whole are never saved over: the defaults standing in for them would replace the user's.
//
// UI thread only, except the four workers (the page's Claude Code search, Test, Check Again and
// the OpenRouter connection test). They touch no window: each leaves its text in the page's
// mailbox and the dialog's 500 ms tick shows it, so a result that arrives after the dialog closed
// is dropped with the mailbox. Check Again also queues its log line and the Ask panels' refresh
// as a UI task, which needs no window of the dialog.
// Flags: autoNoteShown follows whether the automatic OpenRouter model is in use; checkAgainHidden
// follows Ready. Both change only in refresh_openrouter_section.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ai/openrouter_client.h"
#include "settings/settings_controls.h"
#include "settings/settings_page.h"

namespace corvanel::settings {

// Where every control of the page goes. Pure: a function of the frame's measures, the backend
// shown and whether the auto-model note stands in for button 198.
struct AssistantBoxes {
  SettingsBox headline, check_again, answer_label, backend, provider_note;
  SettingsBox cli_label, cli_path, browse, test, claude_status, model_label, model;
  SettingsBox key_label, key, save_key, remove_key, key_status, get_key;
  SettingsBox model_row_label, model_text, choose, auto_note, use_auto;
  SettingsBox model_id_label, model_id, use, saved_caption, saved, remove;
  SettingsBox web_search, show_cost, connection_test, test_status;
  SettingsBox preset_label, preset, reset, view_instructions, additions_label, additions;
};
AssistantBoxes assistant_layout(const SettingsGeometry& g, bool open_router, bool auto_note_shown);

// What the page reaches outside itself; tests replace them.
struct AssistantPageSeams {
  // The client the connection test uses; none when no HTTP client is registered.
  std::function<std::optional<OpenRouterClient>()> openrouter_client;
  // The model chooser: the chosen id, or none when cancelled.
  std::function<std::optional<std::string>(HWND owner, const std::string& current,
                                           const std::vector<std::string>& saved)>
      choose_model;
};
AssistantPageSeams default_assistant_page_seams();
// Returns the seams in force before.
AssistantPageSeams set_assistant_page_seams(AssistantPageSeams seams);

SettingsPageFactory assistant_page_factory();

}  // namespace corvanel::settings
