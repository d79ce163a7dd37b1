// The note panel: the inspector's Note page. It edits one Markdown note on a passage, shows it
// rendered in Preview, lists the notes of the chapters being read and deletes notes. Typing saves
// on its own, 800 ms after the last keystroke (a one-shot timer of the main window), and the
// note is also saved when the editor loses the focus, on Preview, before another note opens and
// when the window closes. Every save or delete refreshes the marks in every open reader.
//
// Attachment: none [hint; editor and Delete disabled] -> a passage without a stored note
// ["New note on …"; show_note_range] -> a stored note ["Note on …"; first save or show_note];
// Delete goes back to the passage alone, sync_with_reader to none when the note vanished.
// A save or delete in one window reaches every panel showing the note: one without typing of its
// own shows the stored text; one with typing asks before its save replaces text stored since it
// loaded the note.
// A failed save keeps the text and stays dirty, so the next trigger tries again; its box shows
// once, and again only after a new edit fails too.
//
// UI thread only; one per main window, held by the window's panes; it holds the window weakly.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "canon/verse_range.h"
#include "scripture/annotations.h"
#include "shell/main_panes.h"

namespace corvanel::viewer {
class Viewer;
}
namespace corvanel::reader {
class ReaderView;
}

namespace corvanel::panels {

inline constexpr UINT_PTR NOTE_AUTOSAVE_TIMER_ID = 0xB201;
inline constexpr UINT NOTE_AUTOSAVE_MS = 800;
inline constexpr std::string_view NOTE_PREVIEW_PLACEHOLDER =
    "Nothing to preview \u2014 switch to Edit to write.";
inline constexpr std::string_view NOTE_CHANGED_ELSEWHERE_QUESTION =
    "This note was changed in another window after you began typing here. Replace it with your "
    "text?\n\nNo keeps the other window's text and discards yours.";

// "{label} — {excerpt}": the excerpt is the first non-blank line without its leading "#"s,
// trimmed and cut to 50 characters.
std::string note_list_item(const VerseNote& note);

class NotePanel final : public shell::NoteBehaviour,
                        public std::enable_shared_from_this<NotePanel> {
 public:
  NotePanel(shell::WindowLink window, const shell::NotePanel& controls);
  ~NotePanel() override;
  NotePanel(const NotePanel&) = delete;
  NotePanel& operator=(const NotePanel&) = delete;

  void on_command(int id, int code) override;
  void set_visible(bool show) override;
  void save() override;
  void close() override;
  void apply_reader_settings() override;

  void set_preview(bool on);
  void update_header();
  void render_preview();
  void refresh_note_list();
  void sync_with_reader();
  // A note was deleted outside the panel (sidebar, Annotations window): typing on it goes with
  // it, and the panel follows its reader.
  void follow_deleted_note(const std::string& id);
  // Another window's panel stored this text for the note.
  void follow_saved_note(const std::string& id, const std::string& markdown);
  void show_note(const VerseNote& note);
  void open_note(const std::string& id);
  // The reader's "note" action on a range: the note stored on exactly it, or a new one.
  void edit_range(const VerseRange& range, const std::optional<VerseNote>& note);

  const std::optional<VerseRange>& passage() const { return passage_; }
  const std::optional<std::string>& note_id() const { return note_id_; }
  const std::vector<VerseNote>& chapter_notes() const { return chapter_notes_; }
  bool preview() const { return preview_; }
  bool dirty() const { return dirty_; }
  const std::shared_ptr<viewer::Viewer>& preview_viewer() const { return preview_viewer_; }

 private:
  std::shared_ptr<reader::ReaderView> reader_view() const;
  void set_editor_text(std::string_view text);
  bool may_replace_stored_text(Store& store, HWND owner);
  void delete_current();
  void on_list_selection();
  // The viewer is made when Preview is first wanted, then follows the editor's rectangle.
  viewer::Viewer* ensure_viewer();
  void place_viewer();
  void show_viewer(bool shown);
  static LRESULT CALLBACK editor_subclass(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);

  shell::WindowLink window_;
  HWND header_label_, edit_toggle_, preview_toggle_, editor_, delete_button_, status_label_,
      note_combo_;
  std::shared_ptr<viewer::Viewer> preview_viewer_;
  std::optional<VerseRange> passage_;
  std::optional<std::string> note_id_;
  std::string stored_text_;  // the note's text as stored when this panel last loaded or saved it
  std::vector<VerseNote> chapter_notes_;
  bool preview_ = false;
  bool visible_ = true;
  bool suppress_change_ = false;
  bool dirty_ = false;
  bool saving_ = false;            // a save's box is up: its focus change saves nothing
  bool failure_reported_ = false;  // the failure of the unsaved text has had its box
};

// After a panel stored a note's text: every other window's panel showing the note follows.
void note_saved_everywhere(const NotePanel& saver, const std::string& id,
                           const std::string& markdown);

// After a note was deleted outside the note panels: every open window's reader drops its marks
// and every note panel follows its reader.
void note_deleted_everywhere(const std::string& id);

void CALLBACK note_autosave_timer_proc(HWND window, UINT message, UINT_PTR id, DWORD time);

// The shell's panel factory: the window's search view and note panel, with the reader's
// neighbours reaching the note panel.
shell::PanelFactory panel_factory();

}  // namespace corvanel::panels
