/*
 * Shows the right-click menus of the sidebar's tree and chapter grid and carries out what is
 * chosen. A tree click is resolved to a copy of the item, its type picks the menu, and the command
 * number goes to the favourite or note handler, or straight to open_item for a book. Changes go to
 * the store first and the sidebar is refreshed after that; the tree is not edited in place here.
 * Menus and prompts are modal, so the stored lists may have changed by the time one returns.
 */
#include "panels/sidebar_menus.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "canon/versification.h"
#include "kit/dialogs.h"
#include "kit/handles.h"
#include "kit/win.h"
#include "panels/note_panel.h"
#include "panels/sidebar.h"
#include "reader/reader_view.h"
#include "scripture/annotations.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "util/thread_guard.h"
#include "util/unicode.h"

namespace corvanel::panels {

namespace {

// Numbers start at 1 because a menu result of 0 means nothing was chosen. The range check in
// run_favorite_command relies on OPEN being the lowest value and REMOVE the highest.
enum FavoriteCommand : int { OPEN = 1, RENAME = 2, MOVE_UP = 3, MOVE_DOWN = 4, REMOVE = 5 };

constexpr std::string_view FAVORITE_GONE_MESSAGE =
    "This favorite was removed in another window, so the new label was not saved.";

// Every open window's sidebar shows the favourites as they are now.
void refresh_every_sidebar(shell::MainWindow& owner) {
  if (!owner.app()) return;
  for (const auto& window : owner.app()->windows()) {
    if (auto sidebar = window->panes().sidebar.behaviour) sidebar->refresh();
  }
}

}  // namespace

// In a list of three, indices 0 to 2 pass and 3 is refused. run_favorite_command tests both ends
// of the list before it calls, so this check catches only a caller's mistake.
void swap_favorite_entries(std::vector<std::string>& ids, std::size_t first, std::size_t second) {
  if (first >= ids.size() || second >= ids.size()) {
    raise_internal_failure("a favourite index lies past the list");
  }
  std::swap(ids[first], ids[second]);
}

void Sidebar::on_tree_context_menu() {
  auto owner = window_.lock();
  if (!owner) return;
  auto cursor = win::get_cursor_pos();
  if (!cursor) return;
  TVHITTESTINFO hit{};
  hit.pt = *cursor;
  // The cursor position is in screen coordinates, but TVM_HITTEST expects the tree's client
  // coordinates; unconverted, it would find the wrong row or none.
  ScreenToClient(tree_, &hit.pt);
  auto under = reinterpret_cast<HTREEITEM>(
      SendMessageW(tree_, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  if (!under) return;
  // A right click does not move a tree view's selection by itself, so the row the menu acts on is
  // selected first.
  SendMessageW(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(under));
  // This is a copy, not a reference into items_: a command can refresh the sidebar, which rebuilds
  // that list while the handlers still use the item.
  auto item = item_at(under);
  if (!item) return;

  win::UniqueMenu menu(CreatePopupMenu());
  if (!menu) return;
  if (item->as<SidebarItem::Favorite>()) {
    win::append_menu_item(menu.get(), OPEN, "Open");
    win::append_menu_item(menu.get(), RENAME, "Rename\u2026");
    win::append_menu_item(menu.get(), MOVE_UP, "Move Up");
    win::append_menu_item(menu.get(), MOVE_DOWN, "Move Down");
    win::append_menu_separator(menu.get());
    win::append_menu_item(menu.get(), REMOVE, "Remove from Favorites");
  } else if (item->as<SidebarItem::Note>()) {
    win::append_menu_item(menu.get(), 1, "Open Note");
    win::append_menu_item(menu.get(), 2, "Delete Note\u2026");
  } else if (item->as<SidebarItem::Book>()) {
    win::append_menu_item(menu.get(), 1, "Open First Chapter");
  } else {
    // Headers, recent chapters, highlights and groups have no menu; UniqueMenu frees the empty one
    // on return.
    return;
  }
  int command = win::track_popup_menu(owner->hwnd(), menu.release());
  if (command == 0) return;
  if (const auto* favorite = item->as<SidebarItem::Favorite>()) {
    run_favorite_command(command, *favorite);
  } else if (item->as<SidebarItem::Note>()) {
    run_note_command(command, *item);
  } else if (command == 1) {
    open_item(*item, true);
  }
}

void Sidebar::run_favorite_command(int command, const SidebarItem::Favorite& favorite) {
  auto owner = window_.lock();
  if (!owner || !owner->app()) return;
  SharedStore store = owner->app()->store();
  if (!store) return;
  if (command < OPEN || command > REMOVE) return;
  // Told, not dropped: a rename that opened empty after a failed read would clear the label.
  auto report = [&](const Status& done) {
    if (!done) {
      win::show_error(owner->hwnd(),
                      "Could not update favorites: " + done.error().format_message());
    }
  };
  std::vector<Favorite> listed;
  // Only the commands that need the current label or order read the list. Open and Remove work
  // from the clicked item alone, so a failed read cannot block them.
  if (command == RENAME || command == MOVE_UP || command == MOVE_DOWN) {
    auto rows = list_favorites(*store);
    if (!rows) {
      report(fail(std::move(rows.error())));
      refresh_every_sidebar(*owner);
      return;
    }
    listed = std::move(*rows);
  }
  auto found = std::find_if(listed.begin(), listed.end(),
                            [&](const Favorite& f) { return f.id == favorite.id; });
  switch (command) {
    case OPEN:
      open_item(SidebarItem{favorite}, true);
      break;
    case RENAME: {
      if (found == listed.end()) break;  // removed meanwhile
      // The label alone: the shown title carries the reference, which OK would store in it.
      std::string initial = found->label.value_or(std::string());
      auto answer = win::prompt_for_text(owner->hwnd(), "Rename Favorite", "Label:", initial);
      if (!answer) break;
      std::string_view label = unicode::trim_white_space(*answer);
      // Unchanged: storing it would undo a rename made in another window while the prompt was up.
      if (label == initial) break;
      // The prompt holds only this window: another may have removed the favorite meanwhile, and
      // the label typed would go nowhere without a word.
      auto now = list_favorites(*store);
      // When this second read fails, the rename is still tried and its own status is reported. A
      // prompt that was emptied passes on an empty label.
      if (now && std::none_of(now->begin(), now->end(),
                              [&](const Favorite& f) { return f.id == favorite.id; })) {
        win::message_box(owner->hwnd(), FAVORITE_GONE_MESSAGE, win::PRODUCT_NAME,
                         MB_OK | MB_ICONINFORMATION);
      } else {
        report(rename_favorite(*store, favorite.id, label));
      }
      break;
    }
    case MOVE_UP:
    case MOVE_DOWN: {
      if (found == listed.end()) break;
      std::vector<std::string> ids;
      for (const Favorite& f : listed) ids.push_back(f.id);
      // The whole order is written back, not one position. With ids a, b, c and b clicked, at is
      // 1: Move Up swaps 1 and 0 and stores b, a, c. Moving the first entry up or the last one
      // down stores nothing.
      auto at = static_cast<std::size_t>(found - listed.begin());
      if (command == MOVE_UP && at > 0) {
        swap_favorite_entries(ids, at, at - 1);
      } else if (command == MOVE_DOWN && at + 1 < ids.size()) {
        swap_favorite_entries(ids, at, at + 1);
      } else {
        break;
      }
      report(reorder_favorites(*store, ids));
      break;
    }
    case REMOVE:
      report(delete_favorite(*store, favorite.id));
      owner->refresh_chrome();
      break;
  }
  refresh_every_sidebar(*owner);
}

void Sidebar::run_note_command(int command, const SidebarItem& item) {
  // Points into the caller's item, which on_tree_context_menu holds as its own copy, so the id
  // stays valid while the message box runs.
  const auto* note = item.as<SidebarItem::Note>();
  auto owner = window_.lock();
  if (!note || !owner) return;
  if (command == 1) {
    open_item(item, true);
    return;
  }
  if (command != 2) return;
  // MB_DEFBUTTON2 makes Cancel the default, so pressing Enter out of habit does not delete the
  // note.
  if (win::message_box(owner->hwnd(), "Delete this note? This cannot be undone.", win::PRODUCT_NAME,
                       MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) != IDOK) {
    return;
  }
  SharedStore store = owner->app() ? owner->app()->store() : nullptr;
  if (!store) return;
  if (auto deleted = delete_note(*store, note->id); !deleted) {
    win::show_error(owner->hwnd(),
                    "Could not delete the note: " + deleted.error().format_message());
    return;
  }
  // The readers' marks go, and with them the sidebar's row; a note panel showing the note lets
  // it go instead of storing it again at the next key.
  note_deleted_everywhere(note->id);
}

void Sidebar::on_grid_context_menu(std::int64_t chapter) {
  auto owner = window_.lock();
  auto reader = reader_view();
  if (!owner || !reader || !grid_book_) return;
  auto version_id = reader->current_version_id();
  SharedStore store = reader->store();
  if (!version_id || !store) return;
  auto version = reader->current_version();
  auto map = versification_map(version ? version->versificationScheme : "kjv");
  // Favourites are looked up by canonical book and chapter, while the grid counts in the shown
  // version's numbering. Lookup and toggle therefore use the mapped pair, and Open uses the grid's
  // own chapter; mixing them would reach another chapter wherever the two numberings differ. Verse
  // 1 stands for the chapter in the mapping.
  VerseKey canonical = map_verse_by_versification(*map, *grid_book_, chapter, 1);
  bool favorite = false;
  // A failed lookup leaves the menu offering "Add to Favorites". The wording does not steer the
  // choice: entry 2 calls the same toggle either way.
  if (auto row = favorite_for_chapter(*store, canonical.bookId, canonical.chapter)) {
    favorite = row->has_value();
  }

  win::UniqueMenu menu(CreatePopupMenu());
  if (!menu) return;
  win::append_menu_item(menu.get(), 1, "Open");
  win::append_menu_item(menu.get(), 2, favorite ? "Remove from Favorites" : "Add to Favorites");
  // Copied: the menu's choice may rebuild the sidebar.
  std::string book = *grid_book_;
  switch (win::track_popup_menu(owner->hwnd(), menu.release())) {
    case 1:
      reader->open_book_chapter(*version_id, book, chapter);
      break;
    case 2:
      if (auto toggled = toggle_chapter_favorite(*store, canonical.bookId, canonical.chapter);
          !toggled) {
        win::show_error(owner->hwnd(),
                        "Could not update favorites: " + toggled.error().format_message());
      }
      refresh();
      owner->refresh_chrome();
      break;
    default:
      break;
  }
}

}  // namespace corvanel::panels
