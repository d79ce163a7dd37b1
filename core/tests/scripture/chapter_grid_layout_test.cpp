/*
 * Checks the arithmetic of a grid of numbered chapter cells: sizes scaled from 96 DPI, the
 * rectangle of a cell, the cell under a point and the cell that a key moves to. Cells count from
 * 1, and a hit test answers 0 for no cell. Neighbouring cells touch each other; only the drawn
 * part is inset.
 */
#include "scripture/chapter_grid_layout.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(ChapterGridLayout, SizesScaleWithTheDpi) {
  struct Case {
    int dpi;
    int width, height, margin, inset, radius;
  };
  // Scaled sizes are cut down to whole pixels: at 144 DPI the inset is 3 * 1.5 = 4.5, giving 4,
  // and the radius 7.5 gives 7. A DPI of 0 counts as 96.
  for (const Case& c : {Case{96, 34, 26, 4, 3, 5}, Case{144, 51, 39, 6, 4, 7},
                        Case{120, 42, 32, 5, 3, 6}, Case{0, 34, 26, 4, 3, 5}}) {
    ChapterGridGeometry g(c.dpi);
    EXPECT_EQ(g.cell_width(), c.width) << c.dpi;
    EXPECT_EQ(g.cell_height(), c.height) << c.dpi;
    EXPECT_EQ(g.margin(), c.margin) << c.dpi;
    EXPECT_EQ(g.inset(), c.inset) << c.dpi;
    EXPECT_EQ(g.corner_radius(), c.radius) << c.dpi;
  }
}

TEST(ChapterGridLayout, CellsFillRowsOfTheColumnsThatFit) {
  ChapterGridGeometry g96(96);
  EXPECT_EQ(g96.columns(216), 6);  // (216 - 8) / 34
  EXPECT_EQ(g96.columns(211), 5);
  EXPECT_EQ(g96.columns(10), 1) << "never fewer than one column";
  EXPECT_EQ(g96.cell(1, 6), (GridRect{4, 4, 38, 30}));
  // Cell 8 is the second in the second row: left 4 + 34 = 38, top 4 + 26 = 30.
  EXPECT_EQ(g96.cell(8, 6), (GridRect{38, 30, 72, 56}));
  EXPECT_EQ(g96.drawn(8, 6), (GridRect{41, 33, 69, 53}));
  EXPECT_EQ(g96.height_for(13, 6), 3 * 26 + 8);

  ChapterGridGeometry g144(144);
  EXPECT_EQ(g144.columns(324), 6);  // (324 - 12) / 51
  EXPECT_EQ(g144.cell(8, 6), (GridRect{57, 45, 108, 84}));
  EXPECT_EQ(g144.drawn(8, 6), (GridRect{61, 49, 104, 80}));
}

TEST(ChapterGridLayout, HitTestFindsTheCellAreaNotJustItsDrawing) {
  struct Case {
    int dpi, x, y;
    std::int64_t cell;
  };
  // 6 columns at either DPI; 13 cells: the third row holds only cell 13.
  for (const Case& c : {
           Case{96, 4, 4, 1},
           Case{96, 5, 5, 1},
           Case{96, 38, 30, 8},          // the gap between two drawn rectangles belongs to a cell
           Case{96, 3, 10, 0},           // left margin
           Case{96, 10, 3, 0},           // top margin
           Case{96, 4 + 6 * 34, 10, 0},  // right of the last column
           Case{96, 4 + 5 * 34, 10, 6},
           Case{96, 4, 4 + 2 * 26, 13},
           Case{96, 4 + 34, 4 + 2 * 26, 0},  // below the last cell
           Case{144, 6, 6, 1},
           Case{144, 5, 6, 0},
           Case{144, 6 + 51, 6 + 39, 8},
           Case{144, 6 + 51 - 1, 6 + 39 - 1, 1},
           Case{144, 6 + 6 * 51, 6, 0},
           Case{144, 6, 6 + 2 * 39, 13},
           Case{144, 6 + 51, 6 + 2 * 39, 0},
       }) {
    ChapterGridGeometry g(c.dpi);
    int width = c.dpi == 96 ? 216 : 324;
    // Right and bottom edges belong to the next cell: at 144 DPI x 56 is still in the first
    // column, while 57 is in the second.
    EXPECT_EQ(g.hit_test(c.x, c.y, width, 13), c.cell) << c.dpi << " at " << c.x << "," << c.y;
  }
  EXPECT_EQ(ChapterGridGeometry(96).hit_test(5, 5, 216, 0), 0) << "an empty grid";
}

TEST(ChapterGridLayout, KeysClampWithoutWrapping) {
  struct Case {
    GridKey key;
    std::int64_t from, to;
  };
  // 13 cells in rows of 6.
  for (const Case& c :
       {Case{GridKey::Home, 9, 1}, Case{GridKey::End, 2, 13}, Case{GridKey::Left, 1, 1},
        Case{GridKey::Left, 7, 6}, Case{GridKey::Right, 13, 13}, Case{GridKey::Right, 6, 7},
        Case{GridKey::Up, 4, 1}, Case{GridKey::Up, 10, 4}, Case{GridKey::Down, 9, 13},
        Case{GridKey::Down, 2, 8}, Case{GridKey::Down, 13, 13}}) {
    // Moves are clamped to 1..13: Down from 9 aims at 15 and lands on 13, Up from 4 aims at -2 and
    // lands on 1.
    EXPECT_EQ(grid_focus_after(c.key, c.from, 13, 6), c.to)
        << static_cast<int>(c.key) << " from " << c.from;
  }
}

}  // namespace
}  // namespace corvanel
