/*
 * Runs whole questions through the ask state with a fake command-line tool, a fake HTTP client and
 * a test database. Asking stores the rows and starts an answering thread, whose events reach the
 * recorder through a sink made for that exchange. The recorder only collects them under its lock;
 * the test waits for the end event and then applies the events on its own thread, which is when
 * the state and the stored answer change. A test therefore has to wait before it applies, and must
 * not finish while an answering thread can still reach the recorder. The last tests check the end
 * guard and the title cut without any thread.
 */
#include "ai/ask_controller.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "ai/ask_state.h"
#include "ai/claude_locator.h"
#include "ai/worker_thread.h"
#include "ai/workspace.h"
#include "db_test_support.h"
#include "fake_claude_support.h"
#include "fake_http_client.h"
#include "util/platform.h"
#include "util/utf8.h"

namespace corvanel {
namespace {

using namespace std::chrono_literals;

// The panel's side: every event with the ids its sink was made for, in the order sent.
class Recorder {
 public:
  struct Entry {
    AskSinkTarget target;
    AskEvent event;
  };

  // Each sink keeps a bare pointer to this recorder, so the recorder has to outlive the threads
  // that hold sinks.
  AskSinkFactory factory() {
    return [this](const AskSinkTarget& target) -> std::shared_ptr<AskEventSink> {
      return std::make_shared<Sink>(this, target);
    };
  }
  // Waits for the exchange's count-th end event: a retried exchange ends once per answer, and a
  // test that ends before its answering thread leaves that thread a dangling recorder.
  bool wait_for_end(const std::string& exchange_id, int count = 1,
                    std::chrono::milliseconds limit = 30s) {
    std::unique_lock hold(lock_);
    // The condition is checked before sleeping, so an end that came earlier returns at once. A
    // false result means the time limit passed.
    return changed_.wait_for(hold, limit, [&] { return ends_locked(exchange_id) >= count; });
  }
  int ends(const std::string& exchange_id) {
    std::lock_guard hold(lock_);
    return ends_locked(exchange_id);
  }
  // Returns a copy, so a caller can walk it while an answering thread goes on adding events.
  std::vector<Entry> entries() {
    std::lock_guard hold(lock_);
    return entries_;
  }
  // Throws from the next Stream event, once: a failure inside the answering thread.
  void throw_once() { throw_once_ = true; }

 private:
  class Sink : public AskEventSink {
   public:
    Sink(Recorder* recorder, AskSinkTarget target)
        : recorder_(recorder), target_(std::move(target)) {}
    void send(AskEvent event) override {
      bool stream = std::holds_alternative<AskEvent::Stream>(event.value);
      // Only a Stream event reaches the exchange, so an end event leaves the flag set for later.
      // The exchange clears it in the same step, which lets one event throw and the following ones
      // pass; the event that throws is not recorded.
      if (stream && recorder_->throw_once_.exchange(false)) throw std::runtime_error("sink broke");
      std::lock_guard hold(recorder_->lock_);
      recorder_->entries_.push_back({target_, std::move(event)});
      recorder_->changed_.notify_all();
    }

   private:
    Recorder* recorder_;
    AskSinkTarget target_;
  };

  // The caller must hold lock_. Whatever is not a Stream event counts as an end, so two text
  // pieces followed by Finished count as one.
  int ends_locked(const std::string& exchange_id) const {
    int count = 0;
    for (const auto& entry : entries_) {
      count += entry.target.exchange_id == exchange_id &&
               !std::holds_alternative<AskEvent::Stream>(entry.event.value);
    }
    return count;
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Entry> entries_;
  // Atomic because the test's thread sets it while an answering thread reads it before taking the
  // lock.
  std::atomic<bool> throw_once_{false};
};

class AskController : public testing::StoreTest {
 protected:
  void SetUp() override {
    // The base fixture has to be ready before store_ and root_ are used below.
    StoreTest::SetUp();
    // Settings from the surrounding environment would change the outcome: a key would let the test
    // for a missing key pass the check, and a script would replace the tool's default answer
    // "Hello".
    env_.unset("CORVANEL_OPENROUTER_KEY")
        .unset("FAKE_CLAUDE_SCRIPT")
        .unset("FAKE_CLAUDE_SCRIPT_FILE");
    // This value is shared by the whole process, so what an earlier test found out about the tool
    // must not carry over.
    CLAUDE_CLI_PRESENCE.store(CLAUDE_PRESENCE_UNKNOWN);
    auto created = AskState::create(store_, DataFolder{root_.path()}, nullptr);
    ASSERT_TRUE(created) << created.error().format_message();
    state_ = std::make_unique<AskState>(std::move(*created));
    state_->sink_factory = recorder_.factory();
    claude_.provider = AssistantProvider::ClaudeCode;
    claude_.cliPath = path_to_utf8(testing::locatable_fake_claude(tool_dir_.path()));
    openrouter_.provider = AssistantProvider::OpenRouter;
    openrouter_.openRouterModel = "test/model";
  }
  // Runs even when a failed ASSERT leaves a test early, so a refused thread name cannot spill into
  // the next test.
  void TearDown() override { refuse_worker_thread_for_tests(std::nullopt); }

