/*
 * Shows highlights and notes in a modal dialog where they can be filtered, opened in the reader or
 * deleted. The entries are loaded from the store once, when the dialog is built, and each filter
 * change computes from them a list of entry indexes, one for each visible row. The list control
 * stores no texts: it knows the row count and asks for a cell when it needs one, which is answered
 * through those indexes. Opening and deleting take the same way from the selected row to its
 * entry, so the indexes must be rebuilt whenever the entries change.
 */
#include "panels/annotations_window.h"

#include <commctrl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "canon/canon.h"
#include "kit/win.h"
#include "panels/note_panel.h"
#include "reader/reader_view.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace corvanel::panels {

namespace {

// In the order of the colour combo's rows after "Any colour": row 1 is index 0, "yellow", and row
// 5 is index 4, "purple". A change to one list needs the same change in the other.
constexpr std::array<const char*, 5> COLOR_NAMES = {"yellow", "green", "blue", "pink", "purple"};

std::shared_ptr<reader::ReaderView> reader_of(shell::MainWindow& window) {
  return reader::reader_view_of(window);
}

// Gives CB_ERR (-1) when nothing is selected. read_filter then sets no condition, just as for row
// 0.
LRESULT combo_row(HWND combo) {
  return SendMessageW(combo, CB_GETCURSEL, 0, 0);
}

}  // namespace

// Places the filter row from the left, pins the order box to the right edge and lets the text box
// take what remains. At 96 DPI and width 820 the margin is 12 and the gap 8: kind spans 12 to 182,
// book 190 to 350, colour 358 to 478, text 486 to 670 and order 678 to 808.
AnnotationsLayout annotations_layout(int width, int button_top, int dpi) {
  auto s = [dpi](int px) { return px * dpi / 96; };
  int m = dpi / 8;
  int gap = dpi / 12;
  // For a combo box the window height includes the dropped-down list, so this bounds the open list
  // and not the closed field.
  int combo_h = s(300);
  AnnotationsLayout out{};
  int x = m;
  out.kind = RECT{x, m, x + s(170), m + combo_h};
  x = out.kind.right + gap;
  out.book = RECT{x, m, x + s(160), m + combo_h};
  x = out.book.right + gap;
  out.color = RECT{x, m, x + s(120), m + combo_h};
  x = out.color.right + gap;
  // The 138 is the order box's 130 plus a gap of 8; the text box keeps a width of at least 80
  // before scaling.
  int text_w = std::max(width - m - x - s(138), s(80));
  out.text = RECT{x, m, x + text_w, m + dpi / 4};
  int order_x = width - m - s(130);
  out.order = RECT{order_x, m, order_x + s(130), m + combo_h};
  out.list = RECT{m, m + s(34), width - m, button_top - m};
  return out;
}

// ---- AnnotationsWindow --------------------------------------------------------------------------

std::shared_ptr<AnnotationsWindow> AnnotationsWindow::open(shell::MainWindow& window) {
  auto dialog = win::Dialog::create(window.hwnd(), "Annotations", 820, 560, true);
  if (!dialog->hwnd) return nullptr;
  auto self = std::make_shared<AnnotationsWindow>();
  self->dialog_ = dialog;
  self->window_ = window.weak_from_this();
  dialog->min_width = dialog->scale(560);
  dialog->min_height = dialog->scale(360);
  HWND parent = dialog->hwnd;
  constexpr DWORD COMBO = WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
  // Row 0 is preselected in each combo, which read_filter takes as no restriction, or as Bible
  // order for the order box.
  auto combo = [parent](int id, std::initializer_list<const char*> rows) {
    HWND control = win::create_child_window(0, "COMBOBOX", "", COMBO, parent, id);
    for (const char* row : rows) win::combo_add_string(control, row);
    SendMessageW(control, CB_SETCURSEL, 0, 0);
    return control;
  };
  combo(KIND_COMBO, {"Highlights and notes", "Highlights", "Notes"});
  HWND books = combo(BOOK_COMBO, {"All books"});
  combo(COLOR_COMBO, {"Any colour", "Yellow", "Green", "Blue", "Pink", "Purple"});
  HWND edit = win::create_child_window(WS_EX_CLIENTEDGE, "EDIT", "",
                                       WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | WS_TABSTOP, parent,
                                       TEXT_EDIT);
  win::set_cue_banner(edit, "Filter by text");
  combo(ORDER_COMBO, {"Bible order", "Newest first"});
  // With LVS_OWNERDATA the control keeps no row texts and requests them by LVN_GETDISPINFOW, which
  // on_notify answers.
  HWND list = win::create_list_view(parent, LIST, LVS_SINGLESEL | LVS_OWNERDATA);
  const std::array<std::pair<const char*, int>, 4> columns = {
      {{"Passage", 170}, {"Kind", 110}, {"Text", 380}, {"Date", 100}}};
  for (std::size_t i = 0; i < columns.size(); ++i) {
    win::list_view_add_column(list, static_cast<int>(i), columns[i].first,
                              dialog->scale(columns[i].second));
  }
  win::create_dialog_button(*dialog, "Open", OPEN_BUTTON, true);
  win::create_dialog_button(*dialog, "Delete\u2026", DELETE_BUTTON, false);
  win::create_dialog_button(*dialog, "Close", IDCANCEL, false);

  self->reload_entries();
  // The book rows are appended in the order of book_ids_, after "All books", so combo row n stands
  // for book_ids_[n - 1]. Both are filled once and stay in step even after deletions.
  self->book_ids_ = annotation_book_ids(self->list_.entries());
  for (const std::string& id : self->book_ids_) {
    win::combo_add_string(books, global_canon().book_name(id));
  }

  std::weak_ptr<AnnotationsWindow> weak = self;
  // The dialog holds its handlers, so they hold the window state weakly.
  dialog->on_layout = [weak](win::Dialog&, int w, int h) {
    if (auto alive = weak.lock()) alive->layout(w, h);
  };
  dialog->on_command = [weak](win::Dialog&, WORD id, WORD code, HWND) {
    auto alive = weak.lock();
    return alive && alive->on_command(id, code);
  };
  dialog->on_notify = [weak](win::Dialog&, const NMHDR& header) -> std::optional<LRESULT> {
    auto alive = weak.lock();
    return alive ? alive->on_notify(header) : std::nullopt;
  };
  // The handlers are in place by now, so the list's requests for text can be answered. The
  // controls were created without positions and get them from layout().
  self->refill();
  dialog->apply_fonts();
  dialog->relayout();
  return self;
}

