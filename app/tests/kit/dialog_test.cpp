#include "kit/dialog.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "kit/test_window.h"
#include "kit_test_support.h"

namespace corvanel::win {
namespace {

using test::post_task;
using test::TaskPoster;
using test::TestWindow;

HWND multiline_edit(HWND parent) {
  return create_child_window(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE,
                             parent, 100);
}

TEST(DialogKit, EscapeInTheDialogsMultilineEditCancelsButNotInAnotherWindow) {
  TestWindow other;
  HWND other_edit = multiline_edit(other.get());
  auto dialog = Dialog::create(nullptr, "Escape", 300, 200, true);
  HWND edit = multiline_edit(dialog->hwnd);
  int commands_for_cancel = 0;
  dialog->on_command = [&](Dialog&, WORD id, WORD, HWND) {
    if (id == IDCANCEL) ++commands_for_cancel;
    return false;
  };
  post_task([&] {
    PostMessageW(other_edit, WM_KEYDOWN, VK_ESCAPE, 0);
    post_task([&] {
      EXPECT_FALSE(dialog->done) << "Escape in another window's edit closed the dialog";
      SetFocus(edit);
      PostMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 0);
    });
  });
  EXPECT_EQ(dialog->run_modal(), IDCANCEL);
  EXPECT_EQ(commands_for_cancel, 1);
}

TEST(DialogKit, OnCloseAnsweringFalseKeepsTheDialogOpen) {
  auto dialog = Dialog::create(nullptr, "Refuses", 300, 200, false);
  HWND cancel = create_dialog_button(*dialog, "Cancel", IDCANCEL, false);
  int asked = 0;
  dialog->on_close = [&](Dialog&) {
    ++asked;
    return false;
  };
  post_task([&] {
    PostMessageW(dialog->hwnd, WM_CLOSE, 0, 0);            // the close button
    PostMessageW(dialog->hwnd, WM_KEYDOWN, VK_ESCAPE, 0);  // Escape
    PostMessageW(dialog->hwnd, WM_COMMAND, IDCANCEL, 0);   // IDCANCEL itself
    PostMessageW(cancel, BM_CLICK, 0, 0);                  // a Cancel button
    post_task([&] {
      EXPECT_FALSE(dialog->done);
      EXPECT_TRUE(IsWindowVisible(dialog->hwnd));
      dialog->end(7);
    });
  });
  EXPECT_EQ(dialog->run_modal(), 7);
  EXPECT_GE(asked, 3);  // Escape reaches on_close only where the system maps it to IDCANCEL
}

TEST(DialogKit, CommandHandlerDecidesWhetherOkEnds) {
  for (bool handled : {true, false}) {
    auto dialog = Dialog::create(nullptr, "OK", 300, 200, false);
    dialog->on_command = [handled](Dialog&, WORD id, WORD, HWND) { return id == IDOK && handled; };
    post_task([&] {
      PostMessageW(dialog->hwnd, WM_COMMAND, IDOK, 0);
      post_task([&] {
        if (!dialog->done) dialog->end(9);
      });
    });
    EXPECT_EQ(dialog->run_modal(), handled ? 9 : IDOK) << handled;
    // Unhandled, OK ends the loop before the second task runs; it must run while the dialog lives.
    TaskPoster::run_pending();
  }
}

// Records whether the owner was enabled when the dialog window was hidden and destroyed: a
// window hidden while its owner is still disabled hands activation to another program.
struct OwnerSeen {
  int at_hide = -1;
  int at_destroy = -1;
};
LRESULT CALLBACK owner_spy(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                           DWORD_PTR data) {
  auto* seen = reinterpret_cast<OwnerSeen*>(data);
  int enabled = IsWindowEnabled(GetWindow(window, GW_OWNER)) ? 1 : 0;
  if (message == WM_SHOWWINDOW && !wparam && seen->at_hide < 0) seen->at_hide = enabled;
  if (message == WM_DESTROY) seen->at_destroy = enabled;
  return DefSubclassProc(window, message, wparam, lparam);
}

TEST(DialogKit, OwnerIsDisabledWhileOpenAndEnabledBeforeTheDialogIsHidden) {
  for (bool by_end : {true, false}) {
    TestWindow owner;
    auto dialog = Dialog::create(owner.get(), "Owned", 300, 200, false);
    OwnerSeen seen;
    SetWindowSubclass(dialog->hwnd, owner_spy, 1, reinterpret_cast<DWORD_PTR>(&seen));
    post_task([&] {
      EXPECT_FALSE(IsWindowEnabled(owner.get()));
      if (by_end) {
        dialog->end(IDOK);
      } else {
        PostMessageW(dialog->hwnd, WM_CLOSE, 0, 0);  // the close button ends it through WM_CLOSE
      }
    });
    EXPECT_EQ(dialog->run_modal(), by_end ? IDOK : IDCANCEL);
    EXPECT_EQ(seen.at_hide, 1) << by_end;
    EXPECT_EQ(seen.at_destroy, 1) << by_end;
    EXPECT_TRUE(IsWindowEnabled(owner.get()));
    EXPECT_EQ(dialog->hwnd, nullptr) << "the window's reference outlived WM_NCDESTROY";
  }
}

TEST(DialogKit, QuitEndsTheDialogAndReachesTheOuterLoop) {
  auto dialog = Dialog::create(nullptr, "Quit", 300, 200, false);
  post_task([] { PostQuitMessage(3); });
  EXPECT_EQ(dialog->run_modal(), 0);
  MSG message{};
  ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(message.wParam, 3u);
}

// The owner closed under an open dialog (Exit in another window): the loop returns at once, and
// on_end still reads what the user left in the controls. Destroyed from another thread's sent
// message, the window goes while GetMessageW waits, with nothing posted to wake it.
TEST(DialogKit, DestroyingTheOwnerEndsTheLoopAndOnEndSeesTheControlsOnce) {
  for (bool from_other_thread : {false, true}) {
    SCOPED_TRACE(from_other_thread ? "sent from another thread" : "destroyed by a task");
    TestWindow owner;
    auto dialog = Dialog::create(owner.get(), "Owned", 300, 200, false);
    HWND edit = create_child_window(0, "EDIT", "typed", WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                                    dialog->hwnd, 100);
    int ends = 0;
    std::string seen_at_end;
    dialog->on_end = [&](Dialog&) {
      ++ends;
      seen_at_end = get_window_text(edit);
    };
    bool returned = false;
    std::thread closer;
    // A loop still running after the window went is stopped here so that the test can fail.
    static bool* returned_flag = nullptr;
    returned_flag = &returned;
    UINT_PTR backstop = SetTimer(nullptr, 0, 3000, [](HWND, UINT, UINT_PTR id, DWORD) {
      KillTimer(nullptr, id);
      if (*returned_flag) return;
      ADD_FAILURE() << "the loop ran on after its window was destroyed";
      PostQuitMessage(0);
    });
    HWND owner_window = owner.get();
    post_task([&] {
      if (from_other_thread) {
        closer = std::thread([owner_window] { SendMessageW(owner_window, WM_CLOSE, 0, 0); });
      } else {
        DestroyWindow(owner_window);
      }
    });
    dialog->run_modal();
    returned = true;
    if (closer.joinable()) closer.join();
    KillTimer(nullptr, backstop);
    MSG message{};
    while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    EXPECT_FALSE(IsWindow(owner_window));
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(seen_at_end, "typed");
    EXPECT_EQ(dialog->hwnd, nullptr);
    EXPECT_TRUE(dialog->done);
  }
}

// Enter presses the focused push button; from anywhere else it confirms the dialog.
TEST(DialogKit, EnterPressesTheFocusedButtonAndOtherwiseConfirms) {
  enum Focus { Edit, Ok, Cancel, Other };
  const struct {
    Focus focus;
    int result;  // the dialog's result
    int other_clicks;
  } cases[] = {{Edit, IDOK, 0}, {Ok, IDOK, 0}, {Cancel, IDCANCEL, 0}, {Other, 9, 1}};
  for (const auto& c : cases) {
    auto dialog = Dialog::create(nullptr, "Enter", 400, 200, false);
    HWND edit = create_child_window(WS_EX_CLIENTEDGE, "EDIT", "",
                                    WS_CHILD | WS_VISIBLE | WS_TABSTOP, dialog->hwnd, 100);
    HWND ok = create_dialog_button(*dialog, "OK", IDOK, true);
    HWND cancel = create_dialog_button(*dialog, "Cancel", IDCANCEL, false);
    HWND other = create_dialog_button(*dialog, "Other", 5, false);
    int other_clicks = 0;
    dialog->on_command = [&](Dialog&, WORD id, WORD code, HWND) {
      if (id == 5 && code == BN_CLICKED) ++other_clicks;
      return id == 5;
    };
    HWND target = c.focus == Edit ? edit : c.focus == Ok ? ok : c.focus == Cancel ? cancel : other;
    post_task([&] {
      SetFocus(target);
      PostMessageW(target, WM_KEYDOWN, VK_RETURN, 0);
      PostMessageW(target, WM_CHAR, '\r', 0);
      post_task([&] {
        if (!dialog->done) dialog->end(9);
      });
    });
    EXPECT_EQ(dialog->run_modal(), c.result) << c.focus;
    EXPECT_EQ(other_clicks, c.other_clicks) << c.focus;
    TaskPoster::run_pending();
  }
}

TEST(DialogKit, OnlyTheDefaultButtonReportsTheDefaultButtonCode) {
  auto dialog = Dialog::create(nullptr, "Codes", 300, 200, false);
  HWND ok = create_dialog_button(*dialog, "OK", IDOK, true);
  HWND cancel = create_dialog_button(*dialog, "Cancel", IDCANCEL, false);
  dialog->apply_fonts();  // the theme pass makes both owner-drawn
  auto code = [](HWND button) { return SendMessageW(button, WM_GETDLGCODE, 0, 0); };
  EXPECT_EQ(code(ok) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON), DLGC_DEFPUSHBUTTON);
  EXPECT_EQ(code(cancel) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON), DLGC_UNDEFPUSHBUTTON);
  EXPECT_NE(code(cancel) & DLGC_BUTTON, 0);
  DestroyWindow(dialog->hwnd);
}

