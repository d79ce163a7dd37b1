// One window's conversation with the assistant: the open conversation and its exchanges, the
// recent conversations, the context waiting for the next question, the answer streaming in, and
// the error texts of failed answers. Lives on the UI thread and is changed only there; answer
// threads reach it only through events that the UI thread hands to apply_event.
//
// running: absent -> present [ask]; present -> absent [apply_event of its Failed or Finished,
// store_stopped_answer, or a thread that could not start]. Stopping (stop_running,
// new_conversation, deleting the open conversation or the answered one, here or in another
// window) only cancels the request; the answer's own end event clears it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/ask_context_item.h"
#include "ai/ask_event.h"
#include "ai/ask_storage.h"
#include "ai/claude_runner.h"
#include "ai/claude_settings.h"
#include "ai/openrouter_client.h"
#include "scripture/store.h"
#include "util/data_folder.h"
#include "util/error.h"
#include "util/http_client.h"
#include "util/json.h"

namespace corvanel {

inline constexpr std::chrono::milliseconds ASK_REFRESH_INTERVAL{80};
inline constexpr std::string_view STOPPED_TEXT = "Stopped.";
inline constexpr std::string_view SAVE_NEEDS_ASK_TEXT =
    "Save as Study needs Ask AI. Install Claude Code, or add an OpenRouter API key in Settings "
    "\u25B8 Assistant.";
inline constexpr std::string_view TRANSCRIPT_FILE_NAME = "transcript.json";
inline constexpr std::string_view ASK_PLACEHOLDER_TEXT =
    "Ask a question about what you're reading. Ctrl+Enter sends.";
inline constexpr std::string_view CONVERSATION_GONE_TEXT = "This conversation no longer exists.";

// What stops a running answer: the Claude Code run, or the OpenRouter client whose cancel flag
// the answer thread shares.
struct AnswerRequest {
  std::variant<std::shared_ptr<ClaudeRun>, OpenRouterClient> handle;
  void stop() const;
};

struct RunningAnswer {
  std::optional<double> cost;
  std::string exchange_id;
  std::string answer;
  std::string status_text;
  std::vector<std::string> messages;
  std::optional<std::string> result_text;
  std::optional<std::string> model;  // OpenRouter only
  std::optional<std::chrono::steady_clock::time_point> last_refresh;
  AnswerRequest request;
  // The conversation answered, which the window may have left meanwhile.
  std::string session_id;
};

// One change for the conversation page.
struct TranscriptUpdate {
  struct Render {
    std::vector<json::Value> exchanges;
    bool scrollToEnd = false;
    // The open conversation, whose folder is the page's base address; none for a fresh one.
    std::optional<std::string> session_id;
  };
  // Redraws the exchange with its id, or appends it when the page has none.
  struct UpdateExchange {
    json::Value exchange;
    bool scrollToEnd = false;
  };
  std::variant<Render, UpdateExchange> value;
};
using TranscriptUpdates = std::vector<TranscriptUpdate>;

// Where an answer's events go: the panel binds them to its window.
struct AskSinkTarget {
  std::string exchange_id;
  std::string session_id;
  std::uint64_t window_id = 0;
};
using AskSinkFactory = std::function<std::shared_ptr<AskEventSink>(const AskSinkTarget&)>;

struct AskState {
  std::optional<RunningAnswer> running;
  std::filesystem::path workspace;
  std::vector<AskExchange> exchanges;
  std::vector<AskSession> recent_sessions;
  std::vector<AskContextItem> pending_context;
  DataFolder data_folder;
  std::optional<AskSession> session;
  std::optional<std::string> last_error;
  SharedStore store;
  std::map<std::string, std::string> model_names;
  std::map<std::string, std::string> exchange_errors;
  std::shared_ptr<HttpClient> http_client;
  bool include_reading = true;
  bool show_cost = true;
  bool ai_ready = true;
  // Whether the last ask stored its question (a new exchange, or the retried one reset); when
  // not, the question and its context are still only the user's.
  bool question_stored = false;

  // Seams the panel and the tests set.
  AskSinkFactory sink_factory;
  std::function<std::chrono::steady_clock::time_point()> monotonic_now =
      std::chrono::steady_clock::now;
  std::string openrouter_api_base = std::string(OPENROUTER_API_BASE);

