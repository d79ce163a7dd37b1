// The "Go to" box in a main window whose reader page is played by the fake runtime.
#include <gtest/gtest.h>

#include "panels/quicknav.h"
#include "reader/reader_window_fixture.h"
#include "util/utf8.h"

namespace corvanel::panels {
namespace {

// The factory is installed before a test body opens its first window, so those windows carry the
// real "Go to" box. The helpers look windows up with at(), which throws when the index has no
// window, so a test must open one before it calls nav(), command() or rows().
class QuickNavWindowTest : public reader::testing::ReaderWindowTest {
 protected:
  void SetUp() override {
    ReaderWindowTest::SetUp();
    previous_navs_ = shell::set_quick_nav_factory(quick_nav_factory());
  }
  void TearDown() override {
    // The base teardown runs while this factory is still installed. Then the one SetUp displaced
    // goes back, so a later test in the same process does not inherit this box.
    ReaderWindowTest::TearDown();
    shell::set_quick_nav_factory(std::move(previous_navs_));
  }
  QuickNav& nav(std::size_t index = 0) {
    // A cast to a reference throws std::bad_cast if the window was built with some other box,
    // instead of handing the test a null pointer.
    return dynamic_cast<QuickNav&>(*windows.at(index)->panes().quick_nav);
  }
  void command(WPARAM wparam, LPARAM lparam = 0) {
    SendMessageW(windows.at(0)->hwnd(), WM_COMMAND, wparam, lparam);
  }
  std::vector<std::string> rows() {
    std::vector<std::string> lines;
    HWND list = nav().suggestion_list;
    auto count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      // LB_GETTEXTLEN leaves out the terminating null that LB_GETTEXT also writes. That null lands
      // on the string's own terminator, so the buffer needs no extra character and the line needs
      // no trimming.
      std::wstring line(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)), L'\0');
      SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line.data()));
      lines.push_back(utf8::from_wide(line));
    }
    return lines;
  }

 private:
  shell::QuickNavFactory previous_navs_;
};

TEST_F(QuickNavWindowTest, CtrlLThenJn316AndEnterOpensJohn3WithTheFlash) {
  install("kjv");
  shell::MainWindow& window = open_ready_window();
  command(MAKEWPARAM(40401, 1));  // as the accelerator sends it
  EXPECT_EQ(GetFocus(), nav().edit);

  win::set_window_text(nav().edit, "Jn 3:16");
  ASSERT_FALSE(rows().empty());
  EXPECT_EQ(rows()[0], "John 3:16");
  EXPECT_TRUE(IsWindowVisible(nav().suggestion_list));
  EXPECT_EQ(SendMessageW(nav().suggestion_list, LB_GETCURSEL, 0, 0), 0) << "row 0 is selected";

  // Enter reaches a dialog-style window as the command IDOK, so it is sent to the main window and
  // not to the edit control.
  command(MAKEWPARAM(IDOK, BN_CLICKED));
  EXPECT_EQ(reader().current_position(), (ReadingPosition{"kjv", "JHN", 3, 16}));
  auto shown = renders();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back()["title"], "John 3");
  EXPECT_EQ(shown.back()["scrollTo"], "JHN.3.16");
  EXPECT_EQ(shown.back()["flash"], true);
  EXPECT_EQ(win::get_window_text(nav().edit), "") << "the box is cleared";
  EXPECT_TRUE(nav().suggestions().empty());
  EXPECT_FALSE(IsWindowVisible(nav().suggestion_list));
  EXPECT_EQ(window.layout_state().view, shell::ViewTab::Read);
}

