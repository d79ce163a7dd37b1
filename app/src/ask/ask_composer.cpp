// The Ask panel's composer: the question box with its keys, the Reading chip and Send, which
// turns the question, its @-mentions, the reading context and the pending chips into one call of
// AskState::ask.
#include <windows.h>
// (needs windows.h first)
#include <commctrl.h>

#include <cstdint>
#include <utility>

#include "ai/ask_composer.h"
#include "ask/ask_events.h"
#include "ask/ask_panel.h"
#include "kit/buttons.h"
#include "kit/win.h"
#include "reader/reader_view.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "util/log.h"
#include "util/unicode.h"

namespace corvanel::ask {

// Gives no context when the window, its app or its store has gone, or when the reader has no
// position. A selection travels inside this context, so without an open position it is not sent
// either.
std::optional<ReadingContext> AskPanel::reading_context(bool with_text) const {
  auto window = window_.lock();
  if (!window || !window->app() || !window->app()->store()) return std::nullopt;
  auto reader = reader::reader_view_of(*window);
  std::optional<ReadingPosition> position = reader ? reader->current_position() : std::nullopt;
  if (!position) return std::nullopt;
  return gather_reading_context(*window->app()->store(), position->versionId, position->bookId,
                                position->chapter, selection_context_, with_text);
}

void AskPanel::refresh_reading_chip() {
  std::optional<ReadingContext> context = reading_context(false);
  std::string text = context ? reading_context_label(*context) : "Reading: nothing open";
  if (selection_context_) text += " + selection " + selection_context_->first;
  // The text is set before relayout, because layout measures this control's text to size the chip.
  win::set_window_text(control(1308), text);
  if (ask_) win::set_button_checked(control(1308), ask_->include_reading);
  if (visible_) relayout();
}

void AskPanel::send_question() {
  std::string question(unicode::trim_white_space(win::get_edit_text(control(1304))));
  if (question.empty()) return;
  refresh_model_names();
  if (!ask_ || ask_->running) return;
  ClaudeSettings settings = ai_settings();
  std::optional<ReadingContext> context = reading_context();
  auto window = window_.lock();
  // The handle goes along as a plain number, which apply_ask_event compares with the open windows.
  // Zero stands for a window that has gone.
  std::uint64_t window_id =
      window ? static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window->hwnd())) : 0;

  AskState& state = *ask_;
  // The box itself decides here, so the state is brought into line with it just before the
  // question is put together.
  state.include_reading = SendMessageW(control(1308), BM_GETCHECK, 0, 0) == BST_CHECKED;
  std::string version_id = context ? context->version_id : std::string();
  std::string version_abbrev = context ? context->version_abbrev : std::string();
  // Copied before the mentions add their items. With one chip and two mentions, a send that is not
  // stored puts back the one chip, and the next try resolves both mentions again from the text
  // that is still in the box.
  std::vector<AskContextItem> chips = state.pending_context;
  for (const std::string& mention : question_mentions(question)) {
    std::string wanted = unicode::to_lower(mention);
    bool attached = false;
    // Labels are compared in lower case against the growing list, so an item added for an earlier
    // mention in this loop counts as well.
    for (const AskContextItem& item : state.pending_context) {
      if (unicode::to_lower(item.label) == wanted) attached = true;
    }
    if (attached) continue;
    // A mention that can't be resolved is only logged; the question still goes out without it.
    if (auto added = state.add_passage_context(mention, version_id, version_abbrev); !added) {
      log_error_context("Ask: @ mention", added.error());
    }
  }
  std::vector<AskContextItem> items;
  // The reading item comes first, ahead of the chips and the passages added for mentions.
  if (context && state.include_reading) {
    items.push_back(new_context_item(AskContextKind::Reading, reading_context_label(*context),
                                     reading_item_content(*context)));
  }
  for (AskContextItem& item : state.pending_context) items.push_back(std::move(item));
  state.pending_context.clear();
  TranscriptUpdates updates =
      state.ask(question, std::move(items), std::nullopt, settings, window_id);
  if (!state.question_stored) {
    // Nothing was stored: the question and its chips stay to be sent again, and the status line
    // says why.
    state.pending_context = std::move(chips);
    refresh_context_chips();
    show_page_updates(updates);
    fill_conversation_list();
    return;
  }

  if (state.session) tell_conversation_changed(state.session->id, this);
  win::set_window_text(control(1304), "");
  // Dropped before the chip is refreshed, since its text would otherwise still name the selection.
  // A selection therefore serves one stored question.
  selection_context_.reset();
  refresh_reading_chip();
  refresh_context_chips();
  show_page_updates(updates);
  fill_conversation_list();
}

// Ctrl+Enter sends and Ctrl+A selects all; Enter alone types a line break.
LRESULT CALLBACK AskPanel::question_subclass(HWND edit, UINT message, WPARAM wparam, LPARAM lparam,
                                             UINT_PTR, DWORD_PTR data) {
  bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  auto* panel = reinterpret_cast<AskPanel*>(data);
  if (message == WM_KEYDOWN && ctrl) {
    if (wparam == VK_RETURN) {
      // Held: sending may refresh every panel.
      if (auto alive = panel->weak_from_this().lock()) alive->send_question();
      return 0;
    }
    if (wparam == 'A') {
      SendMessageW(edit, EM_SETSEL, 0, -1);
      return 0;
    }
  }
  // The message loop turns the key press into a character message as well, even though WM_KEYDOWN
  // was handled above. Without this line Ctrl+Enter would send and then also put a line break in
  // the box.
  if (message == WM_CHAR && ctrl && (wparam == '\r' || wparam == '\n')) return 0;
  return DefSubclassProc(edit, message, wparam, lparam);
}

}  // namespace corvanel::ask