  // Opens the most recently updated conversation, if any.
  static Result<AskState> create(SharedStore store, DataFolder data_folder,
                                 std::shared_ptr<HttpClient> http_client);

  // Stores the question (or resets the retried exchange), prepares the conversation's folder and
  // starts the answering thread; never waits for the answer (ask_controller.cpp).
  TranscriptUpdates ask(std::string question, std::vector<AskContextItem> context,
                        std::optional<AskExchange> retry, const ClaudeSettings& settings,
                        std::uint64_t window_id);

  TranscriptUpdates new_conversation();
  Result<TranscriptUpdates> open_session(std::string_view id);
  Result<TranscriptUpdates> delete_session(std::string_view id);
  // Another window deleted the conversation: its answer stops and, when it is the open one, the
  // window shows a fresh conversation as the deleting one does. The pending context stays, as it
  // belongs to the next question. No update when this window showed another conversation.
  TranscriptUpdates follow_deleted_session(std::string_view id);
  // Another window changed the conversation (asked in it, finished an answer, deleted an
  // exchange): the list and, when it is open here, the conversation are read again, and an
  // answer of this window whose exchange has gone stops. No update when another one is open.
  TranscriptUpdates follow_changed_session(std::string_view id);
  Result<TranscriptUpdates> delete_exchange(std::string_view id);
  void push_context_item(AskContextItem item);
  void remove_context_item(std::string_view id);
  // False when the text names no passage (ask_context.h).
  Result<bool> add_passage_context(std::string_view reference_text, std::string_view version_id,
                                   std::string_view version_label);
  // Cancels the running answer's request; its end event still arrives and clears running.
  void stop_running();
  // Cancels the running answer and stores what has arrived as Stop's end would, without waiting
  // for the end event (which is then ignored): for a close or a session end that cannot wait.
  TranscriptUpdates store_stopped_answer();

  TranscriptUpdates apply_event(const AskEvent& event, std::string_view exchange_id,
                                std::string_view session_id);
  // The whole conversation for the page.
  TranscriptUpdates exchange_views(bool scroll_to_end) const;
  // Only the exchanges whose view differs from what the page was last given; the whole
  // conversation when the page has not been drawn, shows another one, or lost an exchange.
  TranscriptUpdates transcript_changes(bool scroll_to_end) const;
  TranscriptUpdates fail_exchange(const std::string& exchange_id, const std::string& message);
  void update_ask_session(std::string_view session_id, std::string_view claude_session_id);
  void reload_exchanges();
  void reload_recent_sessions();
  std::string model_label(const std::string& id) const;

 private:
  // What each exchange's view was made from when the page was last given views.
  struct DrawnTranscript {
    std::optional<std::string> session_id;
    std::vector<AskExchange> exchanges;
    std::map<std::string, std::string> errors;
    std::map<std::string, std::string> model_names;
    std::optional<std::string> running_id;
    bool show_cost = true;
    bool ai_ready = true;
  };

  json::Value exchange_view(const AskExchange& exchange) const;
  DrawnTranscript drawn_now() const;
  TranscriptUpdates refresh_running_exchange();
  void finish_answer(RunningAnswer running, const std::optional<ClaudeRunError>& error);
  void write_transcript();

  mutable std::optional<DrawnTranscript> drawn_;
};

// The states of windows that closed while an answer came in. Each is kept (UI thread) until its
// answer's end event is stored, so what arrived is not lost with the window; the answer itself
// was stopped when the window closed.
class ClosedWindowAnswers {
 public:
  // Stops the state's answer and keeps the state while the answer runs.
  void keep(AskState state);
  // False when no kept state follows the exchange (the event is then not theirs).
  bool apply_event(const AskEvent& event, std::string_view exchange_id,
                   std::string_view session_id);
  void follow_deleted_session(std::string_view id);
  bool follows(std::string_view exchange_id) const;
  bool empty() const { return states_.empty(); }
  // Stores every kept answer as stopped with what has arrived, and forgets them.
  void store_stopped_answers();

 private:
  std::vector<AskState> states_;
};

// The pretty-printed transcript.json of a conversation.
std::string transcript_json(const AskSession& session, const std::vector<AskExchange>& exchanges);
// Writes a temporary file beside the target and renames it over; the old file stays whole when
// anything fails.
Status replace_file_contents(const std::filesystem::path& path, std::string_view bytes);

}  // namespace corvanel
