/*
 * Sends one question: stores it, starts the thread that answers it, and lets at most one end event
 * through per answer. AskState::ask settles the session first, then the exchange row, the session
 * folder and the readiness check, and only then builds the provider's request, since later steps
 * use the ids and rows of earlier ones. AnswerEndGuard wraps the event sink and is shared with the
 * answering thread, so the first end event wins whichever side sends it. Once the thread runs,
 * results arrive through that sink.
 */
#include "ai/ask_controller.h"

#include <fmt/format.h>

#include <exception>
#include <utility>

#include "ai/ask_readiness.h"
#include "ai/ask_state.h"
#include "ai/auto_model_thread.h"
#include "ai/claude_ask.h"
#include "ai/openrouter_ask.h"
#include "ai/openrouter_key.h"
#include "ai/openrouter_request.h"
#include "ai/session_folder.h"
#include "ai/worker_thread.h"
#include "ai/workspace.h"
#include "util/log.h"
#include "util/timestamp.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace corvanel {

// Counts code points, not bytes, so the cut does not fall inside a multi-byte character. A shorter
// question is returned whole.
std::string ask_title(std::string_view question) {
  std::size_t pos = 0;
  for (std::size_t count = 0; pos < question.size() && count < ASK_TITLE_LENGTH; ++count) {
    utf8::decode_next(question, pos);
  }
  return std::string(question.substr(0, pos));
}

// Any event other than Stream counts as an end. Testing and setting ended_ under one lock means
// that of two threads sending an end only one gets through; whatever is sent later is dropped,
// stream events included.
void AnswerEndGuard::send(AskEvent event) {
  bool terminal = !std::holds_alternative<AskEvent::Stream>(event.value);
  {
    std::lock_guard hold(lock_);
    if (ended_) return;
    if (terminal) ended_ = true;
  }
  // The lock is already released here, so the inner sink does not hold up other callers and may
  // itself call back into this guard.
  inner_->send(std::move(event));
}

// Goes through send, so it has no effect once the answer has ended. Callers can therefore use it
// as a last resort without checking first.
void AnswerEndGuard::end_with_failure(std::string text) {
  send({AskEvent::Failed{ClaudeRunError{ClaudeRunError::Message{std::move(text)}}}});
}

bool AnswerEndGuard::ended() {
  std::lock_guard hold(lock_);
  return ended_;
}

