/*
 * Keeps a filtered, grouped list of Studies in step with the collection and draws the selected one
 * as a page beside it. Control changes arrive in on_command and rebuild the list, whose rows are
 * numbered as places in row_ids_; picking a row turns that number back into an id stored in the
 * collection, and show_selected draws from there. Button clicks are posted to the UI queue and
 * look the selection up again when they run. After a delete, refresh_all_windows reloads this
 * view, the readers' badges and the Studies views of the other windows.
 */
#include "studies/studies_view.h"

#include <commctrl.h>
#include <fmt/format.h>

#include <algorithm>

#include "ai/studies_list.h"
#include "ask/ask_panel.h"
#include "canon/canon.h"
#include "kit/clipboard.h"
#include "kit/win.h"
#include "reader/reader_view.h"
#include "scripture/chapter_view.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/main_layout.h"
#include "shell/main_window.h"
#include "shell/menu_bar.h"
#include "shell/ui_queue.h"
#include "studies/study_editor.h"
#include "util/log.h"
#include "util/unicode.h"
#include "viewer/viewer.h"
#include "web/page_bridge.h"

namespace corvanel::studies {

namespace {

// The ids run without gaps from 1501, because control() indexes its array by id minus 1501 and the
// loops and range tests below walk stretches of them: FILTER to CONTINUE show with the tab, TAG to
// ORDER are the combos, EDIT to CONTINUE need a selected Study. EMPTY stands last, outside those
// stretches, as it has a visibility rule of its own.
constexpr int FILTER = 1501, TAG = 1502, BOOK = 1503, ORDER = 1504, LIST = 1505, EDIT = 1506,
              DELETE_STUDY = 1507, COPY = 1508, OPEN_PASSAGE = 1509, CONTINUE = 1510, EMPTY = 1511;

int combo_selection(HWND combo) {
  return static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
}

// The value behind a combo's entry, none for "All …" or an entry out of reach.
std::optional<std::string> combo_value(HWND combo, const std::vector<std::string>& values) {
  int index = combo_selection(combo);
  // Entry 0 is the "All" line, so entry n stands for values[n - 1]: with three values, entry 3
  // gives values[2] and entry 4 is out of reach. A combo with no selection answers -1, which fails
  // the same test as 0.
  if (index < 1 || static_cast<std::size_t>(index) > values.size()) return std::nullopt;
  return values[static_cast<std::size_t>(index - 1)];
}

// Resetting a combo also drops its selection, so the caller has to read old_index before calling
// this.
void refill_combo(HWND combo, std::string_view all, const std::vector<std::string>& texts,
                  int old_index) {
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  win::combo_add_string(combo, all);
  for (const std::string& text : texts) win::combo_add_string(combo, text);
  SendMessageW(combo, CB_SETCURSEL, carried_combo_index(old_index, texts.size()), 0);
}

}  // namespace

StudiesView::StudiesView(shell::WindowLink window, const shell::StudiesView& controls)
    : window_(std::move(window)), controls_(controls.controls_by_id) {}

StudiesView::~StudiesView() = default;

std::shared_ptr<StudiesView> StudiesView::create(shell::MainWindow& window,
                                                 const shell::StudiesView& controls) {
  auto view = std::make_shared<StudiesView>(window.weak_from_this(), controls);
  if (const auto& app = window.app(); app && app->store()) {
    StudyCollection loaded{app->data_folder(), {}, {}, std::nullopt, app->store()};
    // A collection that cannot be loaded now stays away for the window's life.
    if (loaded.reload()) view->collection_ = std::move(loaded);
  }
  // visible_ starts out true, so this call brings both the flag and the controls to the hidden
  // state. No viewer is made on this path.
  view->set_visible(false);
  return view;
}

// ---- showing -----------------------------------------------------------------------------------

void StudiesView::ensure_viewer() {
  if (viewer_) return;
  auto window = window_.lock();
  if (!window) return;
  viewer_ = viewer::Viewer::create(window_, window->hwnd());
  // place_viewer may have run before there was a viewer; it left the area in viewer_rect_ for this
  // moment.
  viewer_->host()->set_bounds(viewer_rect_);
}

void StudiesView::set_visible(bool show) {
  visible_ = show;
  // The reading pane's page is made the first time the tab shows.
  if (show) ensure_viewer();
  apply_visibility();
  if (show) show_selected();
}

void StudiesView::apply_visibility() {
  for (int id = FILTER; id <= CONTINUE; ++id) ShowWindow(control(id), visible_ ? SW_SHOW : SW_HIDE);
  // This looks at the whole collection, not at the filtered rows. A filter that matches nothing
  // leaves the page in place, while EMPTY takes over from it only when there are no Studies or no
  // collection.
  bool any = collection_ && !collection_->studies.empty();
  ShowWindow(control(EMPTY), visible_ && !any ? SW_SHOW : SW_HIDE);
  if (viewer_) viewer_->host()->set_visible(visible_ && any);
}

void StudiesView::place_viewer(const RECT& area) {
  viewer_rect_ = area;
  if (viewer_) viewer_->host()->set_bounds(area);
}

void StudiesView::apply_settings() {
  if (viewer_) viewer_->setup();
  show_selected();
}

void StudiesView::close() {
  if (viewer_) viewer_->host()->close();
}

// ---- loading and the list ----------------------------------------------------------------------

void StudiesView::reload() {
  if (collection_) {
    // A failed reload is only logged; the combos and the list are then refilled from whatever the
    // collection holds.
    if (auto done = collection_->reload(); !done) log_error_context("studies reload", done.error());
  }
  std::vector<std::string> tags, books, book_names;
  if (collection_) {
    tags = studies_tags(collection_->studies);
    books = studies_books(collection_->refs);
  }
  for (const std::string& book : books) book_names.push_back(global_canon().book_name(book));
  // Read before the refill, which clears both combos.
  int old_tag = combo_selection(control(TAG)), old_book = combo_selection(control(BOOK));
  refill_combo(control(TAG), "All tags", tags, old_tag);
  refill_combo(control(BOOK), "All books", book_names, old_book);
  // The value lists must match the combos' new entries before reload_list runs, since it turns
  // each selected entry into a value through them.
  tag_values_ = std::move(tags);
  book_values_ = std::move(books);
  // Selecting a combo entry from code sends no CBN_SELCHANGE, so the list has to be rebuilt by an
  // explicit call.
  reload_list();
  apply_visibility();
}

void StudiesView::reload_list() {
  StudyListFilter filter;
  filter.text = win::get_window_text(control(FILTER));
  filter.tag = combo_value(control(TAG), tag_values_);
  filter.book = combo_value(control(BOOK), book_values_);
  // Entry 1 is newest first; entry 0, or no selection, gives the other order.
  filter.newest_first = combo_selection(control(ORDER)) == 1;
  std::vector<StudyGroup> groups;
  std::optional<std::string> selected;
  if (collection_) {
    groups = group_studies(collection_->studies, collection_->refs, filter,
                           collection_->search_texts);
    // A copy, so the row to select at the end is known even if the collection's selection changes
    // while the list is rebuilt.
    selected = collection_->selected;
  }

  HWND list = control(LIST);
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  ListView_DeleteAllItems(list);
  win::list_view_enable_groups(list);
  row_ids_.clear();
  int row = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // Group ids start at 1, but rows are numbered straight through all groups and row_ids_ grows
    // with them. With groups of 2 and 3 Studies, the second group begins at row 2, and row_ids_[2]
    // is that Study's id.
    int group_id = static_cast<int>(g) + 1;
    win::list_view_add_group(list, group_id, groups[g].label);
    for (const Study& study : groups[g].studies) {
      win::list_view_add_row(list, row, {study.title, study_list_date(study.updatedAt)}, row, true,
                             group_id);
      row_ids_.push_back(study.id);
      ++row;
    }
  }
  if (selected) {
    auto found = std::find(row_ids_.begin(), row_ids_.end(), *selected);
    // A selected Study that the filter leaves out has no row to select; this step does not touch
    // the collection's own selection.
    if (found != row_ids_.end()) {
      win::list_view_select_row(list, static_cast<int>(found - row_ids_.begin()));
    }
  }
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  // Nothing was painted while redraw was off, so the whole list is marked for painting once it is
  // on again.
  InvalidateRect(list, nullptr, TRUE);
  show_selected();
}

