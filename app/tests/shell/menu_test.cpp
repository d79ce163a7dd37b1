// The menu bar as Windows holds it, its check marks and greyed items, and the route every command
// takes to the pane or service that answers it.
#include <windows.h>
// (needs windows.h first)
#include <commctrl.h>

#include <gtest/gtest.h>

#include <map>

#include "kit/segmented.h"
#include "kit/win.h"
#include "library_test_support.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/file_import.h"
#include "shell/main_window.h"
#include "shell/menu_bar.h"
#include "shell/ui_queue.h"
#include "shell_test_support.h"
#include "upkeep/app_version.h"
#include "util/platform.h"
#include "util/utf8.h"

namespace corvanel::shell {
namespace {

using Log = std::vector<std::string>;

// A reader that writes down what the window asks of it.
class RecordingReader : public ReaderPane {
 public:
  // Shares one log with the recording page and sidebar, so a test sees the calls to all three in a
  // single order.
  explicit RecordingReader(std::shared_ptr<Log> log) : log_(std::move(log)) {}

  // The tests set these fields to decide what the window hears from the reader. They start empty
  // or false, the state of a reader with no version and no history.
  std::vector<VersionRecord> versions;
  std::optional<std::string> current;
  ReaderSelection chosen;
  bool favorite = false, back = false, forward = false;

  void go_back() override { log_->push_back("back"); }
  void go_forward() override { log_->push_back("forward"); }
  void step_chapter(int d) override { log_->push_back("chapter " + std::to_string(d)); }
  void step_book(int d) override { log_->push_back("book " + std::to_string(d)); }
  bool can_go_back() const override { return back; }
  bool can_go_forward() const override { return forward; }
  bool is_current_chapter_favorite() const override { return favorite; }
  std::vector<VersionRecord> installed_versions() const override { return versions; }
  std::optional<std::string> current_version_id() const override { return current; }
  void switch_version(const std::string& id) override { log_->push_back("version " + id); }
  ReaderSelection selection() const override { return chosen; }
  // One line holds the action, the colour or "-", the number of verses and the text, as in
  // "highlight yellow 2 For God so loved".
  void apply_selection_action(const std::string& action, const std::optional<std::string>& color,
                              const std::vector<VerseKey>& verses,
                              const std::string& text) override {
    log_->push_back(action + " " + color.value_or("-") + " " + std::to_string(verses.size()) +
                    " " + text);
  }
  void clear_selection_highlight() override { log_->push_back("clear highlight"); }
  void toggle_favorite() override { log_->push_back("favorite"); }
  void copy_with_reference(const std::vector<VerseKey>& verses, const std::string&) override {
    log_->push_back("copy with reference " + std::to_string(verses.size()));
  }
  void copy_chapter() override { log_->push_back("copy chapter"); }
  void copy_verse_range() override { log_->push_back("copy verse range"); }

