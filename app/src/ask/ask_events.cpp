#include "ask/ask_events.h"

#include <windows.h>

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

std::string member_text(const json::Value& message, const char* key) {
  const json::Value* value = json::find_member(message, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::uint64_t window_id_of(HWND window) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window));
}

}  // namespace

std::string transcript_base_url(const std::optional<std::string>& session_id) {
  if (!session_id) return {};
  std::string url(web::APP_BASE_URL);
  url.append("session/").append(*session_id).append("/");
  return url;
}

std::string render_transcript_script(const TranscriptUpdate::Render& render,
                                     std::string_view base_url) {
  json::Value exchanges = json::Value::array();
  for (const json::Value& exchange : render.exchanges) exchanges.push_back(exchange);
  // baseURL before scrollToEnd, as the page's table has them.
  json::Value options = json::Value::object();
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
  shell::post_to_ui_from_worker(
      [event = std::move(event), exchange = target.exchange_id, session = target.session_id,
       window = target.window_id] { apply_ask_event(event, exchange, session, window); });
}

void apply_ask_event(const AskEvent& event, const std::string& exchange_id,
                     const std::string& session_id, std::uint64_t window_id) {
  auto the_app = shell::app();
  if (!the_app) return;
  for (const auto& window : the_app->windows()) {
    if (window_id_of(window->hwnd()) != window_id) continue;
    if (auto panel = ask_panel_of(*window)) panel->apply_event(event, exchange_id, session_id);
  }
}

AskSinkFactory ui_event_sink_factory() {
  return [](const AskSinkTarget& target) -> std::shared_ptr<AskEventSink> {
    return std::make_shared<UiEventSink>(target);
  };
}

// ---- The panel's side
// ----------------------------------------------------------------------------

void AskPanel::apply_event(const AskEvent& event, const std::string& exchange_id,
                           const std::string& session_id) {
  if (!ask_) return;
  TranscriptUpdates updates = ask_->apply_event(event, exchange_id, session_id);
  show_page_updates(updates);
  if (!std::holds_alternative<AskEvent::Stream>(event.value)) fill_conversation_list();
}

std::string AskPanel::base_url() const {
  return transcript_base_url(ask_ && ask_->session ? std::optional(ask_->session->id)
                                                   : std::nullopt);
}

void AskPanel::show_page_updates(const TranscriptUpdates& updates) {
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
    if (!ready_) {
      set_status(SAVE_NEEDS_ASK_TEXT);
    } else if (const auto& save = ask_panel_seams().save_as_study) {
      save(*window, exchange_id);
    }
  } else if (action == "retry") {
    ClaudeSettings settings = ai_settings();
    TranscriptUpdates updates;
    if (ask_ && !ask_->running && exchange) {
      std::vector<AskContextItem> items = parse_ask_context_items(*exchange);
      std::string question = exchange->question;
      updates = ask_->ask(std::move(question), std::move(items), std::move(exchange), settings,
                          window_id_of(window->hwnd()));
    }
    show_page_updates(updates);
  } else if (action == "delete") {
    int answer = win::message_box(window->hwnd(), "Delete this question and its answer?",
                                  win::PRODUCT_NAME, MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2);
    if (answer != IDOK || !ask_) return;
    auto deleted = ask_->delete_exchange(exchange_id);
    if (deleted) {
      show_page_updates(*deleted);
    } else {
      win::show_error(window->hwnd(), "Could not delete: " + deleted.error().format_message());
    }
  }
}

}  // namespace corvanel::ask
