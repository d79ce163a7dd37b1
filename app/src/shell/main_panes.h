// The panes of a main window as records holding the controls the window creates for them:
// sidebar, reader, quick navigation, Ask panel, note panel, studies and search, and the update
// banner. The window builds them (build_main_panes), lays them out and shows or hides them; what
// each pane does with its controls arrives with the pane itself, and until then its operations
// change nothing on screen.
//
// UI thread only. Each record lives as long as its MainWindow; its controls go with the window.
#pragma once

#include <windows.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "canon/verse_key.h"
#include "kit/handles.h"
#include "scripture/chapter_cache.h"
#include "scripture/reading_position.h"
#include "scripture/scripture.h"
#include "shell/page_view.h"

namespace corvanel::shell {

class App;
class MainWindow;
using WindowLink = std::weak_ptr<MainWindow>;

inline constexpr std::string_view IMPORT_HINT =
    "Import an EPUB Bible to start reading (File \u25B8 Import EPUB\u2026, or drop an .epub file "
    "here).";

struct PaneFonts {
  HFONT ui = nullptr;
  HFONT bold = nullptr;
  int dpi = 96;
};

// What the sidebar does with its controls, from the panels folder (set_sidebar_factory); without
// it the sidebar keeps a placeholder layout and stays empty.
class SidebarBehaviour {
 public:
  virtual ~SidebarBehaviour() = default;
  virtual void reload_versions() = 0;
  virtual void refresh() = 0;
  virtual void layout(const RECT& area) = 0;
  virtual void set_fonts(HFONT grid_font, HFONT caption_font) = 0;
  // Commands of ids 1000 to 1099.
  virtual void on_command(int id, int code) = 0;
  // The tree's notifications: whether handled, and the window procedure's result when so.
  virtual std::pair<bool, LRESULT> on_tree_notify(const NMHDR& header) = 0;
  // Enter in the tree, and in the chapter grid (its focused cell).
  virtual void open_selected() {}
  virtual void select_focused_chapter() {}
};

// Called once per main window, after its panes are built.
using SidebarFactory = std::function<std::shared_ptr<SidebarBehaviour>(MainWindow& window)>;
// Returns the factory in force before; tests put theirs back.
SidebarFactory set_sidebar_factory(SidebarFactory factory);

struct Sidebar {
  WindowLink window;
  std::shared_ptr<SidebarBehaviour> behaviour;
  HWND version_combo = nullptr;  // 1001
  HWND tree = nullptr;           // 1002
  HWND label = nullptr;          // 1004
  HWND chapter_grid = nullptr;   // 1003
  std::vector<std::string> expanded_groups;
  bool shown = true;

  std::vector<HWND> controls() const;
  // Until the sidebar's own layout exists: version list on top, tree, then label and grid.
  void layout(const RECT& area, int dpi);
  void reload_versions();
  void set_fonts(HFONT ui, HFONT bold);
};

// The page's last reported selection.
struct ReaderSelection {
  std::vector<VerseKey> refs;
  std::string text;
};

// The reader pane as the main window sees it: the surface it lays out with the page inside, and
// the calls the window routes to the reader. The reader folder's ReaderView does the reading
// (set_reader_pane_factory); without it the pane only shows its texts on the surface.
// Shared with the page's callbacks, which hold weak links to it.
class ReaderPane {
 public:
  virtual ~ReaderPane() = default;

  WindowLink window;
  // The pane's window, a direct child of the main window. It holds the page's control, which
  // covers it, and paints `message` and `web_view_failure` while no control does.
  HWND surface = nullptr;
  // "reader.html" in the surface; none when the program runs without page views.
  std::shared_ptr<PageView> host;
  std::shared_ptr<ChapterCache> chapter_cache;
  std::string message;           // the text shown instead of a chapter
  std::string web_view_failure;  // the host's last_error, once its start failed

  virtual void reload_versions() {}
  // The library added, replaced or removed the version: its cached chapters go and the version
  // list is read again.
  virtual void on_version_changed(const std::string& version_id);
  virtual void open_position(ReadingPosition at, std::optional<std::int64_t> scroll_verse,
                             bool flash, bool record_history);
  virtual void show_message(std::string_view text);
  // Opens where reading starts, else shows IMPORT_HINT. A stored position that cannot be read is
  // logged and the start version opened in its place, held from being saved over it.
  void open_start_position(Store& store);
  // The shown place stands in for a stored position that could not be read: it is not saved
  // until the user moves the reader.
  virtual void keep_stored_position() {}
  virtual void save_position() {}
  virtual void on_page_message(const std::string&, json::Value) {}
  virtual void apply_settings() {}
  virtual void go_back() {}
  virtual void go_forward() {}
  virtual void step_chapter(int) {}
  virtual void step_book(int) {}
  virtual bool can_go_back() const { return false; }
  virtual bool can_go_forward() const { return false; }
  virtual bool has_previous_chapter() const { return false; }
  virtual bool has_next_chapter() const { return false; }
  virtual bool is_current_chapter_favorite() const { return false; }
  // Empty when nothing is shown.
  virtual std::string current_chapter_title() const { return {}; }
  virtual std::optional<VersionRecord> current_version() const { return std::nullopt; }
  virtual std::optional<std::string> current_version_id() const { return std::nullopt; }
  virtual std::vector<VersionRecord> installed_versions() const { return {}; }
  virtual void switch_version(const std::string&) {}