  // The exchange the last ask stored or reset: the newest of the open conversation.
  std::string last_exchange_id() {
    // An expectation does not stop the function, so the empty list is checked again before back()
    // is called.
    EXPECT_FALSE(state_->exchanges.empty());
    return state_->exchanges.empty() ? std::string() : state_->exchanges.back().id;
  }
  // Waits for the answer's end and applies its events on this thread, as the UI thread would.
  void finish(const std::string& exchange_id) {
    // Waits for the first end only, which suits an exchange answered once. After a retry that end
    // is already recorded, so those tests wait for a count of 2 themselves.
    ASSERT_TRUE(recorder_.wait_for_end(exchange_id)) << "no end event";
    for (auto& entry : recorder_.entries()) {
      // The recorder keeps the events of every exchange in the test, and replaying those of an
      // earlier one would apply its answer again.
      if (entry.target.exchange_id != exchange_id) continue;
      state_->apply_event(entry.event, entry.target.exchange_id, entry.target.session_id);
    }
    EXPECT_FALSE(state_->running);
  }
  std::string ask_and_finish(const std::string& question, const ClaudeSettings& settings,
                             std::optional<AskExchange> retry = std::nullopt) {
    state_->ask(question, {}, std::move(retry), settings, 7);
    std::string id = last_exchange_id();
    finish(id);
    return id;
  }
  // Reads the row from the database rather than from the state's own list, so a change that was
  // never written is noticed. It needs an open conversation.
  AskExchange stored(const std::string& id) {
    auto rows = ask_exchanges(*store_, state_->session->id);
    EXPECT_TRUE(rows);
    for (const auto& exchange : *rows) {
      if (exchange.id == id) return exchange;
    }
    ADD_FAILURE() << "no exchange " << id;
    return {};
  }
  // Has to be called before the question is asked. The base address is a local one, and the fake
  // client answers in place of the network.
  void use_openrouter(std::shared_ptr<HttpClient> http) {
    env_.set("CORVANEL_OPENROUTER_KEY", "sk-test");
    state_->http_client = std::move(http);
    state_->openrouter_api_base = "http://127.0.0.1:9/api/v1/";
  }

