/*
 * Tests the wrappers around Win32: text conversion, file dialogs, fonts, common controls, focus,
 * menus and rounded drawing. Many of the tests build a test window, call a wrapper and read the
 * result back with a raw window message, so that the wrapper does not vouch for itself. File
 * dialogs, the shell and message boxes are replaced through set_shell_calls and
 * set_message_box_sink, since the real ones would wait for a user. Such replacements and the
 * registered window classes outlive a single test, so the tests put them back or allow for them.
 */
#include "kit/win.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "kit/dialog.h"
#include "kit/test_window.h"
#include "util/utf8.h"

namespace corvanel::win {
namespace {

using test::Canvas;
using test::TestWindow;

TEST(WinLineBreaks, ControlTextUsesCrlfAndProgramTextUsesLf) {
  struct Case {
    std::string program;
    std::string control;
  };
  // Each pair is checked in both directions, so only text that survives the round trip belongs
  // here. Text mixing CRLF and LF does not, as it would come back with LF alone; it is checked in
  // one direction below.
  const Case cases[] = {
      {"", ""},
      {"one", "one"},
      {"a\nb", "a\r\nb"},
      {"\n\n", "\r\n\r\n"},
      {"lone\rcr", "lone\rcr"},  // a bare CR is not a line break of ours
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_control_line_breaks(c.program), c.control) << c.program;
    EXPECT_EQ(from_control_line_breaks(c.control), c.program) << c.program;
  }
  // Mixed input ends as CRLF everywhere, never CR CR LF.
  EXPECT_EQ(to_control_line_breaks("a\r\nb\nc"), "a\r\nb\r\nc");
}

TEST(WinLineBreaks, EditShowsThreeLinesAndReadsBackWithLf) {
  TestWindow owner;
  // The text mixes both kinds of break on purpose. An edit control starts a new line at CRLF and
  // not at a lone LF, so a count of 3 shows that the LF was converted.
  HWND edit = create_multiline_edit(owner.get(), "one\r\ntwo\nthree", 10, false);
  EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 3);
  EXPECT_EQ(get_window_text(edit), "one\r\ntwo\r\nthree");
  EXPECT_EQ(get_edit_text(edit), "one\ntwo\nthree");
  EXPECT_TRUE(is_multiline_edit(edit));
  EXPECT_FALSE(is_multiline_edit(owner.child("EDIT", "", 0, 11)));
  EXPECT_FALSE(is_webview_window(edit));
}

TEST(WinText, NonAsciiSurvivesTheRoundTrip) {
  TestWindow owner;
  HWND label = owner.child("STATIC", "", 0, 1);
  // The last letter lies outside the basic plane: a surrogate pair in UTF-16 and four bytes in
  // UTF-8.
  set_window_text(label, "Genèse — 創世記 𝔊");
  EXPECT_EQ(get_window_text(label), "Genèse — 創世記 𝔊");
}

