/*
 * Lists passages that match the text of an edit and opens the chosen one in the reader.
 * Notifications from the edit reach on_command, which rebuilds the rows from the reader's store
 * and position, then shows or hides the list; Up and Down are caught earlier, by a subclass on the
 * edit. The suggestions and the list box are filled in the same order, so one index serves both.
 * Opening a row rebuilds the rows first, then clears the edit and hands the position to the
 * reader.
 */
#include "panels/quicknav.h"

#include <commctrl.h>

#include <algorithm>
#include <optional>
#include <string>

#include "kit/win.h"
#include "reader/reader_view.h"
#include "scripture/quicknav_rows.h"
#include "shell/main_window.h"
#include "shell/ui_queue.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace corvanel::panels {
namespace {

constexpr UINT_PTR EDIT_SUBCLASS_ID = 1;

LRESULT CALLBACK quicknav_edit_subclass_proc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam,
                                             UINT_PTR, DWORD_PTR data) {
  if (message == WM_KEYDOWN && (wparam == VK_UP || wparam == VK_DOWN)) {
    if (auto* nav = reinterpret_cast<QuickNav*>(data)) {
      nav->move_selection(wparam == VK_UP ? -1 : 1);
    }
    // The key is swallowed even without a record; passed on, it would also move the caret in the
    // edit.
    return 0;
  }
  // The subclass must come off before the window is gone. The message still goes on below, so the
  // rest of the chain cleans up too.
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(edit, quicknav_edit_subclass_proc, EDIT_SUBCLASS_ID);
  }
  return DefSubclassProc(edit, message, wparam, lparam);
}

// Runs after the focus change is complete, when the new focus is known.
void quicknav_focus_lost_task(const std::weak_ptr<QuickNav>& weak) {
  // The task runs from the queue, when the record or its window may already be gone.
  auto nav = weak.lock();
  if (!nav || !nav->window.lock()) return;
  HWND focused = GetFocus();
  // Focus that went to the list itself, or came back to the edit meanwhile, keeps the rows up.
  if (focused != nav->edit && focused != nav->suggestion_list) nav->hide_list();
}

}  // namespace

void QuickNav::attach() {
  if (attached_ || !edit) return;
  attached_ = true;
  // The edit dies with the main window, whose panes hold this record: the raw pointer
  // outlives every message the subclass sees.
  SetWindowSubclass(edit, quicknav_edit_subclass_proc, EDIT_SUBCLASS_ID,
                    reinterpret_cast<DWORD_PTR>(this));
}

void QuickNav::on_command(int id, int code) {
  attach();
  if (id != 1201) return;
  switch (code) {
    case EN_SETFOCUS:
      // Focus on blank text lists nothing, while a change to blank text does rebuild: that is how
      // clearing the edit empties the rows.
      if (!unicode::trim_white_space(win::get_window_text(edit)).empty()) rebuild_suggestions();
      break;
    case EN_CHANGE:
      rebuild_suggestions();
      break;
    case EN_KILLFOCUS: {
      // A window on its way out (hidden before it is destroyed) has no list left to hide.
      auto owner = window.lock();
      if (!owner || !IsWindowVisible(owner->hwnd())) break;
      // A weak pointer, so a queued task does not keep the record alive.
      std::weak_ptr<QuickNav> weak = shared_from_this();
      shell::post_to_ui([weak] { quicknav_focus_lost_task(weak); });
      break;
    }
    default:
      break;
  }
}

