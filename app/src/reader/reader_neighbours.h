// What the reader asks of the rest of its main window beyond the shell's own calls: the panes
// that follow every move (sidebar, note panel, the Ask panel's Reading chip) and the places the
// page's links and menus lead (a note, a study, the verse menu, the selection actions). Each of
// those panes registers its half when it is built; until then a step simply does nothing.
//
// UI thread only. The reader holds its neighbours strongly; they hold the reader weakly.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "canon/verse_key.h"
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

  // Run as UI tasks after the page message returned: they open menus, boxes and dialogs.
  virtual void show_context_menu(ReaderView& reader, const json::Value& body) = 0;
  virtual void apply_selection_action(ReaderView& reader, const std::string& action,
                                      const std::optional<std::string>& color,
                                      const std::vector<VerseKey>& refs,
                                      const std::string& text) = 0;
};

}  // namespace corvanel::reader
