// The main window: one top-level reading window of class CorvanelMain with its toolbar, panes,
// splitters and status bar. Several can be open; each has its own record and panes and shares
// the App.
//
// The window owns its record (GWLP_USERDATA) from create until WM_NCDESTROY; panes, the App's
// list and closures hold weak links. Created hidden, shown by create; WM_CLOSE saves the layout
// and destroys it (the last one first asks when a backup or export runs); WM_DESTROY leaves the
// App (the last one quits); WM_QUERYENDSESSION and WM_ENDSESSION save what the close would.
// UI thread only.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <array>
#include <chrono>
#include <memory>
#include <utility>
#include <string>
#include <string_view>

#include "kit/handles.h"
#include "shell/main_layout.h"
#include "shell/main_panes.h"
#include "shell/saved_layout.h"
#include "shell/ui_queue.h"

namespace corvanel::shell {

class App;

inline constexpr wchar_t MAIN_WINDOW_CLASS[] = L"CorvanelMain";
inline constexpr int CASCADE_STEP = 28;

class MainWindow : public std::enable_shared_from_this<MainWindow> {
 public:
  // Creates and shows the window and registers it with the App; nothing when Windows refuses.
  static std::shared_ptr<MainWindow> create(const std::shared_ptr<App>& app);

  HWND hwnd() const { return window_; }
  const std::shared_ptr<App>& app() const { return app_; }
  const MainPanes& panes() const { return panes_; }
  UpdateBar& update_bar() { return panes_.update_bar; }
  const LayoutState& layout_state() const { return layout_; }
  HFONT ui_font() const { return ui_font_.get(); }
  HFONT icon_font() const { return icon_font_.get(); }
  HWND toolbar_button(int id) const;
  const std::string& status_text() const { return status_; }
  SplitterKind drag() const { return drag_; }

  // Called by the App after the reader settings changed, and when the Ask status changed.
  void apply_reader_settings() {
    panes_.reader->apply_settings();
    if (panes_.note.behaviour) panes_.note.behaviour->apply_reader_settings();
    if (auto ask = panes_.ask.behaviour) ask->apply_settings();
    if (auto studies = panes_.studies.behaviour) studies->apply_settings();
    refresh_menu_state();
  }
  void refresh_ask_panel() {
    if (auto ask = panes_.ask.behaviour) ask->refresh_setup();
  }
  // After the installed versions changed.
  void reload_sidebar_versions() { panes_.sidebar.reload_versions(); }

  // Windows' own parts (controls, the toolbar's tooltips, the menu bar) in the current palette.
  void apply_theme();
  HWND tooltip() const { return tooltip_; }
  void layout();
  void select_view(ViewTab view);
  // Ends Focus on Answers; the caller shows the view it wants.
  void leave_answers_focus() { layout_.answers_focus = false; }
  SplitterKind splitter_at(int x, int y) const;
  void drag_splitter(int x, int y);
  void save_layout();
  void update_pane_visibility();
  void set_status_text(std::string_view text);
  void refresh_chrome();
  // The chapter heading and its subheading drawn in the toolbar's title area.
  const std::array<std::string, 2>& chrome() const { return chrome_; }

  // View modes: the inspector's page, Focus on Answers and full screen.
  void show_inspector(InspectorMode mode);
  void toggle_inspector(InspectorMode mode);
  void select_inspector_segment();
  void toggle_answers_focus();
  void toggle_full_screen();
  bool full_screen() const { return full_screen_; }
  // WM_DROPFILES: EPUB files are imported, anything else gets a hint. The handle is freed here.
  void on_drop_files(HDROP drop);
  // WM_NOTIFY from the segmented controls and the panes' lists: handled, and the result.
  std::pair<bool, LRESULT> on_notify(int id, UINT code, const NMHDR& header);
  // The status display has two sources: the import status of every window (set_progress) and
  // the backup, restore or export this window runs (set_work_progress, an empty text ending
  // it). It shows the one that began last while it lasts, then the other again. A fraction
  // outside 0..1 is clamped, NaN is 0.
  void set_progress(std::string_view text, bool shown, double fraction, bool cancel_shown);
  void set_work_progress(std::string_view text, bool shown, double fraction);