TEST(WinFileDialog, OpenBufferParsing) {
  using namespace std::string_literals;
  struct Case {
    std::wstring buffer;
    std::vector<std::string> paths;
  };
  // A single string is a full path; with more, the first is the folder and the rest are names in
  // it. The s suffix keeps the embedded NULs, where a plain literal would be cut at the first one.
  // A drive's root already ends in a backslash, so none is added when joining.
  const Case cases[] = {
      {L"\0\0"s, {}},
      {L"C:\\Books\\kjv.epub\0\0"s, {"C:\\Books\\kjv.epub"}},
      {L"C:\\Books\0a.epub\0b.epub\0c.epub\0\0"s,
       {"C:\\Books\\a.epub", "C:\\Books\\b.epub", "C:\\Books\\c.epub"}},
      {L"C:\\\0a.epub\0b.epub\0\0"s, {"C:\\a.epub", "C:\\b.epub"}},  // a drive's root
      {L"C:\\x.epub\0\0C:\\stale.epub\0"s, {"C:\\x.epub"}},  // stops at the first empty string
      {L"C:\\unterminated"s, {"C:\\unterminated"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_open_file_buffer(c.buffer), c.paths);
}

class WinShellSeam : public ::testing::Test {
 protected:
  // The replacements capture locals of the test by reference, so they must not stay installed once
  // it returns.
  void TearDown() override { set_shell_calls({}); }
};

TEST_F(WinShellSeam, OpenDialogSeesFiltersFlagsAndBufferAndReturnsEveryChosenPath) {
  using namespace std::string_literals;
  OPENFILENAMEW seen{};
  std::wstring filter;
  set_shell_calls({.get_open_file_name = [&](OPENFILENAMEW& request) {
    // This copies the structure but not the strings it points to, which is why the filter is
    // copied out here, while the call is still running.
    seen = request;
    // Counted, because the list contains NULs: 10 + 1 + 6 + 1 for the first pair, 9 + 1 + 3 + 1
    // for the second, and one closing NUL make 33.
    filter.assign(request.lpstrFilter, 33);
    std::wstring answer = L"C:\\in\0one.epub\0two.epub\0three.epub\0\0"s;
    std::copy(answer.begin(), answer.end(), request.lpstrFile);
    return true;
  }});
  auto paths =
      open_file_dialog(nullptr, "Import", {{"EPUB books", "*.epub"}, {"All files", "*.*"}}, true);
  EXPECT_EQ(paths, (std::vector<std::string>{"C:\\in\\one.epub", "C:\\in\\two.epub",
                                             "C:\\in\\three.epub"}));
  EXPECT_EQ(filter, L"EPUB books\0*.epub\0All files\0*.*\0\0"s);
  EXPECT_EQ(seen.nMaxFile, 32768u);
  EXPECT_EQ(seen.nFilterIndex, 0u);  // the first filter is selected
  const DWORD wanted =
      OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_ALLOWMULTISELECT;
  EXPECT_EQ(seen.Flags, wanted);

  // Returning false stands for a cancelled dialog, which becomes an empty list.
  set_shell_calls({.get_open_file_name = [&](OPENFILENAMEW& request) {
    seen = request;
    return false;
  }});
  EXPECT_TRUE(open_file_dialog(nullptr, "Import", {{"EPUB", "*.epub"}}, false).empty());
  EXPECT_EQ(seen.Flags & OFN_ALLOWMULTISELECT, 0u);
}

TEST_F(WinShellSeam, SaveDialogCutsTheDefaultNameAndReturnsThePathUpToNul) {
  OPENFILENAMEW seen{};
  std::wstring default_seen, extension_seen;
  set_shell_calls({.get_save_file_name = [&](OPENFILENAMEW& request) {
    seen = request;
    // lpstrFile carries the default name in and the chosen path out, so it is read before the
    // answer overwrites it.
    default_seen = request.lpstrFile;
    extension_seen = request.lpstrDefExt;
    wcscpy(request.lpstrFile, L"D:\\out\\notes.md");
    return true;
  }});
  // Longer than the whole buffer of 4096, so without the cut to 4000 it would not fit.
  std::string long_name(5000, 'n');
  auto path = save_file_dialog(nullptr, "Export", {{"Markdown", "*.md"}}, long_name, "md");
  EXPECT_EQ(path, "D:\\out\\notes.md");
  EXPECT_EQ(default_seen.size(), 4000u);
  EXPECT_EQ(seen.nMaxFile, 4096u);
  EXPECT_EQ(extension_seen, L"md");
  EXPECT_EQ(seen.Flags,
            DWORD(OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR));

  set_shell_calls({.get_save_file_name = [](OPENFILENAMEW&) { return false; }});
  EXPECT_EQ(save_file_dialog(nullptr, "Export", {}, "x", "md"), std::nullopt);
}

TEST_F(WinShellSeam, ShellOpenHandsTheTargetToTheShell) {
  std::wstring target;
  set_shell_calls({.shell_execute = [&](const std::wstring& t) { target = t; }});
  // The address is converted to UTF-16 and nothing else: the ä is not percent-encoded on the way.
  shell_open("https://example.org/guide?q=ä");
  EXPECT_EQ(target, L"https://example.org/guide?q=\u00e4");
}

TEST(WinShortenPath, EnvironmentFoldersBecomeVariables) {
  // A made-up environment keeps the results independent of the machine. APPDATA ends in a
  // backslash to show that it is trimmed before matching.
  std::map<std::string, std::string> env = {
      {"APPDATA", "C:\\Users\\Ann\\AppData\\Roaming\\"},
      {"LOCALAPPDATA", "C:\\Users\\Ann\\AppData\\Local"},
      {"USERPROFILE", "C:\\Users\\Ann"},
  };
  auto lookup = [&](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  struct Case {
    std::string path;
    std::string shown;
  };
  // Prefixes match without regard to case and only at a folder boundary: RoamingOld is not inside
  // Roaming and falls back to USERPROFILE, and Annie is not inside Ann. USERPROFILE also matches
  // the Roaming and Local paths, so the two deeper folders must win over it.
  const Case cases[] = {
      {"C:\\Users\\Ann\\AppData\\Roaming\\Corvanel", "%APPDATA%\\Corvanel"},
      {"c:\\users\\ann\\appdata\\roaming", "%APPDATA%"},
      {"C:\\Users\\Ann\\AppData\\RoamingOld\\x", "%USERPROFILE%\\AppData\\RoamingOld\\x"},
      {"C:\\Users\\Ann\\AppData\\Local\\Corvanel", "%LOCALAPPDATA%\\Corvanel"},
      {"C:\\Users\\Annie\\x", "C:\\Users\\Annie\\x"},
      {"D:\\Books", "D:\\Books"},
      {"C:\\Users", "C:\\Users"},
  };
  for (const auto& c : cases) EXPECT_EQ(shorten_path_for_display(c.path, lookup), c.shown);

  env["APPDATA"] = "\\\\";  // nothing left once the backslashes go: skipped
  env.erase("USERPROFILE");
  // An empty prefix would otherwise match this path, because what follows it is a backslash.
  EXPECT_EQ(shorten_path_for_display("\\\\server\\x", lookup), "\\\\server\\x");
}

// A height of 0 falls back to 9 points: 9 * 96 / 72 = 12 and 9 * 144 / 72 = 18. NaN and huge
// scales need handling before the conversion to an integer, which C++ leaves undefined for values
// out of range.
TEST(WinFonts, HeightIsTheScaledMessageFontTruncatedAndSaturated) {
  EXPECT_EQ(ui_font_height(-12, 96, 1.0f), -12);
  EXPECT_EQ(ui_font_height(-12, 96, 1.15f), -13);  // -13.8 truncates toward zero
  EXPECT_EQ(ui_font_height(0, 96, 1.0f), -12);     // 9 pt at 96 DPI
  EXPECT_EQ(ui_font_height(0, 144, 1.0f), -18);
  EXPECT_EQ(ui_font_height(-12, 96, std::nanf("")), 0);
  EXPECT_EQ(ui_font_height(-12, 96, 1e30f), std::numeric_limits<LONG>::min());
}

// Comparing 2 * b with 3 * a avoids fractions: heights of -11 and -17 give -33 against -34, which
// the allowed difference of 1 accepts.
TEST(WinFonts, FontAt144DpiIsOneAndAHalfTimesThe96DpiFont) {
  auto small = create_ui_font(96, 1.0f, false);
  auto large = create_ui_font(144, 1.0f, true);
  LOGFONTW a{}, b{};
  ASSERT_TRUE(GetObjectW(small.get(), sizeof(a), &a));
  ASSERT_TRUE(GetObjectW(large.get(), sizeof(b), &b));
  // With a height of 0 the comparison below could pass without showing any scaling.
  ASSERT_NE(a.lfHeight, 0);
  // The system scales its own message font and may round (Wine: -11 -> -17); ours is exact.
  EXPECT_LE(std::abs(b.lfHeight * 2 - a.lfHeight * 3), 1);
  EXPECT_EQ(b.lfWeight, FW_SEMIBOLD);
}

TEST(WinFonts, ChildrenWithTheirOwnFontKeepItWhenTheDialogAppliesItsFont) {
  TestWindow owner;
  HWND own = owner.child("STATIC", "own", 0, 1);
  HWND plain = owner.child("STATIC", "plain", 0, 2);
  auto heading = create_ui_font(96, 1.25f, true);
  auto body = create_ui_font(96, 1.0f, false);
  set_control_font(own, heading.get());
  // The font handle travels in the LPARAM; the callback skips a child that already has a font of
  // its own.
  EnumChildWindows(owner.get(), set_font_unless_own_enum_proc,
                   reinterpret_cast<LPARAM>(body.get()));
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(own, WM_GETFONT, 0, 0)), heading.get());
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(plain, WM_GETFONT, 0, 0)), body.get());
  EXPECT_GT(measure_window_text_in_font(own, heading.get()),
            measure_window_text_in_font(own, body.get()));
  EXPECT_EQ(measure_window_text(own), measure_window_text_in_font(own, heading.get()));
}

