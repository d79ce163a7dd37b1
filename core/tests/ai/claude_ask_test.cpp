/*
 * Runs Ask AI questions against a fake Claude tool and checks the events that reach the sink. The
 * fixture hands the tool a script through the environment, run_claude_ask starts it and turns its
 * output into events, and the recording sink keeps them. The rule behind nearly all cases is that
 * stream events may come first and exactly one terminal event comes last, whether the run
 * succeeds, fails or is stopped. Cases that leave the tool hanging also check that no process
 * stays behind. The script and the presence value are state shared by the process.
 */
#include "ai/claude_ask.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "ai/claude_locator.h"
#include "ai/fake_claude_support.h"
#include "ai/worker_thread.h"
#include "test_support.h"

namespace corvanel {
namespace {

using namespace std::chrono_literals;

// A test may poll from its own thread while the run sends, so the lock guards the list and
// events() returns a copy. The throw flag is set without the lock and must be set before the sink
// is handed to a run.
class RecordingSink : public AskEventSink {
 public:
  void send(AskEvent event) override {
    std::lock_guard guard(lock_);
    // Only stream events throw, and before they are recorded, so the Failed event that follows
    // still arrives and stands alone in the list.
    if (throw_on_stream_ && std::holds_alternative<AskEvent::Stream>(event.value)) {
      throw std::runtime_error("sink gave up");
    }
    events_.push_back(std::move(event));
  }
  std::vector<AskEvent> events() {
    std::lock_guard guard(lock_);
    return events_;
  }
  bool saw_stream() {
    std::lock_guard guard(lock_);
    return !events_.empty();
  }
  void throw_on_stream() { throw_on_stream_ = true; }

 private:
  std::mutex lock_;
  std::vector<AskEvent> events_;
  bool throw_on_stream_ = false;
};

// The events must end in exactly one terminal event, which this returns.
AskEvent terminal(const std::vector<AskEvent>& events) {
  EXPECT_FALSE(events.empty());
  // A made-up failure stands in for an empty list, since back() on one would be undefined; the
  // check above has already failed the test.
  if (events.empty()) return {AskEvent::Failed{ClaudeRunError{ClaudeRunError::Message{"none"}}}};
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_TRUE(std::holds_alternative<AskEvent::Stream>(events[i].value)) << "event " << i;
  }
  EXPECT_FALSE(std::holds_alternative<AskEvent::Stream>(events.back().value));
  return events.back();
}

std::optional<ClaudeRunError> failure_of(const AskEvent& event) {
  if (const auto* failed = std::get_if<AskEvent::Failed>(&event.value)) return failed->error;
  return std::nullopt;
}

// In a script, "out" makes the tool print the rest of the line. The session is "s-1" here and
// "s-2" in the result line, so a test can see which of them is kept.
constexpr const char* INIT = R"(out {"type":"system","subtype":"init","session_id":"s-1"})";
constexpr const char* DELTA =
    R"(out {"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"Hel"}}})";
constexpr const char* RESULT =
    R"(out {"type":"result","subtype":"success","is_error":false,"result":"Hello","session_id":"s-2","total_cost_usd":0.5})";

class ClaudeAsk : public ::testing::Test {
 protected:
  // Values inherited from the machine's environment could replace the script or the path to the
  // fake tool, so both are cleared first.
  void SetUp() override { env_.unset("FAKE_CLAUDE_SCRIPT_FILE").unset("CORVANEL_CLAUDE_CLI"); }
  void script(const std::string& text) { env_.set("FAKE_CLAUDE_SCRIPT", text); }
  // Each request points to a fake tool inside the test's own temporary folder, which also serves
  // as the working folder.
  ClaudeAskRequest request() {
    ClaudeAskRequest request;
    request.prompt = "Your session folder is `sessions/x/`.\n\nQuestion:\nWhy?";
    request.working_folder = dir_.path();
    request.cli_path = path_to_utf8(testing::locatable_fake_claude(dir_.path()));
    return request;
  }
  // The events are read as soon as the call returns, so this relies on run_claude_ask blocking
  // until its terminal event has been sent.
  std::vector<AskEvent> ask(ClaudeAskRequest request) {
    auto sink = std::make_shared<RecordingSink>();
    run_claude_ask(std::move(request), sink);
    return sink->events();
  }

