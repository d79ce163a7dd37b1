/*
 * Holds a window's Ask conversation, follows the answer being written for it and produces the
 * updates that redraw the transcript. Stream events reach apply_event and change only the running
 * answer; the end event moves that answer out, finish_answer stores it, and the lists are read
 * again from the store, of which they are copies. exchange_views draws everything and
 * transcript_changes only what differs, both measured against the snapshot in drawn_.
 * ClosedWindowAnswers keeps states with an unfinished answer until the end event arrives or the
 * answers are stored as stopped.
 */
#include "ai/ask_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include "ai/ask_context.h"
#include "ai/workspace.h"
#include "util/data_folder.h"
#include "util/log.h"
#include "util/platform.h"
#include "util/timestamp.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace corvanel {

// This only asks the backend to cancel. The answer stays running for AskState until an end event
// passes through apply_event. The ClaudeRun pointer may be null, in which case there is nothing to
// cancel.
void AnswerRequest::stop() const {
  if (const auto* run = std::get_if<std::shared_ptr<ClaudeRun>>(&handle)) {
    if (*run) (*run)->cancel();
  } else {
    std::get<OpenRouterClient>(handle).cancel();
  }
}

// Opens the first conversation of the list, if there is one. A failed read of either the list or
// its exchanges fails the whole creation. The store and data folder are moved in last because the
// reads and the workspace path still need them.
Result<AskState> AskState::create(SharedStore store, DataFolder data_folder,
                                  std::shared_ptr<HttpClient> http_client) {
  AskState state;
  auto recent = list_ask_sessions(*store);
  if (!recent) return fail(std::move(recent.error()));
  state.recent_sessions = std::move(*recent);
  state.workspace = data_folder.path / "claude-workspace";
  if (!state.recent_sessions.empty()) {
    auto exchanges = ask_exchanges(*store, state.recent_sessions.front().id);
    if (!exchanges) return fail(std::move(exchanges.error()));
    state.session = state.recent_sessions.front();
    state.exchanges = std::move(*exchanges);
  }
  state.data_folder = std::move(data_folder);
  state.store = std::move(store);
  state.http_client = std::move(http_client);
  return state;
}

void AskState::stop_running() {
  if (running) running->request.stop();
}

// Does not wait for the answering thread: it feeds a Cancelled failure through apply_event itself,
// so the partial text is stored at once. The thread's own end event then finds nothing running and
// is dropped.
TranscriptUpdates AskState::store_stopped_answer() {
  if (!running) return {};
  running->request.stop();
  // Copies, because apply_event takes views and moves the running answer, with the strings in it,
  // away before it has finished with the ids.
  std::string exchange_id = running->exchange_id;
  std::string session_id = running->session_id;
  return apply_event({AskEvent::Failed{{ClaudeRunError::Cancelled{}}}}, exchange_id, session_id);
}

// A running answer is stopped but not forgotten: its end event still stores the partial text by
// exchange id, although no conversation is open here any more.
TranscriptUpdates AskState::new_conversation() {
  stop_running();
  session.reset();
  exchanges.clear();
  exchange_errors.clear();
  pending_context.clear();
  return exchange_views(false);
}

// Both reads come before any change, so a failure leaves the open conversation as it was. A
// running answer is not stopped; its exchange shows live text again whenever its conversation is
// the open one.
Result<TranscriptUpdates> AskState::open_session(std::string_view id) {
  auto row = ask_session(*store, id);
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail(CoreError::message("This conversation no longer exists."));
  auto rows = ask_exchanges(*store, id);
  if (!rows) return fail(std::move(rows.error()));
  exchanges = std::move(*rows);
  session = std::move(**row);
  exchange_errors.clear();
  return exchange_views(true);
}

