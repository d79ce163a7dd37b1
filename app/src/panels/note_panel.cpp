/*
 * Runs the note pane: one verse note at a time in a Markdown editor, with a preview laid over it.
 * Typing sets dirty_ and starts a timer, and save() stores the text when that fires, when the
 * editor loses the focus, or before the panel turns to something else. If dirty_ is still set
 * after save(), the text could not be stored, and callers must not replace it. A passage without a
 * note id is a new note that has no row yet. Saves and deletes are passed on to the readers and to
 * the note panels of the other windows.
 */
#include "panels/note_panel.h"

#include <commctrl.h>
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "canon/verse_key.h"
#include "canon/versification.h"
#include "kit/timers.h"
#include "kit/win.h"
#include "panels/search_view.h"
#include "panels/sidebar.h"
#include "reader/reader_view.h"
#include "scripture/copy_text.h"
#include "scripture/note_save.h"
#include "shell/app.h"
#include "shell/main_layout.h"
#include "shell/main_window.h"
#include "util/log.h"
#include "util/timestamp.h"
#include "util/utf8.h"
#include "viewer/viewer.h"

namespace corvanel::panels {

namespace {

constexpr UINT_PTR EDITOR_SUBCLASS_ID = 0xB202;
constexpr std::size_t EXCERPT_CHARS = 50;

// Empty text counts as blank too.
bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
  });
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view SPACE = " \t\r\n\f\v";
  std::size_t first = text.find_first_not_of(SPACE);
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(SPACE);
  return text.substr(first, last - first + 1);
}

void refresh_every_reader() {
  auto the_app = shell::app();
  if (!the_app) return;
  for (const auto& window : the_app->windows()) {
    if (auto reader = reader::reader_view_of(*window)) {
      reader->refresh_annotations();
    }
  }
}

}  // namespace

