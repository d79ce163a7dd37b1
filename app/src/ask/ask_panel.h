// The Ask AI panel: the inspector page (or, with Focus on Answers, the centre) where the user
// picks or starts a conversation, reads it in a transcript viewer, attaches context as chips,
// types a question and sends or stops it; while Ask AI cannot answer, a setup banner says what is
// missing. One per main window, built with its panes and living as long as the window. Answers
// come back as events through the UI queue (ask_events.cpp); the question itself is composed in
// ask_composer.cpp.
//
// UI thread only. The window's panes hold the panel (as the shell's AskBehaviour); the panel holds
// the window weakly and every operation first checks that it is still there. The transcript's
// page reaches the panel through a weak link, so a late message finds nothing.
// Controller states: none (the AskState could not be made; stays so) | idle -> answering [send,
// retry] -> idle [the answer's end event, or its stop at the session's end] | answering -> none
// [close: the state goes on without the window until the answer's end is stored]. `ready` and
// `switch_offer` change only in refresh_setup_banner. The AskState is used one call at a time and
// never held across a message box, a dialog or a call into another panel operation: those may come
// back here.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/ask_context.h"
#include "ai/ask_panel_layout.h"
#include "ai/ask_state.h"
#include "shell/main_panes.h"
#include "util/json.h"

namespace corvanel::viewer {
class Viewer;
}

namespace corvanel::ask {

inline constexpr int FIRST_CHIP_ID = 1350;
inline constexpr std::string_view CLAUDE_CODE_PAGE = "https://www.anthropic.com/claude-code";
inline constexpr std::string_view COPIED_AS_MARKDOWN = "Copied as Markdown";

class AskPanel;

// What the panel reaches in parts of the program built after it; an empty member leaves its
// control greyed (the model menu, "+ Context", "Add OpenRouter Key…") or its transcript button
// without effect (Copy as Rich Text, Save as Study).
struct AskPanelSeams {
  std::function<void(shell::MainWindow& window)> show_model_menu;
  std::function<void(AskPanel& panel)> show_context_picker;
  // The Settings dialog on its Assistant page; with show_openrouter, OpenRouter shown as the
  // backend and its key field focused (for setting up a key).
  std::function<void(shell::MainWindow& window, bool show_openrouter)> open_openrouter_settings;
  std::function<void(AskPanel& panel, const std::string& exchange_id)> copy_rich;
  std::function<void(shell::MainWindow& window, const std::string& exchange_id)> save_as_study;
};
// Returns the seams in force before.
AskPanelSeams set_ask_panel_seams(AskPanelSeams seams);
const AskPanelSeams& ask_panel_seams();

class AskPanel final : public shell::AskBehaviour, public std::enable_shared_from_this<AskPanel> {
 public:
  // Builds the panel on the controls the shell made, with its AskState, and runs the first
  // refreshes; hidden until the window shows it, when its transcript page is made.
  static std::shared_ptr<AskPanel> create(shell::MainWindow& window,
                                          const shell::AskPanel& controls);
  AskPanel(shell::WindowLink window, const shell::AskPanel& controls);
  ~AskPanel() override;
  AskPanel(const AskPanel&) = delete;
  AskPanel& operator=(const AskPanel&) = delete;

  // ---- the shell's face ----
  void on_command(int id, int code) override;
  RECT layout(const RECT& area, float split_ratio) override;
  std::pair<int, int> split_range() const override { return {transcript_top_, area_bottom_}; }
  void set_visible(bool show) override;
  void stop_running_ask() override;
  bool answer_running() const override { return ask_ && ask_->running.has_value(); }
  void close() override;
  void refresh_setup() override;
  void apply_settings() override;
  void new_conversation() override;
  void refresh_reading_chip() override;
  void set_selection_context(std::string label, std::string text) override;
  void focus_question() override;

  // ---- the panel's own steps ----
  void start_with_context(AskContextItem item);
  void render_transcript(bool scroll_to_end);
  void fill_conversation_list();
  void refresh_controls();
  void refresh_setup_banner();
  void refresh_model_label();
  void refresh_context_chips();
  void apply_visibility();
  void set_status(std::string_view text);