Result<TranscriptUpdates> AskState::delete_session(std::string_view id) {
  auto deleted = store->write(
      [&](Connection& c) { return c.run("DELETE FROM ask_session WHERE id = ?", id); });
  if (!deleted) return fail(std::move(deleted.error()));

  std::filesystem::path folder = session_folder_path(workspace, id);
  // The row is already gone at this point, so a refusal or a failed removal is only logged. The
  // check keeps an unusual id from pointing the recursive removal at anything outside the
  // workspace.
  if (id.empty() || !is_inside_folder(workspace, folder)) {
    log_error_context("Ask: deleting session folder",
                      "Refusing to delete a folder outside the Claude workspace");
  } else {
    std::error_code error;
    // symlink_status looks at the entry itself and not at what a link points to. A conversation
    // that has no folder is passed over silently.
    auto status = std::filesystem::symlink_status(folder, error);
    if (!error && status.type() != std::filesystem::file_type::not_found) {
      if (auto removed = remove_folder_tree(folder); !removed) {
        log_error_context("Ask: deleting session folder", removed.error());
      }
    }
  }
  reload_recent_sessions();
  if (session && session->id == id) return new_conversation();
  return TranscriptUpdates{};
}

// Reacts to a deletion that has already happened, so it touches neither rows nor folder. Unlike
// new_conversation it keeps the pending context, and it stops the running answer only when that
// belongs to the deleted conversation.
TranscriptUpdates AskState::follow_deleted_session(std::string_view id) {
  if (running && running->session_id == id) running->request.stop();
  reload_recent_sessions();
  if (!session || session->id != id) return {};
  session.reset();
  exchanges.clear();
  exchange_errors.clear();
  return exchange_views(false);
}

TranscriptUpdates AskState::follow_changed_session(std::string_view id) {
  reload_recent_sessions();
  if (running && running->session_id == id) {
    auto rows = ask_exchanges(*store, id);
    // A running answer whose exchange row has gone has nowhere to be stored, so it is stopped. A
    // failed read proves nothing about the row and leaves the answer running.
    if (rows && std::ranges::none_of(*rows, [&](const AskExchange& exchange) {
          return exchange.id == running->exchange_id;
        })) {
      running->request.stop();
    }
  }
  if (!session || session->id != id) return {};
  // When the row cannot be read or no longer exists, the session copy held here stays in place.
  if (auto row = ask_session(*store, id); row && *row) session = std::move(**row);
  reload_exchanges();
  return exchange_views(false);
}

Result<TranscriptUpdates> AskState::delete_exchange(std::string_view id) {
  auto deleted = store->write(
      [&](Connection& c) { return c.run("DELETE FROM ask_exchange WHERE id = ?", id); });
  if (!deleted) return fail(std::move(deleted.error()));
  reload_exchanges();
  return exchange_views(false);
}

void AskState::push_context_item(AskContextItem item) {
  pending_context.push_back(std::move(item));
}

void AskState::remove_context_item(std::string_view id) {
  std::erase_if(pending_context, [&](const AskContextItem& item) { return item.id == id; });
}

Result<bool> AskState::add_passage_context(std::string_view reference_text,
                                           std::string_view version_id,
                                           std::string_view version_label) {
  // The qualified name reaches the free function; unqualified, the call would find this member
  // instead.
  return corvanel::add_passage_context(*store, pending_context, reference_text, version_id,
                                       version_label);
}

// With no open conversation, or after a failed read, the list becomes empty instead of keeping old
// rows.
void AskState::reload_exchanges() {
  std::vector<AskExchange> rows;
  if (session) {
    if (auto read = ask_exchanges(*store, session->id)) rows = std::move(*read);
  }
  exchanges = std::move(rows);
}

void AskState::reload_recent_sessions() {
  auto read = list_ask_sessions(*store);
  recent_sessions = read ? std::move(*read) : std::vector<AskSession>{};
}

std::string AskState::model_label(const std::string& id) const {
  auto it = model_names.find(id);
  return it != model_names.end() ? it->second : id;
}

void AskState::update_ask_session(std::string_view session_id, std::string_view claude_session_id) {
  std::string now = format_db_timestamp(now_unix_seconds());
  auto updated = store->write([&](Connection& c) {
    return c.run(
        "UPDATE ask_session SET claudeSessionId = coalesce(?, claudeSessionId), "
        "title = coalesce(?, title), updatedAt = ? WHERE id = ?",
        claude_session_id, Null{}, now, session_id);
  });
  if (!updated) log_error_context("Ask: saving Claude session id", updated.error());
  // The answer may belong to a conversation that is no longer the open one; the copy held here
  // changes only when the ids match.
  if (session && session->id == session_id)
    session->claudeSessionId = std::string(claude_session_id);
}

