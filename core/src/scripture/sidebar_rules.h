// The sidebar's portable rules: where its controls go for a given area and DPI, and the texts of
// its tree rows. The window side only applies them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvanel {

struct SidebarRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const SidebarRect&) const = default;
};

struct SidebarGeometry {
  SidebarRect combo, tree, caption, grid;
  bool grid_shown = false;
};

// What the chapter grid below the tree needs: its chapter count, and the columns and cell height
// it would use for a width (its own rules).
struct SidebarGridMetrics {
  std::int64_t chapters = 0;
  int columns = 1;
  int cell_height = 0;
};

// The area l, t, r, b in the main window's client coordinates; dpi 0 counts as 96. Without a
// grid (none shown) the tree takes all the height below the combo.
SidebarGeometry sidebar_geometry(int left, int top, int right, int bottom, int dpi,
                                 const SidebarGridMetrics* grid);

// The first line of a note with any words on it, without its heading marks, at most 48
// characters (not bytes) long.
std::string note_snippet(std::string_view markdown);

// "{title}  ({abbrev})", "{label}  ·  {color}", "{label} — {snippet}".
std::string recent_row_text(std::string_view title, std::string_view abbrev);
std::string highlight_row_text(std::string_view label, std::string_view color);
std::string note_row_text(std::string_view label, std::string_view snippet);

// At most this many recent chapters are listed.
inline constexpr std::size_t SIDEBAR_RECENT_LIMIT = 12;

}  // namespace corvanel
