#include "kit/dialog.h"

#include <commctrl.h>
#include <gtest/gtest.h>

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

// Records whether the owner was enabled when the dialog window was destroyed.
LRESULT CALLBACK destroy_spy(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                             DWORD_PTR seen) {
  if (message == WM_DESTROY) {
    *reinterpret_cast<int*>(seen) = IsWindowEnabled(GetWindow(window, GW_OWNER)) ? 1 : 0;
  }
  return DefSubclassProc(window, message, wparam, lparam);
}

TEST(DialogKit, OwnerIsDisabledWhileOpenAndEnabledBeforeTheDialogIsDestroyed) {
  TestWindow owner;
  auto dialog = Dialog::create(owner.get(), "Owned", 300, 200, false);
  int enabled_at_destroy = -1;
  SetWindowSubclass(dialog->hwnd, destroy_spy, 1, reinterpret_cast<DWORD_PTR>(&enabled_at_destroy));
  post_task([&] {
    EXPECT_FALSE(IsWindowEnabled(owner.get()));
    dialog->end(IDOK);
  });
  EXPECT_EQ(dialog->run_modal(), IDOK);
  EXPECT_EQ(enabled_at_destroy, 1);
  EXPECT_TRUE(IsWindowEnabled(owner.get()));
  EXPECT_EQ(dialog->hwnd, nullptr) << "the window's reference outlived WM_NCDESTROY";
}

TEST(DialogKit, QuitEndsTheDialogAndReachesTheOuterLoop) {
  auto dialog = Dialog::create(nullptr, "Quit", 300, 200, false);
  post_task([] { PostQuitMessage(3); });
  EXPECT_EQ(dialog->run_modal(), 0);
  MSG message{};
  ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(message.wParam, 3u);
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
