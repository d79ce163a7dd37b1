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
// https, mailto and asset (the study images) are kept, and relative targets inside the
// session's assets folder, the local images the answer stands for; anything else
// (javascript:, data:, file:, other relative paths) is left as plain text by the converters.
bool is_safe_link_target(std::string_view target);
// "assets/map.png" or "./assets/map.png": a path below the session's assets folder that
// neither climbs out of it nor hides a scheme, a host or a backslash.
bool is_session_asset_target(std::string_view target);

}  // namespace corvanel