  testing::ScopedEnv env_;
  testing::TempDir dir_{"corvanel-claude-ask"};
};

TEST_F(ClaudeAsk, StreamsThenFinishesWithTheResultLine) {
  // A non-zero exit after a result line still finishes: the result is the answer.
  script(std::string(INIT) + "\n" + DELTA + "\n" + RESULT + "\nexit 1");
  std::vector<AskEvent> events = ask(request());
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(std::get<AskEvent::Stream>(events[0].value).event,
            (AskStreamEvent{AskStreamEvent::SessionId{"s-1"}}));
  EXPECT_EQ(std::get<AskEvent::Stream>(events[1].value).event,
            (AskStreamEvent{AskStreamEvent::TextDelta{"Hel"}}));
  EXPECT_TRUE(std::holds_alternative<AskStreamEvent::Result>(
      std::get<AskEvent::Stream>(events[2].value).event.value));
  AskEvent end = terminal(events);
  const auto* finished = std::get_if<AskEvent::Finished>(&end.value);
  ASSERT_NE(finished, nullptr);
  // The answer is the full text of the result line, not the streamed piece "Hel", and the session
  // id of that line replaces the one from the start.
  EXPECT_EQ(finished->output.text, "Hello");
  EXPECT_EQ(finished->output.cost_usd, 0.5);
  EXPECT_EQ(finished->output.claude_session_id, "s-2");
  // An ask also updates the shared presence value, here to found.
  EXPECT_EQ(CLAUDE_CLI_PRESENCE.load(), CLAUDE_PRESENCE_FOUND);
}

TEST_F(ClaudeAsk, EndsAsTheToolEnded) {
  const std::string long_error(400, 'x');
  // Exit code 0 finishes even without a result line. Otherwise the error output decides: a login
  // hint becomes NotSignedIn, and other text is trimmed and put after the exit code. That text is
  // cut at 300 characters, not counting the prefix. A result line marked as an error comes before
  // the exit code, so the last row is RateLimited and not ProcessDied.
  struct Case {
    std::string script;
    std::optional<ClaudeRunError> failure;  // none: Finished
  } cases[] = {
      {"read-stdin\nexit 0", std::nullopt},
      {"err Please run /login first\nexit 1",
       ClaudeRunError{ClaudeRunError::NotSignedIn{"Please run /login first"}}},
      {"err  boom at line 3 \nexit 1",
       ClaudeRunError{ClaudeRunError::ProcessDied{"Exit code 1. boom at line 3"}}},
      {"err " + long_error + "\nexit 1",
       ClaudeRunError{ClaudeRunError::ProcessDied{"Exit code 1. " + std::string(300, 'x')}}},
      {R"(out {"type":"result","is_error":true,"result":"Rate limit reached"})"
       "\nexit 1",
       ClaudeRunError{ClaudeRunError::RateLimited{"Rate limit reached"}}},
  };
  for (const Case& c : cases) {
    script(c.script);
    AskEvent end = terminal(ask(request()));
    EXPECT_EQ(failure_of(end), c.failure) << c.script;
  }
}

TEST_F(ClaudeAsk, ResumeModelAndToolsReachTheTool) {
  // The tool prints its own arguments, which come back as message texts in the order they were
  // passed.
  script("echo-args");
  ClaudeAskRequest with_resume = request();
  with_resume.resume_session_id = "stored-session";
  with_resume.model = "opus";
  with_resume.allowed_tools = "Read";
  std::vector<std::string> args;
  for (const AskEvent& event : ask(std::move(with_resume))) {
    const auto* stream = std::get_if<AskEvent::Stream>(&event.value);
    const auto* text =
        stream ? std::get_if<AskStreamEvent::MessageText>(&stream->event.value) : nullptr;
    if (text) args.push_back(text->text);
  }
  const std::vector<std::string> tail = {"--allowedTools", "Read",    "--resume",
                                         "stored-session", "--model", "opus"};
  // Only the last six arguments are compared, so those before them may change. The size check
  // comes first because the subtraction below would otherwise step before the start.
  ASSERT_GE(args.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(args.end() - tail.size(), args.end()), tail);
}

