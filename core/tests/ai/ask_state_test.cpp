/*
 * Drives AskState through the life of an answer against a real store and a temporary data folder,
 * then checks the stored rows, the transcript file and the updates meant for the page. The fixture
 * marks exchange e1 as running, feeds it stream events by hand and ends it with Finished or
 * Failed, so nothing has to be asked of a provider. Text gathers in memory while it streams; the
 * end event writes the row and the transcript and clears the running answer. Further cases cover
 * changes that other windows make in the same store, and windows that close before their answer
 * ends. Two cases check the transcript's text and its replacement on disk without the fixture.
 */
#include "ai/ask_state.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

#include "db_test_support.h"
#include "log_capture.h"
#include "util/platform.h"

namespace corvanel {
namespace {

using namespace std::chrono_literals;

// Each test starts with conversation 's' open, holding e0 (done, priced at 0.25) and e1 (pending).
// Tests reach into the public fields of state_ to set up what they need, and use exec() to play
// another window, since that changes the store without state_ knowing.
class AskStateTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The rows go in before make_state(), because the state opens the newest conversation and
    // reads its exchanges when it is created.
    exec(
        "INSERT INTO ask_session VALUES ('s', NULL, 'First', '2026-02-03 04:05:06.789', "
        "'2026-02-03 04:05:06.789')");
    add_exchange("e0", 0, "done", "'Earlier'", "'x/model'", "0.25");
    add_exchange("e1", 1, "pending", "''", "NULL", "NULL");
    make_state();
  }
  // The answer, model and cost are pasted in as SQL, so callers pass quoted text such as "'A'" or
  // the word NULL. The idx also becomes the last digit of the seconds, so it has to stay between 0
  // and 9 to give a proper time. The values follow the order of ASK_EXCHANGE_COLUMNS, and doubled
  // braces are fmt's way to write one.
  void add_exchange(const std::string& id, int idx, const std::string& status,
                    const std::string& answer, const std::string& model, const std::string& cost) {
    exec(fmt::format(
        "INSERT INTO ask_exchange ({}) VALUES ('{}', 's', {}, 'Q{}', {}, "
        "'[{{\"id\":\"c\",\"kind\":\"passage\",\"label\":\"John 3:16\",\"content\":\"\"}}]', "
        "'2026-02-03 04:05:0{}.000', '{}', {}, {})",
        ASK_EXCHANGE_COLUMNS, id, idx, idx, answer, idx, status, model, cost));
  }
  // Builds a fresh state from what the store holds now; tests call it again after the old state
  // was moved away or the rows were replaced.
  void make_state() {
    auto created = AskState::create(store_, DataFolder{root_.path()}, nullptr);
    ASSERT_TRUE(created) << created.error().format_message();
    state_ = std::make_unique<AskState>(std::move(*created));
    // The refresh limit reads time through this hook, so tests step clock_ instead of sleeping.
    // The lambda points at the fixture, which still exists when a state has been moved into a
    // ClosedWindowAnswers local to a test.
    state_->monotonic_now = [this] { return clock_; };
  }
  // Follows exchange e1 as a Claude Code answer (model absent) or an OpenRouter one.
  void run_e1(std::optional<std::string> model = std::nullopt) {
    // Both kinds of answer get a ClaudeRun handle, so run_of_e1() works for either. The values are
    // positional and must follow the order of RunningAnswer's fields. A repeated call starts e1
    // afresh with no text, even when its row is already done.
    state_->running = RunningAnswer{std::nullopt, "e1",         "",
                                    "Thinking…",  {},           std::nullopt,
                                    model,        std::nullopt, AnswerRequest{ClaudeRun::create()},
                                    "s"};
  }
  // Returns a shared owner, so a test can still ask whether the run was cancelled after the state
  // has been moved or has dropped it. It needs a running answer: call run_e1() first.
  std::shared_ptr<ClaudeRun> run_of_e1() {
    return std::get<std::shared_ptr<ClaudeRun>>(state_->running->request.handle);
  }
  static AskEvent delta(std::string text) {
    return {AskEvent::Stream{{AskStreamEvent::TextDelta{std::move(text)}}}};
  }
  // The ids name the answer the event belongs to. They are fixed to e1 in 's', the one run_e1()
  // sets up; tests of other ids call apply_event themselves.
  TranscriptUpdates apply(AskStreamEvent event) {
    return state_->apply_event({AskEvent::Stream{std::move(event)}}, "e1", "s");
  }
  TranscriptUpdates end(AskEvent event) { return state_->apply_event(event, "e1", "s"); }
  // Reads the store, not state_->exchanges, so it proves that the answer was saved. An unknown id
  // gives an empty exchange, which then fails the caller's comparison.
  AskExchange stored(const std::string& id) {
    auto rows = ask_exchanges(*store_, "s");
    EXPECT_TRUE(rows);
    for (const auto& exchange : *rows) {
      if (exchange.id == id) return exchange;
    }
    return {};
  }
  std::filesystem::path transcript_path() {
    return root_.path() / "claude-workspace" / "sessions" / "s" / "transcript.json";
  }
  // Counts updates of single exchanges only; a redraw of the whole conversation adds nothing.
  static int updates_of_exchange(const TranscriptUpdates& updates) {
    int count = 0;
    for (const auto& update : updates) {
      count += std::holds_alternative<TranscriptUpdate::UpdateExchange>(update.value);
    }
    return count;
  }
  // The ids of the exchanges sent one by one, each checked to scroll the page to its end.
  static std::vector<std::string> sent_ids(const TranscriptUpdates& updates) {
    std::vector<std::string> ids;
    for (const auto& update : updates) {
      const auto* one = std::get_if<TranscriptUpdate::UpdateExchange>(&update.value);
      // A whole redraw gives a text that is no exchange id, so the comparison fails with a message
      // that says what happened.
      if (!one) return {"(the whole conversation)"};
      EXPECT_TRUE(one->scrollToEnd);
      ids.push_back(one->exchange["id"]);
    }
    return ids;
  }
  // Expects exactly one update, a whole redraw; std::get throws on the other kind. The reference
  // points into the argument, so a caller that passes a temporary has to use or copy the result in
  // the same statement.
  static const TranscriptUpdate::Render& render(const TranscriptUpdates& updates) {
    EXPECT_EQ(updates.size(), 1u);
    return std::get<TranscriptUpdate::Render>(updates.at(0).value);
  }

