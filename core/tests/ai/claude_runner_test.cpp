/*
 * Checks the way from a run request to its outcome: arguments, child environment, choice of
 * program, classification of failures and complete runs. The first tests only build values and
 * compare them. The ClaudeFakeRun tests put a small script into the environment, start the fake
 * tool as a real child and look at what run_claude, drive_claude_run or run_with_timeout returns.
 * A ClaudeRun is created before the run and is the handle through which another thread can cancel
 * it. Tests that force an early end also count the fake processes left, because returning in time
 * does not prove that the child was stopped.
 */
#include "ai/claude_runner.h"

#include <gtest/gtest.h>

#include <thread>

#include "ai/claude_search_path.h"
#include "ai/fake_claude_support.h"
#include "test_support.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#ifdef _WIN32
// Absolute on each platform, since relative folders are dropped from the child's PATH. Nothing has
// to exist there.
const std::string BASE = "C:\\w";
#else
const std::string BASE = "/w";
#endif

// Ends with --allowedTools on purpose: the first element added after it is that option's value.
const std::vector<std::string> FIXED = {"-p",
                                        "--output-format",
                                        "stream-json",
                                        "--verbose",
                                        "--include-partial-messages",
                                        "--permission-mode",
                                        "acceptEdits",
                                        "--allowedTools"};

// Returns a copy of the fixed part with the tail behind it. The tail must start with the tool
// list, even when that is an empty string.
std::vector<std::string> fixed_with(std::vector<std::string> tail) {
  std::vector<std::string> out = FIXED;
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

TEST(ClaudeRunner, CliArgs) {
  struct Case {
    const char* name;
    ClaudeRunRequest request;
    std::vector<std::string> expected;
  };
  ClaudeCliCommand exe{fs::path(BASE) / "claude.exe", ClaudeCliCommand::Exe{}};
  // An empty resume id or model adds no option, just like an absent one. An empty tool list is
  // different: it stays as an empty argument, because --allowedTools would otherwise take whatever
  // follows as its value. The prompt "q" is in none of the lists; the child gets it on standard
  // input.
  const std::vector<Case> cases = {
      {"empty resume and model", {exe, "q", BASE, "Read", {"--json-schema", "{}"}, "", ""},
       fixed_with({"Read", "--json-schema", "{}"})},
      {"absent resume and model, empty tools", {exe, "q", BASE, "", {}, std::nullopt, std::nullopt},
       fixed_with({""})},
      {"resume and model",
       {exe, "q", BASE, std::string(CLAUDE_ALLOWED_TOOLS), {}, "sess-9", "sonnet"},
       fixed_with({"WebSearch,WebFetch,Read,Write,Bash(curl:*)", "--resume", "sess-9", "--model",
                   "sonnet"})},
  };
  for (const auto& c : cases) EXPECT_EQ(claude_cli_args(c.request), c.expected) << c.name;
}

TEST(ClaudeRunner, CommandByKind) {
  fs::path root(BASE);
  ClaudeCliCommand node{root / "npm" / "claude.cmd",
                        ClaudeCliCommand::Node{root / "node" / "node.exe", root / "npm" / "cli.js"}};
  // For a Node command the program is node.exe and the script is its first argument. Arguments
  // added later must come after the script, or node would read them as its own options.
  auto built = build_claude_command(node, false);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->program, root / "node" / "node.exe");
  command_add_args(*built, {"-p"});
  EXPECT_EQ(built->args, (std::vector<std::string>{path_to_utf8(root / "npm" / "cli.js"), "-p"}));
  EXPECT_TRUE(built->no_window);

  // The program inside the shim is started directly, so no script argument is needed and the batch
  // file takes no part.
  ClaudeCliCommand shim_exe{root / "npm" / "claude.cmd",
                            ClaudeCliCommand::ShimExe{root / "npm" / "bin" / "claude.exe"}};
  built = build_claude_command(shim_exe, false);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->program, root / "npm" / "bin" / "claude.exe");
  EXPECT_TRUE(built->args.empty());

  // A shim that could not be resolved needs cmd.exe, which reads a command line by its own rules.
  // The second argument says whether that is allowed; without it the caller gets an error naming
  // the shim's path.
  ClaudeCliCommand shim{root / "npm" / "claude.cmd", ClaudeCliCommand::Shim{}};
  auto refused = build_claude_command(shim, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Corvanel can't start Claude Code through " + path_to_utf8(shim.path) +
                " (its node.exe or cli.js wasn't found). Install Claude Code with the native "
                "installer, or set the path to claude.exe in Settings ▸ Claude.");
  built = build_claude_command(shim, true);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->program, system_program_path("cmd.exe"));
  // /d keeps cmd.exe from running AutoRun commands from the registry, and /c makes it end with the
  // script.
  EXPECT_EQ(built->args, (std::vector<std::string>{"/d", "/c", path_to_utf8(shim.path)}));
  EXPECT_TRUE(built->cmd_script);
}