TEST(WinFonts, FamilyLookup) {
  // Any installed family will do (Wine here lacks even its message font's Tahoma).
  LOGFONTW all{};
  all.lfCharSet = DEFAULT_CHARSET;
  std::wstring first;
  WindowDc screen(nullptr);
  // The string is passed through the LPARAM, because a lambda used as a C callback cannot capture.
  EnumFontFamiliesExW(
      screen.get(), &all,
      [](const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM out) -> int {
        *reinterpret_cast<std::wstring*>(out) = font->lfFaceName;
        // Stops the enumeration after the first family.
        return 0;
      },
      reinterpret_cast<LPARAM>(&first), 0);
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(font_family_exists(utf8::from_wide(first)));
  EXPECT_FALSE(font_family_exists("No Such Family 7f3a"));
}

TEST(WinListView, RowCellsLandInColumnsAndGroupsCanBeAdded) {
  TestWindow owner;
  HWND list = create_list_view(owner.get(), 5, 0);
  for (int i = 0; i < 3; ++i) list_view_add_column(list, i, "col", 80);
  list_view_add_row(list, 0, {"Genesis", "50", "done"}, 42, false, 0);
  // Fewer cells than columns are allowed. The number after the cells becomes the row's lParam,
  // read back below as 43.
  list_view_add_row(list, 1, {"Exodus"}, 43, false, 0);
  auto cell = [&](int row, int sub) {
    wchar_t text[64] = {};
    LVITEMW item{};
    item.iSubItem = sub;
    item.pszText = text;
    item.cchTextMax = 64;
    // This message takes the row in wParam and only the column from the structure, unlike
    // LVM_GETITEMW below, which finds the row in iItem.
    SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return utf8::from_wide(text);
  };
  EXPECT_EQ(cell(0, 0), "Genesis");
  EXPECT_EQ(cell(0, 1), "50");
  EXPECT_EQ(cell(0, 2), "done");
  LVITEMW data{};
  data.mask = LVIF_PARAM;
  data.iItem = 1;
  SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&data));
  EXPECT_EQ(data.lParam, 43);

  list_view_select_row(list, 1);
  EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, -1, LVNI_SELECTED), 1);

  // Groups need the version 6 common controls, which this test program does not ask for; the
  // calls must still leave the rows alone.
  list_view_enable_groups(list);
  list_view_add_group(list, 7, "Old Testament");
  list_view_add_row(list, 2, {"Leviticus", "27"}, 44, true, 7);
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
}

