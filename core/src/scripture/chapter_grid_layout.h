// The chapter grid's geometry and keyboard moves, apart from any window: cell sizes and places
// for a DPI, the cell under a point, and where the focus goes for a key.
#pragma once

#include <cstdint>

namespace corvanel {

struct GridRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const GridRect&) const = default;
};

struct ChapterGridGeometry {
  int dpi = 96;  // 0 from the system counts as 96

  explicit ChapterGridGeometry(int dpi_in) : dpi(dpi_in > 0 ? dpi_in : 96) {}
  int cell_width() const { return 34 * dpi / 96; }
  int cell_height() const { return 26 * dpi / 96; }
  int margin() const { return dpi / 24; }
  int inset() const { return dpi / 48 + 1; }
  int corner_radius() const { return 5 * dpi / 96; }
  // At least one column, however narrow the control.
  int columns(int client_width) const;
  // The cell's whole area; cell is 1-based.
  GridRect cell(std::int64_t cell, int columns) const;
  // The rounded rectangle drawn inside the cell.
  GridRect drawn(std::int64_t cell, int columns) const;
  // The height that shows every row of `count` cells.
  int height_for(std::int64_t count, int columns) const;
  // 1-based cell under a client point; 0 in the margins, right of the last column or past the
  // last cell.
  std::int64_t hit_test(int x, int y, int client_width, std::int64_t count) const;
};

enum class GridKey { Home, End, Left, Right, Up, Down };

// The focus after a move key, clamped to 1 … count without wrapping.
std::int64_t grid_focus_after(GridKey key, std::int64_t focused, std::int64_t count, int columns);

}  // namespace corvanel
