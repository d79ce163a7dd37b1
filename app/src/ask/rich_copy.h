// Copy as Rich Text under an answer: the transcript page renders the answer's Markdown itself, so
// the copy looks as the user saw it; when the page cannot (not ready, a script failure), the core
// converts the Markdown. Plain text, "HTML Format" and "Rich Text Format" go onto the clipboard
// in one opening, and the status line says so only when the clipboard took all three.
//
// UI thread only: the request, the page's completion and the clipboard. The completion keeps the
// exchange id and a weak window link, never the answer: it looks the answer up again, since the
// exchange or the window may be gone by then (and then nothing is copied or said).
#pragma once

#include <string>
#include <string_view>

#include "shell/main_panes.h"
#include "web/webview_host.h"

namespace corvanel::ask {

class AskPanel;

inline constexpr std::string_view COPIED_AS_RICH_TEXT = "Copied as rich text";

struct RichCopyRequest {
  std::string exchange_id;
  shell::WindowLink window;
};

void copy_answer_as_rich_text(AskPanel& panel, const std::string& exchange_id);
// The page's answer to window.viewer.htmlFor: a JSON string, or anything else (then the core's
// conversion stands in).
void finish_rich_copy(const RichCopyRequest& request, const web::ScriptResult& result);

}  // namespace corvanel::ask
