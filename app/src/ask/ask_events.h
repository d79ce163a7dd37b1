// How answers reach the Ask panel and how the panel reaches its transcript page. An answering
// thread reports through a sink bound to its exchange, its conversation and the asking window's
// handle; each event becomes one UI task that finds that window among the open ones and lets its
// panel apply it. The panel turns the resulting TranscriptUpdates into page calls.
//
// post_ask_event_to_ui is the only piece that runs off the UI thread: it touches nothing but the
// UI task queue and its target. A sink never refers to a window object, so an answer may outlive
// its window; its events then find no window and are dropped.
#pragma once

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
// UI thread: applies a queued event to its window's panel; nothing when the window has gone.
void apply_ask_event(const AskEvent& event, const std::string& exchange_id,
                     const std::string& session_id, std::uint64_t window_id);
// What the panel's AskState hands each answering thread.
AskSinkFactory ui_event_sink_factory();

}  // namespace corvanel::ask
