/*
 * Translates the tool's streamed JSON, one line at a time, into the events the rest of the program
 * reacts to. The line's type picks the translation: session start, partial text, a whole assistant
 * message or the final result. Lines that are not JSON, or have an unexpected shape, yield no
 * events instead of an error. No state is kept between lines, so putting partial and complete
 * messages together is left to the caller.
 */
#include "ai/claude_stream.h"

#include "util/unicode.h"

namespace corvanel {

namespace {

// The pointer refers into object and is valid only while that value lives. Nullptr covers a
// non-object, a missing key and a value that is not a string, so callers need one test.
const std::string* string_member(const json::Value& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// A member that is present but JSON null comes back as a valid pointer, so callers that care must
// test is_null themselves.
const json::Value* member(const json::Value& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Trailing separators go first, otherwise "docs/notes/" would give an empty name instead of
// "notes". Both slash kinds are handled on every platform.
std::string file_name_of(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  std::size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The order of the cuts matters. The path, query and fragment go first, so an '@' in them is not
// taken for the end of the user name; then "me@host:80" becomes "host:80" and finally "host".
std::optional<std::string> url_host(std::string_view url) {
  std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  std::string host;
  // A bracketed IPv6 host contains colons itself, so it is cut at the bracket and not at the first
  // colon.
  if (rest.starts_with('[')) {
    host = std::string(rest.substr(0, rest.find(']'))) + "]";
  } else {
    host = std::string(rest.substr(0, rest.find(':')));
  }
  if (host.empty()) return std::nullopt;
  return host;
}

// Handles partial output: text pieces, and the moment a tool call begins. Other event types and
// incomplete ones are passed over.
void parse_stream_event(const json::Value& line, std::vector<AskStreamEvent>& events) {
  const json::Value* event = member(line, "event");
  const std::string* type = event ? string_member(*event, "type") : nullptr;
  if (!type) return;
  if (*type == "content_block_delta") {
    const json::Value* delta = member(*event, "delta");
    const std::string* delta_type = delta ? string_member(*delta, "type") : nullptr;
    const std::string* text = delta ? string_member(*delta, "text") : nullptr;
    if (delta_type && *delta_type == "text_delta" && text) {
      events.push_back({AskStreamEvent::TextDelta{*text}});
    }
  } else if (*type == "content_block_start") {
    const json::Value* block = member(*event, "content_block");
    const std::string* block_type = block ? string_member(*block, "type") : nullptr;
    const std::string* name = block ? string_member(*block, "name") : nullptr;
    if (block_type && *block_type == "tool_use" && name) {
      // The label stays empty because only the tool's name is read here; parse_assistant later
      // sends one built from the input.
      events.push_back({AskStreamEvent::Activity{*name, ""}});
    }
  }
}

// The joined text goes out before the tool activities, whatever the order of the blocks in the
// message, and a message with tool calls alone sends no text event.
void parse_assistant(const json::Value& line, std::vector<AskStreamEvent>& events) {
  const json::Value* message = member(line, "message");
  if (!message || !message->is_object()) return;
  const json::Value* content = member(*message, "content");
  if (!content || !content->is_array()) return;
  std::string text = assistant_message_text(*content);
  if (!text.empty()) events.push_back({AskStreamEvent::MessageText{std::move(text)}});
  for (const auto& block : *content) {
    const std::string* type = string_member(block, "type");
    if (!type || *type != "tool_use") continue;
    const std::string* name = string_member(block, "name");
    // A call without a name is still reported, and reads "Using tool".
    std::string key = name ? *name : "tool";
    const json::Value* input = member(block, "input");
    std::string label = claude_tool_progress_text(key, input ? *input : json::Value());
    events.push_back({AskStreamEvent::Activity{std::move(key), std::move(label)}});
  }
}

// The "error" text is used only when there is no "result" string; with neither, the text stays
// empty.
AskStreamEvent::Result parse_result(const json::Value& line) {
  AskStreamEvent::Result result;
  if (const std::string* text = string_member(line, "result")) {
    result.text = *text;
  } else if (const std::string* error = string_member(line, "error")) {
    result.text = *error;
  }
  const json::Value* is_error = member(line, "is_error");
  const std::string* subtype = string_member(line, "subtype");
  // Either sign is enough: the flag set to true, or a subtype beginning with "error". A flag that
  // is not a boolean is ignored.
  result.is_error = (is_error && is_error->is_boolean() && is_error->get<bool>()) ||
                    (subtype && subtype->size() >= 5 && subtype->starts_with("error"));
  // Null counts as no structured output; anything else is turned back into JSON text.
  if (const json::Value* structured = member(line, "structured_output");
      structured && !structured->is_null()) {
    result.structured_output = json::dump(*structured);
  }
  if (const std::string* id = string_member(line, "session_id")) result.session_id = *id;
  if (const json::Value* cost = member(line, "total_cost_usd"); cost && cost->is_number()) {
    result.cost_usd = cost->get<double>();
  }
  return result;
}

}  // namespace

std::vector<AskStreamEvent> parse_claude_stream_line(std::string_view line) {
  std::vector<AskStreamEvent> events;
  std::string_view trimmed = unicode::trim_white_space(line);
  // Parsing without exceptions gives a discarded value for blank or broken lines. That is no
  // object, so string_member returns nullptr and the empty list is returned.
  json::Value value = json::Value::parse(trimmed, nullptr, false);
  const std::string* type = string_member(value, "type");
  if (!type) return events;
  if (*type == "system") {
    const std::string* subtype = string_member(value, "subtype");
    const std::string* id = string_member(value, "session_id");
    if (subtype && *subtype == "init" && id) events.push_back({AskStreamEvent::SessionId{*id}});
  } else if (*type == "stream_event") {
    parse_stream_event(value, events);
  } else if (*type == "assistant") {
    parse_assistant(value, events);
  } else if (*type == "result") {
    events.push_back({parse_result(value)});
  }
  return events;
}

// Input may be null or lack the expected member; the lookup then gives nullptr and most tools get
// a general phrase. Names are matched exactly, and an unknown tool is shown by its own name.
std::string claude_tool_progress_text(std::string_view name, const json::Value& input) {
  auto text = [&](const char* key) { return string_member(input, key); };
  if (name == "Read") {
    const std::string* path = text("file_path");
    return path ? "Reading " + file_name_of(*path) : "Reading a file";
  }
  if (name == "Write") {
    const std::string* path = text("file_path");
    return path ? "Saving " + file_name_of(*path) : "Saving a file";
  }
  if (name == "Bash") {
    const std::string* command = text("command");
    return command && command->find("curl") != std::string::npos ? "Downloading an image"
                                                                   : "Downloading";
  }
  if (name == "WebFetch") {
    const std::string* url = text("url");
    auto host = url ? url_host(*url) : std::nullopt;
    return host ? "Reading " + *host : "Reading a web page";
  }
  if (name == "WebSearch") {
    const std::string* query = text("query");
    return "Searching the web: " + (query ? *query : std::string());
  }
  return "Using " + std::string(name);
}

// Text blocks are joined without a separator, and blocks of other types are skipped. Content that
// is not an array gives an empty text.
std::string assistant_message_text(const json::Value& content) {
  std::string joined;
  if (!content.is_array()) return joined;
  for (const auto& block : content) {
    const std::string* type = string_member(block, "type");
    const std::string* text = string_member(block, "text");
    if (type && *type == "text" && text) joined += *text;
  }
  return joined;
}

}  // namespace corvanel