  std::chrono::steady_clock::time_point clock_{};
  std::unique_ptr<AskState> state_;
};

TEST_F(AskStateTest, OpensTheNewestConversation) {
  ASSERT_TRUE(state_->session);
  EXPECT_EQ(state_->session->id, "s");
  EXPECT_EQ(state_->exchanges.size(), 2u);
  EXPECT_EQ(state_->workspace, root_.path() / "claude-workspace");
}

// Events are matched by exchange id. One that comes while nothing runs, or that names e0 while e1
// runs, must neither add text nor end the answer.
TEST_F(AskStateTest, EventsOfAnotherAnswerChangeNothing) {
  EXPECT_TRUE(apply({AskStreamEvent::TextDelta{"x"}}).empty());
  run_e1();
  EXPECT_TRUE(
      state_->apply_event({AskEvent::Stream{{AskStreamEvent::TextDelta{"x"}}}}, "e0", "s").empty());
  EXPECT_TRUE(state_->apply_event({AskEvent::Finished{}}, "e0", "s").empty());
  ASSERT_TRUE(state_->running);
  EXPECT_EQ(state_->running->answer, "");
  EXPECT_EQ(stored("e1").status, "pending");
}

// The text arrives at 0, 10, 79 and 80 ms. The first piece is sent, the next two only gather, and
// the fourth is sent with all that gathered, "abcd", because exactly 80 ms have passed since the
// last refresh.
TEST_F(AskStateTest, TextRefreshesThePageAtMostEveryEightyMilliseconds) {
  run_e1();
  EXPECT_EQ(updates_of_exchange(apply({AskStreamEvent::TextDelta{"a"}})), 1);
  clock_ += 10ms;
  EXPECT_TRUE(apply({AskStreamEvent::TextDelta{"b"}}).empty());
  clock_ += 69ms;
  EXPECT_TRUE(apply({AskStreamEvent::TextDelta{"c"}}).empty());
  clock_ += 1ms;
  auto later = apply({AskStreamEvent::TextDelta{"d"}});
  ASSERT_EQ(updates_of_exchange(later), 1);
  const auto& object = std::get<TranscriptUpdate::UpdateExchange>(later[0].value).exchange;
  EXPECT_EQ(object["answer"], "abcd");
  EXPECT_EQ(object["streaming"], true);
  // The answer began with the status "Thinking…"; once text has arrived, the view carries no
  // status.
  EXPECT_FALSE(object.contains("statusText"));

  // Activity shows at once; an empty label is ignored.
  clock_ += 1ms;
  EXPECT_TRUE(apply({AskStreamEvent::Activity{"k", ""}}).empty());
  // Sent only 1 ms after the last refresh: activity does not wait for the 80 ms.
  auto activity = apply({AskStreamEvent::Activity{"k", "Searching the web…"}});
  ASSERT_EQ(updates_of_exchange(activity), 1);
  EXPECT_EQ(std::get<TranscriptUpdate::UpdateExchange>(activity[0].value).exchange["statusText"],
            "Searching the web…");
}