// The store receives just the Error status. The message itself lives only in memory, for this
// exchange and for the status line, and open_session clears the former.
TranscriptUpdates AskState::fail_exchange(const std::string& exchange_id,
                                          const std::string& message) {
  if (auto saved = update_exchange_answer(*store, exchange_id, std::nullopt, ExchangeStatus::Error);
      !saved) {
    log_error_context("Ask: saving status", saved.error());
  }
  log_error_context("Ask AI", message);
  exchange_errors[exchange_id] = message;
  last_error = message;
  reload_exchanges();
  return transcript_changes(true);
}

json::Value AskState::exchange_view(const AskExchange& exchange) const {
  std::optional<LiveAnswer> live;
  if (running && running->exchange_id == exchange.id) {
    live = LiveAnswer{running->answer, running->status_text};
  }
  std::optional<std::string> meta;
  if (show_cost && exchange.model) {
    std::vector<std::string> parts = {
        model_label(*exchange.model),
        exchange.costUSD ? format_cost_usd(*exchange.costUSD) : std::string("cost not reported")};
    // The running total covers the exchanges up to this one and appears once two of them have a
    // cost. With costs 0.02, none and 0.03, the third shows a total of 0.05, while the first two
    // show none because only one cost is counted.
    std::size_t priced = 0;
    double total = 0;
    for (const AskExchange& other : exchanges) {
      if (other.idx <= exchange.idx && other.costUSD) {
        ++priced;
        total += *other.costUSD;
      }
    }
    if (priced >= 2) parts.push_back("conversation so far " + format_cost_usd(total));
    meta = fmt::format("{}", fmt::join(parts, " \u00b7 "));
  }
  std::optional<std::string> error;
  if (auto it = exchange_errors.find(exchange.id); it != exchange_errors.end()) error = it->second;
  json::Value object = exchange_view_json(exchange, live, error, meta);
  if (!ai_ready) object["saveDisabled"] = SAVE_NEEDS_ASK_TEXT;
  return object;
}

// Records what exchange_view depends on. A new input to the view has to be added here and compared
// in transcript_changes, or a change to it will not be redrawn. The live answer's text is left out
// because a running exchange always counts as changed.
AskState::DrawnTranscript AskState::drawn_now() const {
  return {session ? std::optional(session->id) : std::nullopt,
          exchanges,
          exchange_errors,
          model_names,
          running ? std::optional(running->exchange_id) : std::nullopt,
          show_cost,
          ai_ready};
}

TranscriptUpdates AskState::exchange_views(bool scroll_to_end) const {
  TranscriptUpdate::Render render;
  render.scrollToEnd = scroll_to_end;
  if (session) render.session_id = session->id;
  for (const AskExchange& exchange : exchanges) render.exchanges.push_back(exchange_view(exchange));
  // The snapshot is taken as the updates are returned, not once they are shown, so the caller has
  // to deliver them in order for later comparisons to match the page.
  drawn_ = drawn_now();
  return {TranscriptUpdate{std::move(render)}};
}