  // The menu bar (menu_bar.cpp): a new bar from the installed versions and presets, and its
  // check marks, greyed items and favourites text from the window's state.
  void build_menu_bar();
  void refresh_menu_state();
  HMENU menu_bar() const { return menu_bar_; }

  // Menu items and accelerators (commands.cpp); unknown ids do nothing.
  void on_menu_command(int id);

  // File menu commands (file_commands.cpp): each asks for its file on the UI thread and does the
  // work on a worker, reporting in a box on this window.
  void back_up_library();
  void restore_from_backup();
  void export_notes_and_studies();

  static LRESULT CALLBACK main_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  // How long the end of the session (and the last close) waits for stopped answers to store what
  // they brought, and the session's end for a stopped backup to remove its unfinished archive.
  static constexpr std::chrono::milliseconds SESSION_END_WAIT{3000};

 private:
  // WM_CLOSE of the last window while a backup or export runs asks first; true to close.
  bool may_close();
  // Logoff or shutdown: the layout, a reading position waiting on its timer and a note waiting
  // on its autosave, as the close would save them.
  void save_for_session_end();
  MainWindow() = default;
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT on_activate(WPARAM wparam, LPARAM lparam);
  void on_dpi_changed(int dpi, const RECT& suggested);
  // Menu commands, accelerators and the panes' control notifications.
  void on_command(int id, int code, HWND control);
  // Enter turned into IDOK by the dialog keys: acts on the focused control.
  void on_enter_key();
  void show_selection_hint(std::string_view text);
  void paint();
  void place_window(int cascade_offset);
  LayoutInput layout_input() const;

  std::weak_ptr<MainWindow> self_link_;
  std::shared_ptr<App> app_;
  MainPanes panes_;
  HWND window_ = nullptr;
  win::UniqueFont ui_font_, bold_font_, icon_font_, heading_font_;
  HWND view_control_ = nullptr;
  HWND inspector_control_ = nullptr;
  HWND sidebar_button_ = nullptr;
  std::string status_;
  struct StatusLine {
    std::string text;
    bool bar_shown = false;
    double fraction = 0.0;
    bool cancel_shown = false;
  };
  StatusLine import_line_, work_line_;
  bool work_began_last_ = false;
  void show_status_line();
  std::array<std::string, 2> chrome_;  // chapter heading and subheading
  HWND progress_bar_ = nullptr;
  HWND cancel_button_ = nullptr;
  HWND tooltip_ = nullptr;  // owned by the window, goes with it
  std::array<HWND, 6> toolbar_buttons_{};  // 910 to 915
  LayoutState layout_;
  bool full_screen_ = false;
  DWORD saved_style_ = 0;
  RECT saved_rect_{};
  HMENU menu_bar_ = nullptr;
  std::array<RECT, 3> splitters_{};
  HWND saved_focus_ = nullptr;
  RECT title_area_{}, status_area_{}, inspector_header_{};
  int centre_line_x_ = 0, inspector_line_x_ = 0, content_top_ = 0;
  SplitterKind drag_ = SplitterKind::None;
  std::shared_ptr<MainWindow> own_link_;  // the window's link, dropped on WM_NCDESTROY
};

// The toolbar's glyph font at a DPI: 11 points of Segoe Fluent Icons, or Segoe MDL2 Assets
// where that is not installed, or of the default face where neither is (win::icon_face).
win::UniqueFont choose_icon_font(int dpi);
// A plain edit control (class "edit" in any case), as opposed to a web view.
bool is_edit_control(HWND window);
// File > New Window: queued, so the window is not made inside the menu command.
UiTask open_new_window(std::shared_ptr<App> app);

}  // namespace corvanel::shell
