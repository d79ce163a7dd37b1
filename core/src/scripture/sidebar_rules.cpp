/*
 * Computes the sidebar's rectangles from an area and a DPI, and builds its row texts, without
 * keeping any state. The layout runs downwards: combo, tree, then caption and grid when metrics
 * are given, the tree taking what the others leave. Lengths are scaled from 96 DPI by integer
 * division.
 */
#include "scripture/sidebar_rules.h"

#include <algorithm>

namespace corvanel {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// The first `count` characters of UTF-8 text; a continuation byte never starts a character.
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // The cut falls on the first byte of the character after the last wanted one, so none is
    // split: one character of "éa" ends at byte 2.
    if (seen == count) return text.substr(0, i);
    ++seen;
  }
  return text;
}

}  // namespace

SidebarGeometry sidebar_geometry(int left, int top, int right, int bottom, int dpi,
                                 const SidebarGridMetrics* grid) {
  int d = dpi > 0 ? dpi : 96;
  int w = right - left;
  int m = d / 12;
  SidebarGeometry out;
  out.combo = {left + m, top + d / 24, w - 2 * m, 300 * d / 96};
  // Only the closed combo's space is reserved, not its full 300: at 96 DPI the tree starts 30 + 2
  // * 4 = 38 below top.
  int y0 = top + 30 * d / 96 + 2 * (d / 24);
  int avail = bottom - y0;
  int min_tree = 60 * d / 96;
  if (!grid) {
    out.tree = {left, y0, w, std::max(avail, min_tree)};
    return out;
  }
  int wanted = 0;
  if (grid->chapters > 0) {
    std::int64_t columns = std::max(grid->columns, 1);
    // Rounds up so that a part-filled last row counts: 50 chapters in 7 columns need (50 + 6) / 7
    // = 8 rows.
    std::int64_t rows = (grid->chapters + columns - 1) / columns;
    wanted = static_cast<int>(rows * grid->cell_height + d / 12);
  }
  // The grid may take at most half the height, so a long book cannot crowd out the tree. At 96 DPI
  // with avail 600 and wanted 400, g is 300 and the tree gets 600 - 8 - 22 - 300 = 270.
  int g = std::min(avail / 2, wanted);
  int c = 22 * d / 96;
  int tree_height = std::max(avail - d / 12 - c - g, min_tree);
  out.tree = {left, y0, w, tree_height};
  int caption_y = y0 + tree_height + d / 16;
  out.caption = {left + m, caption_y, w - 2 * m, c};
  out.grid = {left + m, caption_y + c, w - 2 * m, g};
  out.grid_shown = true;
  return out;
}

std::string note_snippet(std::string_view markdown) {
  std::string_view line;
  while (!markdown.empty()) {
    std::size_t end = markdown.find('\n');
    std::string_view candidate = markdown.substr(0, end);
    // The last line has no newline; npos + 1 would wrap to 0 and hand the same text back, so the
    // rest is emptied explicitly.
    markdown = end == std::string_view::npos ? std::string_view{} : markdown.substr(end + 1);
    if (!trim(candidate).empty()) {
      line = trim(candidate);
      break;
    }
  }
  while (!line.empty() && line.front() == '#') line.remove_prefix(1);
  // The second trim drops the space left behind the heading marks: "## Grace" becomes "Grace".
  return std::string(first_characters(trim(line), 48));
}

std::string recent_row_text(std::string_view title, std::string_view abbrev) {
  return std::string(title) + "  (" + std::string(abbrev) + ")";
}

std::string highlight_row_text(std::string_view label, std::string_view color) {
  return std::string(label) + "  \u00B7  " + std::string(color);
}

std::string note_row_text(std::string_view label, std::string_view snippet) {
  return std::string(label) + " \u2014 " + std::string(snippet);
}

}  // namespace corvanel
