// Main windows whose search view and note panel are the panels folder's, over the reader window
// fixture (fake page runtime, window timers on a test clock, message boxes collected).
#pragma once

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/win.h"
#include "panels/note_panel.h"
#include "panels/search_view.h"
#include "reader/reader_window_fixture.h"
#include "shell/main_layout.h"
#include "shell/shell_test_support.h"
#include "util/utf8.h"

namespace corvanel::panels::testing {

class PanelsWindowTest : public reader::testing::ReaderWindowTest {
 protected:
  void SetUp() override {
    previous_ = shell::set_panel_factory(panel_factory());
    ReaderWindowTest::SetUp();
    VersionRecord kjv = corvanel::testing::test_version("kjv", "King James Version");
    kjv.abbrev = "KJV";
    corvanel::testing::install_bible(store(), kjv, corvanel::testing::two_book_bible());
  }
  void TearDown() override {
    ReaderWindowTest::TearDown();
    shell::set_panel_factory(std::move(previous_));
  }

  // A window reading John 3 in the KJV.
  shell::MainWindow& open_reading_window() {
    shell::MainWindow& window = open_ready_window();
    reader(windows.size() - 1).open_position({"kjv", "JHN", 3, {}}, std::nullopt, false, true);
    shell::testing::pump_messages();
    return window;
  }
  SearchView& search(std::size_t index = 0) {
    return dynamic_cast<SearchView&>(*windows.at(index)->panes().search.behaviour);
  }
  NotePanel& note(std::size_t index = 0) {
    return dynamic_cast<NotePanel&>(*windows.at(index)->panes().note.behaviour);
  }
  HWND search_control(int id, std::size_t index = 0) {
    return windows.at(index)->panes().search.control(id);
  }
  HWND note_control(int id, std::size_t index = 0) {
    return windows.at(index)->panes().note.control(id);
  }
  // Replaces the text as typing would: the control tells its parent EN_CHANGE (a multi-line
  // edit says nothing for WM_SETTEXT).
  static void type(HWND edit, std::string_view text) {
    std::wstring wide = utf8::to_wide(win::to_control_line_breaks(text));
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(wide.c_str()));
  }
  static std::string text_of(HWND control) { return win::get_window_text(control); }
  // A combo row chosen as the user would: the parent hears CBN_SELCHANGE.
  static void choose(HWND combo, int row) {
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    SendMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
  }
  static void click(HWND button) {
    SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
  }
  std::vector<std::string> list_rows(HWND list, int column) {
    std::vector<std::string> rows;
    int count = ListView_GetItemCount(list);
    for (int i = 0; i < count; ++i) {
      wchar_t buffer[512] = {};
      ListView_GetItemText(list, i, column, buffer, 511);
      rows.push_back(utf8::from_wide(std::wstring_view(buffer)));
    }
    return rows;
  }

 private:
  shell::PanelFactory previous_;
};

}  // namespace corvanel::panels::testing
