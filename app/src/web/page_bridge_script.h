// The script every host injects at the creation of each document, before the page's own scripts.
// Pages post with window.webkit.messageHandlers.<name>.postMessage(body); the bridge's own
// messages go to "host". Kept apart so the page tests can load the same text.
#pragma once

#include <string_view>

namespace corvanel::web {

extern const std::string_view BRIDGE_SCRIPT;

}  // namespace corvanel::web