void StudiesView::on_row_selected(LPARAM item_data) {
  if (collection_) {
    // With four rows, 0 to 3 pick an id, while -1 and 4 clear the selection.
    bool inside = item_data >= 0 && static_cast<std::size_t>(item_data) < row_ids_.size();
    collection_->selected =
        inside ? std::optional(row_ids_[static_cast<std::size_t>(item_data)]) : std::nullopt;
  }
  show_selected();
}

void StudiesView::open_study(const std::string& id) {
  // The reload comes first so that a Study stored a moment ago is in the collection before its id
  // is selected. It builds the list for the old selection; the second pass below picks the new
  // row.
  reload();
  if (collection_) collection_->selected = id;
  reload_list();
}

// Returns a copy, which callers can keep across a message box or a reload that replaces the
// collection's Studies.
std::optional<Study> StudiesView::selected_study() const {
  if (!collection_ || !collection_->selected) return std::nullopt;
  for (const Study& study : collection_->studies) {
    if (study.id == *collection_->selected) return study;
  }
  return std::nullopt;
}

std::optional<std::string> StudiesView::selected_markdown(const std::optional<Study>& study) const {
  if (!study || !collection_) return std::nullopt;
  for (const Study& held : collection_->studies) {
    if (held.id == study->id) return study_markdown(held);
  }
  return std::nullopt;
}

