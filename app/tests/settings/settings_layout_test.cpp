// The Settings dialog's measures as pure functions: the frame's geometry at 96 and 144 DPI and
// when the dialog grows, the General, Reader and Data pages' boxes, the Reader sliders' arithmetic
// and the preset check, and the General page's last-check text.
#include <gtest/gtest.h>

#include "settings/general_page.h"
#include "settings/reader_page.h"
#include "settings/settings_dialog.h"

namespace corvanel::settings {
namespace {

// Checks the Settings dialog's layout and slider arithmetic as plain numbers, with no window
// opened. The layout tests turn a client size and a DPI into a SettingsGeometry with
// settings_geometry, then hand it to the page box functions, so a change to the frame shows up in
// every page that builds on it. The slider tests convert between stored values, track bar
// positions and labels. The tests share no state and may run in any order. Expected numbers are
// written out by hand, so moving a control means working them out again here.
TEST(SettingsGeometry, TheInitialSizeAt96DpiGivesTheFramesNumbers) {
  SettingsGeometry g = settings_geometry(860, 680, 96);
  // close_top lies 40 above the bottom edge (680 - 40) and limit another 20 above that (640 - 20).
  EXPECT_EQ(g.close_top, 640);
  EXPECT_EQ(g.limit, 620);
  EXPECT_EQ(g.left, 20);
  EXPECT_EQ(g.right, 840);
  EXPECT_EQ(g.W, 820);
  EXPECT_EQ(g.top, 60);
  EXPECT_EQ(g.row, 30);
  EXPECT_EQ(settings_switch_box(g), (SettingsBox{12, 12, 836, 32}));
  // The Library page's two lists share what lies between top and limit: 205 each at this size.
  EXPECT_EQ((g.limit - g.px(150) - g.top) / 2, 205);
  // Walks down the page instead of dividing: b = 60 + 26 + 205 = 291 ends the first list and f =
  // 351. The second list then gets 620 - 381 - 34 = 205. The gaps 26 + 60 + 30 + 34 make up the
  // 150 taken off above, so both calculations must change together.
  const int b = g.top + g.px(26) + 205, f = b + g.px(60);
  EXPECT_EQ(g.limit - (f + g.px(30)) - g.px(34), 205);
}

TEST(SettingsGeometry, At144DpiEveryDistanceIsOneAndAHalfTimes) {
  // 1290 by 1020 is 860 by 680 times 1.5, so the results can be compared with the 96 DPI test one
  // by one.
  SettingsGeometry g = settings_geometry(1290, 1020, 144);
  EXPECT_EQ(g.left, 30);  // m 18 + DPI/12
  EXPECT_EQ(g.top, 90);
  EXPECT_EQ(g.close_top, 960);
  EXPECT_EQ(g.limit, 930);
  EXPECT_EQ(g.row, 45);
  EXPECT_EQ(settings_switch_box(g), (SettingsBox{18, 18, 1254, 48}));
  GeneralPageBoxes general = general_page_boxes(g);
  EXPECT_EQ(general.default_version, (SettingsBox{330, 135, 450, 450}));
  // The button is right-aligned: right is 1290 - 30 = 1260, less its width of 180. Its top is 357,
  // which is 1.5 times the 238 expected at 96 DPI.
  EXPECT_EQ(general.check_now, (SettingsBox{1260 - 180, 90 + 135 + 96 + 36, 180, 42}));
}

TEST(SettingsGeometry, GrowingTheDialogWidensWAndLowersTheLimit) {
  SettingsGeometry small = settings_geometry(860, 680, 96);
  SettingsGeometry big = settings_geometry(1060, 880, 96);
  EXPECT_EQ(big.W - small.W, 200);
  EXPECT_EQ(big.limit - small.limit, 200);
  EXPECT_EQ(general_page_boxes(big).note.w, 1020);
  // The track bar takes W less 220, so it grows from 600 to 800 along with the dialog. At a width
  // of 300, W is 260 and only 40 would be left, which is where the minimum below takes over.
  EXPECT_EQ(reader_page_boxes(big).sliders[0].w - reader_page_boxes(small).sliders[0].w, 200);
  EXPECT_EQ(data_page_boxes(big).texts[3].w, 1020 - 272);
  // A narrow dialog keeps the track bars 120 wide.
  EXPECT_EQ(reader_page_boxes(settings_geometry(300, 680, 96)).sliders[0].w, 120);
}

TEST(SettingsPages, BoxesAt96Dpi) {
  SettingsGeometry g = settings_geometry(860, 680, 96);
  GeneralPageBoxes general = general_page_boxes(g);
  EXPECT_EQ(general.copy_label, (SettingsBox{20, 63, 200, 20}));
  EXPECT_EQ(general.note, (SettingsBox{20, 158, 820, 40}));
  EXPECT_EQ(general.updates_header, (SettingsBox{20, 214, 820, 22}));  // u = 60 + 90 + 64
  EXPECT_EQ(general.check_now, (SettingsBox{720, 238, 120, 28}));
  EXPECT_EQ(general.auto_download, (SettingsBox{40, 296, 800, 22}));
  EXPECT_EQ(general.folder_note, (SettingsBox{20, 368, 820, 40}));

  ReaderPageBoxes reader = reader_page_boxes(g);
  // Rows step by g.row from top: 60 + 4 × 30 = 180.
  EXPECT_EQ(reader.row_lists[4], (SettingsBox{130, 180, 220, 300}));
  EXPECT_EQ(reader.save_preset, (SettingsBox{360, 150, 120, 26}));
  EXPECT_EQ(reader.delete_preset, (SettingsBox{486, 150, 110, 26}));
  EXPECT_EQ(reader.sliders[0], (SettingsBox{160, 216, 600, 26}));
  // The value label starts 10 after the track bar (160 + 600 + 10) and ends at right, 840. Its top
  // is four rows below the first slider plus 3: 216 + 120 + 3 = 339.
  EXPECT_EQ(reader.slider_values[4], (SettingsBox{770, 339, 70, 20}));
  EXPECT_EQ(reader.checks[0], (SettingsBox{20, 366, 410, 22}));
  // The check boxes stand in two columns of 410, half of W each. This one is in the second column,
  // two steps of 24 below the first row.
  EXPECT_EQ(reader.checks[5], (SettingsBox{430, 414, 410, 22}));

  DataPageBoxes data = data_page_boxes(g);
  EXPECT_EQ(data.buttons[1], (SettingsBox{20, 130, 260, 28}));
  EXPECT_EQ(data.texts[3], (SettingsBox{292, 270, 548, 56}));
}

TEST(ReaderSliders, RangesPositionsAndLabelsOfTheDefaults) {
  ReaderLayout defaults = ReaderSettings::defaults().layout;
  auto values = reader_slider_values(defaults);
  const std::array<int, 5> positions = {6, 10, 12, 14, 12};
  // These are the highest positions, counted from 0, not the number of stops: the last slider
  // reaches 120 at position 56.
  const std::array<int, 5> last = {32, 22, 32, 46, 56};
  const std::array<std::string_view, 5> labels = {"18 px", "1.60", "0.60 em", "38 em", "32 px"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    auto at = static_cast<size_t>(i);
    EXPECT_EQ(reader_slider_positions(i), last[at]);
    EXPECT_EQ(reader_slider_position(i, values[at]), positions[at]);
    EXPECT_EQ(format_reader_slider_value(i, values[at]), labels[at]);
  }
  // Position 6 is 18 px, so one step further is 19.
  EXPECT_EQ(reader_slider_value(0, 7), 19.0);
  EXPECT_EQ(reader_slider_value(4, 56), 120.0);
  EXPECT_EQ(reader_slider_value(4, 99), 120.0);  // kept within the range
  EXPECT_EQ(reader_slider_value(1, -3), 1.1);
  // NaN needs a case of its own, because converting it to an integer is undefined in C++.
  EXPECT_EQ(reader_slider_position(0, std::nan("")), 0);
  // 1.125 is exact in binary and so a true tie; rounding halves to even would give 1.12.
  EXPECT_EQ(format_reader_slider_value(1, 1.125), "1.13");  // halves away from zero
}

TEST(ReaderSliders, ThePresetCheckComparesPositionsNotRecomputedValues) {
  ReaderLayout comfortable = ReaderSettings::defaults().layout;
  // The positions of the default layout, as in the test above. They must be updated together with
  // the defaults.
  const std::array<int, 5> unchanged = {6, 10, 12, 14, 12};
  // Position 12 of Paragraph spacing reads back as 0 + 0.05 × 12, which is not 0.6 in doubles.
  ASSERT_NE(reader_slider_value(2, 12), 0.6);
  EXPECT_FALSE(sliders_leave_preset(comfortable, unchanged));
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    auto moved = unchanged;
    // A single step on any one slider is enough to leave the preset.
    moved[i] += 1;
    EXPECT_TRUE(sliders_leave_preset(comfortable, moved));
  }
  ReaderLayout broken = comfortable;
  broken.margin = std::nan("");
  // A layout holding NaN counts as left, even with the sliders at the default positions.
  EXPECT_TRUE(sliders_leave_preset(broken, unchanged));
}

TEST(GeneralPage, LastCheckText) {
  UpdateSettings settings;
  EXPECT_EQ(last_check_text(settings, update_status::Idle{}), "Last check: Never");
  // Seconds since 2001-01-01 UTC, not the Unix epoch: 9196 days × 86400 + 32700 for 09:05 =
  // 794567100.
  settings.lastCheck = 794567100.0;  // 2026-03-07 09:05 UTC
  EXPECT_EQ(last_check_text(settings, update_status::Idle{}), "Last check: 7 Mar 2026 09:05 UTC");
  settings.lastResult = "The update feed could not be read.";
  EXPECT_EQ(last_check_text(settings, update_status::Idle{}),
            "Last check: 7 Mar 2026 09:05 UTC \u2014 The update feed could not be read.");
  // lastCheck and lastResult are still set here, so this also shows that a running check or
  // download replaces the stored text.
  EXPECT_EQ(last_check_text(settings, update_status::Checking{}), "Checking\u2026");
  update_status::Downloading downloading;
  downloading.release.version = "1.2.0";
  EXPECT_EQ(last_check_text(settings, downloading), "Downloading 1.2.0\u2026");
  EXPECT_EQ(default_version_entry("KJV", "King James Version"), "KJV \u2014 King James Version");
}

TEST(SettingsSegments, AbsentPagesAreSkipped) {
  std::vector<SettingsPage> present = {SettingsPage::General, SettingsPage::Reader,
                                       SettingsPage::Data};
  // Segments are numbered over the present pages only, so Data is 2 when Library is absent.
  EXPECT_EQ(segment_of_page(present, SettingsPage::Data), 2);
  EXPECT_EQ(segment_of_page(present, SettingsPage::Library), -1);
  EXPECT_EQ(page_of_segment(present, 2), SettingsPage::Data);
  EXPECT_EQ(page_of_segment(present, 7), SettingsPage::General);
  // -1 is what segment_of_page returns for an absent page, so passing that result straight back
  // lands on General.
  EXPECT_EQ(page_of_segment(present, -1), SettingsPage::General);
}

}  // namespace
}  // namespace corvanel::settings
