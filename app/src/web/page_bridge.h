// The page side of the page-host protocol: the script injected into every document, and reading
// the JSON messages it posts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"
#include "web/page_bridge_script.h"

namespace corvanel::web {


// One page-to-host message: {"handler": text, "body": any JSON value}.
struct PageMessage {
  std::string handler;  // empty when the message has no string "handler"
  json::Value body;     // null when missing
};

// Nothing for text that is not JSON; other shapes still give a message (empty handler, null body).
std::optional<PageMessage> parse_page_message(std::string_view json_text);

// Whether a body is an object whose "type" is the given string.
bool body_has_type(const json::Value& body, std::string_view type);

// "window.<object>.<function>(" + each argument as JSON text + ")": the only way host code builds
// a script, so no text is ever spliced into one unescaped.
std::string page_call(std::string_view object, std::string_view function,
                      std::initializer_list<json::Value> arguments);

}  // namespace corvanel::web
