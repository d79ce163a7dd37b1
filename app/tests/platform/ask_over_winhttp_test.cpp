// A question asked through the conversation state and answered by the local server over the
// real WinHTTP client: stored with its answer, model and cost.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "ai/ask_state.h"
#include "db_test_support.h"
#include "http_test_server.h"
#include "platform/http_win.h"

namespace corvanel {
namespace {

// Collects the events of one question under a lock, so that the test can block until the last one
// arrives and then replay them in order.
class QueueSink : public AskEventSink {
 public:
  void send(AskEvent event) override {
    std::lock_guard hold(lock);
    // Any event but Stream counts as the end. This is worked out before the move below, which may
    // leave the event's value emptied.
    bool end = !std::holds_alternative<AskEvent::Stream>(event.value);
    events.push_back(std::move(event));
    ended = ended || end;
    changed.notify_all();
  }
  std::mutex lock;
  std::condition_variable changed;
  std::vector<AskEvent> events;
  bool ended = false;
};

class AskOverWinHttp : public testing::HttpServerTest {};

TEST_F(AskOverWinHttp, AnsweredQuestionIsStoredWithItsCost) {
  testing::TempDir root;
  auto store = Store::open(DataFolder{root.path()});
  ASSERT_TRUE(store) << store.error().format_message();
  auto state = AskState::create(*store, DataFolder{root.path()}, std::make_shared<WinHttpClient>());
  ASSERT_TRUE(state);
  state->openrouter_api_base = url("/sse/");
  auto sink = std::make_shared<QueueSink>();
  AskSinkTarget bound;
  // Keeps the target's ids, because apply_event needs them later to match the queued events to
  // their exchange and session.
  state->sink_factory = [&](const AskSinkTarget& target) {
    bound = target;
    return sink;
  };
  testing::ScopedEnv env;
  env.set("CORVANEL_OPENROUTER_KEY", "sk-local");
  ClaudeSettings settings;
  settings.provider = AssistantProvider::OpenRouter;
  settings.openRouterModel = "test/model";  // a fixed model: no automatic check goes out

  state->ask("Who wrote Romans?", {}, std::nullopt, settings, 1);
  ASSERT_TRUE(state->running);
  {
    std::unique_lock hold(sink->lock);
    // The predicate also covers an end that came before the wait began. Waiting releases the lock
    // so that send can get in, and after 30 seconds the test fails instead of hanging.
    ASSERT_TRUE(
        sink->changed.wait_for(hold, std::chrono::seconds(30), [&] { return sink->ended; }));
  }
  // The sink only queues, so this replay is what hands the events to the state.
  for (const auto& event : sink->events)
    state->apply_event(event, bound.exchange_id, bound.session_id);
  EXPECT_FALSE(state->running);

  ASSERT_EQ(state->exchanges.size(), 1u);
  const AskExchange& stored = state->exchanges[0];
  EXPECT_EQ(stored.status, "done");
  EXPECT_TRUE(stored.answerMarkdown.starts_with("You said: ")) << stored.answerMarkdown;
  EXPECT_TRUE(stored.answerMarkdown.ends_with("Who wrote Romans?")) << stored.answerMarkdown;
  EXPECT_EQ(stored.model, "test/model");
  // An exact comparison of doubles: a cost rounded on the way would fail.
  EXPECT_EQ(stored.costUSD, 0.00042);
}

}  // namespace
}  // namespace corvanel