// Starts from an empty list, so a closed window, a missing app or a missing store leaves no
// entries. A failed query also counts as empty. The indexes in rows_ do not fit the new list until
// refill() has run.
void AnnotationsWindow::reload_entries() {
  auto window = window_.lock();
  SharedStore store = window && window->app() ? window->app()->store() : nullptr;
  list_ = AnnotationList();
  if (!store) return;
  auto reader = reader_of(*window);
  auto version_id = reader ? reader->current_version_id() : std::nullopt;
  list_ = AnnotationList(all_annotations(*store, version_id).value_or(std::vector<AnnotationEntry>{}));
}

AnnotationFilter AnnotationsWindow::read_filter() const {
  AnnotationFilter filter;
  LRESULT kind = combo_row(control(KIND_COMBO));
  if (kind == 1) filter.kind = AnnotationFilter::Kind::Highlights;
  if (kind == 2) filter.kind = AnnotationFilter::Kind::Notes;
  LRESULT book = combo_row(control(BOOK_COMBO));
  // Row 0 is "All books"; row 3, for example, gives book_ids_[2].
  if (book > 0 && static_cast<std::size_t>(book - 1) < book_ids_.size()) {
    filter.book_id = book_ids_[static_cast<std::size_t>(book - 1)];
  }
  LRESULT color = combo_row(control(COLOR_COMBO));
  if (color >= 1 && color <= 5) filter.color = COLOR_NAMES[static_cast<std::size_t>(color - 1)];
  filter.query = unicode::to_lower(win::get_window_text(control(TEXT_EDIT)));
  filter.newest_first = combo_row(control(ORDER_COMBO)) == 1;
  return filter;
}

// Rebuilds rows_ from the current filter and makes the control match it. This must follow every
// change to list_, because rows_ holds positions in its entries.
void AnnotationsWindow::refill() {
  rows_ = list_.filter(read_filter());
  HWND list = control(LIST);
  // A new filter starts with nothing selected, as a list filled afresh would.
  ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  SendMessageW(list, LVM_SETITEMCOUNT, rows_.size(), 0);
  // The same row number may now stand for another entry even if the count is unchanged, so the
  // whole list is drawn again.
  InvalidateRect(list, nullptr, TRUE);
}

// Writes one cell's text into the buffer the control supplies. A row or column out of range gives
// an empty string, and requests without LVIF_TEXT are left untouched.
void AnnotationsWindow::give_cell(NMLVDISPINFOW& info) const {
  if ((info.item.mask & LVIF_TEXT) == 0 || !info.item.pszText || info.item.cchTextMax <= 0) return;
  std::wstring text;
  auto row = static_cast<std::size_t>(info.item.iItem);
  auto column = static_cast<std::size_t>(info.item.iSubItem);
  if (info.item.iItem >= 0 && row < rows_.size()) {
    auto cells = annotation_row_cells(list_.entries()[rows_[row]]);
    if (column < cells.size()) text = utf8::to_wide(cells[column]);
  }
  // _TRUNCATE cuts a long text to fit, terminator included: a buffer of 260 units takes at most
  // 259 of text. Without it, a text too long would be treated as an invalid call.
  wcsncpy_s(info.item.pszText, static_cast<std::size_t>(info.item.cchTextMax), text.c_str(),
            _TRUNCATE);
}

