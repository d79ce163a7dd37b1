/*
 * Turns the JSON text a page posts into a handler name and body, and builds the script calls that
 * go the other way. Odd shapes are not errors: a missing or mistyped part keeps its default.
 */
#include "web/page_bridge.h"

#include "shell/ui_queue.h"

namespace corvanel::web {



std::optional<PageMessage> parse_page_message(std::string_view json_text) {
  auto parsed = json::parse_last_wins(json_text);
  if (!parsed) return std::nullopt;
  PageMessage message;
  message.body = nullptr;
  if (parsed->is_object()) {
    auto handler = parsed->find("handler");
    if (handler != parsed->end() && handler->is_string()) message.handler = handler->get<std::string>();
    auto body = parsed->find("body");
    if (body != parsed->end()) message.body = std::move(*body);
  }
  return message;
}

bool body_has_type(const json::Value& body, std::string_view type) {
  if (!body.is_object()) return false;
  auto found = body.find("type");
  return found != body.end() && found->is_string() && found->get_ref<const std::string&>() == type;
}

std::string page_call(std::string_view object, std::string_view function,
                      std::initializer_list<json::Value> arguments) {
  std::string script = "window.";
  script.append(object).append(".").append(function).append("(");
  bool first = true;
  for (const auto& argument : arguments) {
    if (!first) script += ", ";
    first = false;
    // Arguments become JSON before they are joined, so 1 and true passed to function f of object a
    // give "window.a.f(1, true)".
    script += shell::to_json_text(argument);
  }
  script += ")";
  return script;
}

}  // namespace corvanel::web
