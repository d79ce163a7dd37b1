/*
 * Routes a main window's commands to the code that carries them out. on_command sorts by source:
 * without a control they are Escape, Enter or a menu command; with one they go by id to the
 * reader, to the pane that owns the id block or to a registered handler. on_menu_command takes the
 * deferred commands first, then the id ranges that carry an index, then the single commands. What
 * it has no case for goes to the handler table, which set_command_handler fills and which also
 * decides what unavailable_commands reports.
 */
#include "shell/commands.h"

#include <windows.h>
// (needs windows.h first)
#include <commctrl.h>

#include <algorithm>
#include <array>

#include "kit/dialogs.h"
#include "kit/win.h"
#include "shell/app.h"
#include "shell/file_import.h"
#include "shell/main_window.h"
#include "shell/menu_bar.h"
#include "shell/ui_queue.h"
#include "upkeep/app_version.h"
#include "util/platform.h"

namespace corvanel::shell {

namespace {

// Both bounds are inclusive, so a handler for one command has first equal to last.
struct HandlerRange {
  int first = 0, last = 0;
  CommandHandler handler;
};

// Built at first use, so a handler can be registered at any point of the start-up.
std::vector<HandlerRange>& handlers() {
  static std::vector<HandlerRange> list;
  return list;
}

// The first range that covers the id wins, in the order of registration. The pointer leads into
// the list and is good only until the next registration changes it.
const CommandHandler* handler_for(int id) {
  for (const HandlerRange& range : handlers()) {
    if (id >= range.first && id <= range.last && range.handler) return &range.handler;
  }
  return nullptr;
}

// Settings, the Ask panel, studies, the self-test dialog and the update check.
constexpr std::array<int, 10> DEFERRED = {cmd::SETTINGS,
                                          cmd::BIBLE_LIBRARY,
                                          cmd::CUSTOMIZE,
                                          cmd::ASK_AI,
                                          cmd::NEW_ASK_CONVERSATION,
                                          cmd::ANSWERS_FOCUS,
                                          cmd::ASK_ABOUT_SELECTION,
                                          cmd::VIEW_STUDIES,
                                          cmd::SELF_TEST,
                                          cmd::CHECK_FOR_UPDATES};

}  // namespace

// An entry is recognised by its first id alone: registering 10 to 12 over 10 to 20 replaces the
// whole entry, and 13 to 20 lose their handler. An empty handler only removes. The function comes
// back without its range, so whoever restores it must pass the same first and last again.
CommandHandler set_command_handler(int first, int last, CommandHandler handler) {
  auto& list = handlers();
  CommandHandler previous;
  auto found = std::find_if(list.begin(), list.end(),
                            [&](const HandlerRange& r) { return r.first == first; });
  if (found != list.end()) {
    previous = std::move(found->handler);
    list.erase(found);
  }
  if (handler) list.push_back({first, last, std::move(handler)});
  // Open windows grey or enable the controls of these commands now, not at the next menu.
  if (auto the_app = app()) {
    for (const auto& window : the_app->windows()) window->refresh_menu_state();
  }
  return previous;
}

// The result says only whether a handler was found and run, not whether the command succeeded.
bool run_command_handler(MainWindow& window, int id) {
  const CommandHandler* handler = handler_for(id);
  if (!handler) return false;
  CommandHandler copy = *handler;  // the handler may replace itself
  copy(window, id);
  return true;
}

bool is_deferred_command(int id) {
  return std::find(DEFERRED.begin(), DEFERRED.end(), id) != DEFERRED.end();
}

// Worked out anew on each call, so a command leaves the list as soon as its handler is registered.
std::vector<int> unavailable_commands() {
  std::vector<int> ids;
  for (int id : DEFERRED) {
    if (!handler_for(id)) ids.push_back(id);
  }
  return ids;
}

// ---- The window's routing ----------------------------------------------------------------------

void MainWindow::on_command(int id, int code, HWND control) {
  QuickNavPane& nav = *panes_.quick_nav;
  // Menu items and accelerators arrive without a control handle. Escape then hides the suggestion
  // list and Enter acts on whatever has the focus.
  if (!control) {
    if (id == IDCANCEL) {
      nav.hide_list();
    } else if (id == IDOK) {
      on_enter_key();
    } else {
      on_menu_command(id);
    }
    return;
  }
  // Compared by handle before any id is looked at; the list's other notifications end here too.
  if (control == nav.suggestion_list) {
    // A click on a row.
    if (code == LBN_SELCHANGE) {
      LRESULT row = SendMessageW(control, LB_GETCURSEL, 0, 0);
      // LB_ERR is -1 and would turn into a huge index in the cast.
      if (row != LB_ERR && row >= 0) nav.open_suggestion(static_cast<std::size_t>(row));
    }
    return;
  }
  // Held: a command may close the window and with it the panes.
  std::shared_ptr<ReaderPane> reader = panes_.reader;
  switch (id) {
    case ids::BACK:
      reader->go_back();
      return;
    case ids::FORWARD:
      reader->go_forward();
      return;
    case ids::PREVIOUS_CHAPTER:
      reader->step_chapter(-1);
      return;
    case ids::NEXT_CHAPTER:
      reader->step_chapter(1);
      return;
    case ids::FAVORITE:
      reader->toggle_favorite();
      return;
    // This button and the sidebar's go through the menu route, so button and menu item do the same
    // thing.
    case ids::ASK:
      on_menu_command(cmd::ASK_AI);
      return;
    // Cancels every running job, not just one.
    case ids::CANCEL:
      if (app_ && app_->library()) {
        for (const ImportJobSnapshot& job : app_->library()->running_jobs()) {
          app_->library()->cancel_job(job.id);
        }
      }
      return;
    case ids::SIDEBAR:
      on_menu_command(cmd::SIDEBAR);
      return;
    default:
      break;
  }
  // Each pane owns a block of a hundred ids: 1000 sidebar, 1200 quick navigation, 1300 Ask, 1400
  // note, 1500 studies, 1600 search. Id 1405, for instance, goes to the note pane along with its
  // notification code. Without a behaviour the sidebar, note and search blocks drop the command.
  if (id >= 1000 && id <= 1099) {
    if (auto sidebar = panes_.sidebar.behaviour) sidebar->on_command(id, code);
  } else if (id >= 1200 && id <= 1299) {
    nav.on_command(id, code);
  } else if (id >= 1400 && id <= 1499) {
    if (auto note = panes_.note.behaviour) note->on_command(id, code);
  } else if (id >= 1600 && id <= 1699) {
    if (auto search = panes_.search.behaviour) search->on_command(id, code);
  } else if (auto ask = panes_.ask.behaviour; ask && id >= 1300 && id <= 1399) {
    // The condition tests the behaviour as well as the range, so without one the id falls through
    // to the handler branch further down. That branch must therefore stay after this one and the
    // one for studies.
    ask->on_command(id, code);
  } else if (auto studies = panes_.studies.behaviour; studies && id >= 1500 && id <= 1599) {
    studies->on_command(id, code);
  } else if ((id >= 1300 && id <= 1399) || (id >= 1500 && id <= 1599)) {
    // The Ask panel and the studies view answer through their handlers once they exist.
    (void)run_command_handler(*this, id);
  } else if (id >= ids::UPDATE_FIRST && id <= ids::UPDATE_FIRST + 4 && code == BN_CLICKED) {
    // After the click has been handled: the banner's action may take the banner away.
    post_to_ui([link = self_link_, id] {
      // The window may have closed before the queued task runs; the link is then empty and the
      // click is dropped.
      if (auto window = link.lock()) (void)run_command_handler(*window, id);
    });
  }
}

// Chooses by focus: the quick navigation first, then the studies filter, the chapter grid and the
// sidebar tree. Any other focus goes to the search pane when there is one, and with no focus in
// this thread's windows nothing happens.
void MainWindow::on_enter_key() {
  HWND focus = GetFocus();
  if (!focus) return;
  QuickNavPane& nav = *panes_.quick_nav;
  if (nav.owns_focus()) {
    nav.open_selected();
    return;
  }
  auto sidebar = panes_.sidebar.behaviour;
  auto studies = panes_.studies.behaviour;
  if (studies && focus == panes_.studies.control(ids::STUDY_FILTER)) {
    studies->reload_list();
  } else if (sidebar && focus == panes_.sidebar.chapter_grid) {
    sidebar->select_focused_chapter();
  } else if (sidebar && focus == panes_.sidebar.tree) {
    sidebar->open_selected();
  } else if (auto search = panes_.search.behaviour) {
    // The query edit runs the search, the result list opens its selected row.
    search->on_enter();
  }
}

void MainWindow::show_selection_hint(std::string_view text) {
  // No box is shown for a window that has already been destroyed.
  if (IsWindow(window_)) {
    win::message_box(window_, text, win::PRODUCT_NAME, MB_OK | MB_ICONINFORMATION);
  }
}

void MainWindow::on_menu_command(int id) {
  // A deferred command ends here even when nobody has registered for it, so a case for it in the
  // switch below would never run.
  if (is_deferred_command(id)) {
    (void)run_command_handler(*this, id);
    return;
  }
  // Held for the same reason as in on_command.
  std::shared_ptr<ReaderPane> reader = panes_.reader;
  if (id >= cmd::HIGHLIGHT_FIRST && id <= cmd::HIGHLIGHT_LAST) {
    ReaderSelection selection = reader->selection();
    if (selection.refs.empty()) {
      show_selection_hint("Select one or more verses first.");
      return;
    }
    // The id's distance from HIGHLIGHT_FIRST is the index of the name: HIGHLIGHT_FIRST + 2 takes
    // the third. The table needs a name for every id up to HIGHLIGHT_LAST, because only the range
    // test above guards the access.
    std::string colour(HIGHLIGHT_COLOR_NAMES[static_cast<std::size_t>(id - cmd::HIGHLIGHT_FIRST)]);
    reader->apply_selection_action("highlight", colour, selection.refs, selection.text);
    return;
  }
  if (id >= cmd::THEME_FIRST && id <= cmd::THEME_LAST) {
    // The distance from THEME_FIRST is the theme index, so THEME_FIRST + 3 is the first dark
    // theme.
    if (app_) app_->choose_theme(static_cast<std::size_t>(id - cmd::THEME_FIRST));
    return;
  }
  if (id >= cmd::PRESET_FIRST && id <= cmd::PRESET_LAST) {
    if (app_) app_->apply_reader_preset(static_cast<std::size_t>(id - cmd::PRESET_FIRST));
    return;
  }
  if (id >= cmd::VERSION_FIRST && id <= cmd::VERSION_LAST) {
    // The list is read when the command arrives, so the id means a position in the versions
    // installed now. An id past the end, as after a removal, does nothing.
    std::vector<VersionRecord> versions = reader->installed_versions();
    auto index = static_cast<std::size_t>(id - cmd::VERSION_FIRST);
    if (index < versions.size()) reader->switch_version(versions[index].id);
    return;
  }
  // Read once for Copy and Select All, which act on a focused edit control and otherwise on the
  // reader's page.
  HWND focus = GetFocus();
  switch (id) {
    case cmd::NEW_WINDOW:
      if (app_) post_to_ui(open_new_window(app_));
      break;
    case cmd::IMPORT_EPUB: {
      std::vector<std::string> chosen = win::open_file_dialog(
          window_, "Import EPUB Bibles", {{"EPUB books (*.epub)", "*.epub"}}, true);
      // A cancelled file dialog gives no paths, and nothing is imported.
      if (!chosen.empty() && app_) {
        std::vector<std::filesystem::path> paths;
        // The paths are UTF-8; a filesystem path built straight from a narrow string would be read
        // in the ANSI code page on Windows.
        for (const std::string& path : chosen) paths.push_back(path_from_utf8(path));
        import_epub_files(*app_, std::move(paths));
      }
      break;
    }
    case cmd::BACK_UP:
      back_up_library();
      break;
    case cmd::RESTORE:
      restore_from_backup();
      break;
    case cmd::EXPORT:
      export_notes_and_studies();
      break;
    // Posted, so this method has returned before the window starts to close.
    case cmd::CLOSE_WINDOW:
      (void)PostMessageW(window_, WM_CLOSE, 0, 0);
      break;
    case cmd::EXIT:
      // The result is not needed: when the user keeps a dialog open, no window is closed and the
      // program goes on.
      if (app_) app_->close_all_windows();
      break;
    case cmd::COPY:
      if (is_edit_control(focus)) {
        SendMessageW(focus, WM_COPY, 0, 0);
      } else if (reader->host) {
        reader->host->eval("document.execCommand('copy')");
      }
      break;
    case cmd::COPY_WITH_REFERENCE: {
      ReaderSelection selection = reader->selection();
      if (selection.refs.empty()) {
        show_selection_hint("Select some verses in the reader first.");
      } else {
        reader->copy_with_reference(selection.refs, selection.text);
      }
      break;
    }
    case cmd::COPY_CHAPTER:
      reader->copy_chapter();
      break;
    case cmd::COPY_VERSE_RANGE:
      reader->copy_verse_range();
      break;
    case cmd::SELECT_ALL:
      if (is_edit_control(focus)) {
        // From 0 to -1 is the edit control's own way of saying all of its text.
        SendMessageW(focus, EM_SETSEL, 0, -1);
      } else if (reader->host) {
        reader->host->eval(std::string(SELECT_ALL_SCRIPT));
      }
      break;
    case cmd::ADD_NOTE: {
      ReaderSelection selection = reader->selection();
      // An empty selection is passed on as it is, with no hint as for highlights, and a note
      // carries no colour.
      reader->apply_selection_action("note", std::nullopt, selection.refs, selection.text);
      break;
    }
    case cmd::REMOVE_HIGHLIGHT:
      reader->clear_selection_highlight();
      break;
    case cmd::FAVORITE:
      reader->toggle_favorite();
      break;
    case cmd::VIEW_READ:
      select_view(ViewTab::Read);
      break;
    case cmd::VIEW_SEARCH:
    case cmd::EDIT_SEARCH:
    case cmd::GO_SEARCH:
      // Also puts the caret in the query with its text selected.
      select_view(ViewTab::Search);
      break;
    case cmd::SHOW_ANNOTATIONS:
      // The annotations window belongs to the panels, which register it.
      (void)run_command_handler(*this, id);
      break;
    case cmd::NOTE_EDITOR:
      toggle_inspector(InspectorMode::Note);
      break;
    case cmd::SIDEBAR:
      // A collapsed sidebar is brought back whatever sidebar_visible says; otherwise the command
      // switches it. From collapsed, the first use shows it and the second hides it.
      if (layout_.sidebar_collapsed) {
        layout_.sidebar_collapsed = false;
        layout_.sidebar_visible = true;
      } else {
        layout_.sidebar_visible = !layout_.sidebar_visible;
      }
      // Either way focus mode ends.
      layout_.focus_mode = false;
      // Visibility is settled before layout places the panes, and the menu is refreshed last, when
      // the new state is complete.
      update_pane_visibility();
      layout();
      refresh_menu_state();
      break;
    case cmd::FOCUS_MODE:
      // Leaves the sidebar's own flags alone, so its state from before is still there when focus
      // mode ends.
      layout_.focus_mode = !layout_.focus_mode;
      update_pane_visibility();
      layout();
      refresh_menu_state();
      break;
    case cmd::FULL_SCREEN:
      toggle_full_screen();
      break;
    case cmd::GO_TO_REFERENCE:
      panes_.quick_nav->focus();
      break;
    case cmd::BACK:
      reader->go_back();
      break;
    case cmd::FORWARD:
      reader->go_forward();
      break;
    case cmd::PREVIOUS_CHAPTER:
      reader->step_chapter(-1);
      break;
    case cmd::NEXT_CHAPTER:
      reader->step_chapter(1);
      break;
    case cmd::PREVIOUS_BOOK:
      reader->step_book(-1);
      break;
    case cmd::NEXT_BOOK:
      reader->step_book(1);
      break;
    case cmd::SHORTCUTS:
      win::show_keyboard_shortcuts(window_);
      break;
    case cmd::LOGS_FOLDER:
      if (app_) win::shell_open(path_to_utf8(app_->data_folder().logs_dir()));
      break;
    case cmd::DATA_FOLDER:
      if (app_) win::shell_open(path_to_utf8(app_->data_folder().path));
      break;
    case cmd::ABOUT:
      // Without an App the dialog gets an empty path.
      win::show_about_dialog(window_, app_ ? path_to_utf8(app_->data_folder().path) : "");
      break;
    case cmd::USER_GUIDE:
      win::shell_open(USER_GUIDE_URL);
      break;
    // An id with neither a case nor a handler does nothing, as the result is dropped.
    default:
      // Search, annotations and their panes route their own ids.
      (void)run_command_handler(*this, id);
      break;
  }
}

}  // namespace corvanel::shell