std::optional<std::size_t> AnnotationsWindow::selected_row() const {
  int row = ListView_GetNextItem(control(LIST), -1, LVNI_SELECTED);
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return std::nullopt;
  return static_cast<std::size_t>(row);
}

void AnnotationsWindow::open_selected() {
  auto row = selected_row();
  if (!row) return;
  // A copy, because the entry is still needed after the dialog has been ended.
  AnnotationEntry entry = list_.entries()[rows_[*row]];
  dialog_->end(1);
  auto window = window_.lock();
  if (!window) return;
  if (auto reader = reader_of(*window)) {
    // A range opens at its first verse: chapter 3, verses 16 to 18, gives a reference ending in
    // ".3.16".
    reader->open_reference(
        fmt::format("{}.{}.{}", entry.range.bookId, entry.range.chapter, entry.range.verseStart),
        true);
  }
  if (entry.kind == AnnotationKind::Note) {
    if (auto panel = std::dynamic_pointer_cast<NotePanel>(window->panes().note.behaviour)) {
      panel->open_note(entry.id);
    }
    window->show_inspector(shell::InspectorMode::Note);
  }
}

void AnnotationsWindow::delete_selected() {
  auto row = selected_row();
  if (!row) return;
  // A copy, since list_.remove() below takes the original away while its id is still needed to
  // notify the other views.
  AnnotationEntry entry = list_.entries()[rows_[*row]];
  bool is_note = entry.kind == AnnotationKind::Note;
  std::string question =
      fmt::format("Delete this {} ({})?", is_note ? "note" : "highlight", entry.label);
  // MB_DEFBUTTON2 makes Cancel the default, so pressing Enter by reflex deletes nothing.
  if (win::message_box(dialog_->hwnd, question, win::PRODUCT_NAME,
                       MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) != IDOK) {
    return;
  }
  auto window = window_.lock();
  SharedStore store = window && window->app() ? window->app()->store() : nullptr;
  bool note_gone = false;
  if (store) {
    Status deleted = is_note ? delete_note(*store, entry.id) : delete_highlight(*store, entry.id);
    if (!deleted) {
      win::show_error(dialog_->hwnd, "Could not delete: " + deleted.error().format_message());
    }
    note_gone = is_note && deleted;
    // The entry leaves the list only after the store has deleted it; on failure it stays visible.
    if (deleted) list_.remove(entry.id, entry.kind);
  }
  if (note_gone) {
    // The note panels let the note go too, instead of storing it again at the next key.
    note_deleted_everywhere(entry.id);
  } else if (auto the_app = shell::app()) {
    for (const auto& main : the_app->windows()) {
      if (auto reader = reader_of(*main)) reader->refresh_annotations();
    }
  }
  refill();
}

// Returns true for commands handled here. Other ids, IDCANCEL among them, and notifications such
// as a combo gaining focus return false and are left to the dialog.
bool AnnotationsWindow::on_command(WORD id, WORD code) {
  switch (id) {
    case KIND_COMBO:
    case BOOK_COMBO:
    case COLOR_COMBO:
    case ORDER_COMBO:
      if (code != CBN_SELCHANGE) return false;
      refill();
      return true;
    case TEXT_EDIT:
      if (code != EN_CHANGE) return false;
      refill();
      return true;
    case IDOK:
    case OPEN_BUTTON:
      open_selected();
      return true;
    case DELETE_BUTTON:
      if (code != BN_CLICKED) return false;
      delete_selected();
      return true;
    default:
      return false;
  }
}

std::optional<LRESULT> AnnotationsWindow::on_notify(const NMHDR& header) {
  if (header.idFrom != LIST) return std::nullopt;
  if (header.code == LVN_GETDISPINFOW) {
    // The header is the first member of the larger structure, and the control reads the text back
    // from it, so the const has to be cast away.
    give_cell(const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(header)));
    return 0;
  }
  if (header.code != LVN_ITEMACTIVATE) return std::nullopt;
  open_selected();
  return 0;
}

void AnnotationsWindow::layout(int width, int height) {
  // The button row comes first because its top edge sets where the list must end.
  int top = win::layout_dialog_button_row(
      *dialog_, width, height, {control(DELETE_BUTTON), control(OPEN_BUTTON), control(IDCANCEL)});
  AnnotationsLayout out = annotations_layout(width, top, dialog_->dpi);
  const std::pair<int, RECT> places[] = {{KIND_COMBO, out.kind},   {BOOK_COMBO, out.book},
                                         {COLOR_COMBO, out.color}, {TEXT_EDIT, out.text},
                                         {ORDER_COMBO, out.order}, {LIST, out.list}};
  for (const auto& [id, rect] : places) {
    win::move_window(control(id), rect.left, rect.top, rect.right - rect.left,
                     rect.bottom - rect.top);
  }
}

void show_annotations_window(shell::MainWindow& window) {
  // This local pointer keeps the window state alive while the modal loop runs.
  auto annotations = AnnotationsWindow::open(window);
  if (!annotations) return;
  annotations->dialog()->run_modal();
}

}  // namespace corvanel::panels