TEST(ClaudeRunner, ChildEnvironmentDropsSecrets) {
  auto built = build_claude_command({fs::path(BASE) / "claude.exe", ClaudeCliCommand::Exe{}}, false);
  ASSERT_TRUE(built);
  // A null pointer would mean that the variable is left as inherited; a pointer to an empty
  // optional means that it is removed. Hence the two checks for each name.
  for (const char* name : {"CLAUDECODE", "CORVANEL_OPENROUTER_KEY"}) {
    auto* change = built->env_change(name);
    ASSERT_TRUE(change) << name;
    EXPECT_EQ(*change, std::nullopt) << name;
  }
  ASSERT_TRUE(built->env_change("PATH"));
  // The helpers around the tool need the key no more than the tool does.
  const std::pair<const char*, ProcessCommand> helpers[] = {{"where", where_claude_command()},
                                                            {"taskkill", taskkill_command(42)}};
  for (const auto& [name, command] : helpers) {
    auto* change = command.env_change("CORVANEL_OPENROUTER_KEY");
    ASSERT_TRUE(change) << name;
    EXPECT_EQ(*change, std::nullopt) << name;
  }
}

TEST(ClaudeRunner, ChildPathListsEachFolderOnce) {
  const char sep = PATH_LIST_SEPARATOR;
  fs::path tools = fs::path(BASE) / "tools";
  fs::path node = fs::path(BASE) / "node";
  // The same folder with a separator at its end, which a plain comparison of paths would take for
  // another one.
  fs::path with_slash = tools;
  with_slash += fs::path::preferred_separator;
  // The tool's own folder comes first and is listed once, although both file arguments lie in it.
  // Of the list, node is added; the slashed copy, the empty entry, the relative one and the second
  // node are dropped. "Tools" stays, because names that differ only in case can be two folders.
  auto value = claude_child_path(tools / "claude.exe", tools / "claude.exe",
                                 {node, with_slash, "", "relative", node, fs::path(BASE) / "Tools"});
  EXPECT_EQ(value, path_to_utf8(tools) + sep + path_to_utf8(node) + sep +
                       path_to_utf8(fs::path(BASE) / "Tools"));

  // A folder whose name holds the separator is quoted, or the child would read it as two entries.
  fs::path odd = fs::path(BASE) / ("a" + std::string(1, sep) + "b");
  EXPECT_EQ(claude_child_path(tools / "c.exe", tools / "c.exe", {odd}),
            path_to_utf8(tools) + sep + "\"" + path_to_utf8(odd) + "\"");
  // A quote inside a name cannot be written in a PATH entry, so there is no value at all instead
  // of a damaged list.
  EXPECT_EQ(claude_child_path(tools / "c.exe", tools / "c.exe", {fs::path(BASE) / "q\"uote"}),
            std::nullopt);
}

TEST(ClaudeRunner, ClassifiesFailures) {
  using R = ClaudeRunError;
  // Longer than the 400 characters kept for a plain message, so the cut shows.
  const std::string long_text(450, 'x');
  struct Case {
    std::string text;
    ClaudeRunError expected;
  };
  // Sign-in phrases are tested before rate limits and without regard to case, so the row with both
  // AUTHENTICATION and a rate limit counts as not signed in. The last row has its phrase after 250
  // letters, yet only 200 are kept: the whole text is classified first and shortened afterwards.
  const std::vector<Case> cases = {
      {"Please run /login", {R::NotSignedIn{"Please run /login"}}},
      {"Invalid API key · Fix external API key", {R::NotSignedIn{"Invalid API key · Fix external API key"}}},
      {"OAuth token has expired", {R::NotSignedIn{"OAuth token has expired"}}},
      {"AUTHENTICATION failed: rate limit", {R::NotSignedIn{"AUTHENTICATION failed: rate limit"}}},
      {"API Error: 429 {\"type\":\"error\"}", {R::RateLimited{"API Error: 429 {\"type\":\"error\"}"}}},
      {"Claude AI usage limit reached", {R::RateLimited{"Claude AI usage limit reached"}}},
      {"Overloaded", {R::RateLimited{"Overloaded"}}},
      {"segfault", {R::Message{"segfault"}}},
      {long_text, {R::Message{long_text.substr(0, 400)}}},
      {std::string(250, 'e') + " not logged in", {R::NotSignedIn{std::string(200, 'e')}}},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_claude_failure(c.text), c.expected) << c.text;
  // Characters, not bytes: 450 two-byte letters keep 400 of them.
  std::string accented;
  // Each letter takes two bytes in UTF-8, so 400 letters make the 800 bytes expected below. A cut
  // by bytes would leave 400.
  for (int i = 0; i < 450; ++i) accented += "é";
  auto cut = classify_claude_failure(accented);
  EXPECT_EQ(std::get<R::Message>(cut.value).text.size(), 800u);
}

