// How answers reach the Ask panel and how the panel reaches its transcript page. An answering
// thread reports through a sink bound to its exchange, its conversation and the asking window's
// handle; each event becomes one UI task that finds that window among the open ones and lets its
// panel apply it. The panel turns the resulting TranscriptUpdates into page calls.
//
// post_ask_event_to_ui is the only piece that runs off the UI thread: it touches nothing but its
// own event queue, the UI task queue and its target. Events wait in their own queue (in the order
// sent) so that the end of a session can apply them without running other UI work. A sink never
// refers to a window object, so an answer may outlive its window; its events then go to the
// state that the window handed over when it closed, and are dropped only when none follows them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "ai/ask_state.h"

namespace corvanel::ask {

// The page's script calls: the exchanges, then the options (updateExchange's are {} unless it
// scrolls to the end).
std::string render_transcript_script(const TranscriptUpdate::Render& render,
                                     std::string_view base_url);
std::string update_exchange_script(const TranscriptUpdate::UpdateExchange& update);
// "{origin}session/{id}/"; empty without a conversation.
std::string transcript_base_url(const std::optional<std::string>& session_id);

// Any thread: queues the event for the window named in the target and wakes the UI thread.
void post_ask_event_to_ui(const AskSinkTarget& target, AskEvent event);
// UI thread: applies a queued event to its window's panel, or, when the window has gone, to the
// state it handed over; nothing when neither follows the exchange.
void apply_ask_event(const AskEvent& event, const std::string& exchange_id,
                     const std::string& session_id, std::uint64_t window_id);
// What the panel's AskState hands each answering thread.
AskSinkFactory ui_event_sink_factory();

class AskPanel;

// UI thread: a closing window's state with an answer running; the answer is stopped and its
// remaining events are applied to the kept state, so that its end is stored.
void keep_answer_of_closed_window(AskState state);
// UI thread: the conversation was deleted in `deleted_in`; every other panel and every kept state
// follows.
void tell_conversation_deleted(const std::string& session_id, const AskPanel* deleted_in);
// UI thread: the conversation changed in `changed_in` (none: a closed window's answer ended);
// every other panel follows.
void tell_conversation_changed(const std::string& session_id, const AskPanel* changed_in);
// UI thread: whether a window, open or closed, is answering the exchange.
bool exchange_being_answered(const std::string& exchange_id);
// UI thread: stops every answer, of the open windows and the closed ones, applies their events as
// they come for up to `limit`, then stores what has arrived of those still running. True when
// every answer ended by itself.
bool settle_ask_answers(std::chrono::milliseconds limit);

}  // namespace corvanel::ask