TEST_F(QuickNavWindowTest, UpAndDownMoveTheSelectionWithoutWrapping) {
  install("kjv");
  open_ready_window();
  nav().focus();
  win::set_window_text(nav().edit, "j 1");  // several books start with J
  auto count = SendMessageW(nav().suggestion_list, LB_GETCOUNT, 0, 0);
  ASSERT_GE(count, 2);
  auto selected = [&] { return SendMessageW(nav().suggestion_list, LB_GETCURSEL, 0, 0); };
  SendMessageW(nav().edit, WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(selected(), 0);
  // Reaching the last row from row 0 takes count - 1 presses, so three of these are surplus. With
  // two rows, the first press selects row 1 and the other three must leave it there; wrapping
  // would end on another row.
  for (LRESULT i = 0; i < count + 2; ++i) SendMessageW(nav().edit, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(selected(), count - 1);
  EXPECT_EQ(win::get_window_text(nav().edit), "j 1") << "the keys never reach the text";
}

TEST_F(QuickNavWindowTest, ARowThatCannotOpenShowsItsRemarkAndKeepsTheText) {
  install("kjv");
  open_ready_window();
  nav().focus();
  win::set_window_text(nav().edit, "Baruch 1");
  ASSERT_FALSE(rows().empty());
  EXPECT_EQ(rows()[0], "Baruch 1   \u2014 Not in any installed version");
  command(MAKEWPARAM(IDOK, BN_CLICKED));
  // The message holds the remark alone, without the passage and the dash that the row shows before
  // it.
  EXPECT_EQ(boxes, (std::vector<std::string>{"Not in any installed version"}));
  EXPECT_EQ(win::get_window_text(nav().edit), "Baruch 1");
  EXPECT_EQ(reader().current_position()->bookId, "GEN");

  win::set_window_text(nav().edit, "   ");
  EXPECT_FALSE(IsWindowVisible(nav().suggestion_list)) << "blank text hides the list";
  command(MAKEWPARAM(IDOK, BN_CLICKED));
  EXPECT_EQ(boxes.size(), 1u) << "Enter with nothing listed does nothing";
}

// The version a row was listed in is removed from another window before the row is chosen: the
// row opens where the passage can be read now, or says it cannot, keeping the typed text.
TEST_F(QuickNavWindowTest, ARowWhoseVersionWasRemovedMeanwhileOpensWhereItCanBeReadNow) {
  struct Case {
    const char* what;
    bool second_version;
    // Empty when the passage can no longer be read anywhere; a message and the kept text are then
    // expected.
    std::optional<ReadingPosition> opened;
    std::string edit_text;
  };
  const Case cases[] = {
      {"another version has it", true, ReadingPosition{"web", "JHN", 3, 16}, ""},
      {"no version has it", false, std::nullopt, "Jn 3:16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    install("kjv");
    if (c.second_version) install("web");
    open_ready_window();
    open_ready_window();
    reader().open_position({"kjv", "JHN", 3, {}}, std::nullopt, false, false);
    win::set_window_text(nav().edit, "Jn 3:16");
    ASSERT_FALSE(rows().empty());
    ASSERT_EQ(rows()[0], "John 3:16");
    ASSERT_TRUE(fixture.app->library()->remove_version("kjv"));
    shell::drain_ui_tasks();
    // Messages raised while the version was being removed do not count; the checks below are about
    // what choosing the row shows.
    boxes.clear();
    nav().open_suggestion(0);
    if (c.opened) {
      EXPECT_EQ(reader().current_position(), *c.opened);
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0], "That reference is not in any installed version.");
      auto at = reader().current_position();
      EXPECT_FALSE(at && at->versionId == "kjv");
    }
    EXPECT_EQ(win::get_window_text(nav().edit), c.edit_text);
    // The next case opens its own pair, and nav() and reader() mean the first entry of `windows`,
    // so this pair must be gone by then.
    for (auto& window : windows) DestroyWindow(window->hwnd());
    windows.clear();
    shell::testing::pump_messages();
    // The second case needs a library without John 3; a leftover "web" would let its row open.
    if (c.second_version) ASSERT_TRUE(fixture.app->library()->remove_version("web"));
    shell::drain_ui_tasks();
  }
}

TEST_F(QuickNavWindowTest, EscapeHidesTheSuggestionsAndKeepsTheText) {
  install("kjv");
  open_ready_window();
  nav().focus();
  win::set_window_text(nav().edit, "Jn 3");
  // The list has to be showing before Escape, or finding it hidden afterwards would prove nothing.
  ASSERT_TRUE(IsWindowVisible(nav().suggestion_list));
  command(MAKEWPARAM(IDCANCEL, 0));
  EXPECT_FALSE(IsWindowVisible(nav().suggestion_list));
  EXPECT_EQ(win::get_window_text(nav().edit), "Jn 3");
  EXPECT_EQ(reader().current_position()->bookId, "GEN") << "nothing opened";
}

}  // namespace
}  // namespace corvanel::panels