// The result's own text wins, then the last message, then the streamed text. A cost is stored only
// when the answer has a model: the first case reports 0.5 without one and stores none.
TEST_F(AskStateTest, FinishedSavesTheBestAnswerTextAndOnlyOpenRouterCosts) {
  struct Case {
    std::optional<std::string> model;
    std::vector<AskStreamEvent> events;
    const char* answer;
    std::optional<double> cost;
  };
  const Case cases[] = {
      {std::nullopt,
       {{AskStreamEvent::TextDelta{"streamed"}},
        {AskStreamEvent::MessageText{"message"}},
        {AskStreamEvent::Result{0.5, "result", std::nullopt, std::nullopt, false}}},
       "result",
       std::nullopt},
      {"x/m",
       {{AskStreamEvent::MessageText{"one"}},
        {AskStreamEvent::MessageText{"two"}},
        {AskStreamEvent::Result{0.5, "", std::nullopt, std::nullopt, false}}},
       "two",
       0.5},
      {"x/m", {{AskStreamEvent::TextDelta{"only streamed"}}}, "only streamed", std::nullopt},
  };
  for (const Case& c : cases) {
    run_e1(c.model);
    for (const auto& event : c.events) apply(event);
    auto updates = end({AskEvent::Finished{}});
    EXPECT_FALSE(state_->running);
    ASSERT_EQ(updates.size(), 1u);
    // The first answer to end redraws everything, since the page has been given nothing yet. Later
    // rounds run e1 again on the same state and send only that exchange.
    if (const auto* whole = std::get_if<TranscriptUpdate::Render>(&updates[0].value)) {
      EXPECT_TRUE(whole->scrollToEnd);
    } else {
      EXPECT_EQ(sent_ids(updates), std::vector<std::string>{"e1"});
    }
    AskExchange row = stored("e1");
    EXPECT_EQ(row.answerMarkdown, c.answer);
    EXPECT_EQ(row.status, "done");
    EXPECT_EQ(row.model, c.model);
    EXPECT_EQ(row.costUSD, c.cost) << c.answer;
  }
}

// Unlike a finished answer, which keeps one text, a stopped one keeps everything that arrived: the
// messages that are not empty and then the unfinished text, joined by blank lines.
TEST_F(AskStateTest, StoppedAnswerKeepsItsPartsAndSaysStopped) {
  testing::LogCapture log;
  state_->last_error = "older";
  run_e1("x/m");
  apply({AskStreamEvent::MessageText{"A"}});
  apply({AskStreamEvent::MessageText{""}});
  apply({AskStreamEvent::MessageText{"B"}});
  apply({AskStreamEvent::TextDelta{"C"}});
  auto updates = end({AskEvent::Failed{{ClaudeRunError::Cancelled{}}}});
  AskExchange row = stored("e1");
  EXPECT_EQ(row.answerMarkdown, "A\n\nB\n\nC");
  EXPECT_EQ(row.status, "cancelled");
  EXPECT_EQ(row.model, "x/m");
  EXPECT_EQ(row.costUSD, std::nullopt);
  // Stopping is no failure, so last_error keeps its earlier value and "Stopped." appears on the
  // exchange alone.
  EXPECT_EQ(state_->last_error, "older");
  EXPECT_EQ(render(updates).exchanges.at(1)["error"], "Stopped.");
  auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().ends_with("Ask AI: Stopped.")) << lines.back();
}

