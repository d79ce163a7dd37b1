// The Studies view: the centre pane's second tab. It lists the library's Studies narrowed by a
// filter text, a tag and a book, in Bible order (grouped by linked chapter) or newest first, and
// shows the selected Study in a viewer beside the list. Its buttons edit, delete, copy, open the
// first passage of, or continue in Ask the selected Study.
//
// UI thread only; one per main window, held by the window's panes (as the shell's
// StudiesBehaviour); it holds the window weakly and every command first checks it is there.
// The collection is loaded once when the view is built (none when that fails, for good) and
// reloaded when the tab is chosen, a Study is opened, or any window changed Studies. The
// selection lives in the collection: set by a row, open_study and the editor's save; cleared by
// a reload that no longer finds the Study. Commands that open a box or a dialog run after the
// click's message has returned. The collection is never held across a box, a dialog or a call
// into another pane: those may come back here.
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/study_collection.h"
#include "shell/main_panes.h"

namespace corvanel::viewer {
class Viewer;
}

namespace corvanel::studies {

inline constexpr std::string_view NO_SELECTION_PLACEHOLDER = "Select a Study to read it.";
inline constexpr std::string_view STUDY_COPIED = "Study copied as Markdown";
inline constexpr std::string_view STUDY_NOT_COPIED =
    "The Study could not be copied: the clipboard is in use.";

class StudiesView final : public shell::StudiesBehaviour,
                          public std::enable_shared_from_this<StudiesView> {
 public:
  // Builds the view on the controls the shell made and loads the collection once; hidden.
  static std::shared_ptr<StudiesView> create(shell::MainWindow& window,
                                             const shell::StudiesView& controls);
  StudiesView(shell::WindowLink window, const shell::StudiesView& controls);
  ~StudiesView() override;
  StudiesView(const StudiesView&) = delete;
  StudiesView& operator=(const StudiesView&) = delete;

  // ---- the shell's face ----
  void on_command(int id, int code) override;
  void on_row_selected(LPARAM item_data) override;
  void reload() override;
  void reload_list() override;
  void open_study(const std::string& id) override;
  void set_visible(bool show) override;
  void place_viewer(const RECT& area) override;
  void apply_settings() override;
  void close() override;

  // ---- the view's own steps ----
  void show_selected();
  std::optional<Study> selected_study() const;
  std::optional<std::string> selected_markdown(const std::optional<Study>& study) const;
  // After Studies changed: this view, every reader's study badges, every other Studies view.
  void refresh_all_windows();
  void delete_selected();
  void copy_selected();
  void open_selected_passage();
  void continue_in_ask();

  // ---- for the editor, its save and the tests ----
  std::optional<StudyCollection>& collection() { return collection_; }
  const std::vector<std::string>& row_ids() const { return row_ids_; }
  const std::shared_ptr<viewer::Viewer>& reading_pane() const { return viewer_; }
  HWND control(int id) const { return controls_[static_cast<std::size_t>(id - 1501)]; }
  shell::WindowLink window() const { return window_; }

 private:
  void ensure_viewer();
  void apply_visibility();
  void post_button(int id);

  shell::WindowLink window_;
  std::array<HWND, 11> controls_{};  // 1501 to 1511
  std::shared_ptr<viewer::Viewer> viewer_;
  std::optional<StudyCollection> collection_;
  std::vector<std::string> row_ids_;
  std::vector<std::string> tag_values_;
  std::vector<std::string> book_values_;
  RECT viewer_rect_{};
  bool visible_ = true;
};

// The window's view; none when the window was given none.
std::shared_ptr<StudiesView> studies_view_of(const shell::MainWindow& window);

// Gives every main window its Studies view after the panes below it.
shell::PanelFactory studies_panel_factory(shell::PanelFactory below);
// View ▸ Studies (greyed, with the Studies segment, until registered).
void register_studies_commands();
void unregister_studies_commands();

}  // namespace corvanel::studies
