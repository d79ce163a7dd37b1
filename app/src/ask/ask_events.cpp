/*
 * Carries events from the answering threads to the panels on the UI thread, and turns the
 * resulting updates into script calls for the transcript page. A sink puts each event in one queue
 * shared by the process and posts a task that drains it; draining picks the panel by window handle
 * and running exchange, or falls back to the states kept from closed windows. The panel applies
 * the event to its AskState, shows the updates and, once the event is more than streamed text, has
 * the other open panels follow. settle_ask_answers drains the same queue itself while it holds up
 * the UI thread.
 */
#include "ask/ask_events.h"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "ask/ask_panel.h"
#include "kit/clipboard.h"
#include "kit/win.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "shell/ui_queue.h"
#include "viewer/viewer.h"
#include "web/asset_server.h"

namespace corvanel::ask {

namespace {

class UiEventSink final : public AskEventSink {
 public:
  explicit UiEventSink(AskSinkTarget target) : target_(std::move(target)) {}
  void send(AskEvent event) override { post_ask_event_to_ui(target_, std::move(event)); }

 private:
  AskSinkTarget target_;
};

// A missing member or one that is not a string gives empty text. An action read that way matches
// no branch of handle_exchange_action, so a malformed page message does nothing.
std::string member_text(const json::Value& message, const char* key) {
  const json::Value* value = json::find_member(message, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Must make the same number as the cast in AskPanel::send_question, or events would miss the
// window that asked.
std::uint64_t window_id_of(HWND window) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window));
}

struct QueuedAskEvent {
  AskEvent event;
  std::string exchange_id;
  std::string session_id;
  std::uint64_t window_id = 0;
};

// Never destroyed, like the UI task queue: a detached answering thread may still post while the
// process ends.
struct AskEventQueue {
  std::mutex lock;
  std::condition_variable arrived;
  std::deque<QueuedAskEvent> events;
};

// The language makes the first call safe from several threads at once, so an answering thread may
// be the one that creates the queue.
AskEventQueue& ask_event_queue() {
  static auto* queue = new AskEventQueue;
  return *queue;
}

// UI thread only; never destroyed, so a state left at exit does not outlive its store's teardown.
ClosedWindowAnswers& closed_window_answers() {
  static auto* answers = new ClosedWindowAnswers;
  return *answers;
}

// Applies every queued event in order; one taken at a time, so an event applied may queue more.
void apply_queued_ask_events() {
  AskEventQueue& queue = ask_event_queue();
  for (;;) {
    QueuedAskEvent next;
    {
      // The lock covers only the taking. Applying an event may post another, which locks the same
      // mutex on this thread and would deadlock if it were still held.
      std::lock_guard hold(queue.lock);
      // One run drains what several posts have queued, so a later task often finds nothing and
      // ends here.
      if (queue.events.empty()) return;
      next = std::move(queue.events.front());
      queue.events.pop_front();
    }
    apply_ask_event(next.event, next.exchange_id, next.session_id, next.window_id);
  }
}

// The shared pointers keep each panel alive while the caller goes through the list, even if
// applying something closes its window. Without an app the list is empty.
std::vector<std::shared_ptr<AskPanel>> open_panels() {
  std::vector<std::shared_ptr<AskPanel>> panels;
  if (auto the_app = shell::app()) {
    for (const auto& window : the_app->windows()) {
      if (auto panel = ask_panel_of(*window)) panels.push_back(std::move(panel));
    }
  }
  return panels;
}

bool any_answer_running() {
  if (!closed_window_answers().empty()) return true;
  for (const auto& panel : open_panels()) {
    if (panel->answer_running()) return true;
  }
  return false;
}

}  // namespace

std::string transcript_base_url(const std::optional<std::string>& session_id) {
  if (!session_id) return {};
  std::string url(web::APP_BASE_URL);
  // The closing slash matters: without it a relative link on the page would replace the id instead
  // of resolving beneath it.
  url.append("session/").append(*session_id).append("/");
  return url;
}

std::string render_transcript_script(const TranscriptUpdate::Render& render,
                                     std::string_view base_url) {
  json::Value exchanges = json::Value::array();
  for (const json::Value& exchange : render.exchanges) exchanges.push_back(exchange);
  // baseURL before scrollToEnd, as the page's table has them.
  json::Value options = json::Value::object();
  // An empty base goes to the page as null, not as an empty string.
  options["baseURL"] = base_url.empty() ? json::Value(nullptr) : json::Value(std::string(base_url));
  options["scrollToEnd"] = render.scrollToEnd;
  return "window.viewer.renderTranscript(" + shell::to_json_text(exchanges) + ", " +
         shell::to_json_text(options) + ")";
}