  // What the menus and the toolbar ask of the reader.
  virtual ReaderSelection selection() const { return {}; }
  virtual void apply_selection_action(const std::string&, const std::optional<std::string>&,
                                      const std::vector<VerseKey>&, const std::string&) {}
  virtual void ask_about_selection() {}
  virtual void clear_selection_highlight() {}
  virtual void toggle_favorite() {}
  virtual void copy_with_reference(const std::vector<VerseKey>&, const std::string&) {}
  virtual void copy_chapter() {}
  virtual void copy_verse_range() {}

  void set_bounds(const RECT& bounds);
  void set_visible(bool visible);
  void notify_parent_moved();
  // Keyboard focus to the pane, then into its page when it has one.
  void focus();
  void close_web_view();
  // Takes the host's last_error onto the surface.
  void show_web_view_failure();
  // The text painted on the surface, seen where no page covers it.
  void set_surface_text(std::string_view text);
};

using ReaderPaneFactory = std::function<std::shared_ptr<ReaderPane>()>;
// Returns the factory in force before; tests put theirs back.
ReaderPaneFactory set_reader_pane_factory(ReaderPaneFactory factory);

// The toolbar's "Go to" box as the main window sees it: the edit, its drop-down list and the
// calls the window routes to it. The panels folder's QuickNav reads and opens references
// (set_quick_nav_factory); without it the box only takes text.
class QuickNavPane {
 public:
  virtual ~QuickNavPane() = default;

  WindowLink window;
  HWND edit = nullptr;             // 1201
  HWND suggestion_list = nullptr;  // owned popup, no id
  RECT rect{};                     // the edit in the main window's client coordinates

  // Control ids 1200 to 1299.
  virtual void on_command(int, int) {}
  virtual void open_suggestion(std::size_t) {}
  virtual void show_dropdown() {}
  // The caret to the edit with all its text selected (Ctrl+L).
  void focus();
  // Enter while the edit or the list has the focus: the selected row, else the first.
  void open_selected();
  void hide_list();
  bool list_visible() const;
  bool owns_focus() const;
};

using QuickNavFactory = std::function<std::shared_ptr<QuickNavPane>()>;
// Returns the factory in force before; tests put theirs back.
QuickNavFactory set_quick_nav_factory(QuickNavFactory factory);

// What the Ask panel does with its controls, from the ask folder (set_panel_factory); without it
// the panel's controls stay hidden.
class AskBehaviour {
 public:
  virtual ~AskBehaviour() = default;
  // Control ids 1300 to 1399.
  virtual void on_command(int id, int code) = 0;
  // Returns the splitter between transcript and question.
  virtual RECT layout(const RECT& area, float split_ratio) = 0;
  // The range a split drag is measured against, from the last layout.
  virtual std::pair<int, int> split_range() const = 0;
  virtual void set_visible(bool show) = 0;
  virtual void stop_running_ask() = 0;
  // Whether an answer is still coming in.
  virtual bool answer_running() const = 0;
  virtual void close() = 0;
  // After the AI settings, the key or the Claude Code presence changed.
  virtual void refresh_setup() = 0;
  // After the reader settings (theme) changed.
  virtual void apply_settings() = 0;
  virtual void new_conversation() = 0;
  // The reader's half: the Reading chip, the verses to ask about, the question box.
  virtual void refresh_reading_chip() = 0;
  virtual void set_selection_context(std::string label, std::string text) = 0;
  virtual void focus_question() = 0;
};

struct AskPanel {
  WindowLink window;
  std::shared_ptr<AskBehaviour> behaviour;
  // 1301 to 1316 by id - 1301; the setup title, explanation and switch offer have no id.
  std::array<HWND, 16> buttons_and_fields{};
  HWND setup_title = nullptr, setup_text = nullptr, switch_offer = nullptr;
  win::UniqueFont setup_title_font;
  std::string model_label = "Claude Code";
  float split = 0.68f;
  int split_top = 0, split_bottom = 0;  // the range a split drag is measured against
  bool visible = false;