TEST_F(ClaudeAsk, MissingToolSendsOnlyCliNotFound) {
  // The override wins over the usable path in the request, so the tool counts as missing.
  env_.set("CORVANEL_CLAUDE_CLI", "none");
  std::vector<AskEvent> events = ask(request());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(failure_of(events[0]), ClaudeRunError{ClaudeRunError::CliNotFound{}});
  EXPECT_EQ(CLAUDE_CLI_PRESENCE.load(), CLAUDE_PRESENCE_MISSING);
}

TEST_F(ClaudeAsk, StopWhileSilentCancelsAndLeavesNoProcess) {
  // After its first line the tool stays silent, so the stop has to work without waiting for more
  // output.
  script(std::string(INIT) + "\nhang");
  ClaudeAskRequest silent = request();
  // The run handle is copied before the request is moved into the thread, as it is the only way
  // left to cancel.
  std::shared_ptr<ClaudeRun> run = silent.run;
  auto sink = std::make_shared<RecordingSink>();
  std::thread answer([&] { run_claude_ask(std::move(silent), sink); });
  auto deadline = std::chrono::steady_clock::now() + 10s;
  // Waiting for the first event makes sure the stop hits a tool that is already running; the
  // deadline keeps a broken run from blocking the test.
  while (!sink->saw_stream() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(sink->saw_stream());
  run->cancel();
  answer.join();
  EXPECT_EQ(failure_of(terminal(sink->events())), ClaudeRunError{ClaudeRunError::Cancelled{}});
  EXPECT_EQ(testing::fake_claudes_after(5s), 0);

  // Stopped before the thread got going: nothing is started.
  ClaudeAskRequest early = request();
  // The single event shows that a run cancelled beforehand reports Cancelled without streaming
  // anything.
  early.run->cancel();
  std::vector<AskEvent> events = ask(std::move(early));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(failure_of(events[0]), ClaudeRunError{ClaudeRunError::Cancelled{}});
}

// Failures inside the run: each still ends in one Failed and leaves no process behind.
TEST_F(ClaudeAsk, InjectedFailuresEndOnce) {
  // The script hangs, so a tool that was started does not end by itself and must be ended by the
  // run.
  script(std::string(INIT) + "\nhang");
  for (const char* thread : {"claude-stdin", "claude-stdout", "claude-stderr"}) {
    refuse_worker_thread_for_tests(thread);
    std::vector<AskEvent> events = ask(request());
    // Lifted before the checks, so a failed assertion cannot leave the refusal in place for later
    // tests.
    refuse_worker_thread_for_tests(std::nullopt);
    std::optional<ClaudeRunError> failure = failure_of(terminal(events));
    ASSERT_TRUE(failure) << thread;
    EXPECT_TRUE(std::holds_alternative<ClaudeRunError::Message>(failure->value)) << thread;
    // The message has to name the refused thread, which tells the three failures apart.
    EXPECT_NE(failure->message().find(thread), std::string::npos) << failure->message();
    EXPECT_EQ(testing::fake_claudes_after(5s), 0) << thread;
  }

  // A sink that throws on the first event stands for any failure while lines are handled.
  auto sink = std::make_shared<RecordingSink>();
  sink->throw_on_stream();
  // The hanging script is still set, so the tool is alive when the sink throws.
  run_claude_ask(request(), sink);
  std::vector<AskEvent> events = sink->events();
  ASSERT_EQ(events.size(), 1u);
  std::optional<ClaudeRunError> failure = failure_of(events[0]);
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->message().find("sink gave up"), std::string::npos) << failure->message();
  EXPECT_EQ(testing::fake_claudes_after(5s), 0);

  // A shim the ask may not start through is refused before anything runs.
  testing::TempDir shim_dir("corvanel-shim");
  // The file really exists, so the refusal concerns its kind and not a missing tool.
  std::ofstream(shim_dir / "claude.cmd") << "@echo off\r\n";
  ClaudeAskRequest shim = request();
  shim.cli_path = path_to_utf8(shim_dir / "claude.cmd");
  failure = failure_of(terminal(ask(std::move(shim))));
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->message().starts_with("Corvanel can't start Claude Code through"))
      << failure->message();
}

}  // namespace
}  // namespace corvanel
