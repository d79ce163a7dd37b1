// What the reader asks of the rest of its main window beyond the shell's own calls: the panes
// that follow every move (sidebar, note panel, the Ask panel's Reading chip) and the places the
// page's links and the selection actions lead (a note, a study, the note editor, the Ask panel).
// Each of those panes registers its half when it is built; until then a step simply does nothing.
//
// UI thread only. The reader holds its neighbours strongly; they hold the reader weakly.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "canon/verse_key.h"
#include "canon/verse_range.h"
#include "scripture/annotations.h"
#include "util/json.h"

namespace corvanel::reader {

class ReaderView;

class ReaderNeighbours {
 public:
  virtual ~ReaderNeighbours() = default;

  // After every move, in this order, once the window's chrome is up to date. The sidebar step
  // compares the sidebar's own state with the reader's version and passage.
  virtual void sync_sidebar(ReaderView& reader) = 0;
  virtual void sync_note_panel(ReaderView& reader) = 0;
  virtual void refresh_reading_chip(ReaderView& reader) = 0;

  // A note marker: the note in the note panel, the Note inspector shown.
  virtual void open_note(const std::string& note_id) = 0;
  // A study from the badge, once the window shows the Studies view.
  virtual void open_study(const std::string& study_id) = 0;

  // The Note inspector's half of the "note" action: the note being edited is saved first, then
  // the note on exactly the range is shown, or (none) a new one started on it, with the editor
  // out of Preview, the inspector shown and the editor focused.
  virtual void save_note() {}
  virtual void edit_note(const VerseRange& range, const std::optional<VerseNote>& note) {
    (void)range, (void)note;
  }
  // The Ask inspector's half of "ask": show it (false when the Ask panel's window is gone), take
  // the selection as its Reading context, focus its question box.
  virtual bool show_ask_panel() { return false; }
  virtual void set_ask_selection(const std::string& label, const std::string& text) {
    (void)label, (void)text;
  }
  virtual void focus_ask_question() {}
  // The sidebar's marks of favourites and annotations follow a change.
  virtual void refresh_sidebar() {}
};

}  // namespace corvanel::reader