TEST(ClaudeRunner, ErrorTexts) {
  using R = ClaudeRunError;
  // An empty detail leaves no trailing blank or empty brackets; a detail that is present is added
  // to the fixed sentence.
  EXPECT_EQ(R{R::ProcessDied{""}}.message(), "The Claude process stopped unexpectedly.");
  EXPECT_EQ(R{R::ProcessDied{"Exit code 3. boom"}}.message(),
            "The Claude process stopped unexpectedly. Exit code 3. boom");
  EXPECT_EQ(R{R::RateLimited{"429"}}.message(),
            "Claude is rate limited right now. Wait a little and press Retry. (429)");
  EXPECT_EQ(R{R::NotSignedIn{""}}.message(),
            "Claude Code isn't signed in. Open a terminal (PowerShell or Command Prompt), run "
            "`claude`, and sign in, then try again.");
  EXPECT_EQ(R{R::Cancelled{}}.message(), "Stopped.");
  EXPECT_EQ(R{R::Message{"as is"}}.message(), "as is");
  EXPECT_EQ(R{R::CliNotFound{}}.message(),
            "The Claude Code CLI wasn't found. Install it (https://www.anthropic.com/claude-code) "
            "or set its path in Settings ▸ Assistant. You can also answer with your own models "
            "through OpenRouter (Settings ▸ Assistant).");
  EXPECT_EQ(tail_300_chars(std::string(299, 'a')), std::string(299, 'a'));
  // The end is what is kept: of 1000 characters the first 700 go.
  EXPECT_EQ(tail_300_chars(std::string(700, 'a') + std::string(300, 'b')), std::string(300, 'b'));
  // The code is shown with its sign, not as the large unsigned number that Windows tools may
  // print.
  EXPECT_EQ(exit_code_text(-1), "-1");
}

// A failed result does not end the collecting. The second one replaces the sign-in error with the
// rate limit, and its session id "b" replaces "a" from the first line.
TEST(ClaudeRunner, CollectorKeepsLastErrorAndGoesOn) {
  ClaudeRunOutput output;
  ClaudeRunCollector collector;
  collector.on_line(R"({"type":"system","subtype":"init","session_id":"a"})", output);
  collector.on_line(R"({"type":"assistant","message":{"content":[{"type":"text","text":"x"}]}})", output);
  collector.on_line(R"({"type":"result","is_error":true,"result":"Please run /login"})", output);
  collector.on_line(R"({"type":"result","is_error":true,"result":"overloaded","session_id":"b","total_cost_usd":1})", output);
  // Says that a result line arrived, not that it was a good one: both results here are errors.
  EXPECT_TRUE(collector.got_result);
  EXPECT_EQ(collector.error, (ClaudeRunError{ClaudeRunError::RateLimited{"overloaded"}}));
  EXPECT_EQ(output.lines, std::vector<std::string>{"x"});
  EXPECT_EQ(output.claude_session_id, "b");
  // The JSON holds the integer 1, which must be accepted as a cost as well as a fraction.
  EXPECT_EQ(output.cost_usd, 1.0);
}

TEST(LineChannel, DeliversInOrderThenCloses) {
  auto [sender, receiver] = new_line_channel();
  std::string line;
  // Nothing has been sent but a sender still exists, so the answer is Timeout, not Closed.
  EXPECT_EQ(receiver.recv_for(line, 1ms), LineReceiver::Recv::Timeout);
  {
    // The copy moves into the thread and is gone once the thread has been joined. The channel must
    // stay open all the same, because the first sender is still held.
    LineSender second = sender;
    std::thread producer([s = std::move(second)]() mutable {
      s.send("one");
      s.send("two");
    });
    producer.join();
  }
  // Both lines were sent before this first read, so they have to wait in the channel beyond the
  // life of the thread that sent them.
  EXPECT_EQ(receiver.recv_for(line, 1s), LineReceiver::Recv::Line);
  EXPECT_EQ(line, "one");
  EXPECT_EQ(receiver.recv_for(line, 1s), LineReceiver::Recv::Line);
  EXPECT_EQ(line, "two");
  { auto gone = std::move(sender); }
  // The block above took over the last sender and destroyed it, so the receiver learns of the end
  // without waiting out its time.
  EXPECT_EQ(receiver.recv_for(line, 1s), LineReceiver::Recv::Closed);
}

