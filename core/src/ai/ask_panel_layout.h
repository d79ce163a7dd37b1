// The Ask panel's arithmetic, apart from its window: where every control goes from the panel's
// rectangle, the DPI, the transcript split and the measured text widths; the model button's text
// fitted to its room; the setup banner's actions; which controls are enabled and what the status
// line says; the conversation list's rows. The panel (app/src/ask) measures, calls these and
// applies the results; tests check the numbers directly.
//
// Every length is given at 96 DPI and scaled on its own as floor(n × dpi ÷ 96), DPI 0 counting
// as 96.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ask_readiness.h"

namespace corvanel {

inline constexpr float DEFAULT_ASK_PANEL_SPLIT = 0.68f;
inline constexpr std::size_t MAX_CONTEXT_CHIPS = 45;
inline constexpr std::string_view UNTITLED_CONVERSATION = "Untitled conversation";
inline constexpr std::string_view ASK_UNAVAILABLE_STATUS =
    "Ask AI could not start; see Help \u25B8 Open Logs Folder.";

struct PanelBox {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PanelBox&) const = default;
};

struct PanelRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const PanelRect&) const = default;
};

// The width in pixels of a text in the panel's font.
using TextMeasure = std::function<int(std::string_view text)>;

struct AskLayoutInput {
  PanelRect area;
  float split = DEFAULT_ASK_PANEL_SPLIT;
  int dpi = 96;
  bool ready = true;          // the composer, else the setup banner
  bool switch_offer = false;  // the offer to use an installed Claude Code
  std::string model_label;
  TextMeasure measure;  // for the model button's candidate texts
  // Measured widths of the controls' own texts.
  int reading_chip_text = 0;
  std::vector<int> chip_texts;  // the context chips in order
  int switch_text = 0, keep_text = 0;
  std::vector<int> banner_button_texts;  // the shown action buttons in id order, then Check Again
};

struct AskLayout {
  PanelBox combo, new_button, delete_button, model_button;
  std::string model_text;  // the model button's fitted text
  PanelRect transcript, splitter;
  int transcript_top = 0, area_bottom = 0;
  // The composer, laid out when ready; the switch offer's three only with the offer.
  std::optional<PanelBox> switch_offer, keep_button, switch_button;
  PanelBox reading_chip, context_button, question, send, stop, status;
  std::vector<PanelBox> chips;
  // The setup banner, laid out when not ready.
  PanelBox banner_title, banner_hint;
  std::vector<PanelBox> banner_buttons;
};

AskLayout compute_ask_layout(const AskLayoutInput& input);

// The model button's text for a budget of pixels: "{label} ▾" when it fits; else the label's
// model part (after its first ": ", keeping an automatic-model prefix up to its "· "), then that
// cut one character at a time with "…"; "… ▾" when nothing fits.
std::string fit_model_button_text(std::string_view label, int budget, const TextMeasure& measure);

// What a setup banner button does. 0 and 1 are the AssistantProvider values.
enum class SetupAction : std::uint8_t {
  UseClaudeCode = 0,
  UseOpenRouter = 1,
  None = 2,  // the button is hidden
  InstallClaudeCode = 3,
  AddOpenRouterKey = 4,
};

// Buttons 1311, 1312 and 1313.
std::array<SetupAction, 3> setup_banner_actions(const AskReadiness& readiness);
std::string setup_action_text(SetupAction action);
std::string setup_banner_title(const AskReadiness& readiness);

struct AskControlsState {
  bool send = false, stop = false, model = true, del = false;
  std::string status;
  bool operator==(const AskControlsState&) const = default;
};

// has_state: the panel has its conversation state; running_status: the running answer's status
// text, none when nothing runs.
AskControlsState ask_controls_state(bool has_state,
                                    const std::optional<std::string>& running_status,
                                    bool conversation_open,
                                    const std::optional<std::string>& last_error);

// "{title}  ·  {date}": the date is the first 10 bytes of updatedAt, or all of it when it is
// shorter or the cut would split a character.
std::string conversation_list_item(const std::optional<std::string>& title,
                                   std::string_view updated_at);

}  // namespace corvanel