 private:
  std::shared_ptr<Log> log_;
};

// Takes the place of the web page. It is ready from the start and logs nothing but scripts, so
// layout and colour changes leave the log as it was.
class RecordingPage : public PageView {
 public:
  explicit RecordingPage(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  void set_bounds(RECT) override {}
  void set_visible(bool) override {}
  void set_background_color(COLORREF) override {}
  void notify_parent_moved() override {}
  void eval(std::string script) override { log_->push_back("eval " + script); }
  bool ready() const override { return true; }
  void flush_pending_scripts() override {}
  void close() override {}
  const std::optional<std::string>& last_error() const override { return error_; }
  void set_failure_listener(std::function<void()>) override {}

 private:
  std::shared_ptr<Log> log_;
  // last_error() returns a reference, so the empty value has to live in the object.
  std::optional<std::string> error_;
};

// Logs commands and the two Enter actions. Refreshes, layout and fonts pass silently, so opening a
// window does not fill the log from here.
class RecordingSidebar : public SidebarBehaviour {
 public:
  explicit RecordingSidebar(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  void reload_versions() override {}
  void refresh() override {}
  void layout(const RECT&) override {}
  void set_fonts(HFONT, HFONT) override {}
  void on_command(int id, int) override { log_->push_back("sidebar " + std::to_string(id)); }
  std::pair<bool, LRESULT> on_tree_notify(const NMHDR&) override { return {false, 0}; }
  void open_selected() override { log_->push_back("tree enter"); }
  void select_focused_chapter() override { log_->push_back("grid enter"); }

 private:
  std::shared_ptr<Log> log_;
};

// Reads by position, so entries without an id of their own, such as submenus, can be read too. The
// text comes with its ampersands and with the shortcut after a tab; a separator gives an empty
// string.
std::string menu_text(HMENU menu, int position) {
  wchar_t text[512] = {};
  GetMenuStringW(menu, static_cast<UINT>(position), text, 512, MF_BYPOSITION);
  return utf8::from_wide(text);
}

// The submenu of a top-level menu by its text ("&Go"), then by a nested item text.
HMENU submenu(HMENU bar, std::string_view top, std::string_view nested = {}) {
  // Texts have to match exactly, ampersands included. A name that is not found gives null.
  for (int i = 0; i < GetMenuItemCount(bar); ++i) {
    if (menu_text(bar, i) != top) continue;
    HMENU menu = GetSubMenu(bar, i);
    if (nested.empty()) return menu;
    for (int j = 0; j < GetMenuItemCount(menu); ++j) {
      if (menu_text(menu, j) == nested) return GetSubMenu(menu, j);
    }
  }
  return nullptr;
}

// MF_BYCOMMAND also searches the submenus, so the id is enough. For an id the bar does not hold
// Windows answers -1, which has all bits set, so checked() and grayed() are then both true.
UINT item_state(HMENU bar, int id) {
  return GetMenuState(bar, static_cast<UINT>(id), MF_BYCOMMAND);
}
bool checked(HMENU bar, int id) {
  return (item_state(bar, id) & MF_CHECKED) != 0;
}
bool grayed(HMENU bar, int id) {
  return (item_state(bar, id) & (MF_GRAYED | MF_DISABLED)) != 0;
}

// ---- The bar as built ----------------------------------------------------------------------

TEST(MenuBarEntries, GeneratedSubmenusKeepTheirCapsAndShowAmpersandsAsTyped) {
  MenuSources sources;
  // 450 versions and 25 presets are more than the caps of 400 and 20 that the counts below show.
  for (int i = 0; i < 450; ++i) sources.versions.push_back({"V" + std::to_string(i), "T"});
  sources.versions[0] = {"K&J", "King James & Apocrypha"};
  for (int i = 0; i < 25; ++i) sources.preset_names.push_back("P" + std::to_string(i));
  // No window owns this bar, so the DestroyMenu() at the end has to free it.
  HMENU bar = create_menu_from_entries(menu_bar_entries(sources));
  ASSERT_TRUE(bar);

  HMENU versions = submenu(bar, "&Go", "&Version");
  ASSERT_TRUE(versions);
  EXPECT_EQ(GetMenuItemCount(versions), 400);
  // The title's ampersand doubled (shown once), the abbreviation's left as a mnemonic.
  EXPECT_EQ(menu_text(versions, 0), "K&J \u2014 King James && Apocrypha");
  // The item at index 399 has the last id of the range, so a longer list would run into ids that
  // belong to other commands.
  EXPECT_EQ(GetMenuItemID(versions, 399), static_cast<UINT>(cmd::VERSION_LAST));

  HMENU presets = submenu(bar, "&View", "&Text Size && Layout");
  ASSERT_TRUE(presets);
  // 20 presets, a separator and the Customize item make 22.
  ASSERT_EQ(GetMenuItemCount(presets), 22);
  EXPECT_EQ(menu_text(presets, 19), "P19");
  EXPECT_EQ(GetMenuItemID(presets, 19), static_cast<UINT>(cmd::PRESET_LAST));
  EXPECT_TRUE(GetMenuState(presets, 20, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_EQ(menu_text(presets, 21), "&Customize\u2026");
  EXPECT_EQ(GetMenuItemID(presets, 21), static_cast<UINT>(cmd::CUSTOMIZE));

  HMENU highlight = submenu(bar, "&Annotate", "&Highlight Selection");
  ASSERT_TRUE(highlight);
  EXPECT_EQ(menu_text(highlight, 0), "&Yellow\tCtrl+Alt+1");
  EXPECT_EQ(menu_text(highlight, 4), "&Purple\tCtrl+Alt+5");
  EXPECT_EQ(GetMenuItemID(highlight, 4), static_cast<UINT>(cmd::HIGHLIGHT_LAST));
  DestroyMenu(bar);
}

TEST(MenuBarEntries, PresetAndVersionChecksNeverLandOnNeighbours) {
  // A preset index past the cap and a version index past the cap check nothing.
  MenuStateInput in;
  // Indexes count from 0, so 20 and 400 are the first values past the caps. Added to the first id
  // without a check, 400 would give the id after VERSION_LAST and mark something that is not a
  // version.
  in.preset_index = 20;
  in.version_index = 400;
  in.theme_index = 6;
  MenuState state = menu_state(in);
  for (int id : {cmd::CUSTOMIZE, cmd::NOTE_EDITOR, cmd::VERSION_FIRST + 400, cmd::THEME_FIRST + 6}) {
    EXPECT_EQ(std::count(state.checked.begin(), state.checked.end(), id), 0) << id;
  }
}

// ---- A window's bar and its routes ---------------------------------------------------------

class MenuWindowTest : public ::testing::Test {
 protected:
  // The reader, the sidebar, message boxes, and the shell and file dialogs are replaced before a
  // window opens, so no test waits for a user. Each setter returns what was there before, kept for
  // TearDown().
  void SetUp() override {
    set_ui_thread();
    set_app(fixture.app);
    previous_readers_ = set_reader_pane_factory([this] {
      auto reader = std::make_shared<RecordingReader>(log);
      // A weak pointer leaves the reader's lifetime to the window. With several windows it refers
      // to the reader made last.
      reader_ = reader;
      return reader;
    });
    previous_sidebars_ = set_sidebar_factory(
        [this](MainWindow&) { return std::make_shared<RecordingSidebar>(log); });
    // A real message box would wait for a click. This one notes the request and answers with the
    // value box_answer has at that moment.
    previous_boxes_ = win::set_message_box_sink([this](const win::MessageBoxRequest& request) {
      boxes.push_back(request);
      return box_answer;
    });
    // Both file dialog calls go to answer_dialog(); the first entry records what would be opened
    // outside the program.
    previous_shell_ = win::set_shell_calls(win::ShellCalls{
        [this](const std::wstring& target) { opened.push_back(utf8::from_wide(target)); },
        [this](OPENFILENAMEW& dialog) { return answer_dialog(dialog); },
        [this](OPENFILENAMEW& dialog) { return answer_dialog(dialog); }});
  }
  // The windows go while the recorders are still installed, and their messages are taken out of
  // the queue. The hooks then go back in the reverse of the order in SetUp(), and the app is
  // cleared last.
  void TearDown() override {
    for (HWND hwnd : windows) {
      if (IsWindow(hwnd)) DestroyWindow(hwnd);
    }
    testing::pump_messages();
    win::set_shell_calls(std::move(previous_shell_));
    win::set_message_box_sink(std::move(previous_boxes_));
    set_sidebar_factory(std::move(previous_sidebars_));
    set_reader_pane_factory(std::move(previous_readers_));
    set_ui_task_target(nullptr);
    set_app(nullptr);
  }

  std::shared_ptr<MainWindow> open() {
    auto window = MainWindow::create(fixture.app);
    if (window) {
      windows.push_back(window->hwnd());
      // The page is exchanged after creation, so scripts that later commands run end up in the
      // log.
      window->panes().reader->host = std::make_shared<RecordingPage>(log);
    }
    return window;
  }
  // Valid while a window keeps its reader alive; after that lock() gives null.
  RecordingReader& reader() { return *reader_.lock(); }

  // The file dialogs answer with `dialog_answer` (one path) or cancel when it is empty.
  bool answer_dialog(OPENFILENAMEW& dialog) {
    // The title is noted before the answer is looked at, so cancelled dialogs are recorded as
    // well.
    dialog_titles.push_back(utf8::from_wide(dialog.lpstrTitle ? dialog.lpstrTitle : L""));
    if (dialog_answer.empty()) return false;
    // The path goes into the caller's buffer. Two zeros end it because a multiple selection is a
    // list of strings closed by an empty one.
    std::wstring wide = utf8::to_wide(dialog_answer);
    std::copy(wide.begin(), wide.end(), dialog.lpstrFile);
    dialog.lpstrFile[wide.size()] = 0;
    dialog.lpstrFile[wide.size() + 1] = 0;
    return true;
  }

  // A command from a menu comes with a zero high word and no control handle.
  static void command(HWND hwnd, int id) {
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
  }
  // BN_CLICKED is 0 as well, so the control handle in lParam is what sets a click apart from a
  // menu command.
  static void click(HWND hwnd, int id) {
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(hwnd, id)));
  }

  testing::AppFixture fixture;
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::vector<win::MessageBoxRequest> boxes;
  std::vector<std::string> opened, dialog_titles;
  std::string dialog_answer;
  int box_answer = IDOK;
  std::vector<HWND> windows;

 private:
  std::weak_ptr<RecordingReader> reader_;
  ReaderPaneFactory previous_readers_;
  SidebarFactory previous_sidebars_;
  win::MessageBoxSink previous_boxes_;
  win::ShellCalls previous_shell_;
};

TEST_F(MenuWindowTest, TheWindowsBarHasSixMenusAndAGreyedVersionItemWithoutVersions) {
  auto window = open();
  ASSERT_TRUE(window);
  HMENU bar = GetMenu(window->hwnd());
  ASSERT_EQ(bar, window->menu_bar());
  ASSERT_EQ(GetMenuItemCount(bar), 6);
  std::vector<std::string> tops;
  for (int i = 0; i < 6; ++i) tops.push_back(menu_text(bar, i));
  EXPECT_EQ(tops, (std::vector<std::string>{"&File", "&Edit", "&Annotate", "&View", "&Go", "&Help"}));

  HMENU versions = submenu(bar, "&Go", "&Version");
  // One greyed line fills the empty list and has the id of the first version, so that id has to do
  // nothing while no version is there.
  ASSERT_EQ(GetMenuItemCount(versions), 1);
  EXPECT_EQ(menu_text(versions, 0), "(no versions installed)");
  EXPECT_TRUE(grayed(bar, cmd::VERSION_FIRST));
  // Refreshing the state leaves it greyed, and choosing it does nothing.
  SendMessageW(window->hwnd(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(versions), 0);
  EXPECT_TRUE(grayed(bar, cmd::VERSION_FIRST));
  // Sent directly, as a menu would not let a greyed item be chosen; the handler has to cope by
  // itself.
  command(window->hwnd(), cmd::VERSION_FIRST);
  EXPECT_TRUE(log->empty());

  HMENU file = submenu(bar, "&File");
  EXPECT_EQ(menu_text(file, 7), "E&xport Notes && Studies as Markdown\u2026");
  EXPECT_EQ(GetMenuItemID(file, 7), static_cast<UINT>(cmd::EXPORT));
}

TEST_F(MenuWindowTest, ChecksGreyedItemsAndTheFavouriteTextFollowTheWindow) {
  auto window = open();
  ASSERT_TRUE(window);
  HWND hwnd = window->hwnd();
  HMENU bar = window->menu_bar();
  EXPECT_TRUE(checked(bar, cmd::VIEW_READ));
  EXPECT_TRUE(checked(bar, cmd::SIDEBAR));
  EXPECT_TRUE(grayed(bar, cmd::BACK));
  EXPECT_TRUE(grayed(bar, cmd::FORWARD));
  // The theme ids follow the order of the ReaderTheme values, so the enum value is the offset.
  EXPECT_TRUE(checked(bar, cmd::THEME_FIRST + static_cast<int>(fixture.app->current_theme_id())));

  // Focus Mode hides the sidebar's check although the sidebar stays set to visible.
  command(hwnd, cmd::FOCUS_MODE);
  EXPECT_TRUE(checked(bar, cmd::FOCUS_MODE));
  EXPECT_FALSE(checked(bar, cmd::SIDEBAR));
  // Focus Mode lies over the sidebar setting and does not change it.
  EXPECT_TRUE(window->layout_state().sidebar_visible);
  // The Sidebar command ends Focus Mode and flips the sidebar.
  command(hwnd, cmd::SIDEBAR);
  EXPECT_FALSE(window->layout_state().focus_mode);
  EXPECT_FALSE(window->layout_state().sidebar_visible);
  EXPECT_FALSE(checked(bar, cmd::FOCUS_MODE));
  EXPECT_FALSE(checked(bar, cmd::SIDEBAR));

  command(hwnd, cmd::VIEW_SEARCH);
  EXPECT_TRUE(checked(bar, cmd::VIEW_SEARCH));
  EXPECT_FALSE(checked(bar, cmd::VIEW_READ));
  command(hwnd, cmd::NOTE_EDITOR);
  EXPECT_TRUE(checked(bar, cmd::NOTE_EDITOR));
  // Note and Ask share the inspector, so showing the note leaves Ask without a check.
  EXPECT_FALSE(checked(bar, cmd::ASK_AI));

  // What changed elsewhere shows when a menu opens.
  reader().favorite = true;
  reader().back = true;
  reader().versions = {{"kjv", "King James", "KJV"}, {"web", "World English", "WEB"}};
  reader().current = "web";
  // Builds a new bar with two versions, so the handle is fetched again.
  window->build_menu_bar();  // the version list changed
  bar = window->menu_bar();
  // This is what Windows sends before a menu opens. Though it names Annotate, at index 2, the
  // items of Go are refreshed as well.
  SendMessageW(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(GetSubMenu(bar, 2)), 0);
  EXPECT_EQ(menu_text(submenu(bar, "&Annotate"), 5), "Remove from &Favorites\tCtrl+D");
  EXPECT_FALSE(grayed(bar, cmd::BACK));
  EXPECT_TRUE(grayed(bar, cmd::FORWARD));
  // "web" is entry 1 of the list, so the second item gets the check.
  EXPECT_FALSE(checked(bar, cmd::VERSION_FIRST));
  EXPECT_TRUE(checked(bar, cmd::VERSION_FIRST + 1));

  reader().favorite = false;
  reader().current.reset();
  SendMessageW(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(GetSubMenu(bar, 2)), 0);
  // The same item flips its text, and without a current version the check on the second version
  // goes too.
  EXPECT_EQ(menu_text(submenu(bar, "&Annotate"), 5), "Add to &Favorites\tCtrl+D");
  EXPECT_FALSE(checked(bar, cmd::VERSION_FIRST + 1));
}

TEST_F(MenuWindowTest, ThemeAndPresetItemsChangeTheSettingsAndMoveTheirChecks) {
  auto window = open();
  ASSERT_TRUE(window);
  HMENU bar = window->menu_bar();
  command(window->hwnd(), cmd::THEME_FIRST + 1);  // Sepia
  EXPECT_EQ(fixture.app->current_theme_id(), static_cast<ReaderTheme>(1));
  EXPECT_TRUE(checked(bar, cmd::THEME_FIRST + 1));
  EXPECT_FALSE(checked(bar, cmd::THEME_FIRST));

  std::vector<ReaderPreset> presets = fixture.app->reader_presets();
  ASSERT_GE(presets.size(), 2u);
  command(window->hwnd(), cmd::PRESET_FIRST + 1);
  EXPECT_EQ(fixture.app->reader_settings().presetId, presets[1].id);
  EXPECT_TRUE(checked(bar, cmd::PRESET_FIRST + 1));
  EXPECT_FALSE(checked(bar, cmd::CUSTOMIZE));
}

TEST_F(MenuWindowTest, EveryReaderCommandReachesTheReader) {
  auto window = open();
  ASSERT_TRUE(window);
  HWND hwnd = window->hwnd();
  // The bar was built before these versions came and is not built again here, so the version
  // command has to look them up in the reader.
  reader().versions = {{"kjv", "King James", "KJV"}, {"web", "World English", "WEB"}};
  reader().chosen = {{VerseKey{"JHN", 3, 16}, VerseKey{"JHN", 3, 17}}, "For God so loved"};

  struct Row {
    int id;
    bool toolbar;
    std::string call;
  };
  // Rows with true arrive with a control's handle, the others as menu commands; where both routes
  // exist they have to give the same call. A note has no colour and shows "-".
  const Row rows[] = {
      {cmd::BACK, false, "back"},
      {cmd::FORWARD, false, "forward"},
      {cmd::PREVIOUS_CHAPTER, false, "chapter -1"},
      {cmd::NEXT_CHAPTER, false, "chapter 1"},
      {cmd::PREVIOUS_BOOK, false, "book -1"},
      {cmd::NEXT_BOOK, false, "book 1"},
      {cmd::FAVORITE, false, "favorite"},
      {cmd::REMOVE_HIGHLIGHT, false, "clear highlight"},
      {cmd::COPY_CHAPTER, false, "copy chapter"},
      {cmd::COPY_VERSE_RANGE, false, "copy verse range"},
      {cmd::COPY_WITH_REFERENCE, false, "copy with reference 2"},
      {cmd::ADD_NOTE, false, "note - 2 For God so loved"},
      {cmd::HIGHLIGHT_FIRST, false, "highlight yellow 2 For God so loved"},
      {cmd::HIGHLIGHT_FIRST + 1, false, "highlight green 2 For God so loved"},
      {cmd::HIGHLIGHT_LAST, false, "highlight purple 2 For God so loved"},
      {cmd::VERSION_FIRST + 1, false, "version web"},
      {cmd::COPY, false, "eval document.execCommand('copy')"},
      {ids::BACK, true, "back"},
      {ids::FORWARD, true, "forward"},
      {ids::PREVIOUS_CHAPTER, true, "chapter -1"},
      {ids::NEXT_CHAPTER, true, "chapter 1"},
      {ids::FAVORITE, true, "favorite"},
      {1002, true, "sidebar 1002"},
  };
  for (const Row& row : rows) {
    log->clear();
    // 1002 is the sidebar tree; its message carries the tree's handle and goes on to the sidebar
    // with the id unchanged.
    if (row.id == 1002) {
      SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(row.id, 0),
                   reinterpret_cast<LPARAM>(window->panes().sidebar.tree));
    } else if (row.toolbar) {
      click(hwnd, row.id);
    } else {
      command(hwnd, row.id);
    }
    // Comparing the whole log also catches a command that is answered twice.
    EXPECT_EQ(*log, Log{row.call}) << row.id;
  }
  // A version id past the list does nothing.
  log->clear();
  // Two versions take offsets 0 and 1, so 2 is the first one past the end.
  command(hwnd, cmd::VERSION_FIRST + 2);
  EXPECT_TRUE(log->empty());

  log->clear();
  command(hwnd, cmd::SELECT_ALL);
  ASSERT_EQ(log->size(), 1u);
  // Compares just the start of the script, enough to know that it works on the content element.
  EXPECT_TRUE(log->front().starts_with("eval (function(){var c=document.getElementById('content');"));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(MenuWindowTest, SelectionCommandsWithoutASelectionExplainAndStoreNothing) {
  auto window = open();
  ASSERT_TRUE(window);
  command(window->hwnd(), cmd::HIGHLIGHT_FIRST);
  command(window->hwnd(), cmd::COPY_WITH_REFERENCE);
  // The check for a selection comes before the reader is called, so nothing is logged.
  EXPECT_TRUE(log->empty());
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Select one or more verses first.");
  EXPECT_EQ(boxes[1].text, "Select some verses in the reader first.");
  for (const auto& box : boxes) {
    EXPECT_EQ(box.owner, window->hwnd());
    EXPECT_EQ(box.caption, "Corvanel");
    // The mask leaves just the icon bits, so the button flags do not matter.
    EXPECT_EQ(box.flags & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
  }
}

TEST_F(MenuWindowTest, WindowAndHelpCommandsReachTheirServices) {
  auto window = open();
  ASSERT_TRUE(window);
  HWND hwnd = window->hwnd();
  command(hwnd, cmd::LOGS_FOLDER);
  command(hwnd, cmd::DATA_FOLDER);
  command(hwnd, cmd::USER_GUIDE);
  const auto& folder = fixture.app->data_folder();
  EXPECT_EQ(opened, (std::vector<std::string>{path_to_utf8(folder.logs_dir()),
                                              path_to_utf8(folder.path),
                                              std::string(USER_GUIDE_URL)}));

  // Full screen twice gives the window back its bar.
  command(hwnd, cmd::FULL_SCREEN);
  EXPECT_TRUE(window->full_screen());
  // The bar is taken off the window but not destroyed, since the same handle comes back below.
  EXPECT_EQ(GetMenu(hwnd), nullptr);
  command(hwnd, cmd::FULL_SCREEN);
  EXPECT_FALSE(window->full_screen());
  EXPECT_EQ(GetMenu(hwnd), window->menu_bar());

  // Go to Reference puts the caret in the "Go to" box.
  command(hwnd, cmd::GO_TO_REFERENCE);
  EXPECT_EQ(GetFocus(), window->panes().quick_nav->edit);

  // New Window opens after the command returns; Close Window and Exit close through WM_CLOSE.
  command(hwnd, cmd::NEW_WINDOW);
  // The new window waits in the queue, so the count is still 1 until the messages are pumped.
  EXPECT_EQ(fixture.app->windows().size(), 1u);
  testing::pump_messages();
  ASSERT_EQ(fixture.app->windows().size(), 2u);
  // This window was not made by open(), so its handle is added for the cleanup.
  windows.push_back(fixture.app->windows()[1]->hwnd());
  command(fixture.app->windows()[1]->hwnd(), cmd::CLOSE_WINDOW);
  testing::pump_messages();
  EXPECT_EQ(fixture.app->windows().size(), 1u);
  command(hwnd, cmd::EXIT);
  // The test's pointer goes first, so no reference from here keeps the window alive.
  window.reset();
  testing::pump_messages();
  EXPECT_TRUE(fixture.app->windows().empty());
}

TEST_F(MenuWindowTest, EnterActsOnTheFocusedSidebarControl) {
  auto window = open();
  ASSERT_TRUE(window);
  HWND hwnd = window->hwnd();
  // Activates the window, so that its controls can hold the focus.
  SetForegroundWindow(hwnd);
  const Sidebar& sidebar = window->panes().sidebar;
  for (auto [control, call] : {std::pair{sidebar.tree, "tree enter"},
                               std::pair{sidebar.chapter_grid, "grid enter"}}) {
    log->clear();
    SetFocus(control);
    ASSERT_EQ(GetFocus(), control);
    // Enter arrives as IDOK, the default command of dialog keyboard handling, so the window has to
    // decide by the focused control.
    command(hwnd, IDOK);
    EXPECT_EQ(*log, Log{call});
  }
  log->clear();
  SetFocus(window->panes().reader->surface);
  command(hwnd, IDOK);
  EXPECT_TRUE(log->empty());
}

TEST_F(MenuWindowTest, CommandsOfLaterPanesAreGreyedUntilAHandlerComes) {
  auto window = open();
  ASSERT_TRUE(window);
  HWND hwnd = window->hwnd();
  HMENU bar = window->menu_bar();
  // None of these has a handler registered at this point, which is what greys them.
  for (int id : {cmd::SETTINGS, cmd::BIBLE_LIBRARY, cmd::CUSTOMIZE, cmd::ASK_AI,
                 cmd::NEW_ASK_CONVERSATION, cmd::ANSWERS_FOCUS, cmd::ASK_ABOUT_SELECTION,
                 cmd::VIEW_STUDIES, cmd::SELF_TEST, cmd::CHECK_FOR_UPDATES}) {
    EXPECT_TRUE(grayed(bar, id)) << id;
  }
  EXPECT_FALSE(IsWindowEnabled(window->toolbar_button(ids::ASK)));
  // The accelerator still arrives (the web view host posts it); nothing happens.
  LayoutState before = window->layout_state();
  command(hwnd, cmd::ASK_AI);
  EXPECT_EQ(window->layout_state().inspector_visible, before.inspector_visible);

  // Their segments are greyed too: a click on Studies leaves the view as it was, until the
  // studies register, which enables the segment at once.
  HWND view = GetDlgItem(hwnd, ids::VIEW);
  auto click_segment = [](HWND control, int index) {
    // Asks the control itself for the segment's rectangle and aims at its middle, so the click
    // does not depend on text widths or DPI.
    RECT r = win::segment_layout(control).segments.at(static_cast<std::size_t>(index));
    SendMessageW(control, WM_LBUTTONDOWN, 0,
                 MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  };
  click_segment(view, 1);
  EXPECT_EQ(window->layout_state().view, ViewTab::Read);
  EXPECT_FALSE(win::segment_enabled(GetDlgItem(hwnd, ids::INSPECTOR), 0));
  // A handler covers a range of ids; first and last are the same here. The call returns the
  // handler it replaces, which is put back below so that the registration ends with this part of
  // the test.
  auto previous_studies =
      set_command_handler(cmd::VIEW_STUDIES, cmd::VIEW_STUDIES, [](MainWindow&, int) {});
  click_segment(view, 1);
  EXPECT_EQ(window->layout_state().view, ViewTab::Studies);
  set_command_handler(cmd::VIEW_STUDIES, cmd::VIEW_STUDIES, std::move(previous_studies));
  // Taking the handler away greys the segment again at once, without a menu message.
  EXPECT_FALSE(win::segment_enabled(view, 1));

  std::vector<int> handled;
  auto previous = set_command_handler(cmd::SETTINGS, cmd::SETTINGS,
                                      [&](MainWindow&, int id) { handled.push_back(id); });
  // Menu items are refreshed when a menu opens, so the new handler is looked for after this
  // message.
  SendMessageW(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(GetSubMenu(bar, 0)), 0);
  EXPECT_FALSE(grayed(bar, cmd::SETTINGS));
  EXPECT_TRUE(grayed(bar, cmd::BIBLE_LIBRARY));
  command(hwnd, cmd::SETTINGS);
  EXPECT_EQ(handled, std::vector<int>{cmd::SETTINGS});
  // The handler refers to the local vector, so it must not stay registered past the test.
  set_command_handler(cmd::SETTINGS, cmd::SETTINGS, std::move(previous));
}

TEST_F(MenuWindowTest, CancelBesideTheProgressBarCancelsEveryRunningJob) {
  auto window = open();
  ASSERT_TRUE(window);
  auto gate = std::make_shared<::corvanel::testing::Gate>();
  Library& library = *fixture.app->library();
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 3; ++i) {
    ::corvanel::testing::TaskScript script;
    // The three scripts share one gate, which is there to hold them so that all are still running
    // when Cancel is clicked.
    script.gate = gate;
    script.result = fail(CoreError::cancelled());
    ids.push_back(library.start_job("Book " + std::to_string(i), std::nullopt,
                                    ::corvanel::testing::scripted(script)));
  }
  ASSERT_EQ(library.running_jobs().size(), 3u);
  click(window->hwnd(), ids::CANCEL);
  // Cancelling is a request and the jobs may end a little later, so the test waits for the list to
  // empty.
  EXPECT_TRUE(::corvanel::testing::eventually([&] { return library.running_jobs().empty(); }));
  for (const ImportJobSnapshot& job : library.incomplete_jobs()) {
    EXPECT_EQ(job.state, ImportJobState::Cancelled) << job.title;
  }
  // Cancelled jobs leave the running list but stay among the incomplete ones. The count also
  // proves that the loop above had three jobs to look at.
  EXPECT_EQ(library.incomplete_jobs().size(), 3u);
}

TEST_F(MenuWindowTest, ImportAsksForEpubBooksAndExplainsOtherFiles) {
  auto window = open();
  ASSERT_TRUE(window);
  // The dialog hands back whatever path it is told, so the extension has to be checked after the
  // dialog.
  dialog_answer = path_to_utf8(fixture.dir.path() / "notes.txt");
  command(window->hwnd(), cmd::IMPORT_EPUB);
  EXPECT_EQ(dialog_titles, std::vector<std::string>{"Import EPUB Bibles"});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Those files could not be imported. Choose EPUB (.epub) files.");
  EXPECT_TRUE(fixture.app->library()->incomplete_jobs().empty());

  boxes.clear();
  // The capitals check that the extension is compared without regard to case.
  dialog_answer = path_to_utf8(fixture.dir.path() / "B.EPUB");
  command(window->hwnd(), cmd::IMPORT_EPUB);
  EXPECT_TRUE(boxes.empty());
  // The test makes no such file, so the job is expected to stay incomplete, with the file name as
  // its title. It is waited for because it may not be listed at once.
  EXPECT_TRUE(::corvanel::testing::eventually(
      [&] { return fixture.app->library()->incomplete_jobs().size() == 1; }));
  EXPECT_EQ(fixture.app->library()->incomplete_jobs()[0].title, "B.EPUB");

  // Cancelled: nothing happens.
  dialog_answer.clear();
  command(window->hwnd(), cmd::IMPORT_EPUB);
  EXPECT_EQ(fixture.app->library()->incomplete_jobs().size(), 1u);
}

}  // namespace
}  // namespace corvanel::shell
