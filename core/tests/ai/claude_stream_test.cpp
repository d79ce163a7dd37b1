/*
 * Checks the translation of the CLI's line-by-line JSON output into events for the interface, and
 * the short texts that describe a running tool. A line goes in by itself and comes out as a list
 * of events, so the caller needs no error path: blank, cut-off or unknown lines yield an empty
 * list. Tool blocks inside assistant messages take their activity text from the same wording that
 * the second test checks directly.
 */
#include "ai/claude_stream.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using E = AskStreamEvent;

// The expectation is a list because one line can give several events, and their order is compared
// too.
struct LineCase {
  const char* name;
  std::string line;
  std::vector<AskStreamEvent> expected;
};

// Spells out all five members, so a row states which optionals must stay empty as well as which
// are filled.
E result(std::optional<double> cost, std::string text, std::optional<std::string> session,
         std::optional<std::string> structured, bool is_error) {
  return {E::Result{cost, std::move(text), std::move(session), std::move(structured), is_error}};
}

// Text blocks of one assistant message are joined into a single event that comes before the tool
// activity, even when the tool stood between them: "One. ", Write, "Two." gives "One. Two." and
// then the activity. A tool start in the stream carries no input, so its activity text is empty;
// the full message later supplies one such as "Saving notes.md".
TEST(ClaudeStream, ParsesEachLineKind) {
  // In the result rows, a line is an error if is_error is true or the subtype begins with "error",
  // so error_max_turns counts despite is_error being false, while "err" does not. A result that is
  // not text gives way to the error text. Structured output is written out again with sorted keys,
  // so b before a comes back as a before b, and null counts as absent. A cost of 0 is kept,
  // whereas a cost given as text is dropped.
  const std::vector<LineCase> cases = {
      {"empty", "", {}},
      {"blanks", "   \t ", {}},
      {"not json", "Loading...", {}},
      {"partial line", R"({"type":"assistant","message":{"content":[)", {}},
      {"not an object", R"(["type"])", {}},
      {"type not text", R"({"type":3})", {}},
      {"unknown type", R"({"type":"user","message":{}})", {}},
      {"init", R"(  {"type":"system","subtype":"init","session_id":"s-1"}  )", {{E::SessionId{"s-1"}}}},
      {"init without id", R"({"type":"system","subtype":"init"})", {}},
      {"other system", R"({"type":"system","subtype":"compact","session_id":"s"})", {}},
      {"text delta",
       R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"Hi "}}})",
       {{E::TextDelta{"Hi "}}}},
      {"json delta",
       R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{"}}})",
       {}},
      {"tool start",
       R"({"type":"stream_event","event":{"type":"content_block_start","content_block":{"type":"tool_use","name":"Read"}}})",
       {{E::Activity{"Read", ""}}}},
      {"message start", R"({"type":"stream_event","event":{"type":"message_start"}})", {}},
      {"event not object", R"({"type":"stream_event","event":"x"})", {}},
      {"assistant texts and tool",
       R"({"type":"assistant","message":{"content":[{"type":"text","text":"One. "},{"type":"tool_use","name":"Write","input":{"file_path":"C:\\w\\notes.md"}},{"type":"text","text":"Two."}]}})",
       {{E::MessageText{"One. Two."}}, {E::Activity{"Write", "Saving notes.md"}}}},
      {"assistant search only",
       R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"WebSearch","input":{"query":"bible maps"}}]}})",
       {{E::Activity{"WebSearch", "Searching the web: bible maps"}}}},
      {"tool without name",
       R"({"type":"assistant","message":{"content":[{"type":"tool_use"}]}})",
       {{E::Activity{"tool", "Using tool"}}}},
      {"content not array", R"({"type":"assistant","message":{"content":"x"}})", {}},
      {"result with cost and session",
       R"({"type":"result","subtype":"success","result":"Done","session_id":"s-2","total_cost_usd":0.0123})",
       {result(0.0123, "Done", "s-2", std::nullopt, false)}},
      {"result structured",
       R"({"type":"result","result":"","structured_output":{"b":[1,2],"a":"x"}})",
       {result(std::nullopt, "", std::nullopt, R"({"a":"x","b":[1,2]})", false)}},
      {"result null structured, integer cost",
       R"({"type":"result","result":"ok","structured_output":null,"total_cost_usd":0})",
       {result(0.0, "ok", std::nullopt, std::nullopt, false)}},
      {"result number falls back to error",
       R"({"type":"result","result":5,"error":"boom","is_error":true})",
       {result(std::nullopt, "boom", std::nullopt, std::nullopt, true)}},
      {"error subtype", R"({"type":"result","is_error":false,"subtype":"error_max_turns"})",
       {result(std::nullopt, "", std::nullopt, std::nullopt, true)}},
      {"bare error subtype", R"({"type":"result","subtype":"error"})",
       {result(std::nullopt, "", std::nullopt, std::nullopt, true)}},
      {"short subtype", R"({"type":"result","subtype":"err"})",
       {result(std::nullopt, "", std::nullopt, std::nullopt, false)}},
      {"cost as text", R"({"type":"result","total_cost_usd":"0.1"})",
       {result(std::nullopt, "", std::nullopt, std::nullopt, false)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_claude_stream_line(c.line), c.expected) << c.name;
  }
}

// Tool names are matched by exact case, so "read" gets the generic "Using read". For a known tool,
// missing or mistyped input still gives a usable text.
TEST(ClaudeStream, ProgressTexts) {
  struct Case {
    std::string name;
    // A null value stands for a tool call without input.
    json::Value input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Read", {{"file_path", "/w/context/passage.md"}}, "Reading passage.md"},
      {"Read", {{"file_path", "C:\\w\\files\\\\/"}}, "Reading files"},
      {"Read", {{"file_path", 7}}, "Reading a file"},
      {"Read", nullptr, "Reading a file"},
      {"Write", {{"file_path", "plain.txt"}}, "Saving plain.txt"},
      {"Write", json::Value::object(), "Saving a file"},
      {"Bash", {{"command", "curl -o a.png https://x"}}, "Downloading an image"},
      {"Bash", {{"command", "CURL x"}}, "Downloading"},
      {"Bash", nullptr, "Downloading"},
      {"WebFetch", {{"url", "https://user:pw@example.org:8443/a/b?q#f"}}, "Reading example.org"},
      {"WebFetch", {{"url", "http://[::1]:80/x"}}, "Reading [::1]"},
      {"WebFetch", {{"url", "http://[::1/x"}}, "Reading [::1]"},
      {"WebFetch", {{"url", "example.org/page"}}, "Reading a web page"},
      {"WebFetch", {{"url", "https:///path"}}, "Reading a web page"},
      {"WebSearch", {{"query", "  Exodus route "}}, "Searching the web:   Exodus route "},
      {"WebSearch", nullptr, "Searching the web: "},
      {"read", {{"file_path", "a"}}, "Using read"},
      {"Glob", {{"pattern", "*"}}, "Using Glob"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(claude_tool_progress_text(c.name, c.input), c.expected) << c.name << " " << c.input;
  }
}

}  // namespace
}  // namespace corvanel
