/*
 * Checks how a conversation becomes a Study: the prompt built from its turns, the reading of the
 * model's JSON replies, and whole passes through either backend. Claude Code is played by a
 * scripted fake program and OpenRouter by a fake HTTP client, so no real service answers. A
 * follow-up pass continues differently in each: Claude Code resumes a stored session id, while
 * OpenRouter is sent the full message history again. Copies of a StudyConversion share one cancel
 * flag, which is how a running pass is stopped from outside. The last test covers how prepare
 * picks the backend.
 */
#include "ai/study_conversion.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ai/ask_readiness.h"
#include "ai/claude_locator.h"
#include "ai/fake_claude_support.h"
#include "ai/fake_http_client.h"
#include "test_support.h"
#include "util/json.h"
#include "util/platform.h"

namespace corvanel {
namespace {

TEST(StudyConversion, TranscriptMarksOnlyChosenTurnsAndListsContextWherePresent) {
  auto exchange = [](std::string id, std::int64_t idx, std::string question, std::string answer,
                     std::optional<std::string> context) {
    return AskExchange{id, "s-42", idx, question, answer, context, "c", "done", std::nullopt,
                       std::nullopt};
  };
  // The contexts cover three cases: none, a valid list, and text that is not JSON. Only the valid
  // one yields a "Context:" line, and the broken one is passed over without an error. The second
  // answer contains two line feeds of its own, which are the final 2 in the count at the end of
  // this test.
  std::vector<AskExchange> exchanges = {
      exchange("e1", 0, "Who was Solomon?", "A king.", std::nullopt),
      exchange("e2", 1, "What did he ask for?", "Wisdom.\n\nSee [[ref:1KI.3.9]].",
               R"([{"id":"a","kind":"passage","label":"1 Kings 3","content":""},)"
               R"({"id":"b","kind":"notes","label":"Notes","content":""}])"),
      exchange("e3", 2, "Why?", "To judge well.", "not json"),
  };
  // Turns are numbered from 1, so "e2" with index 1 becomes "Turn 2". Turns that were not chosen
  // are still written out, just without the mark.
  std::string text = build_conversion_transcript(exchanges, {"e2"}, "s-42");
  std::string head =
      "You are converting part of a Bible-study conversation into a saved **Study**: a "
      "standalone question and answer.\n\n";
  ASSERT_EQ(text.substr(0, head.size()), head);
  EXPECT_NE(text.find("\n  (relative to `sessions/s-42/`) and their *Source:* caption lines.\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n- `tags`: 2\u20135 short lowercase topic tags.\n"), std::string::npos);
  std::string tail =
      "\n\n## Full conversation\n"
      "\n### Turn 1\n**Question:** Who was Solomon?\n\n**Answer:**\nA king.\n"
      "\n### Turn 2 (SELECTED)\nContext: 1 Kings 3; Notes\n**Question:** What did he ask for?\n"
      "\n**Answer:**\nWisdom.\n\nSee [[ref:1KI.3.9]].\n"
      "\n### Turn 3\n**Question:** Why?\n\n**Answer:**\nTo judge well.";
  // Checked first because the subtraction below is unsigned and would wrap round if the text were
  // shorter than the tail.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  // Eighteen fixed lines, then six, seven and six lines per turn, no final line feed.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 17 + 6 + 7 + 6 + 2);
}

TEST(StudyConversion, ClarificationAnswersKeepEveryQuestion) {
  // Only "q1" is answered below. "who" keeps its line with nothing after the colon, so the model
  // can see which question is still open.
  std::vector<StudyQuestion> questions = {{"q1", "Which David?", {}}, {"who", "Which king?", {}}};
  EXPECT_EQ(build_clarification_answers(questions, {{"q1", "The king"}}),
            "Answers to your questions:\nq1 (Which David?): The king\nwho (Which king?): \n\n"
            "Now reply with the JSON (status ready, or more questions if still needed).");
}

TEST(StudyConversion, ReadyReplies) {
  Result<StudyReply> minimal = parse_study_reply(R"({"status":"ready","answer_markdown":"A"})");
  ASSERT_TRUE(minimal);
  // A missing title becomes "Untitled Study", and a missing question, refs and tags become empty.
  // Only the answer is required.
  EXPECT_EQ(std::get<StudyReply::Ready>(minimal->value),
            (StudyReply::Ready{"Untitled Study", "", "A", {}, {}}));

  Result<StudyReply> fenced = parse_study_reply(
      "Here it is:\n```json\n{\"status\":\"ready\",\"title\":\"\",\"question\":\"Q\","
      "\"answer_markdown\":\"**A**\",\"refs\":[\"1KI.3\",7,\"JHN.3.16\"],\"tags\":\"x\"}\n```"
      "\nDone.");
  ASSERT_TRUE(fenced);
  // A title that is present but empty stays empty, unlike a missing one. The number 7 is dropped
  // from refs, and tags, being a string and not a list, counts as no tags.
  EXPECT_EQ(std::get<StudyReply::Ready>(fenced->value),
            (StudyReply::Ready{"", "Q", "**A**", {"1KI.3", "JHN.3.16"}, {}}));
}

TEST(StudyConversion, ClarificationReplies) {
  Result<StudyReply> reply = parse_study_reply(
      R"({"status":"needs_clarification","questions":[{"id":"a","text":""},)"
      R"({"text":"Which one?","options":["x",1,"y"]},"junk",{"id":"z","text":"Why?"}]})");
  ASSERT_TRUE(reply);
  // The first question has no text and is dropped, yet it still counts for numbering: the next one
  // lacks an id and, as the second entry, becomes "q2", not "q1". The option 1 and the entry
  // "junk" are dropped for not having the expected type.
  EXPECT_EQ(std::get<StudyReply::NeedsClarification>(reply->value).questions,
            (std::vector<StudyQuestion>{{"q2", "Which one?", {"x", "y"}}, {"z", "Why?", {}}}));
}

TEST(StudyConversion, InvalidRepliesNameTheirFault) {
  // Longer than what the message will quote: of these 400 characters only the first 300 appear.
  std::string long_prose(400, 'x');
  struct Case {
    std::string reply;
    std::string detail;
  };
  // The first four replies hold no readable object, so the message quotes the reply itself. The
  // others parse but break a rule, so the message names it. An unknown status such as "done" and
  // one that is not a string are both reported as missing.
  for (const Case& c : std::vector<Case>{
           {long_prose, std::string(300, 'x')},
           {"} before {", "} before {"},
           {"{not json}", "{not json}"},
           {R"([{"status":"ready"},{}])", R"([{"status":"ready"},{}])"},  // only "{...}" is read
           {R"({"status":"done","answer_markdown":"A"})", "missing status"},
           {R"({"status":1})", "missing status"},
           {R"({"status":"ready","answer_markdown":""})", "ready without an answer"},
           {R"({"status":"ready"})", "ready without an answer"},
           {R"({"status":"needs_clarification","questions":[{"id":"q"}]})",
            "clarification without questions"},
           {R"({"status":"needs_clarification"})", "clarification without questions"},
       }) {
    Result<StudyReply> reply = parse_study_reply(c.reply);
    ASSERT_FALSE(reply) << c.reply;
    ASSERT_TRUE(reply.error().is_message());
    EXPECT_EQ(reply.error().format_message(),
              "Claude's reply wasn't a valid Study (" + c.detail + "). Try again.")
        << c.reply;
  }
}

TEST(StudyConversion, SchemaIsTheFixedCompactText) {
  // Only the lengths are compared, so an edit that changes the length of either text has to be
  // matched here.
  EXPECT_EQ(STUDY_REPLY_SCHEMA.size(), 507u);
  EXPECT_EQ(STUDY_CONVERSION_SYSTEM_PROMPT.size(), 124u);
}

// ---- Passes ---------------------------------------------------------------------------------

using namespace std::chrono_literals;

// The pointer leads into the reply passed in and is valid only as long as that reply lives. With a
// temporary it may be compared with nullptr but not kept.
const StudyReply::Ready* ready_of(const Result<StudyReply>& reply) {
  return reply ? std::get_if<StudyReply::Ready>(&reply->value) : nullptr;
}

std::string error_text(const Result<StudyReply>& reply) {
  return reply ? std::string("(a reply)") : reply.error().format_message();
}

// Cancellation is an error kind of its own, so it can be told from a failure without comparing
// message text.
bool is_cancelled(const Result<StudyReply>& reply) {
  return !reply && std::holds_alternative<CoreError::Cancelled>(reply.error().value);
}

class StudyConversionClaude : public ::testing::Test {
 protected:
  StudyConversionClaude() {
    // The script is read from a file, so a test can replace it between passes. The two variables
    // are unset so that values from the surrounding environment cannot take part.
    env_.unset("FAKE_CLAUDE_SCRIPT").set("FAKE_CLAUDE_SCRIPT_FILE", path_to_utf8(dir_ / "script"));
    env_.unset("CORVANEL_CLAUDE_CLI");
    conversion_.workspace = dir_.path();
    conversion_.cliPath = path_to_utf8(testing::locatable_fake_claude(dir_.path()));
  }
  void script(const std::string& text) { std::ofstream(dir_ / "script", std::ios::binary) << text; }
  // The arguments a save-args line wrote.
  std::vector<std::string> saved_args(const std::string& name) {
    std::ifstream file(dir_ / name, std::ios::binary);
    std::vector<std::string> args;
    // Arguments are separated by null characters, so those with spaces or line feeds come back
    // whole.
    for (std::string arg; std::getline(file, arg, '\0');) args.push_back(arg);
    return args;
  }
  std::string save_args(const std::string& name) {
    return "save-args " + path_to_utf8(dir_ / name) + "\n";
  }