// The note's passage and the first line that is not blank, without its heading marks: "\n##
// Grace\nmore" gives the excerpt "Grace".
std::string note_list_item(const VerseNote& note) {
  std::string excerpt;
  std::string_view rest = note.markdown;
  // The excerpt stays empty until a line is found, so the loop ends through its breaks; an empty
  // note passes once and leaves the excerpt empty.
  while (!rest.empty() || excerpt.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!is_blank(line)) {
      line = trim(line);
      // For a line of nothing but # marks the search gives npos, which min cuts to the line's
      // length, leaving an empty excerpt.
      line.remove_prefix(std::min(line.find_first_not_of('#'), line.size()));
      excerpt = std::string(utf8::first_code_points(trim(line), EXCERPT_CHARS));
      break;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return note.range.label() + " \u2014 " + excerpt;
}

NotePanel::NotePanel(shell::WindowLink window, const shell::NotePanel& controls)
    : window_(std::move(window)),
      header_label_(controls.control(shell::ids::NOTE_HEADER)),
      edit_toggle_(controls.control(shell::ids::NOTE_EDIT_MODE)),
      preview_toggle_(controls.control(shell::ids::NOTE_PREVIEW_MODE)),
      editor_(controls.control(shell::ids::NOTE_EDITOR)),
      delete_button_(controls.control(shell::ids::NOTE_DELETE)),
      status_label_(controls.control(shell::ids::NOTE_STATUS)),
      note_combo_(controls.control(shell::ids::NOTE_LIST)) {
  // The subclass gets a raw pointer to this panel, so the panel must stay at its address until the
  // destructor takes the subclass off.
  SetWindowSubclass(editor_, editor_subclass, EDITOR_SUBCLASS_ID,
                    reinterpret_cast<DWORD_PTR>(this));
}

NotePanel::~NotePanel() {
  // The panel may outlive its controls; a destroyed editor has no subclass left to remove.
  if (IsWindow(editor_)) RemoveWindowSubclass(editor_, editor_subclass, EDITOR_SUBCLASS_ID);
}

// The preview covers exactly the editor, wherever the window's layout puts it.
LRESULT CALLBACK NotePanel::editor_subclass(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                            UINT_PTR, DWORD_PTR data) {
  // The layout also moves an editor hidden behind the preview, and this message arrives then too,
  // so the preview keeps up.
  if (message == WM_WINDOWPOSCHANGED) reinterpret_cast<NotePanel*>(data)->place_viewer();
  return DefSubclassProc(window, message, wparam, lparam);
}

std::shared_ptr<reader::ReaderView> NotePanel::reader_view() const {
  auto window = window_.lock();
  return window ? reader::reader_view_of(*window) : nullptr;
}

// An EN_CHANGE raised while the text is being set finds suppress_change_ on, so loading a note
// does not count as typing and starts no autosave.
void NotePanel::set_editor_text(std::string_view text) {
  suppress_change_ = true;
  win::set_window_text(editor_, text);
  suppress_change_ = false;
}

// Creates the viewer on first need. A failed creation leaves preview_viewer_ empty, so the next
// call tries again.
viewer::Viewer* NotePanel::ensure_viewer() {
  if (!preview_viewer_) {
    auto window = window_.lock();
    if (!window) return nullptr;
    preview_viewer_ = viewer::Viewer::create(window, window->hwnd());
    if (!preview_viewer_) return nullptr;
    place_viewer();
    preview_viewer_->host()->set_visible(visible_ && preview_);
  }
  return preview_viewer_.get();
}

void NotePanel::place_viewer() {
  if (!preview_viewer_) return;
  RECT rect{};
  GetWindowRect(editor_, &rect);
  // GetWindowRect answers in screen coordinates; the rectangle is mapped as two points, its
  // corners, into the coordinates of the editor's parent.
  MapWindowPoints(nullptr, GetParent(editor_), reinterpret_cast<POINT*>(&rect), 2);
  preview_viewer_->host()->set_bounds(rect);
}

// Hiding does not create a viewer that nobody has needed yet.
void NotePanel::show_viewer(bool shown) {
  if (shown) {
    if (auto* viewer = ensure_viewer()) viewer->host()->set_visible(true);
  } else if (preview_viewer_) {
    preview_viewer_->host()->set_visible(false);
  }
}

void NotePanel::on_command(int id, int code) {
  switch (id) {
    case shell::ids::NOTE_EDIT_MODE:
      if (code == BN_CLICKED) {
        set_preview(false);
        win::set_focus(editor_);
      }
      break;
    case shell::ids::NOTE_PREVIEW_MODE:
      if (code == BN_CLICKED) set_preview(true);
      break;
    case shell::ids::NOTE_EDITOR:
      if (code == EN_KILLFOCUS) {
        save();
      } else if (code == EN_CHANGE && !suppress_change_) {
        dirty_ = true;
        // New typing earns a new error box: until then, repeated failures of the same text go only
        // to the log.
        failure_reported_ = false;
        win::set_window_text(status_label_, "Editing\u2026");
        if (auto window = window_.lock()) {
          // Each change sets the same timer again, so the save comes after a pause in typing and
          // not in the middle of it.
          win::set_window_timer(window->hwnd(), NOTE_AUTOSAVE_TIMER_ID, NOTE_AUTOSAVE_MS,
                                note_autosave_timer_proc);
        }
      }
      break;
    case shell::ids::NOTE_DELETE:
      if (code == BN_CLICKED && note_id_) delete_current();
      break;
    case shell::ids::NOTE_LIST:
      if (code == CBN_SELCHANGE) on_list_selection();
      break;
    default:
      break;
  }
}

void NotePanel::delete_current() {
  auto window = window_.lock();
  SharedStore store = window && window->app() ? window->app()->store() : nullptr;
  if (!store) return;
  int answer = win::message_box(window->hwnd(), "Delete this note? This cannot be undone.",
                                win::PRODUCT_NAME, MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2);
  // The box lets other messages run, so another window may have deleted the note meanwhile; hence
  // the second look at note_id_.
  if (answer != IDOK || !note_id_) return;
  std::string id = *note_id_;
  if (auto deleted = delete_note(*store, id); !deleted) {
    win::show_error(window->hwnd(),
                    "Could not delete the note: " + deleted.error().format_message());
    return;
  }
  // The passage stays, so further typing starts a new note on it. The id must go before
  // note_deleted_everywhere, which calls this panel as well: with no id, sync_with_reader stops
  // before it clears the passage.
  note_id_.reset();
  // Whatever was typed went with the note.
  dirty_ = false;
  set_editor_text("");
  update_header();
  refresh_note_list();
  // The note may be open in another window's panel too.
  note_deleted_everywhere(id);
  win::set_window_text(status_label_, "Deleted");
}

void NotePanel::on_list_selection() {
  LRESULT row = SendMessageW(note_combo_, CB_GETCURSEL, 0, 0);
  // Row 0 is the heading with the count, so row 3 stands for chapter_notes_[2]. No selection gives
  // -1 and is turned away here as well.
  if (row <= 0 || static_cast<std::size_t>(row - 1) >= chapter_notes_.size()) return;
  // A copy, because saving a new note refills chapter_notes_ and would leave a reference dangling.
  VerseNote note = chapter_notes_[static_cast<std::size_t>(row - 1)];
  save();
  if (dirty_) return;  // the open note could not be saved: it stays in the editor
  // The list's copy is as old as the list: another window may have saved or deleted it since.
  auto window = window_.lock();
  SharedStore store = window && window->app() ? window->app()->store() : nullptr;
  if (auto found = store ? note_by_id(*store, note.id) : Result<std::optional<VerseNote>>{}) {
    if (!*found) {
      // The refill drops the vanished entry and selects the note still open in the editor.
      refresh_note_list();
      return;
    }
    note = std::move(**found);
  }
  show_note(note);
  if (auto reader = reader_view())
    reader->open_reference(
        verse_key_text({note.range.bookId, note.range.chapter, note.range.verseStart}), true);
}

// Stores the editor's text if it has changed. saving_ blocks the second call that comes when a
// message box takes the focus from the editor. dirty_ is cleared on success or when there is
// nothing worth storing.
void NotePanel::save() {
  if (!dirty_ || saving_) return;
  auto window = window_.lock();
  if (!window) return;
  if (!passage_) {
    dirty_ = false;
    return;
  }
  SharedStore store = window->app() ? window->app()->store() : nullptr;
  if (!store) return;
  // Only a note without a row is dropped when blank; an existing note that was emptied still goes
  // on to be saved.
  if (!note_id_ && is_blank(win::get_edit_text(editor_))) {
    dirty_ = false;
    return;
  }
  if (note_id_ && !may_replace_stored_text(*store, window->hwnd())) return;
  // Read after the question, which can keep a box open for a while, so the text stored is what the
  // editor holds now.
  std::string text = win::get_edit_text(editor_);
  // Noted before note_id_ is filled in below; a first save turns "New note on" into "Note on" and
  // adds an entry to the list.
  bool was_new = !note_id_;
  auto saved =
      save_note_text(*store, note_id_, *passage_, text, format_db_timestamp(now_unix_seconds()));
  if (!saved) {
    // Still dirty, so the next keystroke, focus change or switch tries again. The box takes the
    // focus from the editor, which would save (and fail) again inside it: one box per failure.
    win::set_window_text(status_label_, "Not saved");
    std::string message = "Could not save the note: " + saved.error().format_message();
    // exchange returns the old flag: the first failure finds false and shows the box, later ones
    // find true and only write to the log.
    if (std::exchange(failure_reported_, true)) {
      log_message("ERROR", message);
    } else {
      saving_ = true;
      win::show_error(window->hwnd(), message);
      saving_ = false;
    }
    return;
  }
  dirty_ = false;
  failure_reported_ = false;
  note_id_ = std::move(*saved);
  // The base for the next conflict check in may_replace_stored_text.
  stored_text_ = text;
  win::set_window_text(status_label_, "Saved");
  if (was_new) {
    update_header();
    refresh_note_list();
  }
  refresh_every_reader();
  note_saved_everywhere(*this, *note_id_, text);
}

// Text another window stored after this panel loaded the note would go without a word: the user
// chooses. No shows the stored text in place of the typing.
bool NotePanel::may_replace_stored_text(Store& store, HWND owner) {
  // Loaded as "a" and typed into "b": if the row still holds "a" the save goes ahead, if it now
  // holds "c" the user is asked. The caller makes sure that note_id_ is set.
  auto found = note_by_id(store, *note_id_);
  // A failed lookup or a vanished row: the save itself decides.
  if (!found || !*found || (*found)->markdown == stored_text_) return true;
  // The box takes the focus from the editor, whose focus loss would ask again inside it.
  saving_ = true;
  int answer = win::message_box(owner, NOTE_CHANGED_ELSEWHERE_QUESTION, win::PRODUCT_NAME,
                                MB_YESNO | MB_ICONWARNING);
  saving_ = false;
  if (answer == IDYES) return true;
  // Another save may have come while the box was up.
  if (auto latest = note_by_id(store, *note_id_); latest && *latest) found = std::move(latest);
  // show_note also clears dirty_, so the rejected typing is gone and no later save brings it back.
  show_note(**found);
  win::set_window_text(status_label_, "Not saved");
  return false;
}

void NotePanel::set_preview(bool on) {
  preview_ = on;
  SendMessageW(preview_toggle_, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
  SendMessageW(edit_toggle_, BM_SETCHECK, on ? BST_UNCHECKED : BST_CHECKED, 0);
  // In a hidden panel only the mode and the buttons change; set_visible applies the mode when the
  // panel is shown.
  if (visible_) {
    ShowWindow(editor_, on ? SW_HIDE : SW_SHOWNA);
    show_viewer(on);
  }
  if (on) {
    // The preview is rendered from the editor and not from the store, so it shows the typing even
    // when this save fails.
    save();
    render_preview();
  }
}

void NotePanel::set_visible(bool show) {
  if (show == visible_) return;
  visible_ = show;
  for (HWND control :
       {header_label_, edit_toggle_, preview_toggle_, delete_button_, status_label_, note_combo_}) {
    ShowWindow(control, show ? SW_SHOWNA : SW_HIDE);
  }
  // The editor is left out of the loop above, since it must stay hidden while the preview is on.
  ShowWindow(editor_, show && !preview_ ? SW_SHOWNA : SW_HIDE);
  show_viewer(show && preview_);
  // A hidden panel skips refreshing its list when the reader moves or a note changes, so it
  // catches up here.
  if (show) refresh_note_list();
}

void NotePanel::update_header() {
  auto window = window_.lock();
  if (!window) return;
  std::string header = "Select verses and choose Note (Ctrl+Alt+N)";
  if (passage_) {
    std::string label;
    auto reader = reader_view();
    SharedStore store = window->app() ? window->app()->store() : nullptr;
    if (auto version_id = reader ? reader->current_version_id() : std::nullopt;
        version_id && store) {
      auto verses = expand_range_to_verses(*passage_);
      if (auto named = selection_label(*store, *version_id, verses)) label = std::move(*named);
    }
    // Without a reader, a version or a store, or when the lookup fails, the passage's own label is
    // used.
    if (label.empty()) label = passage_->label();
    header = (note_id_ ? "Note on " : "New note on ") + label;
  }
  win::set_window_text(header_label_, header);
  EnableWindow(delete_button_, note_id_.has_value());
  // With no passage a note would have nowhere to go, so the editor takes no typing.
  EnableWindow(editor_, passage_.has_value());
}

void NotePanel::render_preview() {
  if (auto* viewer = ensure_viewer()) {
    viewer->render_markdown(win::get_edit_text(editor_), NOTE_PREVIEW_PLACEHOLDER);
  }
}

void NotePanel::refresh_note_list() {
  auto window = window_.lock();
  if (!window) return;
  std::vector<VerseNote> notes;
  auto reader = reader_view();
  SharedStore store = window->app() ? window->app()->store() : nullptr;
  if (reader && store) {
    std::vector<ChapterRef> passages = reader->current_passages();
    // A failed lookup leaves the list empty, and the heading then shows a count of 0.
    if (!passages.empty()) notes = notes_in_books(*store, passages).value_or(notes);
  }
  SendMessageW(note_combo_, CB_RESETCONTENT, 0, 0);
  win::combo_add_string(note_combo_, fmt::format("Notes in this chapter ({})", notes.size()));
  int selected = 0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    win::combo_add_string(note_combo_, note_list_item(notes[i]));
    // Shifted by one for the heading: if notes[1] is open, row 2 is selected. If the open note is
    // not in the list, the heading stays selected.
    if (selected == 0 && note_id_ && notes[i].id == *note_id_) selected = static_cast<int>(i) + 1;
  }
  // CB_SETCURSEL sends no CBN_SELCHANGE, so a refill does not set off on_list_selection.
  SendMessageW(note_combo_, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  // Replaced together with the rows and in the same order, since on_list_selection finds a note by
  // its row number.
  chapter_notes_ = std::move(notes);
  update_header();
}

void NotePanel::sync_with_reader() {
  // Typing not yet saved goes in first: a note deleted elsewhere meanwhile is stored again under
  // its id rather than cleared away with the text.
  save();
  if (visible_) refresh_note_list();
  // Text that could not be stored stays where it is, whatever became of its row.
  if (dirty_) return;
  auto window = window_.lock();
  if (!note_id_ || !window) return;
  SharedStore store = window->app() ? window->app()->store() : nullptr;
  if (!store) return;
  auto found = note_by_id(*store, *note_id_);
  // A lookup that fails says nothing about the note: the panel stays as it is.
  if (!found || *found) return;
  note_id_.reset();
  // The passage goes too, so the header returns to its hint and the editor is disabled.
  passage_.reset();
  dirty_ = false;
  set_editor_text("");
  update_header();
}

void NotePanel::follow_deleted_note(const std::string& id) {
  // The delete was asked for: saving the typing would store the note again under its id.
  if (note_id_ == id) dirty_ = false;
  sync_with_reader();
}

void NotePanel::follow_saved_note(const std::string& id, const std::string& markdown) {
  if (note_id_ != id || !passage_) return;
  // Typing of its own stays; its save asks before replacing what was stored here.
  if (dirty_) return;
  // show_note reads only the id, the range and the text, so the last two fields can stay empty.
  // The passage is the one already open here.
  show_note(VerseNote{id, *passage_, markdown, "", ""});
  if (visible_) refresh_note_list();
}

void note_saved_everywhere(const NotePanel& saver, const std::string& id,
                           const std::string& markdown) {
  auto the_app = shell::app();
  if (!the_app) return;
  for (const auto& window : the_app->windows()) {
    auto panel = std::dynamic_pointer_cast<NotePanel>(window->panes().note.behaviour);
    // The saver already holds this text; loading it again would reset its editor.
    if (panel && panel.get() != &saver) panel->follow_saved_note(id, markdown);
  }
}

void note_deleted_everywhere(const std::string& id) {
  auto the_app = shell::app();
  if (!the_app) return;
  for (const auto& window : the_app->windows()) {
    if (auto reader = reader::reader_view_of(*window)) reader->refresh_annotations();
    if (auto panel = std::dynamic_pointer_cast<NotePanel>(window->panes().note.behaviour)) {
      panel->follow_deleted_note(id);
    }
  }
}

// Replaces whatever the editor holds and clears dirty_, so unsaved typing must be stored or given
// up before this is called.
void NotePanel::show_note(const VerseNote& note) {
  passage_ = note.range;
  note_id_ = note.id;
  stored_text_ = note.markdown;
  dirty_ = false;
  set_editor_text(note.markdown);
  update_header();
  if (preview_) render_preview();
}

void NotePanel::open_note(const std::string& id) {
  // Stores the open note first; if that fails, the requested note is not opened and the typing
  // stays.
  save();
  if (dirty_) return;
  auto window = window_.lock();
  SharedStore store = window && window->app() ? window->app()->store() : nullptr;
  if (!store) return;
  auto found = note_by_id(*store, id);
  if (!found || !*found) return;
  show_note(**found);
  set_preview(true);
}

void NotePanel::edit_range(const VerseRange& range, const std::optional<VerseNote>& note) {
  if (dirty_) return;  // the reader's save came first and failed: keep the unsaved text
  if (note) {
    show_note(*note);
  } else {
    // Id and passage are set before update_header, which reads both and then shows "New note on"
    // with Delete disabled.
    note_id_.reset();
    passage_ = range;
    set_editor_text("");
    update_header();
  }
  set_preview(false);
  if (auto window = window_.lock()) window->show_inspector(shell::InspectorMode::Note);
  if (!preview_) win::set_focus(editor_);
}

void NotePanel::apply_reader_settings() {
  if (!preview_viewer_) return;  // made later, with the theme then in force
  preview_viewer_->setup();
  if (preview_) render_preview();
}

void NotePanel::close() {
  // Saves before the viewer closes, while the window can still be reached through window_.
  save();
  if (preview_viewer_) preview_viewer_->host()->close();
}

void CALLBACK note_autosave_timer_proc(HWND window, UINT, UINT_PTR id, DWORD) {
  // Windows timers repeat. Stopping this one first makes it fire once per pause, and keeps it from
  // firing again while the save has a message box open.
  win::kill_window_timer(window, id);
  auto the_app = shell::app();
  if (!the_app) return;
  for (const auto& main : the_app->windows()) {
    // A timer procedure gets no panel pointer, so the panel is looked up by the window the timer
    // belongs to.
    if (main->hwnd() != window) continue;
    if (auto panel = std::dynamic_pointer_cast<NotePanel>(main->panes().note.behaviour)) {
      panel->save();
    }
  }
}

shell::PanelFactory panel_factory() {
  return [](shell::MainWindow& window, shell::MainPanes& panes) {
    auto search = std::make_shared<SearchView>(window.weak_from_this(), panes.search);
    panes.search.behaviour = search;
    // The panes own the panels, and the panels hold the window only weakly, so the two do not keep
    // each other alive.
    auto note = std::make_shared<NotePanel>(window.weak_from_this(), panes.note);
    panes.note.behaviour = note;
    // The panel was built visible and the window hides it at once; follow that.
    note->set_visible(panes.note.visible);
    // Hiding the panel does not touch the header, so its starting text and the state of the
    // controls are set here.
    note->update_header();
    if (auto reader = std::dynamic_pointer_cast<reader::ReaderView>(panes.reader)) {
      auto sidebar = std::dynamic_pointer_cast<Sidebar>(panes.sidebar.behaviour);
      reader->set_neighbours(
          std::make_shared<PanelNeighbours>(sidebar, note, window.weak_from_this()));
    }
  };
}

}  // namespace corvanel::panels