std::string update_exchange_script(const TranscriptUpdate::UpdateExchange& update) {
  json::Value options = json::Value::object();
  if (update.scrollToEnd) options["scrollToEnd"] = true;
  return "window.viewer.updateExchange(" + shell::to_json_text(update.exchange) + ", " +
         shell::to_json_text(options) + ")";
}

void post_ask_event_to_ui(const AskSinkTarget& target, AskEvent event) {
  AskEventQueue& queue = ask_event_queue();
  {
    std::lock_guard hold(queue.lock);
    // Queued before the task is posted, so that the task is sure to find the event or to find that
    // an earlier run has applied it.
    queue.events.push_back(
        {std::move(event), target.exchange_id, target.session_id, target.window_id});
  }
  // Wakes settle_ask_answers, which may be waiting on the UI thread; the task posted below can't
  // run until that wait is over.
  queue.arrived.notify_all();
  shell::post_to_ui_from_worker([] { apply_queued_ask_events(); });
}

// Looks for the window by handle and then checks that its panel is running this very exchange.
// When either test fails, the event is offered to the kept states. Without an app it is dropped.
void apply_ask_event(const AskEvent& event, const std::string& exchange_id,
                     const std::string& session_id, std::uint64_t window_id) {
  auto the_app = shell::app();
  if (!the_app) return;
  for (const auto& window : the_app->windows()) {
    if (window_id_of(window->hwnd()) != window_id) continue;
    auto panel = ask_panel_of(*window);
    AskState* state = panel ? panel->state() : nullptr;
    // A window made since may have the closed one's handle: the kept state still follows.
    if (!state || !state->running || state->running->exchange_id != exchange_id) break;
    panel->apply_event(event, exchange_id, session_id);
    return;
  }
  bool ended = !std::holds_alternative<AskEvent::Stream>(event.value);
  // Other panels hear of it only if a kept state took the event and the event was not a stream
  // one. No panel is excluded, since none of them made the change.
  if (closed_window_answers().apply_event(event, exchange_id, session_id) && ended) {
    tell_conversation_changed(session_id, nullptr);
  }
}

void keep_answer_of_closed_window(AskState state) {
  closed_window_answers().keep(std::move(state));
}

void tell_conversation_deleted(const std::string& session_id, const AskPanel* deleted_in) {
  for (const auto& panel : open_panels()) {
    if (panel.get() != deleted_in) panel->follow_deleted_conversation(session_id);
  }
  closed_window_answers().follow_deleted_session(session_id);
}

void tell_conversation_changed(const std::string& session_id, const AskPanel* changed_in) {
  // The panels told here refresh themselves and tell nobody in turn, so a notice can't go round in
  // circles.
  for (const auto& panel : open_panels()) {
    if (panel.get() != changed_in) panel->follow_changed_conversation(session_id);
  }
}

bool exchange_being_answered(const std::string& exchange_id) {
  if (closed_window_answers().follows(exchange_id)) return true;
  return std::ranges::any_of(open_panels(), [&](const std::shared_ptr<AskPanel>& panel) {
    AskState* state = panel->state();
    return state && state->running && state->running->exchange_id == exchange_id;
  });
}

bool settle_ask_answers(std::chrono::milliseconds limit) {
  // One deadline for all the answers together: with a limit of 2000 ms, three running answers
  // share those two seconds. The steady clock keeps it free of changes to the system time.
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (const auto& panel : open_panels()) panel->stop_running_ask();
  AskEventQueue& queue = ask_event_queue();
  for (;;) {
    // Applied before the test, because the event that ends the last answer may already be waiting
    // in the queue.
    apply_queued_ask_events();
    if (!any_answer_running()) return true;
    std::unique_lock hold(queue.lock);
    // The wait releases the lock, so workers can add events meanwhile, and fails only when the
    // deadline has passed with the queue empty. The lock is then let go at the end of the turn, or
    // by the break, before the queue is drained again.
    if (!queue.arrived.wait_until(hold, deadline, [&] { return !queue.events.empty(); })) break;
  }
  // Out of time: what has arrived is all there will be.
  apply_queued_ask_events();
  for (const auto& panel : open_panels()) panel->store_stopped_answer();
  closed_window_answers().store_stopped_answers();
  return false;
}

AskSinkFactory ui_event_sink_factory() {
  return [](const AskSinkTarget& target) -> std::shared_ptr<AskEventSink> {
    return std::make_shared<UiEventSink>(target);
  };
}

// ---- The panel's side
// ----------------------------------------------------------------------------

void AskPanel::store_stopped_answer() {
  if (!ask_ || !ask_->running) return;
  show_page_updates(ask_->store_stopped_answer());
  fill_conversation_list();
}