void QuickNav::rebuild_suggestions() {
  auto owner = window.lock();
  if (!owner) return;
  std::vector<ResolvedReference> rows;
  std::string text = win::get_window_text(edit);
  auto* reader = dynamic_cast<reader::ReaderView*>(owner->panes().reader.get());
  // Without a reader or a store the rows stay empty, which hides the list below.
  SharedStore store = reader ? reader->store() : nullptr;
  if (store) rows = quicknav_suggestions(*store, reader->current_position(), text);
  if (suggestion_list) {
    SendMessageW(suggestion_list, LB_RESETCONTENT, 0, 0);
    for (const ResolvedReference& row : rows) {
      std::wstring line = utf8::to_wide(quicknav_row_text(row));
      SendMessageW(suggestion_list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
  }
  // Must come before show_dropdown, which takes its height from the number of suggestions.
  suggestions_ = std::move(rows);
  if (!suggestions_.empty()) {
    if (suggestion_list) SendMessageW(suggestion_list, LB_SETCURSEL, 0, 0);
    show_dropdown();
  } else {
    hide_list();
  }
}

void QuickNav::move_selection(int step) {
  if (!suggestion_list) return;
  LRESULT count = SendMessageW(suggestion_list, LB_GETCOUNT, 0, 0);
  if (count <= 0) return;
  LRESULT current = SendMessageW(suggestion_list, LB_GETCURSEL, 0, 0);
  // No selection counts as row 0: Down then goes to row 1 and Up stays on row 0.
  if (current == LB_ERR) current = 0;
  LRESULT next = std::clamp<LRESULT>(current + step, 0, count - 1);
  SendMessageW(suggestion_list, LB_SETCURSEL, static_cast<WPARAM>(next), 0);
}

void QuickNav::show_dropdown() {
  if (!suggestion_list || !edit) return;
  auto row_height = static_cast<int>(SendMessageW(suggestion_list, LB_GETITEMHEIGHT, 0, 0));
  row_height = std::max(row_height, 16);
  // The edit's rectangle is in its parent's client coordinates, but the list is placed in screen
  // coordinates.
  POINT anchor{rect.left, rect.bottom + 2};
  ClientToScreen(GetParent(edit), &anchor);
  int edit_width = rect.right - rect.left;
  // At least 320 pixels at 96 dpi, so 480 at 144. A list wider than the edit grows to the left,
  // keeping the right edges aligned: an edit of 200 and a list of 320 put it 120 left of the edit.
  int width = std::max(edit_width, 320 * win::effective_dpi(win::dpi_for_window(edit)) / 96);
  int left = anchor.x + edit_width - width;
  int height = static_cast<int>(suggestions_.size()) * row_height + 4;
  // Shown without activation, so typing goes on in the edit.
  SetWindowPos(suggestion_list, HWND_TOPMOST, left, anchor.y, width, height,
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void QuickNav::open_suggestion(std::size_t index) {
  auto owner = window.lock();
  if (!owner) return;
  // Another window may have removed or added a version since the rows were listed: the row is
  // opened as the library stands now, and one that reads differently now is shown, not opened.
  std::optional<std::string> listed;
  if (index < suggestions_.size()) listed = suggestions_[index].label;
  rebuild_suggestions();
  if (index >= suggestions_.size()) return;
  if (listed && suggestions_[index].label != *listed) return;
  // A copy, because clearing the edit below rebuilds the suggestions and would leave a reference
  // dangling.
  ResolvedReference chosen = suggestions_[index];
  // A row can be listed without a place to open. It gets a message, and the typed text and the
  // list stay.
  if (!chosen.location) {
    win::message_box(owner->hwnd(), quicknav_unopenable_message(chosen), win::PRODUCT_NAME,
                     MB_OK | MB_ICONINFORMATION);
    return;
  }
  hide_list();
  // Through EN_CHANGE this empties the suggestions.
  win::set_window_text(edit, "");
  const ReadingPosition& at = chosen.location->position;
  owner->panes().reader->open_position(at, at.verse, chosen.location->flash != 0, true);
  owner->leave_answers_focus();
  owner->select_view(shell::ViewTab::Read);
}

shell::QuickNavFactory quick_nav_factory() {
  return [] { return std::make_shared<QuickNav>(); };
}

}  // namespace corvanel::panels