// ---- With the fake tool ---------------------------------------------------------------------

class ClaudeFakeRun : public ::testing::Test {
 protected:
  // The child gets the script from the environment it is started with, so this must be called
  // before the run begins.
  void script(const std::string& text) { env_.set("FAKE_CLAUDE_SCRIPT", text); }
  // Starts the child in the test's own temporary folder. Extra arguments land behind the tool
  // list, as in the CliArgs cases.
  ClaudeRunRequest request(std::vector<std::string> extra = {}) {
    return ClaudeRunRequest{testing::fake_claude_command(), "What is grace?", dir_.path(),
                            std::string(CLAUDE_ALLOWED_TOOLS), std::move(extra), std::nullopt,
                            std::nullopt};
  }
  // The bare program without the run's arguments or environment, for tests of the timed helper
  // alone.
  ProcessCommand fake_command() {
    ProcessCommand command;
    command.program = testing::fake_claude_path();
    return command;
  }

  // GoogleTest builds a new fixture for each test, so a script and a folder belong to one test
  // only.
  testing::ScopedEnv env_;
  testing::TempDir dir_{"corvanel-claude-run"};
};

TEST_F(ClaudeFakeRun, YieldsTextCostAndSession) {
  // Without a script the fake gives its built-in answer. Both variables are cleared so that one
  // inherited from outside cannot change it.
  env_.unset("FAKE_CLAUDE_SCRIPT").unset("FAKE_CLAUDE_SCRIPT_FILE");
  auto run = ClaudeRun::create();
  auto output = run_claude(*run, request());
  ASSERT_TRUE(output) << output.error().message();
  EXPECT_EQ(output->text, "Hello");
  EXPECT_EQ(output->cost_usd, 0.25);
  EXPECT_EQ(output->claude_session_id, "fake-session");
  EXPECT_EQ(output->lines, std::vector<std::string>{"Hello"});
}

TEST_F(ClaudeFakeRun, PromptArgumentsAndEnvironmentReachTheChild) {
  // Both variables are really set in the parent. The child's "unset" lines therefore prove that
  // they were removed, not that they were missing from the start.
  testing::ScopedEnv secret;
  secret.set("CORVANEL_OPENROUTER_KEY", "sk-secret").set("CLAUDECODE", "1");
  script("echo-stdin\necho-args\necho-env CORVANEL_OPENROUTER_KEY\necho-env CLAUDECODE\necho-cwd");
  // Quotes, backslashes before quotes, blanks and something that looks like an option must arrive
  // as one argument. The second extra argument ends in a backslash, which on Windows would escape
  // a closing quote if it were not doubled.
  const std::string tricky = R"(say "hi" --model x \" \\)";
  auto run = ClaudeRun::create();
  auto output = run_claude(*run, request({tricky, "a b\\"}));
  ASSERT_TRUE(output) << output.error().message();
  // Follows the script's steps: the prompt from standard input, then the arguments one per line,
  // then the two variables. The folder comes last and is compared separately.
  std::vector<std::string> expected = {"What is grace?"};
  auto args = fixed_with({std::string(CLAUDE_ALLOWED_TOOLS), tricky, "a b\\"});
  expected.insert(expected.end(), args.begin(), args.end());
  expected.push_back("CORVANEL_OPENROUTER_KEY unset");
  expected.push_back("CLAUDECODE unset");
  // Must hold before the next line leaves out the last element, which an empty list would not
  // have.
  ASSERT_EQ(output->lines.size(), expected.size() + 1);
  EXPECT_EQ(std::vector<std::string>(output->lines.begin(), output->lines.end() - 1), expected);
  // Compared as a file system object, because the temporary folder may be reported under another
  // spelling, for example through a link.
  EXPECT_TRUE(fs::equivalent(path_from_utf8(output->lines.back()), dir_.path()));
}