  testing::ScopedEnv env_;
  testing::TempDir tool_dir_;
  // Declared before state_, so it is destroyed after it: members go in reverse order, and the
  // sinks made for the state point here.
  Recorder recorder_;
  std::unique_ptr<AskState> state_;
  ClaudeSettings claude_;
  ClaudeSettings openrouter_;
};

// The blank line ends one server-sent event; without it the next piece of JSON would belong to the
// same event.
std::string sse(const std::string& json) {
  return "data: " + json + "\n\n";
}

// The answer "Grace alone." arrives in two chunks. The second holds the rest of the text, the cost
// and the end marker together, so a reader has to take several events out of one chunk.
std::shared_ptr<testing::FakeHttpClient> scripted_answer() {
  return std::make_shared<testing::FakeHttpClient>(
      200,
      std::vector<testing::FakeHttpClient::Step>{
          {testing::FakeHttpClient::Chunk{sse(R"({"choices":[{"delta":{"content":"Grace "}}]})")}},
          {testing::FakeHttpClient::Chunk{sse(R"({"choices":[{"delta":{"content":"alone."}}]})") +
                                          sse(R"({"choices":[],"usage":{"cost":0.00042}})") +
                                          "data: [DONE]\n\n"}}});
}

TEST_F(AskController, QuestionsStoreTheirRowsAndTheAnswersOfTheFakeTool) {
  std::string question;
  for (int i = 0; i < 40; ++i) question += "\u00e9\u4e2d\u00df\u00fc\u00e0";  // 200 code points
  state_->ask(question, {}, std::nullopt, claude_, 7);
  ASSERT_TRUE(state_->session);
  // Still set however quickly the tool answers, because the events are only recorded until finish
  // applies them.
  ASSERT_TRUE(state_->running);
  EXPECT_EQ(state_->running->status_text, "Thinking…");
  std::string first = last_exchange_id();
  AskSession made = *state_->session;
  // The limit counts code points, not bytes. Five characters take 11 bytes here, so 80 of them are
  // 16 repeats or 176 bytes, and a cut at 80 bytes would keep far fewer.
  EXPECT_EQ(utf8::decode(*made.title).size(), 80u);
  EXPECT_TRUE(question.starts_with(*made.title));
  EXPECT_EQ(made.claudeSessionId, std::nullopt);
  EXPECT_EQ(made.createdAt, made.updatedAt);
  // The row is written as pending when the question is asked, before any answer is applied.
  AskExchange pending = stored(first);
  EXPECT_EQ(pending.idx, 0);
  EXPECT_EQ(pending.status, "pending");
  EXPECT_EQ(pending.contextJSON, "[]");
  EXPECT_TRUE(std::filesystem::exists(state_->workspace / "CLAUDE.md"));
  finish(first);
  EXPECT_EQ(stored(first).answerMarkdown, "Hello");
  EXPECT_EQ(stored(first).status, "done");
  EXPECT_EQ(stored(first).costUSD, std::nullopt);  // Claude Code answers carry no price
  // The tool's own session id comes with its answer and is kept with the conversation, which the
  // second question below relies on.
  EXPECT_EQ(state_->session->claudeSessionId, "fake-session");
  EXPECT_TRUE(
      std::filesystem::exists(session_folder_path(state_->workspace, made.id) / "transcript.json"));

  // The next question resumes the tool's session.
  env_.set("FAKE_CLAUDE_SCRIPT", "echo-args\nexit 0");
  std::string second = ask_and_finish("Again?", claude_);
  EXPECT_EQ(stored(second).idx, 1);
  std::vector<std::string> args;
  for (const auto& entry : recorder_.entries()) {
    const auto* stream = std::get_if<AskEvent::Stream>(&entry.event.value);
    if (entry.target.exchange_id != second || !stream) continue;
    if (const auto* text = std::get_if<AskStreamEvent::MessageText>(&stream->event.value)) {
      args.push_back(text->text);
    }
  }
  auto resume = std::find(args.begin(), args.end(), "--resume");
  // Both checks must stop the test, since the next lines look one past the found argument.
  ASSERT_NE(resume, args.end());
  ASSERT_NE(resume + 1, args.end());
  EXPECT_EQ(*(resume + 1), "fake-session");
  // Both questions belong to one conversation, so it is listed once.
  EXPECT_EQ(state_->recent_sessions.size(), 1u);
}

// A question in a long conversation costs the page what it costs in a short one: only the
// exchange that changed is sent, when it is asked and when its answer ends.
TEST_F(AskController, TheDrawnPageIsSentOnlyTheAskedExchange) {
  // Expects one update that replaces a single exchange and returns its JSON. For anything else it
  // reports the failure and returns a null value, so the comparisons that follow fail instead of
  // reading a missing update.
  auto only_exchange = [](const TranscriptUpdates& updates) {
    EXPECT_EQ(updates.size(), 1u);
    const auto* one = updates.empty()
                          ? nullptr
                          : std::get_if<TranscriptUpdate::UpdateExchange>(&updates[0].value);
    EXPECT_TRUE(one) << "the whole conversation was sent";
    if (one) EXPECT_TRUE(one->scrollToEnd);
    return one ? one->exchange : json::Value();
  };
  // The first question makes the conversation, whose folder is the page's new base.
  auto first = state_->ask("First?", {}, std::nullopt, claude_, 7);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(std::get<TranscriptUpdate::Render>(first[0].value).session_id, state_->session->id);
  finish(last_exchange_id());
  for (int i = 0; i < 3; ++i) ask_and_finish(fmt::format("Q{}?", i), claude_);
  state_->exchange_views(true);

  json::Value asked = only_exchange(state_->ask("Next?", {}, std::nullopt, claude_, 7));
  std::string id = last_exchange_id();
  EXPECT_EQ(asked["id"], id);
  EXPECT_EQ(asked["question"], "Next?");
  EXPECT_EQ(asked["streaming"], true);
  ASSERT_TRUE(recorder_.wait_for_end(id));
  TranscriptUpdates ended;
  for (auto& entry : recorder_.entries()) {
    if (entry.target.exchange_id != id) continue;
    // Does the work of finish by hand to keep the returned updates. Each round overwrites the
    // last, so what remains belongs to the end event.
    ended = state_->apply_event(entry.event, entry.target.exchange_id, entry.target.session_id);
  }
  json::Value answered = only_exchange(ended);
  EXPECT_EQ(answered["id"], id);
  EXPECT_EQ(answered["answer"], "Hello");
  // The exchange sent alone must equal the one in a full rendering, or the page would look
  // different after being drawn again.
  EXPECT_EQ(
      answered,
      std::get<TranscriptUpdate::Render>(state_->exchange_views(true)[0].value).exchanges.back());

  // A retried exchange is sent alone too.
  AskExchange retried = state_->exchanges[1];
  json::Value again = only_exchange(state_->ask(retried.question, {}, retried, claude_, 7));
  EXPECT_EQ(again["id"], retried.id);
  EXPECT_EQ(again["answer"], "");
  // The first end is already recorded, so waiting for one would return at once and leave the
  // retry's thread running with a pointer to the recorder.
  EXPECT_TRUE(recorder_.wait_for_end(retried.id, 2));
}

TEST_F(AskController, FakeToolEndingsBecomeTheExchangesState) {
  struct Case {
    const char* script;
    const char* status;
    std::optional<std::string> error;
    const char* answer;
  };
  // A successful result outweighs the exit code 1 that follows it. Without a result, the error
  // output decides: a sign-in complaint gets its own error, and other text is reported together
  // with the exit code.
  const Case cases[] = {
      {"out {\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"result\":\"Done "
       "it\"}\n"
       "exit 1",
       "done", std::nullopt, "Done it"},
      {"err Invalid API key. Please run /login\nexit 1", "error",
       ClaudeRunError{ClaudeRunError::NotSignedIn{"Invalid API key. Please run /login"}}.message(),
       ""},
      {"err something odd happened\nexit 1", "error",
       ClaudeRunError{ClaudeRunError::ProcessDied{"Exit code 1. something odd happened"}}.message(),
       ""},
  };
  for (const Case& c : cases) {
    env_.set("FAKE_CLAUDE_SCRIPT", c.script);
    std::string id = ask_and_finish("Q", claude_);
    EXPECT_EQ(recorder_.ends(id), 1) << c.script;
    EXPECT_EQ(stored(id).status, c.status) << c.script;
    EXPECT_EQ(stored(id).answerMarkdown, c.answer) << c.script;
    auto error = state_->exchange_errors.find(id);
    // A missing entry is turned into nullopt, so the finished case also proves that no error was
    // left for its exchange.
    EXPECT_EQ(error == state_->exchange_errors.end() ? std::nullopt : std::optional(error->second),
              c.error)
        << c.script;
  }
}

TEST_F(AskController, StopWhileTheToolIsSilentEndsItsProcess) {
  env_.set("FAKE_CLAUDE_SCRIPT", "hang");
  state_->ask("Q", {}, std::nullopt, claude_, 7);
  std::string id = last_exchange_id();
  // Gives the process up to 200 × 10 ms, or two seconds, to appear, so that the stop meets a
  // running tool and not one still being started.
  for (int i = 0; i < 200 && testing::running_fake_claudes() == 0; ++i)
    std::this_thread::sleep_for(10ms);
  state_->stop_running();
  finish(id);
  AskEvent end = recorder_.entries().back().event;
  ASSERT_TRUE(std::holds_alternative<AskEvent::Failed>(end.value));
  EXPECT_EQ(std::get<AskEvent::Failed>(end.value).error,
            ClaudeRunError{ClaudeRunError::Cancelled{}});
  EXPECT_EQ(stored(id).status, "cancelled");
  EXPECT_EQ(state_->exchange_errors[id], "Stopped.");
  // Ending the exchange is not enough; the tool's process has to be gone as well.
  EXPECT_EQ(testing::fake_claudes_after(5s), 0);
}

TEST_F(AskController, RetryResetsTheAnswerAndCost) {
  std::string id = ask_and_finish("Q", claude_);
  // Gives the row a model and a price, so that the retry has something to clear. The update goes
  // past the state, which therefore has to reload before it is used.
  exec(fmt::format("UPDATE ask_exchange SET model = 'm', costUSD = 2 WHERE id = '{}'", id));
  state_->reload_exchanges();
  AskExchange before = stored(id);
  // A tool that hangs keeps the retry open until it is stopped, so the row is read in its reset
  // form.
  env_.set("FAKE_CLAUDE_SCRIPT", "hang");
  state_->ask(before.question, parse_ask_context_items(before), before, claude_, 7);
  AskExchange reset = stored(id);
  EXPECT_EQ(reset.answerMarkdown, "");
  EXPECT_EQ(reset.status, "pending");
  EXPECT_EQ(reset.model, std::nullopt);
  EXPECT_EQ(reset.costUSD, std::nullopt);
  // The retry reuses the row: place, creation time and context stay, and no second exchange is
  // added.
  EXPECT_EQ(reset.idx, before.idx);
  EXPECT_EQ(reset.createdAt, before.createdAt);
  EXPECT_EQ(reset.contextJSON, before.contextJSON);
  EXPECT_EQ(state_->exchanges.size(), 1u);
  state_->stop_running();
  ASSERT_TRUE(recorder_.wait_for_end(id, 2));
  EXPECT_EQ(testing::fake_claudes_after(5s), 0);
}

// Expects a single full rendering and tells whether it scrolls. The callers expect false, and
// since a missing or different update also gives false, the checks inside are what report it.
bool scrolls_to_end(const TranscriptUpdates& updates) {
  EXPECT_EQ(updates.size(), 1u);
  const auto* render =
      updates.empty() ? nullptr : std::get_if<TranscriptUpdate::Render>(&updates[0].value);
  EXPECT_TRUE(render);
  return render && render->scrollToEnd;
}

// A window that closes while the tool streams stops it and hands its state over: the text that
// had arrived and whatever the tool still sent before it stopped is stored as a stopped answer.
TEST_F(AskController, AnAnswerWhoseWindowClosedKeepsWhatTheToolStreamed) {
  // One piece of text and then silence leaves an answer that has begun but cannot end by itself.
  env_.set("FAKE_CLAUDE_SCRIPT",
           "out {\"type\":\"stream_event\",\"event\":{\"type\":\"content_block_delta\","
           "\"delta\":{\"type\":\"text_delta\",\"text\":\"Grace\"}}}\nhang");
  state_->ask("Q", {}, std::nullopt, claude_, 7);
  std::string id = last_exchange_id();
  std::vector<Recorder::Entry> arrived;
  // Polls for at most 500 × 10 ms, or five seconds, and stops at the first recorded event.
  for (int i = 0; i < 500 && arrived.empty(); ++i) {
    std::this_thread::sleep_for(10ms);
    arrived = recorder_.entries();
  }
  ASSERT_FALSE(arrived.empty()) << "the tool streamed nothing";
  for (auto& entry : arrived) state_->apply_event(entry.event, id, entry.target.session_id);
  // Marks where the remaining events begin: with one event applied here, the loop after the
  // hand-over starts at index 1, so "Grace" is not added twice.
  std::size_t applied = arrived.size();
  ASSERT_EQ(state_->running->answer, "Grace");

  ClosedWindowAnswers closed;
  // The state is moved away here, so from now on events go to `closed`, and the row is read with
  // plain SQL because `stored` needs the state's conversation.
  closed.keep(std::move(*state_));
  ASSERT_TRUE(recorder_.wait_for_end(id));
  auto entries = recorder_.entries();
  for (std::size_t i = applied; i < entries.size(); ++i) {
    EXPECT_TRUE(closed.apply_event(entries[i].event, id, entries[i].target.session_id));
  }
  // Once the end event is applied, nothing is kept for the closed window any longer.
  EXPECT_TRUE(closed.empty());
  EXPECT_EQ(rows(fmt::format(
                "SELECT answerMarkdown || ' / ' || status FROM ask_exchange WHERE id = '{}'", id)),
            std::vector<std::string>{"Grace / cancelled"});
  EXPECT_EQ(testing::fake_claudes_after(5s), 0);
}

// Another window deleted the conversation: neither a new question nor a retry may store rows
// that match nothing or start a paid answer, and the user hears why in the window's words.
TEST_F(AskController, AQuestionToAConversationDeletedElsewhereStartsNothing) {
  // The first round leaves no open conversation, so the question at the start of the second makes
  // a new one.
  for (bool retry : {false, true}) {
    SCOPED_TRACE(retry ? "retry" : "send");
    std::string id = ask_and_finish("Q", claude_);
    EXPECT_TRUE(state_->question_stored);
    // Copied before the deletion, because the retry needs an exchange whose row no longer exists.
    AskExchange earlier = stored(id);
    // Deleting directly in the database leaves the state unaware, as a deletion by another window
    // would.
    exec("DELETE FROM ask_session");
    // The earlier answer's events are still recorded, so the check compares with this number and
    // not with zero.
    std::size_t events = recorder_.entries().size();
    auto updates =
        state_->ask("Next", {}, retry ? std::optional(earlier) : std::nullopt, claude_, 7);
    EXPECT_FALSE(scrolls_to_end(updates));
    EXPECT_FALSE(state_->question_stored);
    EXPECT_EQ(state_->last_error, std::string(CONVERSATION_GONE_TEXT));
    EXPECT_FALSE(state_->running);
    EXPECT_FALSE(state_->session) << "the window follows the deletion";
    EXPECT_TRUE(state_->exchanges.empty());
    EXPECT_EQ(rows("SELECT count(*) FROM ask_session"), std::vector<std::string>{"0"});
    EXPECT_EQ(rows("SELECT count(*) FROM ask_exchange"), std::vector<std::string>{"0"});
    EXPECT_EQ(recorder_.entries().size(), events) << "no answer was started";
    EXPECT_EQ(testing::running_fake_claudes(), 0);
  }
}

TEST_F(AskController, OpenRouterWithoutAKeyFailsBeforeAnyThread) {
  // The failure is known when ask returns, so the test checks it without waiting, and the empty
  // recorder shows that no sink was used.
  state_->ask("Q", {}, std::nullopt, openrouter_, 7);
  std::string id = last_exchange_id();
  std::string no_key = OpenRouterError{OpenRouterError::NoKey{}}.message();
  EXPECT_EQ(stored(id).status, "error");
  EXPECT_EQ(state_->exchange_errors[id], no_key);
  EXPECT_EQ(state_->last_error, no_key);
  EXPECT_FALSE(state_->running);
  EXPECT_TRUE(recorder_.entries().empty());
  EXPECT_TRUE(std::filesystem::exists(state_->workspace / "CLAUDE.md"));
}

TEST_F(AskController, OpenRouterAnswerIsStoredWithItsModelAndCost) {
  auto http = scripted_answer();
  use_openrouter(http);
  state_->model_names["test/model"] = "Test Model";
  // Earlier exchanges: only the answered one goes into the history.
  std::string first = ask_and_finish("First?", openrouter_);
  for (const char* status : {"error", "cancelled"}) {
    std::string id = ask_and_finish(status, openrouter_);
    // The scripted client answers these questions normally, so their status is overwritten
    // afterwards. The state has to reload to see it before it builds the next history.
    exec(fmt::format("UPDATE ask_exchange SET status = '{}' WHERE id = '{}'", status, id));
  }
  state_->reload_exchanges();
  state_->ask("Last?", {}, std::nullopt, openrouter_, 7);
  EXPECT_EQ(state_->running->status_text, "Waiting for Test Model…");
  std::string last = last_exchange_id();
  finish(last);

  AskExchange row = stored(last);
  EXPECT_EQ(row.answerMarkdown, "Grace alone.");
  EXPECT_EQ(row.status, "done");
  EXPECT_EQ(row.model, "test/model");
  EXPECT_EQ(row.costUSD, 0.00042);
  auto seen = http->seen();
  // One request for each of the four questions.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen.back().url, "http://127.0.0.1:9/api/v1/chat/completions");
  auto body = json::parse_strict(*seen.back().body);
  ASSERT_TRUE(body);
  const auto& messages = (*body)["messages"];
  // The system text, "First?", its answer and "Last?" make four. With the failed and stopped
  // questions included there would be more.
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0]["role"], "system");
  EXPECT_EQ(messages[1]["role"], "user");
  EXPECT_NE(messages[1]["content"].get<std::string>().find("First?"), std::string::npos);
  EXPECT_EQ(messages[2]["content"], "Grace alone.");
  EXPECT_NE(messages[3]["content"].get<std::string>().find("Last?"), std::string::npos);
  EXPECT_EQ((*body)["model"], "test/model");
  (void)first;
}

// The unique copy is what is read, but the model is told the user's name for the file.
TEST_F(AskController, AttachedPdfGoesOutUnderTheUsersName) {
  auto http = scripted_answer();
  use_openrouter(http);
  auto pdf = root_.path() / "report.pdf";
  ASSERT_TRUE(write_file(pdf, "%PDF-1.4"));
  AskContextItem item{"item-1", AskContextKind::File, "report.pdf", path_to_utf8(pdf),
                      "report.pdf"};
  state_->ask("Q", {item}, std::nullopt, openrouter_, 7);
  finish(last_exchange_id());
  auto body = json::parse_strict(*http->seen().back().body);
  ASSERT_TRUE(body);
  const auto& content = (*body)["messages"].back()["content"];
  // The message holds two parts, and the attached file is the second.
  ASSERT_EQ(content.size(), 2u);
  EXPECT_EQ(content[1]["file"]["filename"], "report.pdf");
  // The copy in the conversation's folder goes by the name attachment_copy_name gives, while the
  // request above carries the user's name.
  EXPECT_TRUE(
      std::filesystem::exists(session_context_folder(state_->workspace, state_->session->id) /
                              "files" / attachment_copy_name(item)));
}

// A store that refuses a write: the question ends with the store's text and starts nothing.
TEST_F(AskController, RefusedConversationOrExchangeInsertStartsNothing) {
  // RAISE(ABORT) makes the insert fail with this text, which the window's error must then contain.
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON ask_session BEGIN SELECT RAISE(ABORT, 'no "
      "conversations'); END");
  EXPECT_FALSE(scrolls_to_end(state_->ask("Q", {}, std::nullopt, claude_, 7)));
  EXPECT_FALSE(state_->session);
  ASSERT_TRUE(state_->last_error);
  EXPECT_NE(state_->last_error->find("no conversations"), std::string::npos);
  EXPECT_EQ(rows("SELECT count(*) FROM ask_session"), std::vector<std::string>{"0"});

  exec("DROP TRIGGER refuse");
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON ask_exchange BEGIN SELECT RAISE(ABORT, 'no "
      "questions'); END");
  // This time the conversation is stored and only its question is refused. The conversation is not
  // taken back, which leaves one row there and none for exchanges.
  EXPECT_FALSE(scrolls_to_end(state_->ask("Q", {}, std::nullopt, claude_, 7)));
  ASSERT_TRUE(state_->session) << "the conversation made before stays";
  EXPECT_EQ(rows("SELECT count(*) FROM ask_session"), std::vector<std::string>{"1"});
  EXPECT_EQ(rows("SELECT count(*) FROM ask_exchange"), std::vector<std::string>{"0"});
  EXPECT_TRUE(state_->exchanges.empty());
  ASSERT_TRUE(state_->last_error);
  EXPECT_NE(state_->last_error->find("no questions"), std::string::npos);
  EXPECT_FALSE(state_->running);
  EXPECT_TRUE(recorder_.entries().empty());
  EXPECT_EQ(testing::running_fake_claudes(), 0);
}

// Retry clears the answer, then the price: when the second step fails the answer is already
// gone, so the exchange must not stay pending with nothing coming; when the first fails the
// stored answer stays as it was.
TEST_F(AskController, RetryWhoseResetFailsStartsNothing) {
  std::string id = ask_and_finish("Q", claude_);
  struct Case {
    const char* name;
    const char* refused_column;
    const char* answer;
    const char* status;
  };
  // When the price is refused, the answer has already been cleared, so the row ends as an error
  // with no text. When the answer is refused, nothing has changed yet and "Hello" stays done.
  const Case cases[] = {
      {"price reset refused", "costUSD", "", "error"},
      {"answer reset refused", "answerMarkdown", "Hello", "done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fires only for an update that sets the named column, which lets a case refuse one step of
    // the reset and let the other through.
    exec(
        fmt::format("CREATE TRIGGER refuse BEFORE UPDATE OF {} ON ask_exchange BEGIN SELECT "
                    "RAISE(ABORT, 'reset refused'); END",
                    c.refused_column));
    // Picks up the row that the previous round restored with SQL.
    state_->reload_exchanges();
    AskExchange before = stored(id);
    EXPECT_FALSE(scrolls_to_end(state_->ask(before.question, {}, before, claude_, 7)));
    AskExchange after = stored(id);
    EXPECT_EQ(after.answerMarkdown, c.answer);
    EXPECT_EQ(after.status, c.status);
    EXPECT_EQ(state_->exchanges.back().status, c.status);
    ASSERT_TRUE(state_->last_error);
    EXPECT_NE(state_->last_error->find("reset refused"), std::string::npos);
    EXPECT_EQ(state_->exchange_errors[id], *state_->last_error);
    EXPECT_FALSE(state_->running);
    EXPECT_EQ(recorder_.ends(id), 1) << "only the first answer ended";
    exec("DROP TRIGGER refuse");
    // Puts the row back for the next case. The trigger has to be dropped first, since one on
    // answerMarkdown would refuse this update too.
    exec(
        fmt::format("UPDATE ask_exchange SET answerMarkdown = 'Hello', status = 'done' WHERE "
                    "id = '{}'",
                    id));
  }
}

TEST_F(AskController, EveryFailureToStartEndsTheQuestionOnce) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool openrouter;
  };
  // The conversation's folder is a file: nothing can be written into it.
  auto folder_is_a_file = [&] {
    auto folder = session_folder_path(state_->workspace, state_->session->id);
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(write_file(folder, "not a folder"));
  };
  // The first three cases refuse a thread by its name, the next two let it start and break the
  // sink on the first streamed event, and the last fails over the folder. Each has to reach the
  // user as one end and a stored error.
  const Case cases[] = {
      {"thread cannot start", [] { refuse_worker_thread_for_tests("claude-ask"); }, false},
      {"pipe thread cannot start", [] { refuse_worker_thread_for_tests("claude-stderr"); }, false},
      {"request thread cannot start", [] { refuse_worker_thread_for_tests("openrouter-ask"); },
       true},
      {"OpenRouter answer fails inside", [this] { recorder_.throw_once(); }, true},
      {"Claude Code answer fails inside", [this] { recorder_.throw_once(); }, false},
      {"folder cannot be prepared", folder_is_a_file, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The key stays set for the later cases, but the settings passed to ask choose the provider.
    if (c.openrouter) use_openrouter(scripted_answer());
    c.arrange();
    state_->ask("Q", {}, std::nullopt, c.openrouter ? openrouter_ : claude_, 7);
    std::string id = last_exchange_id();
    ASSERT_TRUE(recorder_.wait_for_end(id));
    std::this_thread::sleep_for(100ms);  // nothing further may arrive
    EXPECT_EQ(recorder_.ends(id), 1);
    // The exchange may have been closed already when ask returned. Its events are applied only if
    // it still counts as running, and the checks below must hold either way.
    if (state_->running) finish(id);
    EXPECT_FALSE(state_->running);
    EXPECT_EQ(stored(id).status, "error");
    EXPECT_TRUE(state_->exchange_errors.contains(id));
    // Lifted after each case, so a refused name does not make the next one fail for the wrong
    // reason.
    refuse_worker_thread_for_tests(std::nullopt);
  }
  EXPECT_EQ(testing::fake_claudes_after(5s), 0);
}

TEST(AnswerEndGuard, PassesStreamEventsAndOneEnd) {
  // Collects events without a lock, since this test calls the guard from a single thread.
  struct Inner : AskEventSink {
    void send(AskEvent event) override { events.push_back(std::move(event)); }
    std::vector<AskEvent> events;
  };
  auto inner = std::make_shared<Inner>();
  AnswerEndGuard guard(inner);
  guard.send({AskEvent::Stream{{AskStreamEvent::TextDelta{"a"}}}});
  EXPECT_FALSE(guard.ended());
  guard.send({AskEvent::Finished{}});
  guard.send({AskEvent::Stream{{AskStreamEvent::TextDelta{"late"}}}});
  guard.send({AskEvent::Failed{{ClaudeRunError::Cancelled{}}}});
  guard.end_with_failure("never sent");
  // The first piece of text and Finished got through. The late text, the second end and the
  // closing failure were dropped, so an answer cannot change its outcome.
  ASSERT_EQ(inner->events.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<AskEvent::Finished>(inner->events[1].value));

  auto silent = std::make_shared<Inner>();
  AnswerEndGuard unended(silent);
  // With no end sent before, this call supplies one, so an exchange is not left waiting for an
  // answer that stopped silently.
  unended.end_with_failure("The answer ended without a result.");
  ASSERT_EQ(silent->events.size(), 1u);
  EXPECT_EQ(std::get<AskEvent::Failed>(silent->events[0].value).error.message(),
            "The answer ended without a result.");
}

TEST(AskTitle, CutsAtEightyCodePoints) {
  EXPECT_EQ(ask_title("Short question?"), "Short question?");
  std::string eighty(80, 'x');
  EXPECT_EQ(ask_title(eighty + "yz"), eighty);
  std::string wide;
  for (int i = 0; i < 81; ++i) wide += "\u05d0";
  // Each letter takes two bytes, so the 81 letters are 162 bytes and the 80 that are kept are 160.
  EXPECT_EQ(ask_title(wide), wide.substr(0, 160));
}

}  // namespace
}  // namespace corvanel
