/*
 * Checks the segmented control in two layers. The geometry tests call the sizing, layout, hit-test
 * and naming functions directly with plain numbers, without a window. The SegmentedWindow tests
 * create a real control inside a TestWindow and send it tab, key and mouse messages, then compare
 * its selection with the notifications the parent recorded and the accessible names the fixture's
 * sink collected. Notification counts add up over a whole test, so a step added in the middle
 * shifts the totals expected later.
 */
#include "kit/segmented.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include "kit/test_window.h"
#include "kit/win.h"

namespace corvanel::win {
namespace {

using test::TestWindow;

TEST(SegmentedGeometry, PreferredWidthIsWidestLabelPlusPaddingPerSegment) {
  // At 96 DPI a segment is the widest label plus 28, here 50 + 28 = 78, and the track adds 6 in
  // all. A DPI of 0 counts as 96. At 144 both grow by half: 50 + 42 = 92 and 9.
  EXPECT_EQ(segmented_width_for(50, 3, 96), 6 + 78 * 3);
  EXPECT_EQ(segmented_width_for(50, 3, 0), 6 + 78 * 3);
  EXPECT_EQ(segmented_width_for(50, 3, 144), 9 + 92 * 3);
  EXPECT_EQ(segmented_width_for(40, 0, 96), 6 + 68);  // no labels still counts one segment
}

TEST(SegmentedGeometry, TrackIsCentredAndSegmentsShareItEvenly) {
  struct Case {
    int width, height, dpi, preferred, count;
    RECT track;
    std::vector<LONG> lefts;  // segment i spans lefts[i] .. lefts[i + 1]
    LONG top, bottom;
  };
  // First row: a 240-wide track centred in 300 starts at 30, and one 30 high centred in 40 starts
  // at 5. Insetting by 3 leaves 33 to 267, which is 234 / 3 = 78 per segment. In the second row
  // 194 / 3 gives 64, so the segments end at 195 and 2 pixels stay unused. In the last row, at 144
  // DPI, the track is 45 high, and the halves round down: the top is 7 and the inset 4.
  const Case cases[] = {
      {300, 40, 96, 240, 3, {30, 5, 270, 35}, {33, 111, 189, 267}, 8, 32},
      // narrower than preferred: segments shrink, the remainder stays at the right
      {200, 40, 96, 240, 3, {0, 5, 200, 35}, {3, 67, 131, 195}, 8, 32},
      // shorter than the track height
      {200, 20, 96, 100, 2, {50, 0, 150, 20}, {53, 100, 147}, 3, 17},
      {400, 60, 144, 300, 2, {50, 7, 350, 52}, {54, 200, 346}, 11, 48},
  };
  for (const auto& c : cases) {
    SegmentLayout layout = compute_segment_layout(c.width, c.height, c.dpi, c.preferred, c.count);
    EXPECT_EQ(layout.track.left, c.track.left) << c.width << "x" << c.height;
    EXPECT_EQ(layout.track.top, c.track.top);
    EXPECT_EQ(layout.track.right, c.track.right);
    EXPECT_EQ(layout.track.bottom, c.track.bottom);
    // Asserted, not expected, because the loop below reads lefts[i + 1] for every segment.
    ASSERT_EQ(layout.segments.size(), c.lefts.size() - 1);
    for (size_t i = 0; i < layout.segments.size(); ++i) {
      EXPECT_EQ(layout.segments[i].left, c.lefts[i]) << i;
      EXPECT_EQ(layout.segments[i].right, c.lefts[i + 1]) << i;
      EXPECT_EQ(layout.segments[i].top, c.top);
      EXPECT_EQ(layout.segments[i].bottom, c.bottom);
    }
  }
}

TEST(SegmentedGeometry, HitTestHasThreePixelsOfVerticalSlack) {
  // Segments (33..111), (111..189), (189..267), rows 8..32.
  SegmentLayout layout = compute_segment_layout(300, 40, 96, 240, 3);
  struct Case {
    int x, y, segment;
  };
  // A segment includes its left edge but not its right: 110 is in segment 0, 111 in segment 1, and
  // 267 in none. The slack widens rows 8..32 to 5..35 with the same rule, so y 5 and 34 hit while
  // 4 and 35 miss.
  const Case cases[] = {
      {33, 8, 0}, {110, 20, 0}, {111, 20, 1}, {266, 31, 2}, {267, 20, -1}, {32, 20, -1},
      {50, 5, 0}, {50, 4, -1},  {50, 34, 0},  {50, 35, -1}, {-5, -5, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(segment_at(layout, c.x, c.y), c.segment) << c.x << "," << c.y;
  }
}

TEST(SegmentedGeometry, AccessibleNameSaysLabelSegmentAndPosition) {
  SegmentedControl state{{"Read", "Studies", "Search"}, "View", nullptr, 0, -1};
  EXPECT_EQ(segmented_accessible_name(state), "View: Read, 1 of 3. Left and Right arrows switch.");
  state.selected = 2;
  EXPECT_EQ(segmented_accessible_name(state),
            "View: Search, 3 of 3. Left and Right arrows switch.");
  // An index past the last label must give an empty segment name instead of reading beyond the
  // list. The position is still the index plus one.
  state.selected = 5;
  EXPECT_EQ(segmented_accessible_name(state), "View: , 6 of 3. Left and Right arrows switch.");
}

class SegmentedWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // While the control is being created, the member control is still null, so names announced for
    // the new window during creation are not collected. Names of other windows are dropped too.
    previous_ = set_accessibility_sink([this](const AccessibleProperty& p) {
      if (p.kind == AccessibleProperty::Kind::Name && p.window == control) names.push_back(p.name);
    });
    control = create_segmented_control(parent.get(), 900, {"Read", "Studies", "Search"});
    move_window(control, 0, 0, 300, 40);
  }
  // Runs before the fixture's members are destroyed, so the sink no longer refers to this object
  // when the parent window and its child go.
  void TearDown() override { set_accessibility_sink(previous_); }