TEST_F(AskStateTest, FailedAnswerWithNothingStreamedSavesAnEmptyError) {
  run_e1();
  end({AskEvent::Failed{{ClaudeRunError::Message{"It broke."}}}});
  EXPECT_EQ(stored("e1").answerMarkdown, "");
  EXPECT_EQ(stored("e1").status, "error");
  EXPECT_EQ(state_->last_error, "It broke.");
  // The message is held in memory, for the panel and for the exchange; the row itself gets the
  // status "error" and an empty answer.
  EXPECT_EQ(state_->exchange_errors["e1"], "It broke.");
}

TEST_F(AskStateTest, TranscriptIsWrittenAfterEachAnswer) {
  run_e1();
  apply({AskStreamEvent::SessionId{"claude-1"}});
  // The quotes in the answer make the transcript show its JSON escaping.
  apply({AskStreamEvent::Result{std::nullopt, "Answer \"quoted\"", std::nullopt, std::nullopt,
                                false}});
  end({AskEvent::Finished{}});
  auto written = read_file(transcript_path());
  ASSERT_TRUE(written);
  auto golden = read_file(testing::source_path("tests/fixtures/ask/transcript.json"));
  ASSERT_TRUE(golden);
  // Compared byte for byte, so spacing and key order count. The rows from SetUp are part of the
  // expected text: changing them there means changing the fixture file too.
  EXPECT_EQ(*written, *golden);
  EXPECT_EQ(state_->session->claudeSessionId, "claude-1");
  // Nothing but the transcript is left in the folder: the temporary file was renamed over it.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(transcript_path().parent_path()))
    ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(AskTranscript, AReplacementThatCanNotBeFlushedKeepsTheEarlierTranscript) {
  testing::TempDir dir;
  auto path = dir / "transcript.json";
  ASSERT_TRUE(write_file(path, "earlier"));
  // Declared after the first write, which has to succeed. From here the flush fails, so the
  // replacement must report false, leave the old text and remove its temporary file.
  testing::FailingWrites failing(WriteStep::Flush);
  EXPECT_FALSE(replace_file_contents(path, "later"));
  EXPECT_EQ(read_file(path).value_or(""), "earlier");
  EXPECT_EQ(testing::entry_names(dir.path()), std::vector<std::string>{"transcript.json"});
}

TEST(AskTranscript, TimesAndCostsAsStored) {
  AskSession session{"s", std::nullopt, "T", "c", "u"};
  // The three exchanges cover odd stored values. A time of the form "2026-01-02 03:04:05" is
  // rewritten with "T" and "Z", while one without seconds or one that already has a "T" is written
  // as it stands. JSON has no infinity, so such a cost becomes null, whereas 0.0 stays a number.
  std::vector<AskExchange> exchanges = {
      {"a", "s", 0, "Q", "A", std::nullopt, "2026-01-02 03:04", "done", std::nullopt,
       std::numeric_limits<double>::infinity()},
      {"b", "s", 1, "Q", "A", "bad", "2026-01-02T03:04:05.000", "done", "m", 0.0},
      {"c", "s", 2, "Q", "A", "[]", "2026-01-02 03:04:05", "odd", std::nullopt, std::nullopt},
  };
  std::string text = transcript_json(session, exchanges);
  EXPECT_NE(text.find(R"("createdAt": "2026-01-02 03:04",)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("createdAt": "2026-01-02T03:04:05.000",)"), std::string::npos);
  EXPECT_NE(text.find(R"("createdAt": "2026-01-02T03:04:05Z",)"), std::string::npos);
  EXPECT_NE(text.find(R"("costUSD": null,)"), std::string::npos);
  EXPECT_NE(text.find(R"("costUSD": 0.0,)"), std::string::npos);
  EXPECT_NE(text.find(R"("context": [],)"), std::string::npos);
  EXPECT_NE(text.find(R"("claudeSessionId": "",)"), std::string::npos);
  EXPECT_FALSE(text.ends_with("\n"));
}

// An exchange without a model shows no meta line, yet its cost still counts. After e2 the total is
// 0.25 + 0.0001 = 0.2501; e3 adds 0.5 and e4 1.25, giving 2.0001, which is shown as $2.00. On the
// first exchange the total would only repeat its own cost, so it is left out.
TEST_F(AskStateTest, MetaLinesAddUpTheConversationSoFar) {
  add_exchange("e2", 2, "done", "'A'", "'x/model'", "NULL");
  add_exchange("e3", 3, "done", "'A'", "NULL", "0.5");
  add_exchange("e4", 4, "done", "'A'", "'y/model'", "1.25");
  add_exchange("e5", 5, "done", "'A'", "'y/model'", "NULL");
  exec("UPDATE ask_exchange SET costUSD = 0.0001 WHERE id = 'e1'");
  // exec() changed only the store; the views are built from the exchanges in memory, so these must
  // be read again first.
  state_->reload_exchanges();
  state_->model_names["x/model"] = "Model X";
  auto views = render(state_->exchange_views(false)).exchanges;
  ASSERT_EQ(views.size(), 6u);
  EXPECT_EQ(views[0]["meta"], "Model X · $0.2500");
  EXPECT_FALSE(views[1].contains("meta"));  // priced but no model
  EXPECT_EQ(views[2]["meta"], "Model X · cost not reported · conversation so far $0.2501");
  EXPECT_FALSE(views[3].contains("meta"));
  // model_names has no entry for "y/model", so the id itself is shown.
  EXPECT_EQ(views[4]["meta"], "y/model · $1.25 · conversation so far $2.00");
  EXPECT_EQ(views[5]["meta"], "y/model · cost not reported · conversation so far $2.00");

  state_->show_cost = false;
  state_->ai_ready = false;
  views = render(state_->exchange_views(true)).exchanges;
  EXPECT_FALSE(views[0].contains("meta"));
  EXPECT_EQ(views[0]["saveDisabled"], SAVE_NEEDS_ASK_TEXT);
}

// The state remembers which views the page was last given and, when an answer ends, sends the ones
// that differ. The steps build on each other: each run_e1() starts from what the step before left
// drawn.
TEST_F(AskStateTest, AnAnswersEndSendsThePageOnlyTheExchangesItChanged) {
  add_exchange("e2", 2, "done", "'Later'", "'y/model'", "1.0");
  add_exchange("e3", 3, "done", "'Last'", "NULL", "NULL");
  state_->reload_exchanges();
  using Ids = std::vector<std::string>;
  // Nothing drawn yet: the page is given the whole conversation.
  run_e1();
  EXPECT_TRUE(render(end({AskEvent::Finished{}})).scrollToEnd);

  run_e1();
  apply({AskStreamEvent::TextDelta{"New answer"}});
  auto updates = end({AskEvent::Finished{}});
  EXPECT_EQ(sent_ids(updates), Ids{"e1"});
  const json::Value& view = std::get<TranscriptUpdate::UpdateExchange>(updates[0].value).exchange;
  // A view sent alone must equal the same exchange in a whole redraw, or the page would depend on
  // the way it was updated.
  EXPECT_EQ(view, render(state_->exchange_views(true)).exchanges.at(1));
  EXPECT_EQ(view["answer"], "New answer");
  EXPECT_EQ(view["streaming"], false);

  // A priced answer changes the conversation's running total under every later priced one.
  run_e1("x/model");
  apply({AskStreamEvent::Result{0.5, "Priced", std::nullopt, std::nullopt, false}});
  updates = end({AskEvent::Finished{}});
  // e1 now adds 0.5, so the total under e2 grows from 1.25 to 0.25 + 0.5 + 1.0 = 1.75. e3 has no
  // model and so no meta line to change.
  EXPECT_EQ(sent_ids(updates), (Ids{"e1", "e2"}));
  EXPECT_EQ(std::get<TranscriptUpdate::UpdateExchange>(updates[1].value).exchange["meta"],
            "y/model · $1.00 · conversation so far $1.75");

  // What another window added or changed in the conversation is sent too; one it deleted, or a
  // setting the views depend on, draws the whole conversation again.
  exec("UPDATE ask_exchange SET answerMarkdown = 'Edited' WHERE id = 'e3'");
  add_exchange("e4", 4, "done", "'Elsewhere'", "NULL", "NULL");
  run_e1("x/model");
  EXPECT_EQ(updates_of_exchange(apply({AskStreamEvent::TextDelta{"Pri"}})), 1);
  // The same cost as before leaves the total at 1.75, so e2 is not sent again. e3 and e4 are,
  // because the end of an answer reads the exchanges from the store.
  apply({AskStreamEvent::Result{0.5, "Priced", std::nullopt, std::nullopt, false}});
  EXPECT_EQ(sent_ids(end({AskEvent::Finished{}})), (Ids{"e1", "e3", "e4"}));
  // The conversation's file is still a whole copy of what is stored, the other window's part too.
  auto rows = ask_exchanges(*store_, "s");
  ASSERT_TRUE(rows);
  EXPECT_EQ(read_file(transcript_path()).value_or(""), transcript_json(*state_->session, *rows));
  exec("DELETE FROM ask_exchange WHERE id = 'e3'");
  run_e1();
  // A deleted exchange cannot be expressed as an update of single ones, so the four that remain
  // are drawn anew.
  EXPECT_EQ(render(end({AskEvent::Finished{}})).exchanges.size(), 4u);
  state_->model_names["x/model"] = "Model X";
  run_e1();
  EXPECT_EQ(render(end({AskEvent::Finished{}})).exchanges.size(), 4u);
  run_e1();
  EXPECT_EQ(sent_ids(end({AskEvent::Failed{{ClaudeRunError::Message{"It broke."}}}})), Ids{"e1"});
}

// Opening another conversation drops the errors noted for the old one. Opening one that is gone
// fails and leaves the current one open.
TEST_F(AskStateTest, OpeningAndDeletingConversations) {
  exec("INSERT INTO ask_session VALUES ('t', NULL, 'Other', 'c', '2000-01-01')");
  state_->exchange_errors["e0"] = "old";
  auto opened = state_->open_session("t");
  ASSERT_TRUE(opened);
  EXPECT_EQ(state_->session->id, "t");
  EXPECT_TRUE(state_->exchanges.empty());
  EXPECT_TRUE(state_->exchange_errors.empty());

  exec("DELETE FROM ask_session WHERE id = 't'");
  auto gone = state_->open_session("t");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().format_message(), "This conversation no longer exists.");
  EXPECT_EQ(state_->session->id, "t");

  ASSERT_TRUE(state_->open_session("s"));
  auto folder = root_.path() / "claude-workspace" / "sessions";
  std::filesystem::create_directories(folder / "s" / "context");
  std::filesystem::create_directories(folder / "u");
  exec("INSERT INTO ask_session VALUES ('u', NULL, 'Third', 'c', '2000-01-01')");
  auto other = state_->delete_session("u");
  ASSERT_TRUE(other);
  // 'u' was not the open conversation, so its row and folder go but the page has nothing to
  // redraw.
  EXPECT_TRUE(other->empty());
  EXPECT_FALSE(std::filesystem::exists(folder / "u"));
  EXPECT_EQ(state_->recent_sessions.size(), 1u);

  state_->pending_context.push_back({"p", AskContextKind::Notes, "N", "", std::nullopt});
  EXPECT_EQ(render(state_->exchange_views(false)).session_id, "s");
  auto open = state_->delete_session("s");
  ASSERT_TRUE(open);
  EXPECT_TRUE(render(*open).exchanges.empty());
  EXPECT_EQ(render(*open).session_id, std::nullopt);
  EXPECT_FALSE(state_->session);
  // Deleting the open conversation also drops the chips waiting for the next question; a deletion
  // made elsewhere keeps them, as follow_deleted_session shows further down.
  EXPECT_TRUE(state_->pending_context.empty());
  EXPECT_FALSE(std::filesystem::exists(folder / "s"));
  EXPECT_TRUE(rows("SELECT id FROM ask_exchange").empty());
}