TEST_F(ClaudeFakeRun, ExitCodeWithoutResultIsProcessDied) {
  // The line on standard output is not JSON and does not become the error. With no result line,
  // the exit code and the trimmed standard error form the message.
  script("out not json\nerr first\nerr segfault in worker\nexit 3");
  auto run = ClaudeRun::create();
  auto output = run_claude(*run, request());
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error(), (ClaudeRunError{ClaudeRunError::ProcessDied{
                                "Exit code 3. first\nsegfault in worker"}}));

  // The same exit path, but the text on standard error is classified first, so a known sign-in
  // message wins over the plain report with the exit code.
  script("err Please run /login\nexit 1");
  output = run_claude(*run, request());
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error(), (ClaudeRunError{ClaudeRunError::NotSignedIn{"Please run /login"}}));
}

// One stray byte in the result line must not lose the answer and its cost.
TEST_F(ClaudeFakeRun, InvalidUtf8IsReplacedNotDropped) {
  // The script goes through a file because the Windows environment holds UTF-16 text, in which a
  // lone 0xFF byte has no place.
  ASSERT_TRUE(
      write_file(dir_ / "script.txt",
                 "out {\"type\":\"result\",\"result\":\"caf\xff\",\"total_cost_usd\":0.5}\n"));
  env_.unset("FAKE_CLAUDE_SCRIPT")
      .set("FAKE_CLAUDE_SCRIPT_FILE", path_to_utf8(dir_ / "script.txt"));
  auto run = ClaudeRun::create();
  auto output = run_claude(*run, request());
  ASSERT_TRUE(output) << output.error().message();
  // One bad byte becomes one replacement character, and the line can still be read as JSON, so the
  // cost survives too.
  EXPECT_EQ(output->text, "caf\uFFFD");
  EXPECT_EQ(output->cost_usd, 0.5);
}

// A child that never ends its output line is stopped at the limit, without waiting for it.
TEST_F(ClaudeFakeRun, EndlessOutputLineEndsTheRun) {
  // One good line, then one byte more than the limit without a line end, then a sleep of 60 s. The
  // 30 s bound can only be met if the run does not wait for the child.
  script("out {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"s\"}\nflood " +
         std::to_string(CLAUDE_LINE_LIMIT + 1) + "\nsleep 60000");
  auto run = ClaudeRun::create();
  std::vector<AskStreamEvent> events;
  auto started = std::chrono::steady_clock::now();
  auto output = run_claude(*run, request(), [&](const AskStreamEvent& e) { events.push_back(e); });
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error(),
            ClaudeRunError{ClaudeRunError::Message{std::string(CLAUDE_LINE_TOO_LONG_TEXT)}});
  EXPECT_EQ(events.size(), 1u) << "the line before it still counts";
  EXPECT_EQ(testing::fake_claudes_after(5s), 0);
}

// Only the end of standard error is ever shown, so a flood of it is not kept.
TEST_F(ClaudeFakeRun, FloodedStandardErrorKeepsItsTail) {
  // The flood has no line end, so the message joins its last x. The text kept must end with that
  // message and still begin inside the flood, which shows that only the front was cut.
  script("flood-err 10000000\nerr the real failure\nexit 3");
  auto run = ClaudeRun::create();
  // At this level exit code 3 is a value, not an error; judging it is left to the caller.
  auto end = drive_claude_run(*run, request(), false, [](std::string_view) {});
  ASSERT_TRUE(end) << end.error().message();
  EXPECT_EQ(end->exit_code, 3);
  EXPECT_LE(end->stderr_text.size(), CLAUDE_STDERR_KEEP);
  EXPECT_TRUE(end->stderr_text.ends_with("xthe real failure\n"));
  EXPECT_TRUE(end->stderr_text.starts_with("x"));
}

TEST_F(ClaudeFakeRun, CancelBeforeStartStartsNothing) {
  // The child would write a line at once, so nothing but the early cancel keeps this run from
  // producing output.
  script("out {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"x\"}");
  auto run = ClaudeRun::create();
  // The request to stop is remembered by the run object, although there is no process yet to end.
  run->cancel();
  auto output = run_claude(*run, request());
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error(), ClaudeRunError{ClaudeRunError::Cancelled{}});
  EXPECT_EQ(testing::running_fake_claudes(), 0);
}