  // ---- the composer (ask_composer.cpp) ----
  void send_question();
  // The reader's chapter or story; with_text false reads only what the chip's label shows.
  std::optional<ReadingContext> reading_context(bool with_text = true) const;

  // ---- events and the transcript page (ask_events.cpp) ----
  void show_page_updates(const TranscriptUpdates& updates);
  void apply_event(const AskEvent& event, const std::string& exchange_id,
                   const std::string& session_id);
  // Stores what has arrived of the running answer as stopped; for a session that is ending.
  void store_stopped_answer();
  // Another window deleted or changed the conversation.
  void follow_deleted_conversation(const std::string& session_id);
  void follow_changed_conversation(const std::string& session_id);
  void on_page_message(const std::string& type, const json::Value& message);
  void handle_exchange_action(const std::string& action, const std::string& exchange_id);

  // ---- for the wiring and the tests ----
  AskState* state() { return ask_ ? &*ask_ : nullptr; }
  // None until the panel is first shown.
  const std::shared_ptr<viewer::Viewer>& transcript() const { return transcript_; }
  shell::WindowLink window() const { return window_; }
  HWND control(int id) const;
  const std::vector<HWND>& chip_buttons() const { return chip_buttons_; }
  const std::vector<std::string>& conversation_ids() const { return conversation_ids_; }
  const std::optional<std::pair<std::string, std::string>>& selection_context() const {
    return selection_context_;
  }
  bool ready() const { return ready_; }
  bool switch_offer() const { return switch_offer_; }
  bool visible() const { return visible_; }
  const std::string& model_label() const { return model_label_; }
  const std::array<SetupAction, 3>& banner_actions() const { return banner_actions_; }
  // The banner's title, hint and Check Again, then the shown action buttons in id order.
  std::vector<HWND> banner_controls_to_show() const;
  // The stored settings for showing and asking; the defaults stand in for what cannot be read,
  // so a change to be saved reads them with ClaudeSettings::read instead.
  ClaudeSettings ai_settings() const;

 private:
  void refresh_model_names();
  void ensure_transcript();
  void relayout();
  void delete_conversation();
  void on_conversation_chosen();
  void save_switch_choice(bool switch_to_claude);
  void check_claude_again();
  std::string base_url() const;
  static LRESULT CALLBACK question_subclass(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);

  shell::WindowLink window_;
  std::shared_ptr<viewer::Viewer> transcript_;
  std::array<HWND, 16> controls_{};  // 1301 to 1316
  HWND banner_title_ = nullptr, banner_hint_ = nullptr, switch_offer_label_ = nullptr;
  HFONT font_ = nullptr;
  std::optional<AskState> ask_;
  std::vector<HWND> chip_buttons_;
  std::vector<std::string> conversation_ids_;
  std::optional<std::pair<std::string, std::string>> selection_context_;
  std::string model_label_ = "Claude Code";
  std::array<SetupAction, 3> banner_actions_{SetupAction::InstallClaudeCode,
                                             SetupAction::AddOpenRouterKey, SetupAction::None};
  RECT layout_rect_{};
  float ask_split_ = DEFAULT_ASK_PANEL_SPLIT;
  int transcript_top_ = 0, area_bottom_ = 0;
  bool visible_ = true, ready_ = true, switch_offer_ = false;
};

// The window's panel; none when the window was given no Ask panel.
std::shared_ptr<AskPanel> ask_panel_of(const shell::MainWindow& window);

// Gives every main window its Ask panel after the panes below it (`below`, the panels' factory).
shell::PanelFactory ask_panel_factory(shell::PanelFactory below);
// The Ask AI menu items and the toolbar's Ask button (greyed until these are registered), and
// the shell's wait for answers at the last close and the session's end.
void register_ask_commands();
void unregister_ask_commands();

}  // namespace corvanel::ask