void StudiesView::show_selected() {
  std::optional<Study> study = selected_study();
  // Done before the viewer is tested, because the buttons must match the selection even while no
  // viewer has been made.
  for (int id = EDIT; id <= CONTINUE; ++id) EnableWindow(control(id), study ? TRUE : FALSE);
  if (!viewer_) return;
  if (!study) {
    viewer_->render_markdown("", NO_SELECTION_PLACEHOLDER);
    return;
  }
  // A Study can only have come out of a collection, so collection_ is read here without a test.
  viewer_->render_markdown(study_pane_markdown(*study, refs_of_study(collection_->refs, study->id)),
                           "");
}

// ---- commands ----------------------------------------------------------------------------------

void StudiesView::on_command(int id, int code) {
  // Typing narrows the Studies already in memory; collection_ is not reloaded for it.
  if (id == FILTER && code == EN_CHANGE) return reload_list();
  if (id >= TAG && id <= ORDER && code == CBN_SELCHANGE) return reload_list();
  if (id >= EDIT && id <= CONTINUE && code == BN_CLICKED) post_button(id);
}

// Buttons open boxes, dialogs and other panes: after the click's message has returned.
void StudiesView::post_button(int id) {
  shell::post_to_ui([weak = weak_from_this(), id] {
    auto view = weak.lock();
    auto window = view ? view->window_.lock() : nullptr;
    if (!window) return;
    // Looked up when the posted step runs, so the action applies to the Study selected then, and
    // nothing happens if there is none.
    std::optional<Study> study = view->selected_study();
    if (!study) return;
    switch (id) {
      case EDIT:
        edit_study(*window, study->id);
        break;
      case DELETE_STUDY:
        view->delete_selected();
        break;
      case COPY:
        view->copy_selected();
        break;
      case OPEN_PASSAGE:
        view->open_selected_passage();
        break;
      case CONTINUE:
        view->continue_in_ask();
        break;
      default:
        break;
    }
  });
}

