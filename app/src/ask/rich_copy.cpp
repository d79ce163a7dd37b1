/*
 * Puts an answer on the clipboard as formatted text, in two steps around a script call into the
 * transcript page. The first step sends the Markdown to the page; the second, finish_rich_copy,
 * takes the page's HTML or none, builds the formats and sets the status line. Without a transcript
 * the second step runs directly with an error result, so both routes end in the same code.
 */
#include "ask/rich_copy.h"

#include <optional>
#include <utility>

#include "ai/html_rtf.h"
#include "ask/ask_panel.h"
#include "kit/clipboard.h"
#include "shell/main_window.h"
#include "shell/ui_queue.h"
#include "util/json.h"
#include "viewer/viewer.h"

namespace corvanel::ask {

namespace {

std::optional<std::string> answer_of(AskPanel& panel, const std::string& exchange_id) {
  AskState* state = panel.state();
  if (!state) return std::nullopt;
  for (const AskExchange& exchange : state->exchanges) {
    if (exchange.id == exchange_id) return exchange.answerMarkdown;
  }
  return std::nullopt;
}

// The script result is JSON text, so "<p>Hi</p>" in quotes yields the bare markup. A failed
// script, malformed JSON, null or a number yields none, which leaves the conversion to
// rich_copy_of_answer.
std::optional<std::string> page_html(const web::ScriptResult& result) {
  if (!result) return std::nullopt;
  auto value = json::parse_strict(*result);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace

void copy_answer_as_rich_text(AskPanel& panel, const std::string& exchange_id) {
  // A copy, and the state let go: before the page is ready the completion runs inside
  // eval_with_result and looks the answer up again.
  std::optional<std::string> markdown = answer_of(panel, exchange_id);
  if (!markdown) return;
  RichCopyRequest request{exchange_id, panel.window()};
  // The answer is written as a JSON string literal, so quotes and line breaks in it cannot end the
  // script's argument early.
  std::string script = "window.viewer.htmlFor(" + shell::to_json_string_literal(*markdown) + ")";
  if (const auto& transcript = panel.transcript()) {
    transcript->host()->eval_with_result(std::move(script), [request](web::ScriptResult result) {
      finish_rich_copy(request, result);
    });
  } else {
    finish_rich_copy(request, std::unexpected(std::string("no page")));
  }
}

void finish_rich_copy(const RichCopyRequest& request, const web::ScriptResult& result) {
  auto window = request.window.lock();
  if (!window) return;
  std::optional<std::string> html = page_html(result);
  auto panel = ask_panel_of(*window);
  if (!panel) return;
  std::optional<std::string> markdown = answer_of(*panel, request.exchange_id);
  if (!markdown) return;
  RichCopy copy = rich_copy_of_answer(*markdown, html);
  bool copied = win::copy_rich_to_clipboard(window->hwnd(), copy.plain_text, copy.html, copy.rtf);
  panel->set_status(copied ? COPIED_AS_RICH_TEXT : win::CLIPBOARD_BUSY);
}

}  // namespace corvanel::ask
