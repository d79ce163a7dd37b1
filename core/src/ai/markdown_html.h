// Turns the Markdown of one Ask answer into a small HTML fragment for the rich copy: a
// line-based subset, only our own tags, never raw HTML of the input. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace corvanel {

std::string markdown_to_html(std::string_view markdown);

// Escapes &, <, >, " and ' so the text is safe in element content and quoted attributes.
std::string html_escape(std::string_view text);

// The inline formatting of one block's text: code spans, images, scripture links, links,
// strong and emphasis.
std::string render_inline(std::string_view text);

// Whether a link or image target may stay a live target in converted output: only http,
// https, mailto and asset (the study images) are kept; anything else (javascript:, data:,
// file:, relative paths) is left as plain text by the converters.
bool is_safe_link_target(std::string_view target);

}  // namespace corvanel