// The id is used as a folder name below "sessions", so ".." would lead to the workspace and
// "../.." to the data folder with library.sqlite. The call still succeeds: the refusal to delete
// the folder is only logged.
TEST_F(AskStateTest, SessionFoldersOutsideTheWorkspaceAreNeverDeleted) {
  testing::LogCapture log;
  std::filesystem::create_directories(root_.path() / "claude-workspace" / "sessions");
  for (const char* id : {"", "..", "../.."}) {
    ASSERT_TRUE(state_->delete_session(id));
    auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().ends_with(
        "Ask: deleting session folder: Refusing to delete a folder outside the Claude workspace"))
        << id;
  }
  EXPECT_TRUE(std::filesystem::exists(root_.path() / "claude-workspace" / "sessions"));
  EXPECT_TRUE(std::filesystem::exists(root_.path() / "library.sqlite"));
}

// The numbers are not closed up after a deletion, so e1 keeps idx 1 although it is now first in
// the list.
TEST_F(AskStateTest, DeletingAnExchangeKeepsTheOthersIdxAndItsError) {
  state_->exchange_errors["e0"] = "Stopped.";
  auto updates = state_->delete_exchange("e0");
  ASSERT_TRUE(updates);
  ASSERT_EQ(state_->exchanges.size(), 1u);
  EXPECT_EQ(state_->exchanges[0].idx, 1);
  EXPECT_EQ(state_->exchange_errors.count("e0"), 1u);
}