TEST(DialogKit, ButtonRowSkipsHiddenButtonsAndAlignsRight) {
  auto dialog = Dialog::create(nullptr, "Row", 400, 200, true);
  HWND a = create_dialog_button(*dialog, "Licenses\u2026", 10, false);
  HWND hidden = create_dialog_button(*dialog, "Hidden", 11, false);
  HWND c = create_dialog_button(*dialog, "A much longer button label", 12, false);
  HWND d = create_dialog_button(*dialog, "OK", IDOK, true);
  ShowWindow(hidden, SW_HIDE);
  int top = layout_dialog_button_row(*dialog, 400, 200, {a, hidden, c, d});
  EXPECT_EQ(top, 200 - 12 - 28);
  auto rect_of = [&](HWND button) {
    RECT r{};
    GetWindowRect(button, &r);
    MapWindowPoints(nullptr, dialog->hwnd, reinterpret_cast<POINT*>(&r), 2);
    return r;
  };
  RECT ra = rect_of(a), rc = rect_of(c), rd = rect_of(d);
  EXPECT_EQ(rd.right, 400 - 12);
  EXPECT_EQ(rd.bottom - rd.top, 28);
  EXPECT_EQ(rd.right - rd.left, 96);  // short labels get the minimum width
  EXPECT_EQ(rc.right, rd.left - 8);
  EXPECT_GT(rc.right - rc.left, 96);
  EXPECT_EQ(ra.right, rc.left - 8) << "the hidden button left a gap";
  EXPECT_EQ(ra.top, top);
  dialog->end(0);
  DestroyWindow(dialog->hwnd);
}

TEST(DialogKit, WithoutOwnerItIsCentredOnTheScreenOneThirdDown) {
  auto dialog = Dialog::create(nullptr, "Placed", 300, 200, false);
  RECT r{};
  GetWindowRect(dialog->hwnd, &r);
  int screen_w = GetSystemMetrics(SM_CXSCREEN), screen_h = GetSystemMetrics(SM_CYSCREEN);
  EXPECT_EQ(r.left, (screen_w - (r.right - r.left)) / 2);
  EXPECT_EQ(r.top, (screen_h - (r.bottom - r.top)) / 3);
  RECT client = get_client_rect(dialog->hwnd);
  EXPECT_EQ(client.right, 300);
  EXPECT_EQ(client.bottom, 200);
  DestroyWindow(dialog->hwnd);
}

}  // namespace
}  // namespace corvanel::win