  HWND control(int id) const { return buttons_and_fields[static_cast<std::size_t>(id - 1301)]; }
  std::vector<HWND> controls() const;
  // The splitter between transcript and question; empty until the panel lays itself out.
  RECT layout(const RECT& area, float split_ratio);
  void set_visible(bool show);
  void stop_running_ask() {
    if (auto held = behaviour) held->stop_running_ask();
  }
  bool answer_running() const { return behaviour && behaviour->answer_running(); }
  void close_web_view() {
    if (auto held = behaviour) held->close();
  }
};

// Stops every answer still coming in, of the open windows and of those already closed, and
// stores what has arrived before the process may end, waiting up to `limit` for their ends. Set by
// the ask folder; without it there is nothing to settle.
using AskAnswerSettler = std::function<void(std::chrono::milliseconds limit)>;
// Returns the settler in force before.
AskAnswerSettler set_ask_answer_settler(AskAnswerSettler settler);
void settle_ask_answers(std::chrono::milliseconds limit);

// What the note panel does with its controls, from the panels folder (set_panel_factory);
// without it the panel's controls only take text.
class NoteBehaviour {
 public:
  virtual ~NoteBehaviour() = default;
  // Control ids 1400 to 1499.
  virtual void on_command(int id, int code) = 0;
  virtual void set_visible(bool show) = 0;
  virtual void save() = 0;
  // Saves, then closes the preview's page; the window is going.
  virtual void close() = 0;
  // The reader settings or the light or dark mode changed: the preview takes the new theme.
  virtual void apply_reader_settings() {}
};

struct NotePanel {
  WindowLink window;
  std::array<HWND, 7> controls_by_id{};  // 1401 to 1407
  std::shared_ptr<NoteBehaviour> behaviour;
  bool preview_mode = false;
  bool visible = false;

  HWND control(int id) const { return controls_by_id[static_cast<std::size_t>(id - 1401)]; }
  void set_visible(bool show);
  // Saves the note being edited now rather than at its autosave.
  void save();
  void close();
};

// What the studies view does with its controls, from the studies folder (set_panel_factory);
// without it the view's controls only take input.
class StudiesBehaviour {
 public:
  virtual ~StudiesBehaviour() = default;
  // Control ids 1500 to 1599.
  virtual void on_command(int id, int code) = 0;
  // A list row became selected: its item data.
  virtual void on_row_selected(LPARAM item_data) = 0;
  virtual void reload() = 0;
  virtual void reload_list() = 0;
  virtual void open_study(const std::string& id) = 0;
  virtual void set_visible(bool show) = 0;
  // The reading pane's rectangle from the window's layout.
  virtual void place_viewer(const RECT& area) = 0;
  // After the reader settings (theme) changed.
  virtual void apply_settings() = 0;
  virtual void close() = 0;
};

struct StudiesView {
  WindowLink window;
  std::shared_ptr<StudiesBehaviour> behaviour;
  std::array<HWND, 11> controls_by_id{};  // 1501 to 1511
  bool visible = false;

  HWND control(int id) const { return controls_by_id[static_cast<std::size_t>(id - 1501)]; }
  void set_visible(bool show);
  void reload() const {
    if (auto held = behaviour) held->reload();
  }
  void open_study(const std::string& id) const {
    if (auto held = behaviour) held->open_study(id);
  }
  void close_web_view() {
    if (auto held = behaviour) held->close();
  }
};

// What the search view does with its controls, from the panels folder (set_panel_factory);
// without it the view's controls only take input.
class SearchBehaviour {
 public:
  virtual ~SearchBehaviour() = default;
  // Control ids 1600 to 1699.
  virtual void on_command(int id, int code) = 0;
  // The results list's notifications; none leaves them to the window's default.
  virtual std::optional<LRESULT> on_list_notify(const NMHDR& header) = 0;
  // Enter: true when the focus is in the view's query or list and the key was taken.
  virtual bool on_enter() = 0;
};

struct SearchView {
  WindowLink window;
  std::shared_ptr<SearchBehaviour> behaviour;
  std::array<HWND, 9> controls_by_id{};  // 1601 to 1609
  std::vector<std::string> book_ids;     // the book combos' order
  win::UniqueFont bold_font;
  bool visible = false;

  HWND control(int id) const { return controls_by_id[static_cast<std::size_t>(id - 1601)]; }
  void set_visible(bool show);
};

struct UpdateBar {
  HWND label = nullptr;
  std::array<HWND, 5> buttons{};  // 1700 to 1704
  std::array<bool, 5> button_shown{};
  std::array<std::uint8_t, 5> actions{};  // what each button does, 0 for none (updater's codes)
  bool shown = false;
};

struct MainPanes {
  Sidebar sidebar;
  std::shared_ptr<ReaderPane> reader;
  std::shared_ptr<QuickNavPane> quick_nav;
  AskPanel ask;
  NotePanel note;
  StudiesView studies;
  SearchView search;
  UpdateBar update_bar;
};

// Gives the window's search view and note panel their behaviours; called once per main window,
// after its panes are built.
using PanelFactory = std::function<void(MainWindow& window, MainPanes& panes)>;
// Returns the factory in force before; tests put theirs back.
PanelFactory set_panel_factory(PanelFactory factory);
void attach_panel_behaviours(MainWindow& window, MainPanes& panes);

// Creates every pane's controls as direct children of the window, in the panes' order.
MainPanes build_main_panes(WindowLink window, HWND main_window, const PaneFonts& fonts);

// The sidebar's behaviour for a window whose panes are built; none without a factory.
std::shared_ptr<SidebarBehaviour> make_sidebar_behaviour(MainWindow& window);

// Creates the reader's page in its surface, its messages going to the reader while it lives.
void attach_reader_web_view(const std::shared_ptr<ReaderPane>& reader);

}  // namespace corvanel::shell
