#include "selftest/web_probe.h"

#include <fmt/format.h>

#include <vector>

#include "scripture/reference.h"

namespace corvanel {

namespace {

constexpr std::string_view SAMPLE_CHAPTER_HTML =
    "<p><span class=\"v\" data-ref=\"JHN.3.16\" data-native=\"3:16\"><sup class=\"vn\">16</sup>"
    "For God so loved the world\u2026</span></p>";

std::vector<std::string_view> split_commas(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t comma = text.find(',');
    parts.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return parts;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

// Kept as one literal so its 381 bytes are what the pages get, byte for byte.
const std::string_view PROBE_MARKDOWN =
    "# Self-test\n"
    "\n"
    "A **bold** word, a [[ref:JHN.3.16]] link and a table:\n"
    "\n"
    "| a | b |\n"
    "|---|---|\n"
    "| 1 | 2 |\n"
    "\n"
    "```mermaid\n"
    "graph LR; Saul --> David --> Solomon\n"
    "```\n"
    "\n"
    // A 1 × 1 RGBA PNG: one green pixel at half opacity.
    "![dot](data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNg+M/"
    "QAAADggGALZYt6gAAAABJRU5ErkJggg=="
    ")\n"
    "\n"
    "```map\n"
    "{\"center\":[31.7,35.2],\"zoom\":8,\"markers\":[{\"lat\":31.705,\"lng\":35.2,\"label\":"
    "\"Bethlehem\"}]}\n"
    "```\n";

const std::string_view VIEWER_PROBE_COUNT_SCRIPT =
    "[document.querySelectorAll('.mermaid svg').length, "
    // Only a map Leaflet drew: the viewer keeps a (hidden) text fallback beside every map.
    "document.querySelectorAll('.leaflet-container').length, "
    "document.querySelectorAll('img').length, document.querySelectorAll('a.ref').length, "
    "document.querySelectorAll('table').length].join(',')";

json::Value sample_probe_chapter() {
  json::Value highlight = {{"id", "h"},
                           {"start", "JHN.3.16"},
                           {"end", "JHN.3.16"},
                           {"color", "yellow"},
                           {"label", "John 3:16"}};
  return json::Value{
      {"html", std::string(SAMPLE_CHAPTER_HTML)},
      {"title", "John 3"},
      {"subtitle", "Self-test"},
      {"bookId", "JHN"},
      {"chapter", 3},
      {"flash", false},
      {"annotations",
       {{"highlights", json::Value::array({highlight})}, {"notes", json::Value::array()}}},
      {"studies", json::Value::array()},
      {"retellings", json::Value::array()},
  };
}

std::string reader_probe_script(std::string_view payload_json) {
  return fmt::format(
      "window.reader.renderChapter({}); document.querySelectorAll('span.v').length + ',' + "
      "document.querySelectorAll('.hl-yellow, [class*=hl-]').length",
      payload_json);
}

std::string viewer_probe_render_script() {
  return "window.viewer.setup({theme:'light', bookNames:{JHN:'John'}}); "
         "window.viewer.renderMarkdown(" +
         json::dump(json::Value(std::string(PROBE_MARKDOWN))) + ", {})";
}

std::int64_t read_probe_number(std::string_view text) {
  return parse_signed_decimal(text).value_or(0);
}

std::string_view strip_probe_quotes(std::string_view text) {
  while (text.starts_with('"')) text.remove_prefix(1);
  while (text.ends_with('"')) text.remove_suffix(1);
  return text;
}

SelfTestCheck reader_probe_check(const ProbeScriptResult& result, double ms) {
  if (!result) {
    return SelfTestCheck::with_text(WEB_VIEW_GROUP, READER_PROBE_CHECK, CheckStatus::Fail,
                                    result.error());
  }
  std::string_view text = strip_probe_quotes(*result);
  std::vector<std::string_view> parts = split_commas(text);
  std::int64_t spans = read_probe_number(parts[0]);
  SelfTestCheck check =
      spans >= 1
          ? SelfTestCheck::make(std::string(WEB_VIEW_GROUP), std::string(READER_PROBE_CHECK),
                                CheckStatus::Pass,
                                fmt::format("{} verse spans, highlights applied: {}", spans,
                                            parts.size() < 2 ? std::string_view("?") : parts[1]))
          : SelfTestCheck::make(std::string(WEB_VIEW_GROUP), std::string(READER_PROBE_CHECK),
                                CheckStatus::Fail, fmt::format("no verses rendered ({})", text));
  check.ms = ms;
  return check;
}

SelfTestCheck viewer_probe_check(const ProbeScriptResult& result) {
  std::string_view text = result ? strip_probe_quotes(*result) : std::string_view();
  std::vector<std::string_view> parts = split_commas(text);
  std::int64_t counts[5] = {0, 0, 0, 0, 0};
  bool pass = parts.size() == 5;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::int64_t number = read_probe_number(parts[i]);
    if (number < 1) pass = false;
    if (i < 5) counts[i] = number;
  }
  return SelfTestCheck::make(
      std::string(WEB_VIEW_GROUP), std::string(VIEWER_PROBE_CHECK),
      pass ? CheckStatus::Pass : CheckStatus::Fail,
      fmt::format("mermaid {} \u00b7 map {} \u00b7 images {} \u00b7 ref links {} \u00b7 tables {}",
                  counts[0], counts[1], counts[2], counts[3], counts[4]));
}

}  // namespace corvanel