void StudiesView::delete_selected() {
  auto window = window_.lock();
  std::optional<Study> study = selected_study();
  if (!window || !study) return;
  std::string question = fmt::format(
      "Delete the Study \u201c{}\u201d? Its saved images are removed too. This cannot be undone.",
      study->title);
  // MB_DEFBUTTON2 makes Cancel the default, so a stray Enter deletes nothing.
  int answer = win::message_box(window->hwnd(), question, win::PRODUCT_NAME,
                                MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2);
  if (answer != IDOK) return;
  // The box ran its own message loop, in which the view may have changed. The collection is
  // therefore tested again and the Study is named by the id copied beforehand.
  if (collection_) {
    if (auto done = collection_->delete_study(study->id); !done) {
      win::show_error(window->hwnd(),
                      fmt::format("Could not delete the Study: {}", done.error().format_message()));
    }
  }
  // Runs after a failed delete too, so the views are read again either way.
  refresh_all_windows();
}

void StudiesView::copy_selected() {
  auto window = window_.lock();
  std::optional<std::string> markdown = selected_markdown(selected_study());
  if (!window || !markdown) return;
  if (win::copy_text_to_clipboard(window->hwnd(), *markdown)) {
    window->set_status_text(STUDY_COPIED);
  } else {
    // Saying "copied" here would lose whatever the user pastes next.
    log_message("WARN", "Studies: the clipboard could not be opened to copy a Study");
    window->set_status_text(STUDY_NOT_COPIED);
  }
}

void StudiesView::open_selected_passage() {
  auto window = window_.lock();
  std::optional<Study> study = selected_study();
  if (!window || !study || !collection_) return;
  std::vector<StudyRef> refs = refs_of_study(collection_->refs, study->id);
  if (refs.empty()) {
    win::message_box(window->hwnd(), "This Study has no linked passages. Use Edit to add some.",
                     win::PRODUCT_NAME, MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (auto reader = reader::reader_view_of(*window)) {
    // The second argument is true only when the first linked passage has a starting verse.
    reader->open_reference(refs.front().key_text(), refs.front().verseStart.has_value());
  }
}

void StudiesView::continue_in_ask() {
  auto window = window_.lock();
  std::optional<Study> study = selected_study();
  if (!window || !study) return;
  // The inspector is switched to Ask first, so the question field is on show by the time it is
  // given the focus.
  window->show_inspector(shell::InspectorMode::Ask);
  if (auto panel = ask::ask_panel_of(*window)) {
    panel->start_with_context(study_context_item(*study));
    panel->focus_question();
  }
}

void StudiesView::refresh_all_windows() {
  reload();
  auto app = shell::app();
  if (!app) return;
  auto self = window_.lock();
  for (const auto& window : app->windows()) {
    auto reader = reader::reader_view_of(*window);
    SharedStore store = reader ? reader->store() : nullptr;
    if (reader && store && reader->host && reader->current_position()) {
      // A failure leaves that window's badges as they were.
      if (auto studies = studies_for_chapters(*store, reader->current_passages())) {
        reader->host->eval(web::page_call("reader", "setStudies", {*studies}));
      }
    }
    // Tested after the reader step, not before: this window's reader needs new badges as well, and
    // only its Studies view has already been reloaded above.
    if (window == self) continue;
    if (auto other = studies_view_of(*window)) other->reload();
  }
}

// ---- wiring ------------------------------------------------------------------------------------

std::shared_ptr<StudiesView> studies_view_of(const shell::MainWindow& window) {
  // The cast gives null both for an empty pane and for a behaviour of another type.
  return std::dynamic_pointer_cast<StudiesView>(window.panes().studies.behaviour);
}

shell::PanelFactory studies_panel_factory(shell::PanelFactory below) {
  return [below = std::move(below)](shell::MainWindow& window, shell::MainPanes& panes) {
    // Wraps the given factory instead of replacing it, so factories can be stacked; an empty one
    // is passed over.
    if (below) below(window, panes);
    panes.studies.behaviour = StudiesView::create(window, panes.studies);
  };
}

void register_studies_commands() {
  (void)shell::set_command_handler(
      shell::cmd::VIEW_STUDIES, shell::cmd::VIEW_STUDIES,
      [](shell::MainWindow& window, int) { window.select_view(shell::ViewTab::Studies); });
}

void unregister_studies_commands() {
  (void)shell::set_command_handler(shell::cmd::VIEW_STUDIES, shell::cmd::VIEW_STUDIES, {});
}

}  // namespace corvanel::studies