namespace {

// A sink that drops everything: for a state without a panel to report to.
class NoSink : public AskEventSink {
 public:
  void send(AskEvent) override {}
};

// The answering thread's body: whatever escapes the provider, or a provider that returns without
// an end event, still ends the answer once.
std::function<void()> guarded_answer(
    std::shared_ptr<AnswerEndGuard> guard,
    std::function<void(const std::shared_ptr<AskEventSink>&)> body) {
  // The closure owns the guard and the body, which keeps both alive on the detached thread after
  // ask has returned.
  return [guard = std::move(guard), body = std::move(body)] {
    try {
      body(guard);
    } catch (const std::exception& e) {
      guard->end_with_failure(fmt::format("The answer failed: {}", e.what()));
    } catch (...) {
      guard->end_with_failure("The answer failed.");
    }
    // Also reached after a normal answer, where the guard drops it because the provider's own end
    // came first. It takes effect only when the body returned without sending one.
    guard->end_with_failure(std::string(ANSWER_ENDED_TEXT));
  };
}

Result<AskExchange> insert_exchange(Store& store, const std::string& session_id,
                                    const std::string& question,
                                    const std::vector<AskContextItem>& context) {
  std::string context_json = context_items_json(context);
  // Reading the highest idx and inserting the next share one transaction, so another writer cannot
  // take the same idx in between.
  return store.transaction([&](Connection& c) -> Result<AskExchange> {
    auto highest = c.query("SELECT max(idx) FROM ask_exchange WHERE sessionId = ?", session_id);
    if (!highest) return fail(std::move(highest.error()));
    auto max_idx = highest->single_row([](Statement& row) { return row.column_optional_int64(0); });
    if (!max_idx) return fail(std::move(max_idx.error()));
    // max(idx) is null for a session without exchanges, so the first gets 0; after a highest idx
    // of 4 the next is 5.
    AskExchange exchange{new_uuid_v4(),
                         session_id,
                         *max_idx ? **max_idx + 1 : 0,
                         question,
                         "",
                         context_json,
                         format_db_timestamp(now_unix_seconds()),
                         "pending",
                         std::nullopt,
                         std::nullopt};
    // The values are bound by position, so their order must match ASK_EXCHANGE_COLUMNS. The two
    // nulls stand for the last two fields, left empty above.
    auto inserted = c.run(
        fmt::format("INSERT INTO ask_exchange({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    ASK_EXCHANGE_COLUMNS),
        exchange.id, exchange.sessionId, exchange.idx, exchange.question, exchange.answerMarkdown,
        exchange.contextJSON, exchange.createdAt, exchange.status, Null{}, Null{});
    if (!inserted) return fail(std::move(inserted.error()));
    return exchange;
  });
}

}  // namespace

// With retry set, that exchange's row is reset and used again instead of a new one being inserted.
// The prompt is still built from the question and context arguments, so they must be the ones
// belonging to that exchange.
TranscriptUpdates AskState::ask(std::string question, std::vector<AskContextItem> context,
                                std::optional<AskExchange> retry, const ClaudeSettings& settings,
                                std::uint64_t window_id) {
  last_error.reset();
  // Turns true only once the exchange row has been inserted or reset, so after an early return it
  // shows that this step was not reached.
  question_stored = false;
  // A store or file-system failure: logged, kept as the last error, and the conversation is
  // drawn again without scrolling.
  auto store_failure = [&](const CoreError& error, bool retry_was_reset = false) {
    std::string text = error.format_message();
    log_error_context("Ask AI", text);
    last_error = text;
    // Only a retry has an exchange to attach the error to; a new question that failed to be stored
    // has no row yet.
    if (retry) exchange_errors[retry->id] = text;
    if (retry_was_reset) {
      // Its answer is already cleared: it must not stay pending with no answer coming.
      (void)update_exchange_answer(*store, retry->id, std::nullopt, ExchangeStatus::Error);
      reload_exchanges();
    }
    return exchange_views(false);
  };

  if (session) {
    // Deleted in another window: nothing may be stored under it or paid for, and the user is
    // told so in the window's words rather than by a refused row.
    auto row = ask_session(*store, session->id);
    if (!row) return store_failure(row.error());
    if (!*row) {
      // A copy, because the id is a member of session and must stay valid should the call clear
      // it.
      std::string gone = session->id;
      (void)follow_deleted_session(gone);
      log_error_context("Ask AI", CONVERSATION_GONE_TEXT);
      last_error = std::string(CONVERSATION_GONE_TEXT);
      return exchange_views(false);
    }
  }
  if (!session) {
    std::string now = format_db_timestamp(now_unix_seconds());
    AskSession made{new_uuid_v4(), std::nullopt, ask_title(question), now, now};
    auto inserted = store->write([&](Connection& c) {
      return c.run(
          "INSERT INTO ask_session(id, claudeSessionId, title, createdAt, updatedAt) VALUES (?, ?, "
          "?, ?, ?)",
          made.id, Null{}, made.title, made.createdAt, made.updatedAt);
    });
    if (!inserted) return store_failure(inserted.error());
    // Set only after the row is written, so a failed insert leaves no session behind and the next
    // question tries to create one again.
    session = std::move(made);
    reload_recent_sessions();
  }

  AskExchange exchange;
  if (retry) {
    if (auto reset =
            update_exchange_answer(*store, retry->id, std::string(), ExchangeStatus::Pending);
        !reset) {
      return store_failure(reset.error());
    }
    // The answer is already cleared at this point, so a failure passes true to have the row marked
    // as an error, unlike a failure of the reset above.
    if (auto reset = update_exchange_cost(*store, retry->id, std::nullopt, std::nullopt); !reset) {
      return store_failure(reset.error(), true);
    }
    // This copy predates the reset and still holds the old answer, but only its id and idx are
    // used from here on.
    exchange = *retry;
  } else {
    auto inserted = insert_exchange(*store, session->id, question, context);
    if (!inserted) return store_failure(inserted.error());
    exchange = std::move(*inserted);
  }
  question_stored = true;
  reload_exchanges();
  // An error from an earlier try must not stay beside the answer that is now being fetched.
  exchange_errors.erase(exchange.id);

  AskSinkTarget target{exchange.id, session->id, window_id};
  std::shared_ptr<AskEventSink> inner = sink_factory ? sink_factory(target) : nullptr;
  // The factory may be unset or return null; the empty sink lets the guard forward events without
  // testing for that.
  auto sink = std::make_shared<AnswerEndGuard>(inner ? inner : std::make_shared<NoSink>());

  auto prompt =
      prepare_session_folder(workspace, session->id, exchange.idx, context, question, settings);
  if (!prompt) {
    // The question cannot start: it ends here as failed rather than staying pending.
    std::string text = prompt.error().format_message();
    sink->end_with_failure(text);
    fail_exchange(exchange.id, text);
    return exchange_views(false);
  }

  AskReadiness readiness = settings.readiness(data_folder);
  // The backend is dereferenced below, so it has to be present as well as the kind being Ready.
  if (readiness.kind != AskReadiness::Kind::Ready || !readiness.backend) {
    return fail_exchange(exchange.id,
                         ask_setup_error(readiness).value_or(std::string(ASK_NOT_SET_UP_TEXT)));
  }

  std::function<void()> body;
  std::string thread_name;
  if (*readiness.backend == AssistantProvider::ClaudeCode) {
    // The same run goes into the thread's request and into running, so both sides refer to one
    // process.
    auto run = ClaudeRun::create();
    ClaudeAskRequest request{*prompt,
                             workspace,
                             {},
                             trimmed_or_none(settings.cliPath),
                             session->claudeSessionId,
                             trimmed_or_none(settings.model),
                             std::nullopt,
                             run};
    // Filled in before the thread starts, so that no event can arrive ahead of it.
    running =
        RunningAnswer{std::nullopt, exchange.id,  "",           "Thinking…",        {},
                      std::nullopt, std::nullopt, std::nullopt, AnswerRequest{run}, session->id};
    thread_name = "claude-ask";
    body = guarded_answer(sink,
                          [request = std::move(request)](const std::shared_ptr<AskEventSink>& out) {
                            run_claude_ask(request, out);
                          });
  } else {
    // Key, model and HTTP client are checked in turn. The exchange is already stored as pending,
    // so each missing piece has to end it as failed.
    auto key = openrouter_api_key(data_folder);
    if (!key)
      return fail_exchange(exchange.id, OpenRouterError{OpenRouterError::NoKey{}}.message());
    std::string model = settings.effective_openrouter_model();
    if (model.empty()) {
      return fail_exchange(exchange.id, OpenRouterError{OpenRouterError::NoModel{}}.message());
    }
    if (!http_client) return fail_exchange(exchange.id, std::string(NO_HTTP_CLIENT_TEXT));
    // Tests the setting itself, since model holds what effective_openrouter_model made of it.
    if (is_auto_model(settings.openRouterModel)) start_auto_model_thread(store, http_client);

    FileAttachments attachments =
        prepare_file_attachments(context, session_context_folder(workspace, session->id) / "files");
    std::vector<EarlierExchange> history;
    for (const AskExchange& earlier : exchanges) {
      // Leaves out the question itself and, on a retry, whatever was asked after it: retrying idx
      // 2 in a conversation of 0 to 4 sends at most 0 and 1. Exchanges that did not finish are
      // left out too.
      if (earlier.idx >= exchange.idx ||
          parse_exchange_status(earlier.status) != ExchangeStatus::Done) {
        continue;
      }
      history.push_back(
          {earlier.question, parse_ask_context_items(earlier), earlier.answerMarkdown});
    }
    ChatRequest request{*key, model,
                        build_chat_messages(build_system_prompt(settings, true), history, question,
                                            attachments.items, attachments.files),
                        settings.openRouterWebSearch};
    OpenRouterClient client(http_client, openrouter_api_base);
    running = RunningAnswer{std::nullopt,
                            exchange.id,
                            "",
                            fmt::format("Waiting for {}…", model_label(model)),
                            {},
                            std::nullopt,
                            model,
                            std::nullopt,
                            AnswerRequest{client},
                            session->id};
    thread_name = "openrouter-ask";
    body = guarded_answer(
        sink, [request = std::move(request), client](const std::shared_ptr<AskEventSink>& out) {
          run_openrouter_ask(request, out, client);
        });
  }

  try {
    // Nothing joins the detached thread, so its body must own what it uses: the request is moved
    // into it and the sink is shared.
    start_worker_thread(thread_name, std::move(body)).detach();
  } catch (const std::exception& e) {
    log_error_context("Ask: starting thread", e.what());
    std::string text = fmt::format("Couldn't start the request: {}", e.what());
    // No thread will run the guarded body, so its closing failure never comes; the running answer
    // is cleared and the end is sent from here.
    running.reset();
    sink->end_with_failure(text);
    return fail_exchange(exchange.id, text);
  }
  return transcript_changes(true);
}

}  // namespace corvanel
