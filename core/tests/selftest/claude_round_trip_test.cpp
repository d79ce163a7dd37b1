/*
 * Runs the live Claude round trip against a fake command-line tool and compares the self-test row
 * it returns. The fixture puts a script for the tool into FAKE_CLAUDE_SCRIPT and then starts the
 * round trip in a temporary data folder. Replies, process failures, tools that can't start and a
 * hang each have to end in one finished row, not in an exception or an endless wait.
 */
#include "selftest/claude_round_trip.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "ai/fake_claude_support.h"
#include "test_support.h"

namespace corvanel {
namespace {

using namespace std::chrono_literals;

// Builds one script line that prints a result event. The text goes into the JSON unescaped, so it
// must not hold quotes or backslashes; the doubled braces are fmt's way of writing one brace.
std::string result_line(std::string_view text, bool is_error = false) {
  return fmt::format(R"(out {{"type":"result","is_error":{},"result":"{}"}})",
                     is_error ? "true" : "false", text);
}

class LiveRoundTrip : public ::testing::Test {
 protected:
  SelfTestCheck run(const std::string& script,
                    std::chrono::milliseconds limit = LIVE_ROUND_TRIP_LIMIT) {
    // The script has to be in place before the tool starts. Repeated calls in a loop are fine:
    // each saves the value it replaces, and the destructor restores them in reverse, so the oldest
    // value is set last.
    env_.set("FAKE_CLAUDE_SCRIPT", script);
    return claude_live_round_trip(dir_.path(), testing::fake_claude_command(), limit);
  }

  testing::ScopedEnv env_;
  testing::TempDir dir_{"corvanel-live-round-trip"};
};

TEST_F(LiveRoundTrip, RepliesAndFailuresBecomeOneClaudeRow) {
  // A reply passes when, once trimmed, it begins with "ok" in either case, so "Okay then" passes
  // too. The row shows 40 characters of a passing reply but 80 of an unexpected one: 100 x's come
  // back as 80.
  const std::string long_ok = "OK, here is a rather long answer that goes on and on and on";
  struct Case {
    std::string script;
    CheckStatus status;
    std::string detail;
  } cases[] = {
      {"read-stdin\n" + result_line("  ok.  "), CheckStatus::Pass, "ok."},
      {"read-stdin\n" + result_line("Okay then"), CheckStatus::Pass, "Okay then"},
      {"read-stdin\n" + result_line(long_ok), CheckStatus::Pass, long_ok.substr(0, 40)},
      {"read-stdin\n" + result_line("I cannot do that"), CheckStatus::Fail,
       "unexpected reply: I cannot do that"},
      {"read-stdin\n" + result_line(std::string(100, 'x')), CheckStatus::Fail,
       "unexpected reply: " + std::string(80, 'x')},
      // No script: the tool reads the prompt and answers "Hello" in a streamed session.
      {"", CheckStatus::Fail, "unexpected reply: Hello"},
      // Exit code 0 without a result event: an empty reply.
      {"read-stdin\nexit 0", CheckStatus::Fail, "unexpected reply: "},
      // A result marked as an error wins over the zero exit code.
      {"read-stdin\n" + result_line("OK but Invalid API key. Please run /login", true) + "\nexit 0",
       CheckStatus::Fail,
       "Claude Code isn't signed in. Open a terminal (PowerShell or Command Prompt), run `claude`, "
       "and sign in, then try again. (OK but Invalid API key. Please run /login)"},
      {"read-stdin\nerr first\nerr core dumped\nexit 3", CheckStatus::Fail,
       "The Claude process stopped unexpectedly. Exit code 3. first\ncore dumped"},
  };
  for (const auto& c : cases) {
    auto row = run(c.script);
    EXPECT_EQ(row.group, "Claude");
    EXPECT_EQ(row.name, "Live round trip (\"Reply with OK\")");
    EXPECT_EQ(row.status, c.status) << c.script;
    EXPECT_EQ(row.detail, c.detail) << c.script;
    // Failed rows carry a duration too.
    EXPECT_GT(row.ms, 0.0);
  }
  // The round trip makes its workspace inside the data folder it is given and leaves it there.
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "claude-workspace"));
}

TEST_F(LiveRoundTrip, ToolThatCannotStartFails) {
  // Nothing was put into the temporary folder, so this path names no file and the start itself
  // fails.
  ClaudeCliCommand missing{dir_ / "claude.exe", ClaudeCliCommand::Exe{}};
  auto row = claude_live_round_trip(dir_.path(), missing);
  EXPECT_EQ(row.status, CheckStatus::Fail);
  EXPECT_TRUE(row.detail.starts_with("The Claude Code CLI wasn't found.")) << row.detail;

  // Here the file exists but is given as a shim, which needs a node.exe and cli.js to run. The
  // message differs from the one for a missing tool, so the user learns which part is absent.
  ClaudeCliCommand shim{testing::fake_claude_path(), ClaudeCliCommand::Shim{}};
  row = claude_live_round_trip(dir_.path(), shim);
  EXPECT_EQ(row.status, CheckStatus::Fail);
  EXPECT_NE(row.detail.find("node.exe or cli.js"), std::string::npos) << row.detail;
}

// A tool that never ends is stopped at the limit with everything it started.
TEST_F(LiveRoundTrip, HangingToolEndsAtTheLimit) {
  // The second script also starts a grandchild and prints an event that isn't a result. Neither
  // that output nor the extra process may keep the round trip from ending at the limit.
  for (const char* script : {"hang", "grandchild 30000\nout {\"type\":\"system\"}\nhang"}) {
    auto started = std::chrono::steady_clock::now();
    auto row = run(script, 500ms);
    // About half a second is expected; the bound only guards against waiting for the tool.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << script;
    EXPECT_EQ(row.status, CheckStatus::Fail) << script;
    EXPECT_EQ(row.detail, "timed out") << script;
    EXPECT_EQ(testing::fake_claudes_after(5s), 0) << script;
  }
}

}  // namespace
}  // namespace corvanel
