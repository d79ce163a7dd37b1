/*
 * Runs the passes that turn a conversation into a Study and checks what comes back. A prepared
 * StudyConversion fixes the backend; each pass sends one text to it and hands the reply to
 * parse_study_reply, which yields a ready Study or questions. The two backends carry the dialogue
 * differently: OpenRouter is sent the whole message history each time, while Claude Code resumes a
 * session by id. History and session sit behind mutexes in shared objects, so a pass on a copy of
 * the conversion continues the same dialogue.
 */
#include "ai/study_conversion.h"

#include <fmt/format.h>

#include <algorithm>

#include "ai/ask_readiness.h"
#include "ai/claude_locator.h"
#include "ai/openrouter_key.h"
#include "util/json.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace corvanel {

// Only status is required, because one object describes both kinds of reply; ready_reply and
// clarification_reply check the members their own kind needs.
const std::string_view STUDY_REPLY_SCHEMA =
    R"({"type":"object","properties":{"status":{"type":"string","enum":["needs_clarification","ready"]},)"
    R"("questions":{"type":"array","items":{"type":"object","properties":{"id":{"type":"string"},)"
    R"("text":{"type":"string"},"options":{"type":"array","items":{"type":"string"}}},)"
    R"("required":["id","text"]}},"title":{"type":"string"},"question":{"type":"string"},)"
    R"("answer_markdown":{"type":"string"},"refs":{"type":"array","items":{"type":"string"}},)"
    R"("tags":{"type":"array","items":{"type":"string"}}},"required":["status"]})";

const std::string_view STUDY_CONVERSION_SYSTEM_PROMPT =
    "You convert Bible-study conversations into saved Studies. Reply with a single JSON object "
    "only, no prose and no code fences.";

namespace {

CoreError invalid_reply(std::string_view detail) {
  return CoreError::message(
      fmt::format("Claude's reply wasn't a valid Study ({}). Try again.", detail));
}

// The first count characters (code points, so a cut never splits one).
std::string first_characters(std::string_view text, std::size_t count) {
  // Each step moves pos past one code point, so with count 2 the text "añb" is cut at byte 3,
  // after the two-byte ñ. Text shorter than count is taken whole.
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) utf8::decode_next(text, pos);
  return utf8::sanitize(text.substr(0, pos));
}

// A missing member or one that is no array gives an empty list, and elements that are not strings
// are dropped: ["a", 1, "b"] gives "a" and "b".
std::vector<std::string> string_elements(const json::Value& object, const char* name) {
  std::vector<std::string> out;
  auto member = object.find(name);
  if (member == object.end() || !member->is_array()) return out;
  for (const json::Value& element : *member) {
    if (element.is_string()) out.push_back(element.get<std::string>());
  }
  return out;
}