TEST_F(ClaudeFakeRun, CancelMidRunEndsTheTree) {
  // The grandchild is started before the line is written. Once the line has been seen, both
  // processes exist and can be counted.
  script("grandchild 30000\nout {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"x\"}\nhang");
  auto run = ClaudeRun::create();
  // Set on the driver thread and polled on this one, hence atomic. The result in end needs no such
  // care, since it is read only after the join.
  std::atomic<bool> saw_line{false};
  std::expected<ClaudeRunEnd, ClaudeRunError> end;
  std::thread driver([&] {
    end = drive_claude_run(*run, request(), false, [&](std::string_view) { saw_line = true; });
  });
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!saw_line && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(saw_line);
  EXPECT_EQ(testing::running_fake_claudes(), 2) << "the child and its grandchild run";
  auto cancelled_at = std::chrono::steady_clock::now();
  run->cancel();
  driver.join();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 10s);
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error(), ClaudeRunError{ClaudeRunError::Cancelled{}});
  EXPECT_EQ(testing::fake_claudes_after(5s), 0);
}

TEST_F(ClaudeFakeRun, GrandchildHoldingPipesDoesNotHoldTheRun) {
  // The grandchild inherits the output pipes and keeps them open for 30 s after the child has
  // gone. A run that waited for the pipes to close would miss the 10 s bound.
  script("grandchild 30000\nout {\"type\":\"result\",\"result\":\"done\"}\nexit 0");
  auto run = ClaudeRun::create();
  auto started = std::chrono::steady_clock::now();
  auto output = run_claude(*run, request());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  ASSERT_TRUE(output) << output.error().message();
  EXPECT_EQ(output->text, "done");
  // Ending well does not leave the grandchild behind either.
  EXPECT_EQ(testing::fake_claudes_after(5s), 0);
}

TEST_F(ClaudeFakeRun, TimedCommand) {
  script("out partial\nerr warn\nexit 3");
  // A command that ran and failed still gives a value: success is false, and both streams are kept
  // apart and not trimmed.
  auto output = run_with_timeout(fake_command(), 20);
  ASSERT_TRUE(output) << output.error().message;
  EXPECT_FALSE(output->success);
  EXPECT_EQ(output->stdout_text, "partial\n");
  EXPECT_EQ(output->stderr_text, "warn\n");

  // The sleepers outlast the generous bound, so waiting for them cannot pass.
  for (const char* sleeper : {"sleep 15000", "grandchild 30000\nsleep 15000"}) {
    script(sleeper);
    auto started = std::chrono::steady_clock::now();
    auto timed_out = run_with_timeout(fake_command(), 1);
    // About 1 s is expected; the bound only guards against waiting for the sleeper.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << sleeper;
    ASSERT_FALSE(timed_out) << sleeper;
    EXPECT_EQ(timed_out.error().kind, ProcessErrorKind::TimedOut);
    EXPECT_EQ(timed_out.error().message, "timed out");
    EXPECT_EQ(testing::fake_claudes_after(5s), 0) << sleeper;
  }

  // A program that cannot be found is reported as its own kind, which lets the version check below
  // answer CliNotFound.
  ProcessCommand missing;
  missing.program = dir_ / "missing.exe";
  auto not_started = run_with_timeout(std::move(missing), 5);
  ASSERT_FALSE(not_started);
  EXPECT_EQ(not_started.error().kind, ProcessErrorKind::NotFound);
}

TEST_F(ClaudeFakeRun, VersionCheck) {
  env_.unset("FAKE_CLAUDE_SCRIPT").unset("FAKE_CLAUDE_SCRIPT_FILE");
  EXPECT_EQ(claude_cli_version(testing::fake_claude_command()), "1.2.3");

  script("err bad install\nexit 2");
  // Only the text from standard error is the detail here; unlike in a run, the exit code is not
  // put in front.
  EXPECT_EQ(claude_cli_version(testing::fake_claude_command()).error(),
            ClaudeRunError{ClaudeRunError::ProcessDied{"bad install"}});

  script("hang");
  // The hanging child is cut off after a short limit, and the helper's "timed out" text is passed
  // on as the detail.
  EXPECT_EQ(claude_cli_version_within(testing::fake_claude_command(), 500).error(),
            ClaudeRunError{ClaudeRunError::ProcessDied{"timed out"}});

  ClaudeCliCommand missing{dir_ / "claude.exe", ClaudeCliCommand::Exe{}};
  EXPECT_EQ(claude_cli_version(missing).error(), ClaudeRunError{ClaudeRunError::CliNotFound{}});
  // Counted once at the end, for the hanging child above all: it would still be there if the limit
  // had only stopped the waiting.
  EXPECT_EQ(testing::fake_claudes_after(5s), 0);
}

}  // namespace
}  // namespace corvanel