// Single updates are possible only if the drawn exchanges are still the first ones, in the same
// order, and nothing that affects the whole page has changed. Going from A, B to A, B, C sends C
// plus whatever changed in A and B; going from A, B to B redraws everything.
TranscriptUpdates AskState::transcript_changes(bool scroll_to_end) const {
  DrawnTranscript now = drawn_now();
  bool whole = !drawn_ || drawn_->session_id != now.session_id ||
               drawn_->show_cost != now.show_cost || drawn_->ai_ready != now.ai_ready ||
               drawn_->model_names != now.model_names ||
               drawn_->exchanges.size() > exchanges.size();
  for (std::size_t i = 0; !whole && i < drawn_->exchanges.size(); ++i) {
    whole = drawn_->exchanges[i].id != exchanges[i].id;
  }
  // An exchange gone or moved (another window's doing) cannot be told to the page one by one.
  if (whole) return exchange_views(scroll_to_end);

  auto error_of = [](const std::map<std::string, std::string>& errors, const std::string& id) {
    auto it = errors.find(id);
    return it != errors.end() ? std::optional(it->second) : std::nullopt;
  };
  std::vector<json::Value> changed_views;
  // Each priced answer adds to the "conversation so far" of every later one.
  bool costs_changed = false;
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    const AskExchange& exchange = exchanges[i];
    const AskExchange* shown = i < drawn_->exchanges.size() ? &drawn_->exchanges[i] : nullptr;
    // The exchange that was running at the last draw is included as well as the one running now,
    // so that an ended answer changes from its live text to the stored row.
    bool changed = !shown || *shown != exchange ||
                   error_of(drawn_->errors, exchange.id) != error_of(now.errors, exchange.id) ||
                   drawn_->running_id == exchange.id || now.running_id == exchange.id ||
                   (costs_changed && show_cost && exchange.model);
    // Set after the test on purpose: this exchange's own cost change already shows in the row
    // comparison, and only the later ones need the flag. If the second answer's cost arrives, the
    // second and later exchanges are redrawn but not the first.
    if (shown && shown->costUSD != exchange.costUSD) costs_changed = true;
    if (changed) changed_views.push_back(exchange_view(exchange));
  }
  // Waits until after the loop, which compares the old snapshot with the new one.
  drawn_ = std::move(now);
  TranscriptUpdates updates(changed_views.size(),
                            {TranscriptUpdate::UpdateExchange{{}, scroll_to_end}});
  for (std::size_t i = 0; i < changed_views.size(); ++i) {
    std::get<TranscriptUpdate::UpdateExchange>(updates[i].value).exchange =
        std::move(changed_views[i]);
  }
  return updates;
}

// Needs a running answer. It returns nothing when the answer's exchange is not in the open
// conversation, yet the refresh time is set either way.
TranscriptUpdates AskState::refresh_running_exchange() {
  running->last_refresh = monotonic_now();
  for (const AskExchange& exchange : exchanges) {
    if (exchange.id != running->exchange_id) continue;
    LiveAnswer live{running->answer, running->status_text};
    // The last full draw may have come before this answer started. Marking it here makes
    // transcript_changes redraw the exchange when the answer ends.
    if (drawn_) drawn_->running_id = running->exchange_id;
    return {TranscriptUpdate{TranscriptUpdate::UpdateExchange{
        exchange_view_json(exchange, live, std::nullopt, std::nullopt)}}};
  }
  return {};
}

TranscriptUpdates AskState::apply_event(const AskEvent& event, std::string_view exchange_id,
                                        std::string_view session_id) {
  // An event is matched by exchange id. Once an answer has ended nothing is running, so its late
  // events are dropped here.
  if (!running || running->exchange_id != exchange_id) return {};

  if (const auto* stream = std::get_if<AskEvent::Stream>(&event.value)) {
    const auto& value = stream->event.value;
    if (const auto* result = std::get_if<AskStreamEvent::Result>(&value)) {
      running->result_text = result->text;
      // A cost is kept only when the model is known, and finish_answer stores the two together.
      if (running->model) running->cost = result->cost_usd;
      if (result->session_id) update_ask_session(session_id, *result->session_id);
      return {};
    }
    if (const auto* id = std::get_if<AskStreamEvent::SessionId>(&value)) {
      update_ask_session(session_id, id->id);
      return {};
    }
    if (const auto* delta = std::get_if<AskStreamEvent::TextDelta>(&value)) {
      running->answer += delta->text;
      running->status_text.clear();
      // The first piece of text is drawn at once; pieces that follow within the interval are only
      // collected. Nothing is lost, because each refresh sends the whole answer so far and the end
      // redraws the exchange.
      if (running->last_refresh &&
          monotonic_now() - *running->last_refresh < ASK_REFRESH_INTERVAL) {
        return {};
      }
      return refresh_running_exchange();
    }
    if (const auto* message = std::get_if<AskStreamEvent::MessageText>(&value)) {
      running->messages.push_back(message->text);
      // The complete message replaces the pieces collected for it. Clearing them lets the next
      // message start empty and keeps finish_answer from storing the same text twice. The page
      // keeps its text until the next refresh.
      running->answer.clear();
      return {};
    }
    // Activity is the one kind left here; std::get would throw for a kind added to the variant
    // without a branch above. A label is drawn without regard to the interval, and that draw also
    // delays the next piece of text.
    const auto& activity = std::get<AskStreamEvent::Activity>(value);
    if (activity.label.empty()) return {};
    running->status_text = activity.label;
    return refresh_running_exchange();
  }

  // Moved out and reset before anything is stored, so the redraw below no longer treats the
  // exchange as live and shows its stored row instead.
  RunningAnswer ended = std::move(*running);
  running.reset();
  if (const auto* failed = std::get_if<AskEvent::Failed>(&event.value)) {
    finish_answer(std::move(ended), failed->error);
  } else {
    finish_answer(std::move(ended), std::nullopt);
  }
  // The reload has to follow finish_answer and precede write_transcript, which writes the
  // exchanges held here.
  reload_exchanges();
  reload_recent_sessions();
  if (session) {
    auto row = ask_session(*store, session->id);
    // Only a successful read without a row means the conversation is gone. After a failed read the
    // session copy stays and the transcript is still written.
    if (row && !*row) {
      // Deleted meanwhile: its folder went with it and must not come back.
      session.reset();
      exchanges.clear();
      exchange_errors.clear();
    } else {
      if (row) session = std::move(**row);
      write_transcript();
    }
  }
  return transcript_changes(true);
}