  LRESULT send(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
    return SendMessageW(control, message, wparam, lparam);
  }
  // Takes the centre from the control's live layout, so click tests do not depend on label widths
  // or DPI. An index with no segment throws from at().
  LPARAM centre_of(int segment) {
    RECT r = segment_layout(control).segments.at(static_cast<size_t>(segment));
    return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }

  TestWindow parent;
  HWND control = nullptr;
  std::vector<std::string> names;

 private:
  AccessibilitySink previous_;
};

TEST_F(SegmentedWindow, AnswersTheTabMessages) {
  EXPECT_EQ(get_class_name(control), "CorvanelSegmented");
  EXPECT_EQ(send(TCM_GETITEMCOUNT), 3);
  EXPECT_EQ(send(TCM_GETCURSEL), 0);
  // Asking for the arrow keys keeps a dialog's keyboard handling from using them to move the
  // focus.
  EXPECT_EQ(send(WM_GETDLGCODE), DLGC_WANTARROWS);

  EXPECT_EQ(send(TCM_SETCURSEL, 2), 0);  // returns the previous selection
  EXPECT_EQ(send(TCM_GETCURSEL), 2);
  EXPECT_EQ(send(TCM_SETCURSEL, 2), 2);
  EXPECT_EQ(send(TCM_SETCURSEL, 3), 2);  // out of range: nothing changes
  EXPECT_EQ(send(TCM_SETCURSEL, static_cast<WPARAM>(-1)), 2);
  EXPECT_EQ(send(TCM_GETCURSEL), 2);
  EXPECT_TRUE(parent.notifications.empty());  // TCM_SETCURSEL never notifies

  auto font = create_ui_font(96, 1.0f, false);
  // WM_SETFONT does not pass ownership: the test's handle still owns the font, and the control has
  // to return that same handle.
  send(WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
  EXPECT_EQ(reinterpret_cast<HFONT>(send(WM_GETFONT)), font.get());
}

TEST_F(SegmentedWindow, EndThenRightSendsOneNotification) {
  send(WM_KEYDOWN, VK_END);
  send(WM_KEYDOWN, VK_RIGHT);
  EXPECT_EQ(send(TCM_GETCURSEL), 2);
  ASSERT_EQ(parent.notifications.size(), 1u);
  EXPECT_EQ(parent.notifications[0].code, static_cast<UINT>(TCN_SELCHANGE));
  EXPECT_EQ(parent.notifications[0].id, 900u);
  EXPECT_EQ(parent.notifications[0].selection_seen, 2);  // stored before the parent hears

  // Home goes from 2 to 0 and Down from 0 to 1, so Down acts like Right. With End's notification
  // that makes three; the two keys that change nothing add none.
  send(WM_KEYDOWN, VK_HOME);
  send(WM_KEYDOWN, VK_LEFT);  // already first: nothing
  send(WM_KEYDOWN, VK_DOWN);
  EXPECT_EQ(send(TCM_GETCURSEL), 1);
  EXPECT_EQ(parent.notifications.size(), 3u);
}

TEST_F(SegmentedWindow, ClicksSelectTheSegmentUnderTheCursor) {
  send(WM_LBUTTONDOWN, 0, centre_of(1));
  EXPECT_EQ(send(TCM_GETCURSEL), 1);
  send(WM_LBUTTONDOWN, 0, centre_of(1));       // already selected
  // Even a track that fills the control starts its first segment 3 pixels in at 96 DPI, so x 2
  // misses.
  send(WM_LBUTTONDOWN, 0, MAKELPARAM(2, 20));  // outside every segment
  EXPECT_EQ(send(TCM_GETCURSEL), 1);
  EXPECT_EQ(parent.notifications.size(), 1u);
  EXPECT_NE(GetFocus(), control);  // a click does not take the focus
}

TEST_F(SegmentedWindow, AGreyedSegmentTakesNoClickOrKeyUntilEnabled) {
  set_segment_enabled(control, 1, false);
  EXPECT_FALSE(segment_enabled(control, 1));
  send(WM_LBUTTONDOWN, 0, centre_of(1));
  EXPECT_EQ(send(TCM_GETCURSEL), 0);
  send(WM_KEYDOWN, VK_RIGHT);  // steps over it
  EXPECT_EQ(send(TCM_GETCURSEL), 2);
  send(WM_KEYDOWN, VK_LEFT);
  EXPECT_EQ(send(TCM_GETCURSEL), 0);
  EXPECT_EQ(parent.notifications.size(), 2u);

  // Segment 0 is the selected one when it is greyed. Home then moves to 2, the first that can be
  // chosen, for the third notification, and the click on the re-enabled segment 1 makes the
  // fourth.
  set_segment_enabled(control, 0, false);
  send(WM_KEYDOWN, VK_HOME);  // the first that is not greyed
  EXPECT_EQ(send(TCM_GETCURSEL), 2);
  send(WM_KEYDOWN, VK_LEFT);  // nothing left of it can be chosen
  EXPECT_EQ(send(TCM_GETCURSEL), 2);

  set_segment_enabled(control, 1, true);
  send(WM_LBUTTONDOWN, 0, centre_of(1));
  EXPECT_EQ(send(TCM_GETCURSEL), 1);
  EXPECT_EQ(parent.notifications.size(), 4u);
}

TEST_F(SegmentedWindow, AccessibleNameFollowsTheSelectionOnceLabelled) {
  send(TCM_SETCURSEL, 1);
  EXPECT_TRUE(names.empty());  // no label yet, nothing to say
  send(TCM_SETCURSEL, 0);
  set_segmented_label(control, "View");
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "View: Read, 1 of 3. Left and Right arrows switch.");
  send(WM_KEYDOWN, VK_END);
  EXPECT_EQ(names.back(), "View: Search, 3 of 3. Left and Right arrows switch.");
}

TEST_F(SegmentedWindow, InsertedItemsGoAtTheClampedIndex) {
  set_segmented_label(control, "View");
  std::wstring text = L"Notes";
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = text.data();
  // Index 99 is clamped to the end, and the message returns the index actually used, 3.
  EXPECT_EQ(send(TCM_INSERTITEMW, 99, reinterpret_cast<LPARAM>(&item)), 3);
  EXPECT_EQ(send(TCM_GETITEMCOUNT), 4);
  send(WM_KEYDOWN, VK_END);
  EXPECT_EQ(names.back(), "View: Notes, 4 of 4. Left and Right arrows switch.");

  wchar_t broken[] = {L'A', 0xD800, 0};  // an unpaired surrogate: the label becomes empty
  item.pszText = broken;
  EXPECT_EQ(send(TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), 0);
  send(WM_KEYDOWN, VK_HOME);
  EXPECT_EQ(names.back(), "View: , 1 of 5. Left and Right arrows switch.");
}

TEST_F(SegmentedWindow, HoverTracksTheSegmentUnderTheMouse) {
  EXPECT_EQ(segmented_hit_test(control, 2, 20), -1);
  send(WM_MOUSEMOVE, 0, centre_of(2));
  // Hover is read from the control's own state, whose pointer is kept in the window's user data.
  auto* state = reinterpret_cast<SegmentedControl*>(GetWindowLongPtrW(control, GWLP_USERDATA));
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->hover, 2);
  send(WM_MOUSELEAVE);
  EXPECT_EQ(state->hover, -1);
  // A nonzero answer tells Windows the background is dealt with, so it does not erase before
  // painting.
  EXPECT_EQ(send(WM_ERASEBKGND), 1);
}

}  // namespace
}  // namespace corvanel::win