// Ids need not be unique among the waiting items: both "a" items go at once, and an unknown id
// changes nothing.
TEST_F(AskStateTest, RemovingAContextItemRemovesEveryItemWithItsId) {
  state_->pending_context = {{"a", AskContextKind::Notes, "1", "", std::nullopt},
                             {"b", AskContextKind::Notes, "2", "", std::nullopt},
                             {"a", AskContextKind::Notes, "3", "", std::nullopt}};
  state_->remove_context_item("zzz");
  EXPECT_EQ(state_->pending_context.size(), 3u);
  state_->remove_context_item("a");
  ASSERT_EQ(state_->pending_context.size(), 1u);
  EXPECT_EQ(state_->pending_context[0].label, "2");
}

TEST_F(AskStateTest, NewConversationStopsTheRunningAnswerButKeepsFollowingIt) {
  run_e1();
  auto run = std::get<std::shared_ptr<ClaudeRun>>(state_->running->request.handle);
  state_->new_conversation();
  EXPECT_TRUE(run->is_cancelled());
  // Cancelling only asks the run to stop. The answer has to stay in `running` until its Failed
  // event comes, or its end would match nothing and the row would stay pending.
  ASSERT_TRUE(state_->running);
  EXPECT_FALSE(state_->session);
  // The stopped answer still ends and is saved, though another conversation is shown.
  end({AskEvent::Failed{{ClaudeRunError::Cancelled{}}}});
  EXPECT_FALSE(state_->running);
  EXPECT_EQ(stored("e1").status, "cancelled");
}