  testing::ScopedEnv env_;
  testing::TempDir dir_{"corvanel-conversion"};
  StudyConversion conversion_;
};

TEST_F(StudyConversionClaude, SecondPassResumesTheFirstSession) {
  conversion_.claudeModel = "sonnet";
  // The plain answer "see below" is no JSON, so the clarification can only come from
  // structured_output.
  script(save_args("first") +
         R"(out {"type":"system","subtype":"init","session_id":"conv-1"})" "\n"
         R"(out {"type":"result","result":"see below","session_id":"conv-1",)"
         R"("structured_output":{"status":"needs_clarification","questions":[{"text":"Which Herod?"}]}})");
  Result<StudyReply> first = convert_conversation_to_study(conversion_, "TRANSCRIPT", std::nullopt);
  ASSERT_TRUE(first) << error_text(first);
  const auto* questions = std::get_if<StudyReply::NeedsClarification>(&first->value);
  ASSERT_NE(questions, nullptr);
  EXPECT_EQ(questions->questions.at(0).id, "q1");
  // The id is kept on the conversion and must be handed to the next pass by the caller, as done
  // below.
  EXPECT_EQ(conversion_.current_claude_session(), "conv-1");
  const std::vector<std::string> fixed = {"-p", "--output-format", "stream-json", "--verbose",
                                          "--include-partial-messages", "--permission-mode",
                                          "acceptEdits", "--allowedTools", "Read"};
  std::vector<std::string> expected = fixed;
  expected.insert(expected.end(), {"--model", "sonnet", "--json-schema", std::string(STUDY_REPLY_SCHEMA)});
  // The whole list is compared, which also shows that a first pass has no --resume and that the
  // prompt text is not on the command line.
  EXPECT_EQ(saved_args("first"), expected);

  // The structured output is not a Study here, so the answer text (prose around a fence) counts.
  script(save_args("second") +
         R"(out {"type":"result","result":"Here:\n```json\n{\"status\":\"ready\",\"title\":\"Herod\",)"
         R"(\"answer_markdown\":\"The Great.\"}\n```","session_id":"conv-2","structured_output":{"status":"?"}})");
  Result<StudyReply> second = convert_conversation_to_study(
      conversion_, "ANSWERS", conversion_.current_claude_session());
  ASSERT_NE(ready_of(second), nullptr) << error_text(second);
  EXPECT_EQ(ready_of(second)->title, "Herod");
  expected = fixed;
  // Both passes send the model and the schema; only --resume with its id is added, right after the
  // fixed arguments.
  expected.insert(expected.end(), {"--resume", "conv-1", "--model", "sonnet", "--json-schema",
                                   std::string(STUDY_REPLY_SCHEMA)});
  EXPECT_EQ(saved_args("second"), expected);
  // The second run reports another id, and that one replaces "conv-1", so a third pass would
  // continue from the latest run.
  EXPECT_EQ(conversion_.current_claude_session(), "conv-2");
}

TEST_F(StudyConversionClaude, FailedRunsKeepTheSession) {
  // The cases share this conversion and run in order. The one that changes the id to "new" has to
  // be last, since the others expect "kept".
  conversion_.claudeSession->id = "kept";
  struct Case {
    const char* script;
    const char* message;
    const char* session;  // afterwards
  } cases[] = {
      {"out {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"lost\"}\n"
       "err Not logged in. Please run /login\nexit 1",
       "Claude Code isn't signed in. Open a terminal (PowerShell or Command Prompt), run `claude`, "
       "and sign in, then try again. (Not logged in. Please run /login)",
       "kept"},
      {"err disk full\nexit 2", "The Claude process stopped unexpectedly. Exit code 2. disk full",
       "kept"},
      // An unreadable reply still came from a successful run, whose session the next pass resumes.
      {R"(out {"type":"result","result":"no json here","session_id":"new"})",
       "Claude's reply wasn't a valid Study (no json here). Try again.", "new"},
  };
  for (const Case& c : cases) {
    script(c.script);
    Result<StudyReply> reply = convert_conversation_to_study(conversion_, "T", std::nullopt);
    EXPECT_EQ(error_text(reply), c.message) << c.script;
    EXPECT_EQ(conversion_.current_claude_session(), c.session) << c.script;
  }
}

TEST_F(StudyConversionClaude, CancelEndsThePass) {
  script("out {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"c\"}\nhang");
  // Starts as an error that is not a cancellation, so the check below can pass only if the pass
  // itself wrote its result.
  Result<StudyReply> reply = fail(CoreError::message("not run"));
  std::thread pass([&] { reply = convert_conversation_to_study(conversion_, "T", std::nullopt); });
  auto deadline = std::chrono::steady_clock::now() + 10s;
  // Waits for the process to exist, so the cancel hits a running pass and not one that has yet to
  // start. The deadline keeps a failed start from blocking the test for good.
  while (testing::running_fake_claudes() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  StudyConversion copy = conversion_;  // the dialog cancels through its own copy
  copy.cancel();
  // The thread writes to reply by reference, so it must be joined before reply is read.
  pass.join();
  EXPECT_TRUE(is_cancelled(reply)) << error_text(reply);
  // Ending the pass is not enough; the hanging process must be gone as well, within five seconds.
  EXPECT_EQ(testing::fake_claudes_after(5s), 0);

  // The flag stays set: a later pass starts nothing.
  script(save_args("never"));
  EXPECT_TRUE(is_cancelled(convert_conversation_to_study(conversion_, "T", std::nullopt)));
  // The script would have written this file first, so its absence proves that no process ran.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "never"));
}

// In a raw string the backslashes are real characters. They are needed because the text is placed
// inside another JSON string, where \" decodes to a plain quote.
constexpr const char* READY_REPLY = R"({\"status\":\"ready\",\"answer_markdown\":\"A.\"})";

// The argument must already be escaped for JSON. The blank line after each data line ends that
// event, and [DONE] marks the end of the stream.
std::string sse_content(const std::string& escaped_json_text) {
  return "data: {\"choices\":[{\"delta\":{\"content\":\"" + escaped_json_text +
         "\"}}]}\n\ndata: [DONE]\n\n";
}

TEST(StudyConversionOpenRouter, SecondPassCarriesTheWholeConversation) {
  auto http = std::make_shared<testing::FakeHttpClient>(
      200, std::vector<testing::FakeHttpClient::Step>{
               testing::FakeHttpClient::Chunk{sse_content(READY_REPLY)}});
  StudyConversion conversion;
  conversion.openRouter = StudyConversion::OpenRouter{"vendor/model", "sk-test", {}, OpenRouterClient(http, "http://127.0.0.1:9/")};
  conversion.openRouter->history = std::make_shared<StudyConversion::SharedHistory>();
  // A message from before the reset. If reset_openrouter_history left it in place, it would show
  // up in the request compared at the end.
  conversion.openRouter->history->messages.push_back(
      ChatMessage{"user", {ChatContentPart{ChatContentPart::Text{"left from an earlier try"}}}});
  // Resetting comes before the first pass only. Doing it between the passes would take away the
  // context the second one relies on.
  conversion.reset_openrouter_history();
  // The OpenRouter backend ignores resume.
  ASSERT_NE(ready_of(convert_conversation_to_study(conversion, "TRANSCRIPT", "ignored")), nullptr);
  ASSERT_NE(ready_of(convert_conversation_to_study(conversion, "ANSWERS", std::nullopt)), nullptr);

  auto seen = http->seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].url, "http://127.0.0.1:9/chat/completions");
  auto body = json::parse_strict(*seen[1].body);
  ASSERT_TRUE(body);
  EXPECT_EQ((*body)["model"], "vendor/model");
  const std::string reply = R"({"status":"ready","answer_markdown":"A."})";
  // The second request holds the system prompt, the first prompt, the model's reply to it and the
  // new prompt, in that order. The reply must therefore have been added to the history once the
  // first pass was done.
  EXPECT_EQ(json::dump((*body)["messages"]),
            json::dump(json::Value::array({
                {{"content", std::string(STUDY_CONVERSION_SYSTEM_PROMPT)}, {"role", "system"}},
                {{"content", "TRANSCRIPT"}, {"role", "user"}},
                {{"content", reply}, {"role", "assistant"}},
                {{"content", "ANSWERS"}, {"role", "user"}},
            })));
}

TEST(StudyConversionOpenRouter, CancelWhileWaiting) {
  // This step gives no answer by itself, so the pass can end only through the cancel.
  auto http = std::make_shared<testing::FakeHttpClient>(
      200, std::vector<testing::FakeHttpClient::Step>{testing::FakeHttpClient::HoldUntilStopped{}});
  StudyConversion conversion;
  conversion.openRouter = StudyConversion::OpenRouter{"m", "k", {}, OpenRouterClient(http, "http://127.0.0.1:9/")};
  conversion.openRouter->history = std::make_shared<StudyConversion::SharedHistory>();
  Result<StudyReply> reply = fail(CoreError::message("not run"));
  std::thread pass([&] { reply = convert_conversation_to_study(conversion, "T", std::nullopt); });
  auto deadline = std::chrono::steady_clock::now() + 10s;
  // Waits until the request has been made, so that the cancel meets a pass already waiting for its
  // answer.
  while (http->count() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  conversion.cancel();
  pass.join();
  EXPECT_TRUE(is_cancelled(reply)) << error_text(reply);
}

TEST(StudyConversionOpenRouter, SetUpFailuresSendNothing) {
  auto http = std::make_shared<testing::FakeHttpClient>(200, std::vector<testing::FakeHttpClient::Step>{});
  OpenRouterClient client(http, "http://127.0.0.1:9/");
  struct Case {
    std::optional<std::string> setup_error;
    std::optional<std::string> key;
    std::string model;
    std::optional<OpenRouterClient> client;
    std::string message;
  } cases[] = {
      {"Ask AI isn't set up.", "k", "m", client, "Ask AI isn't set up."},
      {std::nullopt, std::nullopt, "m", client, OpenRouterError{OpenRouterError::NoKey{}}.message()},
      {std::nullopt, "k", "", client, OpenRouterError{OpenRouterError::NoModel{}}.message()},
      {std::nullopt, "k", "m", std::nullopt, "OpenRouter isn't available (no HTTP client)."},
  };
  for (const Case& c : cases) {
    StudyConversion conversion;
    conversion.setupError = c.setup_error;
    conversion.openRouter = StudyConversion::OpenRouter{c.model, c.key, {}, c.client};
    conversion.openRouter->history = std::make_shared<StudyConversion::SharedHistory>();
    EXPECT_EQ(error_text(convert_conversation_to_study(conversion, "T", std::nullopt)), c.message);
  }
  // All the cases use the same fake client, so a count of zero covers every one of them.
  EXPECT_EQ(http->count(), 0u);
}

TEST(StudyConversionPrepare, ChoosesTheBackendOnce) {
  // This value is shared by the whole process and is changed below, so it is saved here and put
  // back at the end for the tests that follow.
  const std::uint8_t presence = CLAUDE_CLI_PRESENCE.load();
  testing::TempDir data("corvanel-prepare");
  testing::ScopedEnv env;
  env.set("CORVANEL_OPENROUTER_KEY", "sk-env");
  ClaudeSettings settings;
  settings.provider = AssistantProvider::OpenRouter;
  // The spaces around the model names must be trimmed, and the command path made only of spaces
  // must count as not set.
  settings.openRouterModel = " vendor/fixed ";
  settings.cliPath = "  ";
  settings.model = " opus ";
  StudyConversion conversion = StudyConversion::prepare(settings, DataFolder{data.path()});
  EXPECT_EQ(conversion.workspace, data.path() / "claude-workspace");
  ASSERT_TRUE(conversion.openRouter);
  EXPECT_EQ(conversion.openRouter->model, "vendor/fixed");
  // The settings name no key here; it comes from the environment variable set above.
  EXPECT_EQ(conversion.openRouter->apiKey, "sk-env");
  EXPECT_FALSE(conversion.setupError);
  EXPECT_EQ(conversion.cliPath, std::nullopt);
  EXPECT_EQ(conversion.claudeModel, "opus");

  // Claude Code ready: no OpenRouter group, whatever key exists.
  settings.provider = AssistantProvider::ClaudeCode;
  // Set by hand, so the outcome does not depend on whether Claude Code is installed on the machine
  // running the test.
  store_claude_presence(true);
  conversion = StudyConversion::prepare(settings, DataFolder{data.path()});
  EXPECT_FALSE(conversion.openRouter);
  EXPECT_FALSE(conversion.setupError);

  // Nothing can answer: the refusal text is kept for every pass.
  env.unset("CORVANEL_OPENROUTER_KEY");
  // With no provider chosen, no key in the environment and no Claude Code present, neither backend
  // is left.
  settings.provider.reset();
  store_claude_presence(false);
  conversion = StudyConversion::prepare(settings, DataFolder{data.path()});
  EXPECT_FALSE(conversion.openRouter);
  // A default AskReadiness stands for nothing being ready, so the kept text must equal what
  // ask_setup_error gives for it.
  EXPECT_EQ(conversion.setupError, ask_setup_error(AskReadiness{}));
  // After the value is first changed, the checks are all EXPECTs, which do not leave the test
  // early, so a failed one cannot skip this line.
  CLAUDE_CLI_PRESENCE.store(presence);
}

}  // namespace
}  // namespace corvanel
