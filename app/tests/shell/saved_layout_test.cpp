/*
 * Checks the text form of the window layout in both directions and its storage as a setting. The
 * first tests call the parser and the writer directly, without a store; the last goes through a
 * real store in a temporary library. Reading is all or nothing: one bad member discards the good
 * ones too, so callers get either a fully valid layout or the defaults.
 */
#include "shell/saved_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "log_capture.h"
#include "scripture/setting_store.h"
#include "shell_test_support.h"

namespace corvanel::shell {
namespace {

TEST(SavedLayout, ReadingTakesGoodMembersAndAnyFaultGivesAllDefaults) {
  const LayoutState defaults;
  // Builds an expected state from the defaults, so a case names only the members its text changes.
  auto with = [](auto change) {
    LayoutState state;
    change(state);
    return state;
  };
  struct Case {
    const char* text;
    LayoutState expected;
  };
  // Unknown members are skipped and a whole number is accepted for the split. Among the faults are
  // a fractional width, 3000000000 (above the 32-bit limit of 2147483647), a repeated member, text
  // after the value and an array with an eighth element.
  const Case cases[] = {
      {"", defaults},
      {"{}", defaults},
      {"{\"sidebar_w\":300}", with([](LayoutState& s) { s.sidebar_w = 300; })},
      {" \t\r\n{\"sidebar_w\":300} \n", with([](LayoutState& s) { s.sidebar_w = 300; })},
      {"{\"theme\":\"dark\",\"sidebar_w\":200}", with([](LayoutState& s) { s.sidebar_w = 200; })},
      {"{\"ask_split\":1}", with([](LayoutState& s) { s.ask_split = 1.0f; })},
      {"{\"inspector_mode\":\"Note\",\"inspector_visible\":true}", with([](LayoutState& s) {
         // Mode names are matched by case: "Note" is read, while "note" is among the faults.
         s.inspector_mode = InspectorMode::Note;
         s.inspector_visible = true;
       })},
      {"{\"placement\":[-8,-8,1296,836,true]}",
       with([](LayoutState& s) { s.placement = WindowPlacement{-8, -8, 1296, 836, true}; })},
      {"[300,400,0.5]", with([](LayoutState& s) {
         // An array fills the members by position, in the order they are written, and those past
         // its end keep their defaults.
         s.sidebar_w = 300;
         s.inspector_w = 400;
         s.ask_split = 0.5f;
       })},
      // Faults: the whole text is unusable, including the good members.
      {"{\"sidebar_w\":300.5}", defaults},
      {"{\"sidebar_w\":3000000000}", defaults},
      {"{\"inspector_w\":400,\"sidebar_w\":\"300\"}", defaults},
      {"{\"inspector_mode\":\"note\"}", defaults},
      {"{\"placement\":[0,0,800,600]}", defaults},
      {"{\"placement\":[0,0,800,600,1]}", defaults},
      {"{\"sidebar_w\":300,\"sidebar_w\":310}", defaults},
      {"{\"sidebar_w\":300} x", defaults},
      {"{\"ask_split\":null}", defaults},
      {"{\"sidebar_visible\":1}", defaults},
      {"[1,2,0.5,true,false,\"Ask\",null,8]", defaults},
      {"300", defaults},
      {"{\"sidebar_w\":", defaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_layout_state(c.text), c.expected);
  }
}

TEST(SavedLayout, WritesTheStoredMembersCompactlyInTheirOrder) {
  LayoutState state;
  state.placement = WindowPlacement{120, 80, 1280, 820, false};
  state.view = ViewTab::Search;  // not stored
  // Like the view, this is absent from the expected text.
  state.focus_mode = true;
  EXPECT_EQ(layout_state_json(state),
            "{\"sidebar_w\":250,\"inspector_w\":380,\"ask_split\":0.68,\"sidebar_visible\":true,"
            "\"inspector_visible\":false,\"inspector_mode\":\"Ask\",\"placement\":[120,80,1280,"
            "820,false]}");

  LayoutState other;
  // JSON has no NaN, so it is written as null. The reader treats a null split as a fault, so such
  // a text reads back as all defaults.
  other.ask_split = std::numeric_limits<float>::quiet_NaN();
  other.inspector_mode = InspectorMode::Note;
  EXPECT_EQ(layout_state_json(other),
            "{\"sidebar_w\":250,\"inspector_w\":380,\"ask_split\":null,\"sidebar_visible\":true,"
            "\"inspector_visible\":false,\"inspector_mode\":\"Note\",\"placement\":null}");
}

TEST(SavedLayout, WrittenSplitsReadBackToTheSameFloat) {
  // The comparison is exact. Values such as 1/3 have no short decimal form, so the writer must
  // give enough digits to find the same float again.
  for (float split : {0.2f, 0.68f, 0.9f, 0.1f + 0.2f, 1.0f / 3.0f, 1e-7f}) {
    LayoutState state;
    state.ask_split = split;
    EXPECT_EQ(parse_layout_state(layout_state_json(state)).ask_split, split);
  }
}

TEST(SavedLayout, TheStoreKeepsTheLastGoodTextAndAnUnreadableOneGivesDefaults) {
  testing::AppFixture fixture;
  Store& store = *fixture.app->store();
  EXPECT_EQ(load_layout_state(store), LayoutState{});
  LayoutState state;
  state.sidebar_w = 321;
  state.placement = WindowPlacement{1, 2, 3, 4, true};
  store_layout_state(store, state);
  EXPECT_EQ(load_layout_state(store), state);
  // Valid JSON with a member of the wrong type, saved past the layout writer.
  ASSERT_TRUE(save_setting(store, LAYOUT_SETTING_KEY, "{\"sidebar_w\":true}"));
  EXPECT_EQ(load_layout_state(store), LayoutState{});

  // A write that fails keeps the earlier text and is logged.
  ASSERT_TRUE(store.write([](Connection& c) {
    // The trigger fires only on an update, which works because the saves above have already
    // created the row.
    return c.exec(
        "CREATE TRIGGER refuse BEFORE UPDATE ON setting BEGIN SELECT RAISE(ABORT, 'disk is full'); "
        "END;");
  }));
  // Capturing starts after the setup, so the single line expected is from the failing save.
  corvanel::testing::LogCapture log;
  store_layout_state(store, state);
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[ERROR] save layout: "), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace corvanel::shell