// A window that closes while its answer streams hands its state over: what arrived and what
// still arrives is stored by the answer's end, or at once when the process cannot wait.
TEST_F(AskStateTest, AnAnswerWhoseWindowClosedIsStoredAsStopped) {
  run_e1();
  auto run = run_of_e1();
  apply({AskStreamEvent::TextDelta{"Part"}});
  ClosedWindowAnswers closed;
  // keep() takes the state over and cancels its run. After the move state_ must not be used until
  // make_state() builds a new one.
  closed.keep(std::move(*state_));
  EXPECT_TRUE(run->is_cancelled());
  ASSERT_FALSE(closed.empty());
  EXPECT_FALSE(closed.apply_event(delta("x"), "other", "s")) << "not a kept answer's event";
  EXPECT_TRUE(closed.apply_event(delta(" more"), "e1", "s"));
  // Text that still arrives is only gathered; the row changes when the answer ends.
  EXPECT_EQ(stored("e1").status, "pending");
  EXPECT_TRUE(closed.apply_event({AskEvent::Failed{{ClaudeRunError::Cancelled{}}}}, "e1", "s"));
  EXPECT_TRUE(closed.empty());
  EXPECT_EQ(stored("e1").answerMarkdown, "Part more");
  EXPECT_EQ(stored("e1").status, "cancelled");
  EXPECT_TRUE(std::filesystem::exists(transcript_path()));

  make_state();
  run_e1();
  apply({AskStreamEvent::MessageText{"Half"}});
  closed.keep(std::move(*state_));
  // The way out when no end event can be waited for: the row is written at once as stopped, and a
  // Finished that comes later finds no answer to apply to.
  closed.store_stopped_answers();
  EXPECT_TRUE(closed.empty());
  EXPECT_EQ(stored("e1").answerMarkdown, "Half");
  EXPECT_EQ(stored("e1").status, "cancelled");
  EXPECT_FALSE(closed.apply_event({AskEvent::Finished{}}, "e1", "s")) << "a late end is dropped";

  make_state();
  closed.keep(std::move(*state_));
  EXPECT_TRUE(closed.empty()) << "a window with nothing running leaves nothing to keep";
}