TEST(WinControls, ListsTooltipsAndFonts) {
  TestWindow owner;
  HWND combo = create_child_window(0, "COMBOBOX", "", WS_CHILD | CBS_DROPDOWNLIST, owner.get(), 1);
  EXPECT_EQ(combo_add_string(combo, "KJV"), 0);
  EXPECT_EQ(combo_add_string(combo, "WEB"), 1);
  HWND list = create_child_window(0, "LISTBOX", "", WS_CHILD, owner.get(), 2);
  list_box_add_string(list, "Genesis");
  list_box_add_string(list, "Exodus");
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 2);

  HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP, 0, 0, 0, 0, owner.get(),
                             nullptr, module_handle(), nullptr);
  // Adding and removing pass the same owner and control, the pair that identifies the tool.
  add_tooltip(tip, owner.get(), list, "Books of this version");
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  remove_tooltip(tip, owner.get(), list);
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 0);

  auto font = create_ui_font(96, 0.9f, false);
  EnumChildWindows(owner.get(), set_font_enum_proc, reinterpret_cast<LPARAM>(font.get()));
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)), font.get());
}

TEST(WinControls, FocusMovesThroughTabStops) {
  TestWindow owner;
  HWND first = owner.child("EDIT", "", WS_TABSTOP, 1);
  HWND second = owner.child("EDIT", "", WS_TABSTOP, 2);
  ShowWindow(owner.get(), SW_SHOWNA);
  ASSERT_TRUE(try_set_focus(first).has_value());
  // The arguments follow WM_NEXTDLGCTL: with a last argument of 0, the one before it is 0 for the
  // next control and 1 for the previous; with a last argument of 1, it is the handle of the
  // control to focus.
  focus_next_dialog_control(owner.get(), 0, 0);
  EXPECT_EQ(GetFocus(), second);
  focus_next_dialog_control(owner.get(), 1, 0);
  EXPECT_EQ(GetFocus(), first);
  focus_next_dialog_control(owner.get(), reinterpret_cast<WPARAM>(second), 1);
  EXPECT_EQ(GetFocus(), second);
  EXPECT_EQ(set_focus(first), second);
  ShowWindow(owner.get(), SW_HIDE);
  EXPECT_TRUE(set_window_pos(first, nullptr, 1, 2, 30, 40, SWP_NOZORDER).has_value());
  EXPECT_EQ(get_client_rect(first).right, 30);
  EXPECT_TRUE(get_cursor_pos().has_value());
  release_capture();  // nothing captured: fine either way
}

