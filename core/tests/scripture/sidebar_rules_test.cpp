#include "scripture/sidebar_rules.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(SidebarGeometry, ShareTheSpaceBetweenTreeCaptionAndGridAsTheDpiScales) {
  // 150 chapters in a 250-pixel sidebar at 96 DPI: 6 columns of 26-pixel rows want 658 pixels,
  // but the grid gets half of the 600 below the tree's top.
  SidebarGridMetrics big{150, 6, 26};
  SidebarGeometry g = sidebar_geometry(0, 0, 250, 638, 96, &big);
  EXPECT_EQ(g.combo, (SidebarRect{8, 4, 234, 300}));
  EXPECT_EQ(g.tree, (SidebarRect{0, 38, 250, 270}));
  EXPECT_EQ(g.caption, (SidebarRect{8, 38 + 270 + 6, 234, 22}));
  EXPECT_EQ(g.grid, (SidebarRect{8, 38 + 270 + 6 + 22, 234, 300}));
  EXPECT_TRUE(g.grid_shown);

  // A short book asks only for its rows; the tree takes the rest.
  SidebarGridMetrics small{4, 6, 26};
  g = sidebar_geometry(10, 20, 260, 658, 0, &small);
  EXPECT_EQ(g.grid.height, 26 + 8);
  EXPECT_EQ(g.tree, (SidebarRect{10, 58, 250, 600 - 8 - 22 - 34}));

  // No chapters: no grid height; no grid at all: the tree fills the area.
  SidebarGridMetrics none{0, 6, 26};
  EXPECT_EQ(sidebar_geometry(0, 0, 250, 638, 96, &none).grid.height, 0);
  g = sidebar_geometry(0, 0, 250, 638, 96, nullptr);
  EXPECT_FALSE(g.grid_shown);
  EXPECT_EQ(g.tree, (SidebarRect{0, 38, 250, 600}));

  // 144 DPI: margins 12, combo top 6, tree top 57, the tree never below 90.
  g = sidebar_geometry(0, 0, 300, 100, 144, &big);
  EXPECT_EQ(g.combo, (SidebarRect{12, 6, 276, 450}));
  EXPECT_EQ(g.tree, (SidebarRect{0, 57, 300, 90}));
  EXPECT_EQ(g.caption, (SidebarRect{12, 57 + 90 + 9, 276, 33}));
}

TEST(SidebarRows, NoteSnippetTakesTheFirstLineWithWordsWithoutHeadingMarks) {
  struct Case {
    const char* markdown;
    const char* snippet;
  };
  const Case cases[] = {
      {"\n  \n## The new birth\nmore", "The new birth"},
      {"\n \t\n", ""},
      {"", ""},
      {"plain line\r\nsecond", "plain line"},
      {"#######", ""},
      {"#x # y", "x # y"},
      {"0123456789012345678901234567890123456789012345678901234", "012345678901234567890123456789012345678901234567"},
      // Characters, not bytes: 48 e-acute survive whole.
      {"\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"
       "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"
       "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9xyz",
       "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"
       "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"
       "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"},
  };
  for (const Case& c : cases) EXPECT_EQ(note_snippet(c.markdown), c.snippet) << c.markdown;
}

TEST(SidebarRows, RowTextsKeepTheirExactSeparators) {
  EXPECT_EQ(recent_row_text("John 3", "KJV"), "John 3  (KJV)");
  EXPECT_EQ(recent_row_text("John 3", ""), "John 3  ()");
  EXPECT_EQ(highlight_row_text("John 3:16", "yellow"), "John 3:16  \u00B7  yellow");
  EXPECT_EQ(note_row_text("John 3:16", ""), "John 3:16 \u2014 ");
}

}  // namespace
}  // namespace corvanel