TEST_F(AskStateTest, AConversationDeletedElsewhereIsFollowedAndItsAnswerWritesNothing) {
  auto folder = transcript_path().parent_path();
  exec("INSERT INTO ask_session VALUES ('t', NULL, 'Other', 'c', '2000-01-01')");
  run_e1();
  auto run = run_of_e1();
  // The window reacts only when the id is that of its open conversation; for 't' the run goes on
  // and 's' stays open.
  EXPECT_TRUE(state_->follow_deleted_session("t").empty()) << "another conversation's deletion";
  EXPECT_FALSE(run->is_cancelled());
  EXPECT_EQ(state_->session->id, "s");

  state_->pending_context.push_back({"p", AskContextKind::Notes, "N", "", std::nullopt});
  exec("DELETE FROM ask_session WHERE id = 's'");
  // The row is already gone from the store at this point; the call makes the window follow by
  // cancelling the run, closing the conversation and reading the list again.
  auto updates = state_->follow_deleted_session("s");
  EXPECT_TRUE(run->is_cancelled());
  EXPECT_FALSE(state_->session);
  EXPECT_TRUE(render(updates).exchanges.empty());
  EXPECT_EQ(state_->pending_context.size(), 1u) << "the next question's chips stay";
  EXPECT_EQ(state_->recent_sessions.size(), 1u);
  end({AskEvent::Failed{{ClaudeRunError::Cancelled{}}}});
  EXPECT_FALSE(state_->running);
  // Writing the transcript would have created this folder, so its absence shows that the late end
  // wrote no file for a deleted conversation.
  EXPECT_FALSE(std::filesystem::exists(folder));

  // An answer that ends before its window heard of the deletion writes nothing either.
  exec("INSERT INTO ask_session VALUES ('s', NULL, 'First', 'c', '2100-01-01')");
  add_exchange("e1", 1, "pending", "''", "NULL", "NULL");
  make_state();
  run_e1();
  exec("DELETE FROM ask_session WHERE id = 's'");
  // Here no follow_deleted_session call came first: the end itself finds the conversation missing,
  // closes it and sends an empty page.
  updates = end({AskEvent::Finished{}});
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_FALSE(state_->session);
  EXPECT_TRUE(render(updates).exchanges.empty());
}

TEST_F(AskStateTest, AConversationChangedElsewhereIsReadAgainAndAGoneExchangeStopsItsAnswer) {
  exec("INSERT INTO ask_session VALUES ('t', NULL, 'Other', 'c', '2000-01-01')");
  run_e1();
  auto run = run_of_e1();
  // Added behind the state's back, so the window still counts two exchanges until it is told that
  // 's' changed.
  add_exchange("e2", 2, "pending", "''", "NULL", "NULL");
  EXPECT_TRUE(state_->follow_changed_session("t").empty()) << "another conversation changed";
  EXPECT_EQ(state_->exchanges.size(), 2u);
  EXPECT_EQ(state_->recent_sessions.size(), 2u) << "the list is read again all the same";

  auto updates = state_->follow_changed_session("s");
  EXPECT_EQ(render(updates).exchanges.size(), 3u);
  EXPECT_FALSE(run->is_cancelled()) << "its exchange is still there";

  exec("DELETE FROM ask_exchange WHERE id = 'e1'");
  updates = state_->follow_changed_session("s");
  EXPECT_EQ(render(updates).exchanges.size(), 2u);
  // With its exchange gone the answer has no row to be saved in, so the run is stopped.
  EXPECT_TRUE(run->is_cancelled());
}

}  // namespace
}  // namespace corvanel