TEST(WinMenus, PopupIsBuiltAndDestroyedWhenDismissed) {
  TestWindow owner;
  HMENU menu = CreatePopupMenu();
  HMENU sub = CreatePopupMenu();
  append_menu_item(sub, 40210, "Yellow");
  append_menu_item(menu, 40001, "Copy");
  append_menu_separator(menu);
  append_submenu(menu, sub, "Highlight");
  // The separator counts as an entry, which puts the submenu at index 2.
  EXPECT_EQ(GetMenuItemCount(menu), 3);
  EXPECT_EQ(GetSubMenu(menu, 2), sub);
  // The owner gets WM_CANCELMODE once the menu loop runs, which closes the menu unchosen.
  PostMessageW(owner.get(), WM_CANCELMODE, 0, 0);
  EXPECT_EQ(track_popup_menu(owner.get(), menu), 0);
  // track_popup_menu destroys the menu together with its submenu, so a caller must not use either
  // handle afterwards.
  EXPECT_FALSE(IsMenu(menu));
  EXPECT_FALSE(IsMenu(sub));
}

TEST(WinFramedEdits, FocusChangesRepaintOnlyTheFrame) {
  TestWindow owner;
  HWND edit = owner.child("EDIT", "", 0, 1);
  place_framed_edit(edit, 20, 20, 100, 30);
  ShowWindow(owner.get(), SW_SHOWNA);  // hidden windows collect no update region
  // Painting and validating empty the update region, so whatever appears in it later comes from
  // refresh_edit_frame.
  UpdateWindow(owner.get());
  ValidateRect(owner.get(), nullptr);
  refresh_edit_frame(edit, EN_CHANGE);
  RECT dirty{};
  EXPECT_FALSE(GetUpdateRect(owner.get(), &dirty, FALSE));
  refresh_edit_frame(edit, EN_SETFOCUS);
  ASSERT_TRUE(GetUpdateRect(owner.get(), &dirty, FALSE));
  // These are the edges of the frame given above, 20 + 30 = 50 at the bottom, and not those of the
  // smaller edit inside it.
  EXPECT_EQ(dirty.left, 20);
  EXPECT_EQ(dirty.bottom, 50);
}

