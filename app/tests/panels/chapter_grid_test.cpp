// The chapter grid as a control: clicks, keys and the callbacks.
#include "panels/chapter_grid.h"

#include <gtest/gtest.h>

#include "kit/test_window.h"
#include "kit/theme.h"
#include "kit/win.h"
#include "shell/shell_test_support.h"

namespace corvanel::panels {
namespace {

class ChapterGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                             nullptr);
    grid = create_chapter_grid(parent, 1003, nullptr);
    // 6 columns at 96 DPI.
    MoveWindow(grid->window, 0, 0, 216, 120, FALSE);
    grid->on_select = [this](std::uint64_t chapter) { selected.push_back(chapter); };
    grid->on_context_menu = [this](std::uint64_t chapter) { menus.push_back(chapter); };
  }
  void TearDown() override {
    DestroyWindow(parent);
    shell::testing::pump_messages();
  }
  void click(int x, int y, UINT message = WM_LBUTTONDOWN) {
    SendMessageW(grid->window, message, 0, MAKELPARAM(x, y));
  }
  void key(WPARAM vk) { SendMessageW(grid->window, WM_KEYDOWN, vk, 0); }

  HWND parent = nullptr;
  std::shared_ptr<ChapterGrid> grid;
  std::vector<std::uint64_t> selected, menus;
};

TEST_F(ChapterGridTest, AClickReportsTheCellsChapterAndMovesOnlyTheFocus) {
  ASSERT_TRUE(grid->window);
  EXPECT_EQ(win::get_window_text(grid->window), "Chapters");
  grid->load_book({1, 2, 5}, 2);
  EXPECT_EQ(grid->current, 2);
  click(4 + 2 * 34 + 1, 5);  // the third cell, labelled 5
  EXPECT_EQ(selected, (std::vector<std::uint64_t>{5}));
  EXPECT_EQ(grid->focused, 3);
  EXPECT_EQ(grid->current, 2) << "the accent waits for the reader";
  grid->set_current_chapter(5);
  EXPECT_EQ(grid->current, 3);

  click(2, 10);                // left margin
  click(4 + 3 * 34, 10);       // past the last cell
  click(10, 3, WM_RBUTTONUP);  // top margin
  EXPECT_EQ(selected.size(), 1u);
  EXPECT_TRUE(menus.empty());
  click(10, 10, WM_RBUTTONUP);
  EXPECT_EQ(menus, (std::vector<std::uint64_t>{1}));
}

TEST_F(ChapterGridTest, KeysMoveTheFocusAndEnterChooses) {
  std::vector<std::uint64_t> chapters;
  for (std::uint64_t c = 1; c <= 13; ++c) chapters.push_back(c);
  grid->load_book(chapters, 0);
  EXPECT_EQ(grid->focused, 1);
  key(VK_DOWN);
  key(VK_DOWN);
  key(VK_DOWN);
  EXPECT_EQ(grid->focused, 13) << "down from the last row stops at the last cell";
  key(VK_UP);
  key(VK_LEFT);
  EXPECT_EQ(grid->focused, 6);
  key(VK_RETURN);
  EXPECT_EQ(selected, (std::vector<std::uint64_t>{6}));
  key(VK_HOME);
  key(VK_SPACE);
  EXPECT_EQ(selected, (std::vector<std::uint64_t>{6, 1}));

  // A callback may replace itself; the new one stays.
  grid->on_select = [this](std::uint64_t) {
    grid->on_select = [this](std::uint64_t chapter) { selected.push_back(100 + chapter); };
  };
  grid->select(2);
  grid->select(3);
  EXPECT_EQ(selected.back(), 103u);
}

TEST_F(ChapterGridTest, AnEmptyGridTakesNoKeys) {
  grid->load_book({}, 1);
  key(VK_END);
  key(VK_RETURN);
  EXPECT_TRUE(selected.empty());
  EXPECT_EQ(SendMessageW(grid->window, WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS | DLGC_WANTCHARS);
  EXPECT_EQ(SendMessageW(grid->window, WM_ERASEBKGND, 0, 0), 1);
}

// The grid drawn into a bitmap: the cell being read in the accent colour, the others as
// controls, the margin as the window; cells past the count are not drawn.
TEST_F(ChapterGridTest, PaintsTheCurrentChapterInTheAccent) {
  grid->load_book({1, 2, 3}, 2);
  win::test::Canvas canvas(216, 120);
  SendMessageW(grid->window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc()), PRF_CLIENT);
  win::Palette palette = win::current_palette();
  // Inside each drawn cell, clear of its rounded corners and its number: 4 + 3 + 4 from the
  // cell's left, in the middle of its height.
  auto inside = [&](int cell) { return canvas.pixel(4 + 34 * (cell - 1) + 7, 4 + 13); };
  EXPECT_EQ(inside(1), palette.control_bg);
  EXPECT_EQ(inside(2), palette.accent);
  EXPECT_EQ(inside(3), palette.control_bg);
  EXPECT_EQ(inside(4), palette.window_bg);
  EXPECT_EQ(canvas.pixel(1, 1), palette.window_bg);

  grid->set_current_chapter(3);
  SendMessageW(grid->window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc()), PRF_CLIENT);
  EXPECT_EQ(inside(2), palette.control_bg);
  EXPECT_EQ(inside(3), palette.accent);
}

}  // namespace
}  // namespace corvanel::panels