// A member of another type, null included, counts as absent, so callers' defaults apply to it; an
// empty string is returned as it is.
std::optional<std::string> string_member(const json::Value& object, const char* name) {
  auto member = object.find(name);
  if (member == object.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

Result<StudyReply> ready_reply(const json::Value& object) {
  std::optional<std::string> answer = string_member(object, "answer_markdown");
  // The answer is the one member a ready reply cannot do without. The defaults below stand in for
  // a missing title or question, but a title sent as "" stays empty.
  if (!answer || answer->empty()) return fail(invalid_reply("ready without an answer"));
  StudyReply::Ready ready;
  ready.title = string_member(object, "title").value_or("Untitled Study");
  ready.question = string_member(object, "question").value_or("");
  ready.answerMarkdown = std::move(*answer);
  ready.refs = string_elements(object, "refs");
  ready.tags = string_elements(object, "tags");
  return StudyReply{std::move(ready)};
}

Result<StudyReply> clarification_reply(const json::Value& object) {
  StudyReply::NeedsClarification clarification;
  auto questions = object.find("questions");
  if (questions != object.end() && questions->is_array()) {
    std::size_t position = 0;
    for (const json::Value& element : *questions) {
      ++position;  // dropped elements count too, so synthetic ids follow the array
      if (!element.is_object()) continue;
      std::optional<std::string> text = string_member(element, "text");
      if (!text || text->empty()) continue;
      StudyQuestion question;
      // With three elements that carry no ids, the second of them without text, the questions kept
      // are q1 and q3.
      question.id = string_member(element, "id").value_or(fmt::format("q{}", position));
      question.text = std::move(*text);
      question.options = string_elements(element, "options");
      clarification.questions.push_back(std::move(question));
    }
  }
  // Dropped elements can leave nothing to ask, and a clarification without questions would give
  // the user nothing to answer, so it fails like a malformed reply.
  if (clarification.questions.empty()) {
    return fail(invalid_reply("clarification without questions"));
  }
  return StudyReply{std::move(clarification)};
}

}  // namespace

std::string build_conversion_transcript(const std::vector<AskExchange>& exchanges,
                                        const std::vector<std::string>& chosen_ids,
                                        std::string_view session_id) {
  std::vector<std::string> lines = {
      "You are converting part of a Bible-study conversation into a saved **Study**: a "
      "standalone question and answer.",
      "",
      "Rewrite the SELECTED exchange(s) as one standalone question and answer that make sense "
      "without the rest of the conversation.",
      "- Resolve pronouns and implicit references (\"he\", \"that king\", \"this chapter\") "
      "using the earlier turns.",
      "- Keep all images, diagrams (```mermaid, ```svg) and maps (```map) exactly as they are, "
      "including image paths",
      fmt::format("  (relative to `sessions/{}/`) and their *Source:* caption lines.", session_id),
      "- Preserve citations and the final **References:** line with `[[ref:\u2026]]` links.",
      "- `refs`: canonical references for every passage the Study is about, as BOOK.CHAPTER or "
      "BOOK.CHAPTER.VERSE(-VERSE)",
      "  with USFM book codes (e.g. \"1KI.3\", \"1KI.2.10-12\", \"JHN.3.16\").",
      "- `tags`: 2\u20135 short lowercase topic tags.",
      "- If something essential is genuinely ambiguous (e.g. which of two people is meant), "
      "return",
      "  status \"needs_clarification\" with short questions (and options when there are "
      "obvious choices). Otherwise return \"ready\".",
      "",
      "Reply with JSON only, matching:",
      "{\"status\":\"needs_clarification\",\"questions\":[{\"id\":\"q1\",\"text\":\"\u2026\","
      "\"options\":[\"\u2026\"]}]}",
      "or {\"status\":\"ready\",\"title\":\"\u2026\",\"question\":\"\u2026\","
      "\"answer_markdown\":\"\u2026\",\"refs\":[\"1KI.3\"],\"tags\":[\"kings\"]}",
      "",
      "## Full conversation",
  };
  for (const AskExchange& exchange : exchanges) {
    // Every exchange is written out, chosen or not, since the instructions have the assistant
    // resolve references from earlier turns. A chosen id that matches no exchange has no effect.
    bool chosen = std::find(chosen_ids.begin(), chosen_ids.end(), exchange.id) != chosen_ids.end();
    lines.push_back("");
    // idx counts from 0 and the heading from 1, so a chosen exchange with idx 0 reads "### Turn 1
    // (SELECTED)".
    lines.push_back(fmt::format("### Turn {}{}", exchange.idx + 1, chosen ? " (SELECTED)" : ""));
    std::vector<std::string> labels;
    for (const AskContextItem& item : parse_ask_context_items(exchange)) {
      labels.push_back(item.label);
    }
    if (!labels.empty()) lines.push_back(fmt::format("Context: {}", fmt::join(labels, "; ")));
    lines.push_back("**Question:** " + exchange.question);
    lines.push_back("");
    lines.push_back("**Answer:**");
    lines.push_back(exchange.answerMarkdown);
  }
  return fmt::format("{}", fmt::join(lines, "\n"));
}

std::string build_clarification_answers(const std::vector<StudyQuestion>& questions,
                                        const std::map<std::string, std::string>& answers) {
  std::vector<std::string> lines;
  for (const StudyQuestion& question : questions) {
    // Answers are looked up by question id, so questions sharing an id get the same answer. An
    // unanswered question keeps its line with nothing after the colon, which shows the assistant
    // that it was left open.
    auto answer = answers.find(question.id);
    lines.push_back(fmt::format("{} ({}): {}", question.id, question.text,
                                answer == answers.end() ? std::string() : answer->second));
  }
  return fmt::format(
      "Answers to your questions:\n{}\n\nNow reply with the JSON (status ready, or more "
      "questions if still needed).",
      fmt::join(lines, "\n"));
}

Result<StudyReply> parse_study_reply(std::string_view text) {
  std::size_t open = text.find('{');
  std::size_t close = text.rfind('}');
  // Also catches braces in the wrong order: in "} {" the last closing brace is at 0 and the first
  // opening one at 2, so there is no object to cut out. The error quotes up to 300 characters of
  // the reply.
  if (open == std::string_view::npos || close == std::string_view::npos || close <= open) {
    return fail(invalid_reply(first_characters(text, 300)));
  }
  Result<json::Value> value = json::parse_last_wins(text.substr(open, close - open + 1));
  if (!value) return fail(invalid_reply(first_characters(text, 300)));
  std::optional<std::string> status;
  if (value->is_object()) status = string_member(*value, "status");
  // An empty optional equals no string, so a missing status, one that is no string and an unknown
  // word all reach the last failure.
  if (status == "ready") return ready_reply(*value);
  if (status == "needs_clarification") return clarification_reply(*value);
  return fail(invalid_reply("missing status"));
}

// ---- passes ---------------------------------------------------------------------------------

namespace {

ChatMessage text_message(std::string role, std::string text) {
  return ChatMessage{std::move(role), {ChatContentPart{ChatContentPart::Text{std::move(text)}}}};
}

// Cancellation keeps its own error kind, so a caller can tell a stopped pass from a failed one;
// every other error becomes its message text.
CoreError pass_error(const ClaudeRunError& error) {
  if (std::holds_alternative<ClaudeRunError::Cancelled>(error.value)) return CoreError::cancelled();
  return CoreError::message(error.message());
}

Result<StudyReply> openrouter_pass(const StudyConversion::OpenRouter& backend,
                                   std::string_view text) {
  // Key, model and client are checked before the history is touched, so a pass refused here adds
  // no message to the conversation.
  if (!backend.apiKey) return fail(CoreError::message(OpenRouterError{OpenRouterError::NoKey{}}.message()));
  if (backend.model.empty()) {
    return fail(CoreError::message(OpenRouterError{OpenRouterError::NoModel{}}.message()));
  }
  if (!backend.client) {
    return fail(CoreError::message("OpenRouter isn't available (no HTTP client)."));
  }
  ChatRequest request{*backend.apiKey, backend.model, {}, false};
  {
    // The lock covers only the history's update and its copy into the request. The request itself
    // runs unlocked, so a slow reply does not block others who need the history.
    std::lock_guard guard(backend.history->lock);
    std::vector<ChatMessage>& history = backend.history->messages;
    // Puts the system message first even when no reset came before this pass.
    if (history.empty()) {
      history.push_back(text_message("system", std::string(STUDY_CONVERSION_SYSTEM_PROMPT)));
    }
    history.push_back(text_message("user", std::string(text)));
    request.messages = history;
  }
  // Nothing is shown while a conversion streams: only the whole reply counts.
  auto reply = backend.client->stream_chat(request, [](const AskStreamEvent&) {});
  if (!reply) return fail(pass_error(reply.error()));
  {
    std::lock_guard guard(backend.history->lock);
    // Stored before parsing, so a reply that turns out to be invalid is still part of what the
    // next pass sends.
    backend.history->messages.push_back(text_message("assistant", reply->text));
  }
  return parse_study_reply(reply->text);
}

Result<StudyReply> claude_pass(const StudyConversion& conversion, std::string_view text,
                               const std::optional<std::string>& resume) {
  std::optional<ClaudeCliCommand> command = resolve_claude_cli(conversion.cliPath);
  if (!command) return fail(pass_error(ClaudeRunError{ClaudeRunError::CliNotFound{}}));
  ClaudeRunRequest request{std::move(*command),
                           std::string(text),
                           conversion.workspace,
                           "Read",
                           {"--json-schema", std::string(STUDY_REPLY_SCHEMA)},
                           resume,
                           conversion.claudeModel};
  // This is the shared run object that cancel() acts on, so a stop from another copy of the
  // conversion reaches this pass.
  auto output = run_claude(*conversion.run, request);
  if (!output) return fail(pass_error(output.error()));
  // Saved before the reply is parsed, so the session can be resumed even when the reply is no
  // valid Study. A run that reports no session leaves the earlier id in place.
  if (output->claude_session_id) {
    std::lock_guard guard(conversion.claudeSession->lock);
    conversion.claudeSession->id = output->claude_session_id;
  }
  // The structured output is tried first. If it does not parse, its error is dropped and the plain
  // text decides, so a failure describes the text.
  if (output->structured_output) {
    if (Result<StudyReply> structured = parse_study_reply(*output->structured_output)) {
      return structured;
    }
  }
  return parse_study_reply(output->text);
}

}  // namespace

StudyConversion StudyConversion::prepare(const ClaudeSettings& settings, const DataFolder& folder) {
  StudyConversion conversion;
  conversion.workspace = folder.path / "claude-workspace";
  AskReadiness readiness = settings.readiness(folder);
  // Setting openRouter is what selects the backend: convert_conversation_to_study goes to Claude
  // Code whenever it is empty.
  if (readiness.kind == AskReadiness::Kind::Ready &&
      readiness.backend == AssistantProvider::OpenRouter) {
    OpenRouter backend;
    backend.model = settings.effective_openrouter_model();
    backend.apiKey = openrouter_api_key(folder);
    backend.client = openrouter_client();
    conversion.openRouter = std::move(backend);
  }
  conversion.cliPath = trimmed_or_none(settings.cliPath);
  conversion.claudeModel = trimmed_or_none(settings.model);
  // Preparing does not fail by itself; the problem is kept here and returned by each pass.
  conversion.setupError = ask_setup_error(readiness);
  return conversion;
}

// The history is replaced within the shared object, so every copy of the conversion sees the fresh
// start. Without OpenRouter there is nothing to reset.
void StudyConversion::reset_openrouter_history() const {
  if (!openRouter) return;
  std::lock_guard guard(openRouter->history->lock);
  openRouter->history->messages = {
      text_message("system", std::string(STUDY_CONVERSION_SYSTEM_PROMPT))};
}

// Asks both backends to stop without finding out which is running, so the caller need not know.
void StudyConversion::cancel() const {
  run->cancel();
  if (openRouter && openRouter->client) openRouter->client->cancel();
}

std::optional<std::string> StudyConversion::current_claude_session() const {
  // The lock is held while the id is copied out, since a pass on a worker thread may be writing
  // it.
  std::lock_guard guard(claudeSession->lock);
  return claudeSession->id;
}

Result<StudyReply> convert_conversation_to_study(const StudyConversion& conversion,
                                                 std::string_view text,
                                                 const std::optional<std::string>& resume) {
  // Checked first, so no backend is contacted when the set-up is incomplete. The resume id matters
  // to Claude Code only; an OpenRouter pass continues from its history.
  if (conversion.setupError) return fail(CoreError::message(*conversion.setupError));
  if (conversion.openRouter) return openrouter_pass(*conversion.openRouter, text);
  return claude_pass(conversion, text, resume);
}

}  // namespace corvanel