// On success the stored answer is the backend's result text if it is not empty, else the last
// complete message, else the collected pieces. On failure everything received is kept.
void AskState::finish_answer(RunningAnswer ended, const std::optional<ClaudeRunError>& error) {
  if (!error) {
    std::string answer = ended.result_text && !ended.result_text->empty() ? *ended.result_text
                         : !ended.messages.empty()                        ? ended.messages.back()
                                                                          : ended.answer;
    if (auto saved =
            update_exchange_answer(*store, ended.exchange_id, answer, ExchangeStatus::Done);
        !saved) {
      log_error_context("Ask: saving answer", saved.error());
    }
    if (auto saved = update_exchange_cost(*store, ended.exchange_id, ended.model, ended.cost);
        !saved) {
      log_error_context("Ask: saving cost", saved.error());
    }
    return;
  }
  bool cancelled = std::holds_alternative<ClaudeRunError::Cancelled>(error->value);
  std::vector<std::string> texts;
  for (const std::string& text : ended.messages) {
    if (!text.empty()) texts.push_back(text);
  }
  if (!ended.answer.empty()) texts.push_back(ended.answer);
  // Messages "A" and "B" with an unfinished "C" are stored as three paragraphs in that order, and
  // empty texts add no blank paragraphs.
  std::string partial = fmt::format("{}", fmt::join(texts, "\n\n"));
  ExchangeStatus status = cancelled ? ExchangeStatus::Cancelled : ExchangeStatus::Error;
  if (auto saved = update_exchange_answer(*store, ended.exchange_id, partial, status); !saved) {
    log_error_context("Ask: saving partial answer", saved.error());
  }
  // The model is recorded for an answer that was cut short but its cost is not, so such an
  // exchange shows "cost not reported" and adds nothing to the conversation's total.
  if (auto saved = update_exchange_cost(*store, ended.exchange_id, ended.model, std::nullopt);
      !saved) {
    log_error_context("Ask: saving model", saved.error());
  }
  std::string message = error->message();
  exchange_errors[ended.exchange_id] = cancelled ? std::string(STOPPED_TEXT) : message;
  // Stopping is not an error for the status line: a cancelled answer leaves last_error as it was
  // and is marked only on its exchange.
  if (!cancelled) last_error = message;
  log_error_context("Ask AI", cancelled ? std::string(STOPPED_TEXT) : message);
}

// Needs an open session. The folder is created on demand, and a failure is only logged because the
// answer's storing does not depend on this file.
void AskState::write_transcript() {
  std::filesystem::path folder = session_folder_path(workspace, session->id);
  Status written;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    written = fail(CoreError::io(error));
  } else {
    written =
        replace_file_contents(folder / TRANSCRIPT_FILE_NAME, transcript_json(*session, exchanges));
  }
  if (!written) log_error_context("Ask: writing transcript", written.error());
}

