// The reader view: the native half of a main window's reading pane. It owns what the pane shows
// (one ReadingPosition, or a message in its stead), the back and forward history, the installed
// versions, the page's last selection and what waits while the page loads. Every move ends in
// open_position, which renders the chapter through window.reader.renderChapter and brings the
// window's chrome and the other panes in line.
//
// UI thread only; one per main window, held by the window's panes and, weakly, by the page's
// callback. Page states: loading [pending_render holds the last render request; a message drops
// it] -> ready ["ready": settings, then the pending render, else the message, else the position]
// -> loading again while a crashed page reloads. Fields are read or written one step at a time
// and never held by reference across a call into the page, the window or a neighbour: those
// call back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canon/chapter_ref.h"
#include "canon/verse_key.h"
#include "reader/reader_neighbours.h"
#include "scripture/reader_navigation.h"
#include "scripture/reading_position.h"
#include "scripture/scripture.h"
#include "scripture/store.h"
#include "shell/main_panes.h"

namespace corvanel::shell {
class MainWindow;
}

namespace corvanel::reader {

inline constexpr UINT_PTR POSITION_SAVE_TIMER_ID = 0xB001;
inline constexpr UINT POSITION_SAVE_DELAY_MS = 800;

using shell::ReaderSelection;

// A render asked for before the page reported "ready".
struct PendingRender {
  std::optional<std::int64_t> scroll_verse;
  bool flash = false;
};

class ReaderView : public shell::ReaderPane, public std::enable_shared_from_this<ReaderView> {
 public:
  // ---- moves ----
  void open_position(ReadingPosition at, std::optional<std::int64_t> scroll_verse, bool flash,
                     bool record_history) override;
  void render_chapter(std::optional<std::int64_t> scroll_verse, bool flash);
  void show_message(std::string_view text) override;
  void go_back() override;
  void go_forward() override;
  void step_chapter(int delta) override;
  void step_book(int delta) override;
  // "BOOK.C[.V][-…]" in the best installed version; a reference no version has gets a box.
  void open_reference(std::string_view text, bool flash);
  void open_book_chapter(std::optional<std::string> version_id, std::string book_id,
                         std::int64_t chapter);
  void open_retelling(std::string version_id, std::int64_t story_index);
  void switch_version(const std::string& version_id) override;
  void reload_versions() override;
  // A version was added, replaced or removed: its chapters leave the cache, and the reader moves
  // to its place in a new default version, shows the changed text again, or finds something to
  // show. Never records history.
  void on_version_changed(const std::string& version_id) override;

  // ---- the page ----
  void on_page_message(const std::string& handler, json::Value body) override;
  void apply_settings() override;
  void schedule_position_save();
  void keep_stored_position() override { position_save_held_ = true; }
  void save_position() override;

  // ---- queries ----
  SharedStore store() const;
  std::shared_ptr<shell::MainWindow> main_window() const;
  std::optional<ReadingPosition> current_position() const { return position_; }
  std::optional<std::string> current_version_id() const override;
  std::optional<VersionRecord> current_version() const override;
  std::vector<VersionRecord> installed_versions() const override { return versions_; }
  bool is_companion_edition() const;
  std::string current_chapter_title() const override;
  std::vector<ChapterRef> current_passages() const;
  std::optional<ChapterRef> current_passage() const;
  bool is_current_chapter_favorite() const override;
  ReaderSelection selection() const override { return selection_; }
  bool show_deuterocanon() const;
  const ReaderHistory& history() const { return history_; }
  const std::optional<PendingRender>& pending_render() const { return pending_render_; }
  const std::optional<std::string>& last_message() const { return last_message_; }
  bool position_save_pending() const { return position_save_pending_; }
  bool can_go_back() const override { return !history_.back.empty(); }
  bool can_go_forward() const override { return !history_.forward.empty(); }
  bool has_previous_chapter() const override { return can_go_previous_; }
  bool has_next_chapter() const override { return can_go_next_; }

  // ---- selection actions (selection_actions.cpp) ----
  // "highlight" (with a colour name), "clear", "note", "copy", "copyRef", "ask", "favorite";
  // any other word does nothing. Also the end of the context menu and the window's commands.
  void apply_selection_action(const std::string& action, const std::optional<std::string>& color,
                              const std::vector<VerseKey>& verses,
                              const std::string& text) override;
  void ask_about_selection() override;
  void clear_selection_highlight() override;
  void toggle_favorite() override;
  // Re-sends the shown chapter's highlights and notes to the page.
  void refresh_annotations();

  // ---- context menu and copies (reader_context_menu.cpp) ----
  // The native menu for the page's "contextMenu" body, owned by the main window of the link.
  void show_context_menu(const json::Value& body, const shell::WindowLink& main_window);
  void copy_with_reference(const std::vector<VerseKey>& verses, const std::string& text) override;
  void copy_chapter() override;
  void copy_verse_range() override;

  // The panes beyond the shell's (sidebar, note panel, Ask chip); none until they exist.
  void set_neighbours(std::shared_ptr<ReaderNeighbours> neighbours);

 private:
  void after_move(const SharedStore& store);
  bool move_to_default_version(Store& store, const std::string& version_id);
  void open_after_library_change(ReadingPosition at);
  void on_ready();
  void on_top_verse(const std::string& ref);
  void show_reference_missing(const std::string& book_id);
  // Runs a call of the page's API, queued by the host until the page is ready.
  void run_page_call(std::string_view function, const json::Value& argument);

  std::optional<ReadingPosition> position_;
  ReaderHistory history_;
  std::vector<VersionRecord> versions_;
  ReaderSelection selection_;
  std::optional<PendingRender> pending_render_;
  std::optional<std::string> last_message_;
  bool can_go_previous_ = false, can_go_next_ = false;
  bool position_save_pending_ = false;
  // Set while the shown place stands in for a stored one that could not be read; a move the
  // user makes (one recorded in the history) clears it.
  bool position_save_held_ = false;
  std::shared_ptr<ReaderNeighbours> neighbours_;
};

// Makes the window's reader pane a ReaderView; the program's entry hands it to the shell.
shell::ReaderPaneFactory reader_pane_factory();
// The window's reader pane as a ReaderView; nothing when the window was given another kind.
std::shared_ptr<ReaderView> reader_view_of(const shell::MainWindow& window);

// The View > Text Size & Layout names, item i for preset i; empty without an App.
std::vector<std::string> reader_preset_names();

// The one-shot timer's procedure: saves the reader position of the window it ran on.
void CALLBACK position_save_timer_proc(HWND window, UINT message, UINT_PTR id, DWORD time);

}  // namespace corvanel::reader
