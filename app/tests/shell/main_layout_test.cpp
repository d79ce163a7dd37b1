/*
 * Checks the arithmetic that turns a client size, a DPI and a layout state into rectangles,
 * without opening a window. The tests build a LayoutInput with both_panes(), change the fields
 * they care about and compare the result of compute_layout() in pixels. Rectangles are Win32 ones,
 * whose right and bottom edges lie outside, so panes that touch share a number. State goes in with
 * the input and comes out with the result, which lets one test feed it back step by step. Splitter
 * hits, drags and the minimum window size are tested by direct calls.
 */
#include "shell/main_layout.h"

#include <gtest/gtest.h>

namespace corvanel::shell {
namespace {

LayoutInput both_panes(int width, int height, int dpi) {
  LayoutInput in;
  in.width = width;
  in.height = height;
  in.dpi = dpi;
  in.state.inspector_visible = true;
  in.view_control_width = 200;
  return in;
}

// The ASSERT leaves just this helper when the control was not placed, which keeps the null box
// from being read; the calling test goes on. The id is streamed so that a failure names its
// control.
void expect_box(const MainLayout& layout, int id, int x, int y, int width, int height) {
  const ControlBox* box = layout.find(id);
  ASSERT_NE(box, nullptr) << id;
  EXPECT_EQ(box->x, x) << id;
  EXPECT_EQ(box->y, y) << id;
  EXPECT_EQ(box->width, width) << id;
  EXPECT_EQ(box->height, height) << id;
}

void expect_rect(const RECT& r, int left, int top, int right, int bottom) {
  EXPECT_EQ(r.left, left);
  EXPECT_EQ(r.top, top);
  EXPECT_EQ(r.right, right);
  EXPECT_EQ(r.bottom, bottom);
}

TEST(MainLayout, PlacesTheChromeAndPanesOfA1280By820WindowAt96Dpi) {
  MainLayout layout = compute_layout(both_panes(1280, 820, 96));
  ASSERT_FALSE(layout.skipped);
  // Buttons are 36 wide: 8 + 36 + 8 gives 52, then 52 + 36 + 2 gives 90. From the right, 1280 - 8
  // - 36 is 1236, and a gap of 4 puts the favourite button at 1196.
  const std::pair<int, int> buttons[] = {{ids::SIDEBAR, 8},         {ids::BACK, 52},
                                         {ids::FORWARD, 90},        {ids::PREVIOUS_CHAPTER, 134},
                                         {ids::NEXT_CHAPTER, 172},  {ids::FAVORITE, 1196},
                                         {ids::ASK, 1236}};
  for (auto [id, x] : buttons) expect_box(layout, id, x, 8, 36, 32);
  EXPECT_EQ(layout.title_area.left, 218);
  expect_rect(layout.quick_nav, 946, 9, 1186, 39);
  expect_rect(*layout.sidebar, 0, 48, 250, 796);
  expect_rect(layout.sidebar_splitter, 250, 48, 256, 796);
  expect_rect(layout.inspector_splitter, 894, 48, 900, 796);
  // The header strip runs from 48 to 90, 42 high, so a control 32 high sits 5 below its top.
  expect_box(layout, ids::INSPECTOR, 900, 53, 380, 32);
  expect_rect(*layout.reader, 256, 48, 894, 796);
  expect_rect(*layout.ask, 900, 90, 1280, 796);
  expect_rect(layout.status_area, 0, 796, 1280, 820);
  expect_rect(layout.inspector_header, 900, 48, 1280, 90);
  EXPECT_EQ(layout.centre_line_x, 256);
  EXPECT_EQ(layout.inspector_line_x, 900);
  // The view control is centred over the reader and the title ends before it.
  expect_box(layout, ids::VIEW, 475, 8, 200, 32);
  // The reader's middle is (256 + 894) / 2 = 575, which puts a 200 wide control at 475; the title
  // stops 12 before that.
  EXPECT_EQ(layout.title_area.right, 463);
  EXPECT_EQ(layout.find(ids::PROGRESS), nullptr);
}

TEST(MainLayout, At144DpiEveryLengthScalesByOneAndAHalfRoundedDown) {
  LayoutInput in = both_panes(1920, 1230, 144);
  in.progress_visible = true;
  in.state.view = ViewTab::Search;
  in.state.inspector_mode = InspectorMode::Note;
  MainLayout layout = compute_layout(in);
  expect_box(layout, ids::SIDEBAR, 12, 12, 54, 48);
  expect_box(layout, ids::BACK, 78, 12, 54, 48);
  expect_box(layout, ids::PREVIOUS_CHAPTER, 201, 12, 54, 48);
  EXPECT_EQ(layout.title_area.left, 327);
  expect_box(layout, ids::ASK, 1920 - 12 - 54, 12, 54, 48);
  expect_rect(layout.sidebar_splitter, 375, 72, 384, 1194);
  expect_rect(layout.inspector_splitter, 1920 - 570 - 9, 72, 1920 - 570, 1194);
  // The 7 shows the rounding: 5 pixels become 7.5 and then 7.
  expect_box(layout, ids::PROGRESS, 1920 - 255, 1194 + 7, 135, 36 - 15);
  EXPECT_TRUE(layout.find(ids::PROGRESS)->raise);
  expect_box(layout, ids::SEARCH_QUERY, 384 + 15, 72 + 15, (1341 - 384) - 30, 42);
  expect_box(layout, ids::NOTE_DELETE, 1920 - 15 - 165, 72 + 63 + 15 + 84 - 4, 165, 42);
  EXPECT_FALSE(layout.reader.has_value());
}

TEST(MainLayout, ANarrowWindowCollapsesTheSidebarUntilItIsWiderThan1100) {
  LayoutState state = both_panes(0, 0, 96).state;
  struct Step {
    int width;
    bool collapsed;
  };
  // The order of the widths matters, since 1050 gives both answers: the sidebar stays open on the
  // way down and stays closed on the way up after 1000. It returns at 1101, not at 1100.
  for (Step step : {Step{1050, false}, Step{1000, true}, Step{1050, true}, Step{1100, true},
                    Step{1101, false}, Step{1019, true}}) {
    LayoutInput in = both_panes(step.width, 700, 96);
    in.state = state;
    MainLayout layout = compute_layout(in);
    state = layout.state;
    EXPECT_EQ(state.sidebar_collapsed, step.collapsed) << step.width;
    EXPECT_EQ(layout.sidebar.has_value(), !step.collapsed) << step.width;
    // Collapsing is kept apart from the user's choice, which stays set so that the sidebar can
    // come back.
    EXPECT_TRUE(state.sidebar_visible);
  }
  // With the inspector hidden a narrow window keeps its sidebar.
  LayoutInput alone = both_panes(900, 700, 96);
  alone.state.inspector_visible = false;
  EXPECT_TRUE(compute_layout(alone).sidebar.has_value());
  // At 192 DPI 2000 pixels are 1000 at 96 DPI.
  EXPECT_TRUE(compute_layout(both_panes(2000, 1400, 192)).state.sidebar_collapsed);
}

TEST(MainLayout, StoredWidthsAreLimitedByTheWindowAndDragsByFixedRanges) {
  LayoutInput in = both_panes(1280, 820, 96);
  in.state.sidebar_w = 900;
  in.state.inspector_w = 2147483647;  // a stored extreme must not overflow
  MainLayout layout = compute_layout(in);
  // 640 is half of 1280, and the 853 in the next check is two thirds of it rounded down.
  EXPECT_EQ(layout.sidebar->right, 640);
  EXPECT_EQ(layout.inspector_splitter.right, 1280 - 853);

  struct Drag {
    SplitterKind kind;
    int x, y, dpi;
    int sidebar_w, inspector_w;
    float split;
  };
  // Pointer positions are in pixels, expected widths in 96 DPI units: 450 at 144 DPI is 300. The
  // inspector is measured from the right edge of the 1280 wide window. The split is the pointer's
  // share of the range 100 to 500, so 300 gives (300 - 100) / 400 = 0.5, held between 0.2 and 0.9.
  const Drag drags[] = {
      {SplitterKind::Sidebar, 900, 0, 96, 520, 380, 0.68f},
      {SplitterKind::Sidebar, 10, 0, 96, 180, 380, 0.68f},
      {SplitterKind::Sidebar, 450, 0, 144, 300, 380, 0.68f},
      {SplitterKind::Inspector, 1280 - 1000, 0, 96, 250, 900, 0.68f},
      {SplitterKind::Inspector, 1270, 0, 96, 250, 280, 0.68f},
      {SplitterKind::Inspector, 1280 - 600, 0, 144, 250, 400, 0.68f},
      {SplitterKind::AskSplit, 0, 50, 96, 250, 380, 0.2f},   // above the range
      {SplitterKind::AskSplit, 0, 900, 96, 250, 380, 0.9f},  // below it
      {SplitterKind::AskSplit, 0, 300, 96, 250, 380, 0.5f},
  };
  for (const Drag& d : drags) {
    LayoutState state;
    drag_splitter_state(state, d.kind, d.x, d.y, 1280, d.dpi, 100, 500);
    EXPECT_EQ(state.sidebar_w, d.sidebar_w) << d.x;
    EXPECT_EQ(state.inspector_w, d.inspector_w) << d.x;
    EXPECT_FLOAT_EQ(state.ask_split, d.split) << d.y;
  }
  LayoutState state;
  drag_splitter_state(state, SplitterKind::AskSplit, 0, 300, 1280, 96, 500, 500);
  EXPECT_EQ(state.ask_split, DEFAULT_ASK_SPLIT);  // an empty range is ignored
}

TEST(MainLayout, SplittersAreHitInOrderAndOnlyWhenNotEmpty) {
  // The position in the array decides which splitter a hit means. The third one starts with equal
  // left and right edges, so it has no pixel that could be hit.
  std::array<RECT, 3> splitters = {RECT{250, 48, 256, 796}, RECT{894, 48, 900, 796},
                                   RECT{900, 300, 900, 306}};
  EXPECT_EQ(splitter_at(splitters, 250, 48), SplitterKind::Sidebar);
  EXPECT_EQ(splitter_at(splitters, 256, 100), SplitterKind::None);
  EXPECT_EQ(splitter_at(splitters, 899, 795), SplitterKind::Inspector);
  EXPECT_EQ(splitter_at(splitters, 900, 301), SplitterKind::None);
  splitters[2] = RECT{900, 300, 1280, 306};
  EXPECT_EQ(splitter_at(splitters, 900, 301), SplitterKind::AskSplit);
  EXPECT_EQ(splitter_at(splitters, 900, 306), SplitterKind::None);
}

TEST(MainLayout, StudyButtonsWrapWhenTheyPassTheRightLimit) {
  LayoutInput in = both_panes(1280, 820, 96);
  in.state.view = ViewTab::Studies;
  // The first three buttons come out 30 wider than their texts and the last two 20 wider, with 6
  // between neighbours: 526 + 70 + 6 = 602.
  in.study_button_text_widths = {40, 50, 30, 90, 110};
  MainLayout layout = compute_layout(in);
  // Centre 256..894 (638 wide): the left column's 255 is raised to 260, so buttons run from
  // 256 + 10 + 260 = 526 to 884.
  expect_box(layout, ids::STUDY_FILTER, 266, 58, 250, 28);
  expect_box(layout, 1506, 526, 58, 70, 28);
  expect_box(layout, 1507, 602, 58, 80, 28);
  expect_box(layout, 1508, 688, 58, 60, 28);
  expect_box(layout, 1509, 754, 58, 110, 28);
  expect_box(layout, 1510, 526, 92, 130, 28);  // 870 + 130 would pass 884
  expect_rect(*layout.study_viewer, 526, 128, 884, 786);
  EXPECT_EQ(layout.study_first_column, 140);
}

TEST(MainLayout, MinimisedWindowsAreNotLaidOutAndTheMinimumSizeScales) {
  EXPECT_TRUE(compute_layout(both_panes(0, 820, 96)).skipped);
  EXPECT_EQ(minimum_track_size(96).cx, 820);
  EXPECT_EQ(minimum_track_size(96).cy, 560);
  EXPECT_EQ(minimum_track_size(144).cx, 1230);
  EXPECT_EQ(minimum_track_size(144).cy, 840);
  // A DPI of 0 counts as 96.
  EXPECT_EQ(minimum_track_size(0).cx, 820);
}

}  // namespace
}  // namespace corvanel::shell
