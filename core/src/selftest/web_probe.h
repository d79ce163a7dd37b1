// What the web-view probe runs in the real pages and how it reads their answers: the sample
// chapter and Markdown, the scripts, and the "Web view" rows made from the scripts' results.
// Pure text work; the hidden window and its two web views belong to the application.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "selftest/selftest_report.h"
#include "util/json.h"

namespace corvanel {

inline constexpr std::string_view WEB_VIEW_GROUP = "Web view";
inline constexpr std::string_view CONTROL_STARTS_CHECK = "WebView2 control starts";
inline constexpr std::string_view READER_PROBE_CHECK = "Reader page renders a chapter";
inline constexpr std::string_view VIEWER_PROBE_CHECK =
    "Markdown viewer: Mermaid, image, map, table, reference link";
inline constexpr std::string_view NO_SCRIPT_ERRORS_CHECK = "No JavaScript errors";

// The document every rendering feature of the viewer shows in: heading, bold text, a scripture
// link, a table, a Mermaid diagram, an image and a map with one marker. LF line ends.
extern const std::string_view PROBE_MARKDOWN;
// John 3:16 with one yellow highlight, for a library without a Bible to take a chapter from.
json::Value sample_probe_chapter();

// Renders the payload (compact JSON text) and answers "{verse spans},{elements with hl- in their
// class}".
std::string reader_probe_script(std::string_view payload_json);
// Sets the viewer up and renders PROBE_MARKDOWN; the page answers with "rendered".
std::string viewer_probe_render_script();
// Counts what the viewer drew: "mermaid,map,img,ref,table".
extern const std::string_view VIEWER_PROBE_COUNT_SCRIPT;

// A script's JSON result text, or the error text the host gave instead.
using ProbeScriptResult = std::expected<std::string, std::string>;

// An optional sign and decimal digits that fit 64 bits; anything else reads as 0.
std::int64_t read_probe_number(std::string_view text);
// The text without its leading and trailing double quotes (a JSON string's result).
std::string_view strip_probe_quotes(std::string_view text);

// PASS when the first number is at least 1; an error result fails with its text and no duration.
SelfTestCheck reader_probe_check(const ProbeScriptResult& result, double ms);
// PASS for exactly five numbers, each at least 1; an error result reads as an empty answer.
SelfTestCheck viewer_probe_check(const ProbeScriptResult& result);

}  // namespace corvanel