TEST(WinEditSubclass, CtrlEnterSendsWithoutBreakingTheLineAndCtrlAButNotAltGrASelectsAll) {
  TestWindow owner;
  HWND edit = create_multiline_edit(owner.get(), "question", 3, false);
  int sent = 0;
  CtrlEnterCallback send = [&] { ++sent; };
  // The subclass gets a pointer, so the callback has to live as long as keys are sent to the edit.
  install_ctrl_enter_subclass(edit, &send);
  // Puts the caret behind the eighth and last character, so that a stray line break or a full
  // selection would show.
  SendMessageW(edit, EM_SETSEL, 8, 8);

  // The key messages carry no modifiers, so Ctrl is set in this thread's keyboard state, where
  // GetKeyState finds it.
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  auto set_ctrl = [&](bool down) {
    keys[VK_CONTROL] = down ? 0x80 : 0;
    SetKeyboardState(keys);
  };
  set_ctrl(true);
  SendMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
  // In a message loop, Ctrl+Enter produces this character after the key press. It has to be
  // swallowed as well, or the edit would break the line.
  SendMessageW(edit, WM_CHAR, '\n', 0);
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(get_edit_text(edit), "question");

  auto selection = [edit] {
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return std::pair{start, end};
  };
  // AltGr arrives as Ctrl+Alt; AltGr+A types a letter (Polish "ą") and must not select all.
  keys[VK_MENU] = 0x80;
  SetKeyboardState(keys);
  SendMessageW(edit, WM_KEYDOWN, 'A', 0);
  EXPECT_EQ(selection(), std::pair(8ul, 8ul));
  keys[VK_MENU] = 0;
  SetKeyboardState(keys);

  SendMessageW(edit, WM_KEYDOWN, 'A', 0);
  EXPECT_EQ(selection(), std::pair(0ul, 8ul));

  set_ctrl(false);
  SendMessageW(edit, EM_SETSEL, 8, 8);
  // Plain Enter arrives as a carriage return and must still reach the edit: the text gains a line
  // break and the callback is not run again.
  SendMessageW(edit, WM_CHAR, '\r', 0);
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(get_edit_text(edit), "question\n");
}

TEST(WinMessages, ShowErrorGoesThroughTheSinkWithTheProductCaption) {
  std::vector<MessageBoxRequest> shown;
  auto previous = set_message_box_sink([&](const MessageBoxRequest& r) {
    shown.push_back(r);
    return IDOK;
  });
  show_error(nullptr, "The library could not be opened.");
  // Restored before the ASSERT, which could return early and leave a sink that refers to a local
  // vector.
  set_message_box_sink(previous);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "Corvanel");
  EXPECT_EQ(shown[0].flags & MB_ICONERROR, UINT(MB_ICONERROR));
}

TEST(WinWindows, CheckedCallsReportFailure) {
  TestWindow owner;
  HWND child = owner.child("STATIC", "x", 0, 1);
  EXPECT_TRUE(move_window(child, 5, 6, -20, 30));
  RECT rect = get_client_rect(child);
  EXPECT_EQ(rect.right, 0);  // a negative width becomes 0
  EXPECT_EQ(rect.bottom, 30);
  EXPECT_TRUE(post_command(owner.get(), 40001).has_value());
  EXPECT_TRUE(destroy_window(child).has_value());
  // The handle is no longer valid, so the second call reports a failing HRESULT.
  auto again = destroy_window(child);
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(FAILED(again.error()));
  MSG msg;
  // Takes out the command posted above, since no message loop runs here.
  while (PeekMessageW(&msg, owner.get(), 0, 0, PM_REMOVE)) {
  }
}

TEST(WinWindows, DialogWindowsAreCollectedByClass) {
  // Through the kit, so the class is registered with the dialog procedure other tests rely on.
  auto record = Dialog::create(nullptr, "", 10, 10, false);
  UniqueWindow dialog(record->hwnd);
  TestWindow other;
  std::vector<HWND> found;
  EnumThreadWindows(GetCurrentThreadId(), collect_dialog_windows_proc,
                    reinterpret_cast<LPARAM>(&found));
  // Exactly one match is expected, so this also relies on other tests not leaving dialogs open on
  // this thread.
  EXPECT_EQ(found, std::vector<HWND>{dialog.get()});
}