// A state without a running answer is dropped at once. Any other is asked to stop and kept, so
// that the end event still finds somewhere to store the partial text.
void ClosedWindowAnswers::keep(AskState state) {
  if (!state.running) return;
  state.stop_running();
  states_.push_back(std::move(state));
}

// The result tells whether the event belonged to a kept state. The transcript updates are
// discarded, since a closed window has no page to draw.
bool ClosedWindowAnswers::apply_event(const AskEvent& event, std::string_view exchange_id,
                                      std::string_view session_id) {
  for (auto kept = states_.begin(); kept != states_.end(); ++kept) {
    if (!kept->running || kept->running->exchange_id != exchange_id) continue;
    (void)kept->apply_event(event, exchange_id, session_id);
    // Erasing invalidates the iterator, so the loop must be left straight afterwards, as the
    // return does.
    if (!kept->running) states_.erase(kept);
    return true;
  }
  return false;
}

void ClosedWindowAnswers::follow_deleted_session(std::string_view id) {
  for (AskState& kept : states_) (void)kept.follow_deleted_session(id);
}

bool ClosedWindowAnswers::follows(std::string_view exchange_id) const {
  return std::ranges::any_of(states_, [&](const AskState& kept) {
    return kept.running && kept.running->exchange_id == exchange_id;
  });
}

// Stores each partial answer immediately instead of waiting for its thread to report, after which
// the states can go.
void ClosedWindowAnswers::store_stopped_answers() {
  for (AskState& kept : states_) (void)kept.store_stopped_answer();
  states_.clear();
}

namespace {

// "YYYY-MM-DD HH:MM:SS.mmm" as "YYYY-MM-DDTHH:MM:SSZ"; any other text unchanged.
std::string transcript_time(const std::string& stored) {
  std::u32string points = utf8::decode(stored);
  // Positions 0 to 9 are the date and 11 to 18 the time, so 19 characters are needed and the
  // milliseconds are dropped. Counting decoded characters keeps the cuts between whole ones.
  if (points.size() < 19 || points[10] != U' ') return stored;
  return fmt::format("{}T{}Z", utf8::encode(points.substr(0, 10)),
                     utf8::encode(points.substr(11, 8)));
}

}  // namespace

// Missing values still get their key: cost and model become null, and the Claude session id
// becomes an empty string.
std::string transcript_json(const AskSession& session, const std::vector<AskExchange>& exchanges) {
  json::Value list = json::Value::array();
  for (const AskExchange& exchange : exchanges) {
    json::Value labels = json::Value::array();
    for (const AskContextItem& item : parse_ask_context_items(exchange))
      labels.push_back(item.label);
    json::Value object = json::Value::object();
    object["answer"] = exchange.answerMarkdown;
    object["context"] = std::move(labels);
    // JSON has no form for NaN or infinity, so such a cost is written as null like a missing one.
    object["costUSD"] = exchange.costUSD && std::isfinite(*exchange.costUSD)
                            ? json::Value(*exchange.costUSD)
                            : json::Value(nullptr);
    object["createdAt"] = transcript_time(exchange.createdAt);
    object["model"] = exchange.model ? json::Value(*exchange.model) : json::Value(nullptr);
    object["question"] = exchange.question;
    object["status"] = exchange.status;
    list.push_back(std::move(object));
  }
  json::Value document = json::Value::object();
  document["claudeSessionId"] = session.claudeSessionId.value_or("");
  document["exchanges"] = std::move(list);
  document["sessionId"] = session.id;
  return json::dump_pretty(document);
}

Status replace_file_contents(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path temp = path;
  // The temporary file sits beside its target, as "a.json.{uuid}.tmp" for "a.json", and the fresh
  // UUID keeps two writers of the same path from sharing one.
  temp += path_from_utf8(fmt::format(".{}.tmp", new_uuid_v4()));
  return write_file_atomically(path, bytes, temp);
}

}  // namespace corvanel
