/*
 * Turns 1-based cell numbers into pixel rectangles and points back into cell numbers, with sizes
 * scaled from the DPI by integer division. cell and hit_test undo each other, so they must agree
 * on margin, cell size and column count.
 */
#include "scripture/chapter_grid_layout.h"

#include <algorithm>

namespace corvanel {

int ChapterGridGeometry::columns(int client_width) const {
  // dpi / 12 stands for the two side margins: at 96 DPI a width of 350 gives (350 - 8) / 34 = 10
  // columns.
  return std::max(1, (client_width - dpi / 12) / cell_width());
}

GridRect ChapterGridGeometry::cell(std::int64_t cell, int columns) const {
  auto index = static_cast<int>(cell - 1);
  int x = margin() + cell_width() * (index % columns);
  int y = margin() + cell_height() * (index / columns);
  return GridRect{x, y, x + cell_width(), y + cell_height()};
}

GridRect ChapterGridGeometry::drawn(std::int64_t index, int columns) const {
  GridRect r = cell(index, columns);
  int d = inset();
  return GridRect{r.left + d, r.top + d, r.right - d, r.bottom - d};
}

int ChapterGridGeometry::height_for(std::int64_t count, int columns) const {
  auto rows = static_cast<int>((count + columns - 1) / columns);
  return rows * cell_height() + dpi / 12;
}

std::int64_t ChapterGridGeometry::hit_test(int x, int y, int client_width,
                                           std::int64_t count) const {
  x -= margin();
  y -= margin();
  // Tested before dividing, because -3 / 34 truncates to 0 and would hit the first column.
  if (x < 0 || y < 0) return 0;
  int cols = columns(client_width);
  int column = x / cell_width();
  if (column >= cols) return 0;
  std::int64_t row = y / cell_height();
  // At 96 DPI with 10 columns, point (40, 32) becomes (36, 28), so column 1, row 1, cell 12.
  std::int64_t index = row * cols + column + 1;
  return index > count ? 0 : index;
}

std::int64_t grid_focus_after(GridKey key, std::int64_t focused, std::int64_t count, int columns) {
  std::int64_t next = focused;
  switch (key) {
    case GridKey::Home:
      next = 1;
      break;
    case GridKey::End:
      next = count;
      break;
    case GridKey::Left:
      next = focused - 1;
      break;
    case GridKey::Right:
      next = focused + 1;
      break;
    case GridKey::Up:
      next = focused - columns;
      break;
    case GridKey::Down:
      next = focused + columns;
      break;
  }
  // The upper bound is at least 1 because std::clamp needs low <= high. Down from 45 of 50 in 10
  // columns gives 55, then 50.
  return std::clamp<std::int64_t>(next, 1, std::max<std::int64_t>(count, 1));
}

}  // namespace corvanel