void AskPanel::apply_event(const AskEvent& event, const std::string& exchange_id,
                           const std::string& session_id) {
  if (!ask_) return;
  TranscriptUpdates updates = ask_->apply_event(event, exchange_id, session_id);
  show_page_updates(updates);
  // Streamed text changes only the page, so the conversation list and the other panels are left
  // alone until an event of another kind arrives.
  if (std::holds_alternative<AskEvent::Stream>(event.value)) return;
  fill_conversation_list();
  if (!updates.empty()) tell_conversation_changed(session_id, this);
}

void AskPanel::follow_changed_conversation(const std::string& session_id) {
  if (!ask_) return;
  show_page_updates(ask_->follow_changed_session(session_id));
  fill_conversation_list();
}

std::string AskPanel::base_url() const {
  // Without an open conversation the base is empty, which the render script passes on as null.
  return transcript_base_url(ask_ && ask_->session ? std::optional(ask_->session->id)
                                                   : std::nullopt);
}

void AskPanel::show_page_updates(const TranscriptUpdates& updates) {
  // Before the panel is first shown there is no page and the updates are not kept; the render on
  // the page's "ready" makes up for them. The controls are refreshed either way.
  if (transcript_) {
    std::string base = base_url();
    for (const TranscriptUpdate& update : updates) {
      if (const auto* one = std::get_if<TranscriptUpdate::UpdateExchange>(&update.value)) {
        transcript_->host()->eval(update_exchange_script(*one));
      } else {
        transcript_->host()->eval(
            render_transcript_script(std::get<TranscriptUpdate::Render>(update.value), base));
      }
    }
  }
  refresh_controls();
}

void AskPanel::on_page_message(const std::string& type, const json::Value& message) {
  if (type == "ready") {
    // The host has run the scripts kept for the page and the viewer has sent its setup.
    render_transcript(true);
  } else if (type == "exchangeAction") {
    std::weak_ptr<AskPanel> link = weak_from_this();
    // After the web view's callback has returned: the action may open a box.
    shell::post_to_ui(
        [link, action = member_text(message, "action"), id = member_text(message, "id")] {
          if (auto panel = link.lock()) panel->handle_exchange_action(action, id);
        });
  }
}

void AskPanel::handle_exchange_action(const std::string& action, const std::string& exchange_id) {
  auto window = window_.lock();
  if (!window) return;
  // A copy, not a pointer into the list: retry hands it back to ask_, which owns that list.
  std::optional<AskExchange> exchange;
  if (ask_) {
    for (const AskExchange& candidate : ask_->exchanges) {
      if (candidate.id == exchange_id) exchange = candidate;
    }
  }
  if (action == "copy") {
    if (!exchange) return;
    bool copied = win::copy_text_to_clipboard(window->hwnd(), exchange->answerMarkdown);
    set_status(copied ? COPIED_AS_MARKDOWN : win::CLIPBOARD_BUSY);
  } else if (action == "copyRich") {
    if (const auto& copy = ask_panel_seams().copy_rich; copy && exchange) copy(*this, exchange_id);
  } else if (action == "save") {
    // Not being set up is answered with a status text, whereas a save function that has not been
    // filled in does nothing.
    if (!ready_) {
      set_status(SAVE_NEEDS_ASK_TEXT);
    } else if (const auto& save = ask_panel_seams().save_as_study) {
      save(*window, exchange_id);
    }
  } else if (action == "retry") {
    ClaudeSettings settings = ai_settings();
    TranscriptUpdates updates;
    std::optional<std::string> changed;
    // Another window answering it already would race this answer for its row.
    if (ask_ && !ask_->running && exchange && !exchange_being_answered(exchange_id)) {
      // The context is rebuilt from the exchange, not taken from the chips now pending. Both it
      // and the question are read before the exchange is moved into the call, where its presence
      // sets a retry apart from the new question that send_question asks.
      std::vector<AskContextItem> items = parse_ask_context_items(*exchange);
      std::string question = exchange->question;
      updates = ask_->ask(std::move(question), std::move(items), std::move(exchange), settings,
                          window_id_of(window->hwnd()));
      if (ask_->question_stored && ask_->session) changed = ask_->session->id;
    }
    show_page_updates(updates);
    if (changed) tell_conversation_changed(*changed, this);
  } else if (action == "delete") {
    int answer = win::message_box(window->hwnd(), "Delete this question and its answer?",
                                  win::PRODUCT_NAME, MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2);
    // Messages still run while the box is open, and closing the window in that time can take ask_
    // away, so it is tested again.
    if (answer != IDOK || !ask_) return;
    auto deleted = ask_->delete_exchange(exchange_id);
    if (deleted) {
      show_page_updates(*deleted);
      if (ask_->session) tell_conversation_changed(ask_->session->id, this);
    } else {
      win::show_error(window->hwnd(), "Could not delete: " + deleted.error().format_message());
    }
  }
}

}  // namespace corvanel::ask