TEST(WinWindows, WebViewWindowsAreKnownByTheirClassPrefix) {
  // A class stays registered for the whole process and a second registration fails, so a repeated
  // run of the test has to skip it.
  static bool registered = false;
  if (!registered) {
    registered = register_window_class("Chrome_WidgetWin_1", DefWindowProcW, false, nullptr) != 0;
  }
  UniqueWindow web(CreateWindowExW(0, L"Chrome_WidgetWin_1", L"", WS_POPUP, 0, 0, 10, 10, nullptr,
                                   nullptr, module_handle(), nullptr));
  TestWindow other;
  EXPECT_TRUE(is_webview_window(web.get()));
  EXPECT_FALSE(is_webview_window(other.get()));
  EXPECT_FALSE(is_webview_window(nullptr));
}

TEST(WinDrawing, RoundedBoxLimitsTheRadius) {
  struct Case {
    RECT rect;
    float radius, inset;
    RoundedBox box;
  };
  // The radius is capped at half the shorter side, 20 / 2 = 10, and does not go below 0. The inset
  // comes off each side, so 0.5 turns 40 × 20 into 39 × 19 starting at 0.5, 0.5.
  const Case cases[] = {
      {{0, 0, 40, 20}, 100, 0, {0, 0, 40, 20, 10}},  // a pill
      {{0, 0, 40, 20}, 5, 0.5f, {0.5f, 0.5f, 39, 19, 5}},
      {{0, 0, 40, 20}, -3, 0, {0, 0, 40, 20, 0}},
      {{10, 10, 10, 30}, 4, 0, {10, 10, 0, 20, 0}},  // empty width
  };
  for (const auto& c : cases) {
    RoundedBox box = rounded_box(c.rect, c.radius, c.inset);
    EXPECT_FLOAT_EQ(box.x, c.box.x);
    EXPECT_FLOAT_EQ(box.y, c.box.y);
    EXPECT_FLOAT_EQ(box.width, c.box.width);
    EXPECT_FLOAT_EQ(box.height, c.box.height);
    EXPECT_FLOAT_EQ(box.radius, c.box.radius);
  }
  // A radius of 0.5 is too small to count as rounded; the drawing test below uses it to get square
  // corners.
  EXPECT_FALSE(rounded_box({0, 0, 40, 20}, 0.5f, 0).rounded());
}

// Untouched canvas pixels are magenta, RGB(255, 0, 255), so finding that colour shows that nothing
// was drawn there.
TEST(WinDrawing, PillHasRoundEndsAndSmallRadiusIsSharp) {
  const COLORREF fill = RGB(10, 120, 200);
  const COLORREF border = RGB(200, 30, 30);
  Canvas pill(40, 20);
  fill_rounded_rect(pill.dc(), {0, 0, 40, 20}, 100, true, fill, false, 0);
  EXPECT_EQ(pill.pixel(0, 0), RGB(255, 0, 255));  // corner left alone
  EXPECT_EQ(pill.pixel(20, 10), fill);

  Canvas sharp(40, 20);
  fill_rounded_rect(sharp.dc(), {0, 0, 40, 20}, 0.5f, true, fill, false, 0);
  EXPECT_EQ(sharp.pixel(0, 0), fill);  // square corner
  // The last column and row inside the rectangle, as right and bottom are exclusive.
  EXPECT_EQ(sharp.pixel(39, 19), fill);

  Canvas framed(40, 20);
  fill_rounded_rect(framed.dc(), {0, 0, 40, 20}, 0.5f, true, fill, true, border);
  EXPECT_TRUE(framed.edge_has(20, border));
  EXPECT_EQ(framed.pixel(20, 10), fill);

  Canvas none(10, 10);
  fill_rounded_rect(none.dc(), {5, 5, 5, 9}, 2, true, fill, true, border);  // empty: nothing
  EXPECT_EQ(none.pixel(5, 6), RGB(255, 0, 255));
}

}  // namespace
}  // namespace corvanel::win
