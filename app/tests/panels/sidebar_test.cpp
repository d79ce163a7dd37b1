/*
 * Drives the sidebar inside real main windows and compares its tree, chapter grid, version box and
 * right-click menus with the store and the reader. Tests write rows straight into the store,
 * refresh or move the reader, then take a snapshot of the tree and act on its item handles.
 * Actions go in as window messages or direct calls, and pump_messages() lets deferred opening
 * happen before the reader is checked. Factories and dialog hooks are shared by the process, so
 * the fixtures install them before windows open and put the old ones back afterwards.
 */
#include "panels/sidebar.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "kit/win.h"
#include "panels/note_panel.h"
#include "panels/sidebar_menus.h"
#include "reader/reader_window_fixture.h"
#include "scripture/annotations.h"
#include "scripture/chapter_grid_layout.h"
#include "scripture/setting_store.h"
#include "util/thread_guard.h"
#include "util/utf8.h"

namespace corvanel::panels {
namespace {

// A copy of one root row of the tree. children[i] and child_items[i] describe the same child. The
// handles belong to the live tree, so take a new snapshot after anything that may rebuild it.
struct TreeRow {
  std::string text;
  bool expanded = false;
  std::vector<std::string> children;
  std::vector<HTREEITEM> child_items;
};

// Pass a null `expanded` when the state is not wanted. Text beyond 255 characters is cut to fit
// the buffer.
std::string item_text(HWND tree, HTREEITEM item, bool* expanded) {
  wchar_t buffer[256] = {};
  TVITEMW query{};
  query.mask = TVIF_TEXT | TVIF_STATE;
  query.hItem = item;
  // The tree reports just the state bits named here, so without this the expanded bit could not be
  // relied on.
  query.stateMask = TVIS_EXPANDED;
  query.pszText = buffer;
  query.cchTextMax = 256;
  SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query));
  if (expanded) *expanded = (query.state & TVIS_EXPANDED) != 0;
  return utf8::from_utf16(reinterpret_cast<const char16_t*>(buffer));
}

// `how` is a TVGN_ code that chooses between the first root, the first child and the next sibling.
// A null result ends the walk.
HTREEITEM next(HWND tree, UINT how, HTREEITEM from) {
  return reinterpret_cast<HTREEITEM>(
      SendMessageW(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(from)));
}

// Walks roots and their children and goes no deeper, as the sidebar's sections hold their rows
// directly. Collapsed children are included, because the tree keeps them whether or not they show.
std::vector<TreeRow> tree_rows(HWND tree) {
  std::vector<TreeRow> rows;
  for (HTREEITEM root = next(tree, TVGN_ROOT, nullptr); root; root = next(tree, TVGN_NEXT, root)) {
    TreeRow row;
    row.text = item_text(tree, root, &row.expanded);
    for (HTREEITEM child = next(tree, TVGN_CHILD, root); child;
         child = next(tree, TVGN_NEXT, child)) {
      row.children.push_back(item_text(tree, child, nullptr));
      row.child_items.push_back(child);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The text must match exactly. The pointer leads into `rows`, so when that is a temporary it may
// be used only within the same expression.
const TreeRow* row_named(const std::vector<TreeRow>& rows, std::string_view text) {
  for (const auto& row : rows) {
    if (row.text == text) return &row;
  }
  return nullptr;
}

// The grid as the sidebar sees it, recording what it was asked to show.
class RecordingGrid : public PlainSidebarGrid {
 public:
  using PlainSidebarGrid::PlainSidebarGrid;
  // Counts the call, then lets the plain grid do its work, so chapters() and current_chapter()
  // stay usable in the checks.
  void load_book(std::vector<std::int64_t> chapters, std::int64_t current) override {
    ++loads;
    PlainSidebarGrid::load_book(std::move(chapters), current);
  }
  int loads = 0;
};

class SidebarWindowTest : public reader::testing::ReaderWindowTest {
 protected:
  void SetUp() override {
    ReaderWindowTest::SetUp();
    // Each setter returns the factory it displaced. All three are in place before a test opens a
    // window, since a window takes its parts from them when it is built.
    previous_sidebars_ = shell::set_sidebar_factory(sidebar_factory());
    previous_panels_ = shell::set_panel_factory(panel_factory());
    previous_grids_ = set_sidebar_grid_factory([this](HWND window, int dpi) {
      // The grid is shared between the test and the window, so a test can still inspect it later.
      // Entries follow the order of creation: grids[0] belongs to the first window opened.
      auto grid = std::make_shared<RecordingGrid>(window, dpi);
      grids.push_back(grid);
      return grid;
    });
  }
  void TearDown() override {
    // Windows and their parts are dealt with first, and the factories go back afterwards. The grid
    // factory captures this fixture, so it must not stay installed once the fixture is gone.
    ReaderWindowTest::TearDown();
    set_sidebar_grid_factory(std::move(previous_grids_));
    shell::set_panel_factory(std::move(previous_panels_));
    shell::set_sidebar_factory(std::move(previous_sidebars_));
  }

  Sidebar& sidebar(std::size_t index = 0) {
    return dynamic_cast<Sidebar&>(*windows.at(index)->panes().sidebar.behaviour);
  }
  HWND tree(std::size_t index = 0) { return windows.at(index)->panes().sidebar.tree; }

  // Inserts a row for a single verse of John 3, with `value` as the colour of a highlight or the
  // Markdown of a note. It writes past the sidebar, so a window that is already open shows the row
  // only after a refresh.
  void add_row(const char* table, const char* id, std::int64_t verse, const std::string& value) {
    std::string column = std::string(table) == "highlight" ? "color" : "markdown";
    ASSERT_TRUE(store().write([&](Connection& c) {
      return c.run("INSERT INTO " + std::string(table) +
                       "(id, bookId, chapter, verseStart, chapterEnd, verseEnd, " + column +
                       ", createdAt, updatedAt) VALUES (?, 'JHN', 3, ?, 3, ?, ?, "
                       "'2024-01-01 00:00:00.000', '2024-01-01 00:00:00.000')",
                   id, verse, verse, value);
    }));
  }

  NotePanel& note_panel(std::size_t index = 0) {
    return dynamic_cast<NotePanel&>(*windows.at(index)->panes().note.behaviour);
  }
  // A key in the note panel's editor, and the autosave's delay after it.
  void type_in_note(std::string_view text) {
    // Replacing the selection makes the control report a change, as a key would. Moving the clock
    // by the full autosave delay then gives the panel its chance to store the text.
    HWND editor = windows.at(0)->panes().note.control(shell::ids::NOTE_EDITOR);
    std::wstring wide = utf8::to_wide(text);
    SendMessageW(editor, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(wide.c_str()));
    timers.advance(NOTE_AUTOSAVE_MS);
  }

  std::vector<std::shared_ptr<RecordingGrid>> grids;

 private:
  shell::SidebarFactory previous_sidebars_;
  shell::PanelFactory previous_panels_;
  SidebarGridFactory previous_grids_;
};

TEST_F(SidebarWindowTest, RefreshBuildsTheSectionsAndKeepsOnlyTheTestamentsAsTheUserLeftThem) {
  install("kjv");
  add_row("highlight", "h1", 16, "yellow");
  // The note opens with blank lines and a heading mark. Its row should show the first line with
  // content, without the "## ".
  add_row("verse_note", "n1", 17, "\n  \n## For God sent not\nmore");
  open_ready_window();
  reader().open_position({"kjv", "JHN", 3, {}}, std::nullopt, false, false);
  // Twenty recent chapters, one in a version that is gone.
  std::string recent = "[";
  // The first entry names a version that is not installed; its row stays in the list with empty
  // brackets. Of the twenty entries, twelve are shown, in stored order.
  for (int i = 1; i <= 20; ++i) {
    if (i > 1) recent += ',';
    recent += ReadingPosition{i == 1 ? "gone" : "kjv", "GEN", i, {}}.to_json();
  }
  ASSERT_TRUE(save_setting(store(), "reader.recent", recent + "]"));
  // The setting was saved directly in the store, so the sidebar has to be told to read it.
  sidebar().refresh();

  auto rows = tree_rows(tree());
  const TreeRow* favorites = row_named(rows, "Favorites");
  ASSERT_TRUE(favorites);
  EXPECT_TRUE(favorites->expanded);
  EXPECT_EQ(favorites->children, std::vector<std::string>{"(Ctrl+D adds the current chapter)"});
  const TreeRow* recent_row = row_named(rows, "Recent");
  ASSERT_TRUE(recent_row);
  ASSERT_EQ(recent_row->children.size(), 12u);
  EXPECT_TRUE(recent_row->children[0].ends_with("  ()")) << recent_row->children[0];
  EXPECT_EQ(recent_row->children[1], "Genesis 2  (kjv)");
  const TreeRow* highlights = row_named(rows, "Highlights in John");
  ASSERT_TRUE(highlights);
  EXPECT_FALSE(highlights->expanded);
  EXPECT_EQ(highlights->children, std::vector<std::string>{"John 3:16  \u00B7  yellow"});
  const TreeRow* notes = row_named(rows, "Notes in John");
  ASSERT_TRUE(notes);
  EXPECT_TRUE(notes->expanded);
  EXPECT_EQ(notes->children, std::vector<std::string>{"John 3:17 \u2014 For God sent not"});
  ASSERT_TRUE(row_named(rows, "Old Testament") && row_named(rows, "New Testament"));
  EXPECT_TRUE(row_named(rows, "Old Testament")->expanded);
  EXPECT_EQ(row_named(rows, "New Testament")->children, std::vector<std::string>{"John"});
  // Headers count as items too. Favorites gives 1 + 1 with its hint, Recent 1 + 12, Highlights 1 +
  // 1, Notes 1 + 1, and the two testaments 2 headers and a book each: 23 in all.
  EXPECT_EQ(sidebar().items().size(), 1 + 1 + 1 + 12 + 1 + 1 + 1 + 1 + 2 + 1 + 1);
  EXPECT_EQ(sidebar().grid_book(), "JHN");

  // The user opens Highlights, closes Notes and the Old Testament: only the last survives.
  auto find_root = [&](std::string_view text) {
    // Looks the handle up in the live tree by its text, and gives null when no root has that name.
    for (HTREEITEM r = next(tree(), TVGN_ROOT, nullptr); r; r = next(tree(), TVGN_NEXT, r)) {
      if (item_text(tree(), r, nullptr) == text) return r;
    }
    return HTREEITEM{};
  };
  SendMessageW(tree(), TVM_EXPAND, TVE_EXPAND,
               reinterpret_cast<LPARAM>(find_root("Highlights in John")));
  SendMessageW(tree(), TVM_EXPAND, TVE_COLLAPSE,
               reinterpret_cast<LPARAM>(find_root("Notes in John")));
  SendMessageW(tree(), TVM_EXPAND, TVE_COLLAPSE,
               reinterpret_cast<LPARAM>(find_root("Old Testament")));
  sidebar().refresh();
  // This assignment replaces the vector that `favorites`, `notes` and the other pointers lead
  // into, so they must not be used from here on.
  rows = tree_rows(tree());
  EXPECT_FALSE(row_named(rows, "Highlights in John")->expanded);
  EXPECT_TRUE(row_named(rows, "Notes in John")->expanded);
  EXPECT_FALSE(row_named(rows, "Old Testament")->expanded);
  EXPECT_TRUE(row_named(rows, "New Testament")->expanded);
}

TEST_F(SidebarWindowTest, AKeyboardSelectedBookOnlyLoadsTheGridAndItsChaptersOpen) {
  install("kjv");
  open_ready_window();
  reader().open_position({"kjv", "JHN", 3, {}}, std::nullopt, false, false);
  ASSERT_EQ(grids.size(), 1u);
  auto rows = tree_rows(tree());
  const TreeRow* old_testament = row_named(rows, "Old Testament");
  ASSERT_TRUE(old_testament && !old_testament->child_items.empty());
  // Opening John has already loaded the grid, so the test compares with the counts from before the
  // selection.
  int loads = grids[0]->loads;
  std::size_t renders_before = renders().size();

  // Selecting by message involves no mouse, so the sidebar should treat it like an arrow key: show
  // the book's chapters and leave the reader alone.
  SendMessageW(tree(), TVM_SELECTITEM, TVGN_CARET,
               reinterpret_cast<LPARAM>(old_testament->child_items[0]));
  shell::testing::pump_messages();
  EXPECT_EQ(grids[0]->loads, loads + 1);
  EXPECT_EQ(grids[0]->chapters(), (std::vector<std::int64_t>{1, 2}));
  // Zero stands for no current chapter, since the reader is in John while the grid shows Genesis.
  EXPECT_EQ(grids[0]->current_chapter(), 0);
  EXPECT_EQ(sidebar().grid_book(), "GEN");
  EXPECT_EQ(reader().current_position()->bookId, "JHN");
  EXPECT_EQ(renders().size(), renders_before);
  EXPECT_EQ(win::get_window_text(windows[0]->panes().sidebar.label), "Genesis");
  EXPECT_EQ(win::get_window_text(windows[0]->panes().sidebar.chapter_grid), "Genesis chapters");

  // A chapter chosen in the grid opens in the reader's version.
  grids[0]->choose(2);
  EXPECT_EQ(reader().current_position(), (ReadingPosition{"kjv", "GEN", 2, {}}));
}

TEST_F(SidebarWindowTest, OpeningItemsMovesTheReader) {
  install("kjv");
  add_row("highlight", "h1", 16, "green");
  open_ready_window();
  // Three moves build the recent list. Ending in Genesis keeps John 3 among the recent chapters
  // while its highlight drops out of the tree.
  reader().open_position({"kjv", "GEN", 1, {}}, std::nullopt, false, false);
  reader().open_position({"kjv", "JHN", 3, {}}, std::nullopt, false, false);
  reader().open_position({"kjv", "GEN", 2, {}}, std::nullopt, false, false);

  // A highlight of another book is no longer listed; a recent chapter is, and opens later.
  const auto& items = sidebar().items();
  // A copy is kept, because opening chapters makes the sidebar list its items anew and a pointer
  // into items() could be left dangling.
  std::optional<SidebarItem> recent_john;
  for (const auto& item : items) {
    if (const auto* r = item.as<SidebarItem::Recent>(); r && r->position.bookId == "JHN") {
      recent_john = item;
    }
  }
  ASSERT_TRUE(recent_john);
  sidebar().open_item_later(*recent_john, false);
  // Opening later means after the current message: the reader must not have moved yet, and moves
  // once the queue is pumped.
  EXPECT_EQ(reader().current_position()->bookId, "GEN");
  shell::testing::pump_messages();
  EXPECT_EQ(reader().current_position(), (ReadingPosition{"kjv", "JHN", 3, {}}));

  // Back in John the highlight is listed and opens its verse with the flash.
  std::optional<SidebarItem> highlight;
  for (const auto& item : sidebar().items()) {
    if (item.as<SidebarItem::Highlight>()) highlight = item;
  }
  ASSERT_TRUE(highlight);
  // The reader leaves John again, so the return has to come from the highlight. Clearing the
  // recorded scripts keeps earlier page renders out of `shown`.
  reader().open_position({"kjv", "GEN", 1, {}}, std::nullopt, false, false);
  runtime.controls.at(0)->scripts.clear();
  sidebar().open_item(*highlight, false);
  auto shown = renders();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(reader().current_position()->bookId, "JHN");
  EXPECT_TRUE(shown.back()["flash"].get<bool>());

  // Hint rows and headers open nothing; an index past the items gives none.
  sidebar().open_item(SidebarItem{SidebarItem::Header{"hint"}}, true);
  EXPECT_EQ(reader().current_position()->bookId, "JHN");
  // A null tree handle gives an empty result, so callers can ask without checking the handle
  // first.
  EXPECT_FALSE(sidebar().item_at(nullptr));
}

// A note clicked in the tree opens in the note panel, in Preview, with the Note inspector shown.
TEST_F(SidebarWindowTest, OpeningANoteShowsItInTheNotePanel) {
  install("kjv");
  add_row("verse_note", "n1", 17, "A note");
  shell::MainWindow& window = open_ready_window();
  reader().open_position({"kjv", "GEN", 1, {}}, std::nullopt, false, false);
  // The item is built by hand while the reader is in Genesis, where the tree lists no notes of
  // John. Opening must work from the item's own fields and not from a row.
  sidebar().open_item(SidebarItem{SidebarItem::Note{"n1", "JHN", 3, 17}}, false);
  EXPECT_EQ(reader().current_position(), (ReadingPosition{"kjv", "JHN", 3, 17}));
  EXPECT_EQ(note_panel().note_id(), "n1");
  EXPECT_TRUE(note_panel().preview());
  EXPECT_TRUE(window.layout_state().inspector_visible);
  EXPECT_EQ(window.layout_state().inspector_mode, shell::InspectorMode::Note);
}

// A refresh keeps the rows of unchanged sections; every row must still lead to its own item.
TEST_F(SidebarWindowTest, AfterAChangeEveryRowStillLeadsToItsItem) {
  install("kjv");
  add_row("highlight", "h1", 16, "yellow");
  add_row("verse_note", "n1", 17, "A note");
  open_ready_window();
  reader().open_position({"kjv", "JHN", 3, {}}, std::nullopt, false, false);
  // Verse 2 sorts before the existing highlight of verse 16 and verse 20 after it. The old row
  // thus moves from first to second place, and a position remembered for it, or for the notes
  // further on, would now lead to the wrong item.
  add_row("highlight", "h0", 2, "green");
  add_row("highlight", "h2", 20, "blue");
  sidebar().refresh();

  std::size_t rows_seen = 0;
  for (const TreeRow& row : tree_rows(tree())) {
    // Counts the root and its children, so that the total can be compared with the number of
    // items.
    rows_seen += 1 + row.child_items.size();
    for (std::size_t i = 0; i < row.child_items.size(); ++i) {
      auto item = sidebar().item_at(row.child_items[i]);
      ASSERT_TRUE(item) << row.children[i];
      if (row.text == "Highlights in John") {
        ASSERT_TRUE(item->as<SidebarItem::Highlight>());
        EXPECT_EQ(item->as<SidebarItem::Highlight>()->verse, (std::array{2, 16, 20}[i]));
      } else if (row.text == "Notes in John") {
        ASSERT_TRUE(item->as<SidebarItem::Note>());
        EXPECT_EQ(item->as<SidebarItem::Note>()->id, "n1");
      } else if (row.text == "New Testament") {
        ASSERT_TRUE(item->as<SidebarItem::Book>());
        EXPECT_EQ(item->as<SidebarItem::Book>()->book.bookId, "JHN");
      }
    }
  }
  // Equal totals mean that no item is left without a row, including those of the sections not
  // looked at above.
  EXPECT_EQ(rows_seen, sidebar().items().size());
  EXPECT_EQ(row_named(tree_rows(tree()), "Highlights in John")->children.size(), 3u);
}

// Without a grid of a test's own, the sidebar's grid is the painted chapter grid in control 1003:
// a click on a cell opens that chapter.
TEST_F(SidebarWindowTest, TheWindowsOwnGridOpensTheChapterClicked) {
  // This must come before the window opens, because that is when the grid is made. TearDown still
  // puts back the factory that SetUp saved.
  set_sidebar_grid_factory({});
  install("kjv");
  open_ready_window();
  reader().open_position({"kjv", "GEN", 1, {}}, std::nullopt, false, false);
  HWND grid = windows[0]->panes().sidebar.chapter_grid;
  ASSERT_TRUE(grid);
  ASSERT_EQ(sidebar().grid()->chapter_count(), 2u);

  ChapterGridGeometry geometry(win::effective_dpi(win::dpi_for_window(grid)));
  RECT client{};
  GetClientRect(grid, &client);
  // The cell of chapter 2 is worked out with the layout class and the grid's own column count, so
  // the click hits it at any resolution. The 3 pixels added below move the point off the cell's
  // border.
  GridRect second = geometry.cell(2, sidebar().grid()->columns(client.right - client.left));
  SendMessageW(grid, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(second.left + 3, second.top + 3));
  // The chapter is checked after the queue has been pumped, which allows for an opening put off
  // until the click has been handled.
  shell::testing::pump_messages();
  EXPECT_EQ(reader().current_position(), (ReadingPosition{"kjv", "GEN", 2, {}}));
}

// However the reader reaches another version (a reference found only there, Back, View ▸
// Version), the version box shows the version being read.
TEST_F(SidebarWindowTest, TheVersionBoxFollowsTheReaderIntoAnotherVersion) {
  install("kjv");
  install("web");
  open_ready_window();
  HWND combo = windows[0]->panes().sidebar.version_combo;
  auto shown_in_box = [&]() -> std::string {
    // Row i of the box stands for version_ids()[i]. With no selection the row is negative and the
    // answer is "none", which no expected id equals.
    auto row = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    const auto& ids = sidebar().version_ids();
    return row >= 0 && static_cast<std::size_t>(row) < ids.size()
               ? ids[static_cast<std::size_t>(row)]
               : "none";
  };
  reader().open_position({"kjv", "JHN", 3, {}}, std::nullopt, false, true);
  ASSERT_EQ(shown_in_box(), "kjv");
  reader().open_position({"web", "GEN", 1, {}}, std::nullopt, false, true);
  EXPECT_EQ(shown_in_box(), "web");
  // Going back returns from Genesis in "web" to John 3 in "kjv", so both the book and the version
  // change. The later switch keeps the book, which is why the grid ends on John.
  reader().go_back();
  ASSERT_EQ(reader().current_version_id(), "kjv");
  EXPECT_EQ(shown_in_box(), "kjv");
  reader().switch_version("web");
  ASSERT_EQ(reader().current_version_id(), "web");
  EXPECT_EQ(shown_in_box(), "web");
  EXPECT_EQ(sidebar().grid_book(), "JHN");
}

// The sidebar's right-click menus with the menu and the prompt played by the test.
class SidebarMenuTest : public SidebarWindowTest {
 protected:
  void SetUp() override {
    SidebarWindowTest::SetUp();
    // The hooks stand in for the popup menu and the text prompt, which would otherwise wait for a
    // user. They read `choice` and `answer` at the moment of the call, so a test sets both before
    // it right-clicks.
    previous_dialogs_ = win::set_popup_seams(win::PopupSeams{
        [this](HWND, HMENU menu) {
          // The texts are copied now, since the menu need not exist after this call returns.
          menus.push_back(menu_texts(menu));
          return choice;
        },
        [this](HWND, std::string_view title, std::string_view prompt, std::string_view initial) {
          prompts.push_back(std::string(title) + "|" + std::string(prompt) + "|" +
                            std::string(initial));
          if (answer == OK_UNCHANGED) return std::optional<std::string>(initial);
          return answer;
        }});
  }
  void TearDown() override {
    // The box sink is restored before the base teardown, and only if a test replaced it; otherwise
    // previous_boxes_ is empty and would be installed instead.
    if (boxes_replaced_) win::set_message_box_sink(std::move(previous_boxes_));
    win::set_popup_seams(std::move(previous_dialogs_));
    SidebarWindowTest::TearDown();
  }

  // Message boxes are recorded as before and answered with `button`.
  void answer_boxes(int button) {
    auto previous = win::set_message_box_sink([this, button](const win::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return button;
    });
    // Only the first call saves what it replaced. A second call gets back this fixture's own
    // lambda, and restoring that would leave a sink pointing at a destroyed test.
    if (!boxes_replaced_) previous_boxes_ = std::move(previous);
    boxes_replaced_ = true;
  }

  // A separator has no text and yields an empty string, so it keeps its place in the expected
  // lists.
  static std::vector<std::string> menu_texts(HMENU menu) {
    std::vector<std::string> texts;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      wchar_t text[64] = {};
      GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
      texts.push_back(utf8::from_utf16(reinterpret_cast<const char16_t*>(text)));
    }
    return texts;
  }

  // A right-click with the pointer over the child `child` of the root item `root`.
  void right_click(std::size_t window, std::string_view root, std::size_t child) {
    auto rows = tree_rows(tree(window));
    const TreeRow* row = row_named(rows, root);
    ASSERT_TRUE(row && child < row->child_items.size()) << root;
    // TVM_GETITEMRECT takes the item's handle in the first bytes of the very RECT it fills in.
    // TRUE asks for the text part alone. The message fails for an item that is not visible, so the
    // root must be expanded.
    RECT rect{};
    *reinterpret_cast<HTREEITEM*>(&rect) = row->child_items[child];
    ASSERT_TRUE(SendMessageW(tree(window), TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect)));
    POINT point{rect.left + 2, (rect.top + rect.bottom) / 2};
    ClientToScreen(tree(window), &point);
    // A right-click notification carries no position, so the real pointer is placed over the row
    // for the sidebar to find.
    SetCursorPos(point.x, point.y);
    NMHDR header{tree(window), 1002, static_cast<UINT>(NM_RCLICK)};
    // An answer of 1 says the click was dealt with and keeps the tree from going on with its own
    // handling.
    EXPECT_EQ(SendMessageW(windows.at(window)->hwnd(), WM_NOTIFY, 1002,
                           reinterpret_cast<LPARAM>(&header)),
              1);
    shell::testing::pump_messages();
  }
  std::vector<std::string> favorite_rows(std::size_t window) {
    // The section exists even without favorites, when it holds the hint row. The children are
    // copied out before the temporary snapshot is destroyed.
    return row_named(tree_rows(tree(window)), "Favorites")->children;
  }

  // The prompt confirmed with the text it was given.
  static constexpr const char* OK_UNCHANGED = "\x01ok";
  // The menu command to pick, numbered from 1 in menu order without counting separators; 0 means
  // the menu was dismissed.
  int choice = 0;
  // What the prompt returns; empty means it was cancelled.
  std::optional<std::string> answer;
  std::vector<std::vector<std::string>> menus;
  std::vector<std::string> prompts;

 private:
  win::PopupSeams previous_dialogs_;
  win::MessageBoxSink previous_boxes_;
  bool boxes_replaced_ = false;
};

TEST_F(SidebarMenuTest, FavouriteCommandsChangeTheStoreAndEverySidebar) {
  install("kjv");
  for (auto [book, chapter] : {std::pair{"GEN", 1}, {"GEN", 2}, {"JHN", 3}}) {
    ASSERT_TRUE(toggle_chapter_favorite(store(), book, chapter));
  }
  open_ready_window();
  open_ready_window();
  reader().open_position({"kjv", "JHN", 3, {}}, std::nullopt, false, false);
  const std::vector<std::string> start = {"Genesis 1", "Genesis 2", "John 3"};
  ASSERT_EQ(favorite_rows(0), start);

  struct Case {
    const char* what;
    int command;
    std::size_t row;
    std::optional<std::string> answer;
    std::vector<std::string> expected;
  };
  // Each case starts from the list the one before left, so their order matters. Moving row 0 down
  // gives Genesis 2, Genesis 1, John 3; moving row 2 up then gives Genesis 2, John 3, Genesis 1. A
  // new label is trimmed, and one of nothing but blanks removes the label, while cancelling leaves
  // it.
  const Case cases[] = {
      {"dismissed", 0, 0, {}, start},
      {"up on the first", 3, 0, {}, start},
      {"down on the last", 4, 2, {}, start},
      {"down", 4, 0, {}, {"Genesis 2", "Genesis 1", "John 3"}},
      {"up", 3, 2, {}, {"Genesis 2", "John 3", "Genesis 1"}},
      {"rename unlabelled, OK", 2, 0, OK_UNCHANGED, {"Genesis 2", "John 3", "Genesis 1"}},
      {"rename", 2, 0, "  Creation\t", {"Creation (Genesis 2)", "John 3", "Genesis 1"}},
      {"rename labelled, OK", 2, 0, OK_UNCHANGED, {"Creation (Genesis 2)", "John 3", "Genesis 1"}},
      {"rename cancelled", 2, 0, std::nullopt, {"Creation (Genesis 2)", "John 3", "Genesis 1"}},
      {"rename to blanks", 2, 0, "   ", {"Genesis 2", "John 3", "Genesis 1"}},
      {"remove", 5, 1, {}, {"Genesis 2", "Genesis 1"}},
  };
  std::size_t step = 0;
  for (const Case& c : cases) {
    choice = c.command;
    answer = c.answer;
    // The cases alternate between the two windows, and both trees are checked each time, so a
    // change must also reach the window it was not made in.
    right_click(step++ % 2, "Favorites", c.row);
    EXPECT_EQ(favorite_rows(0), c.expected) << c.what;
    EXPECT_EQ(favorite_rows(1), c.expected) << c.what;
    std::vector<std::string> stored;
    std::vector<Favorite> listed = list_favorites(store()).value();
    // The store is compared as well, since a tree could show an order that was never saved.
    for (const Favorite& f : listed) stored.push_back(f.display_title());
    EXPECT_EQ(stored, c.expected) << c.what;
  }
  EXPECT_EQ(menus.at(0), (std::vector<std::string>{"Open", "Rename\u2026", "Move Up", "Move Down",
                                                   "", "Remove from Favorites"}));
  // Prefilled with the label alone, empty without one.
  EXPECT_EQ(prompts, (std::vector<std::string>{"Rename Favorite|Label:|", "Rename Favorite|Label:|",
                                               "Rename Favorite|Label:|Creation",
                                               "Rename Favorite|Label:|Creation",
                                               "Rename Favorite|Label:|Creation"}));
  EXPECT_FALSE(list_favorites(store()).value().at(0).label) << "blanks cleared the label";
  // Removing John 3, the chapter on screen, took the star off (in the window used, the first).
  EXPECT_EQ(win::get_window_text(windows[0]->toolbar_button(shell::ids::FAVORITE)), "\uE734");

  choice = 1;
  // Row 1 is now Genesis 1, and the first window is still in John 3, so the position shows that
  // the row opened.
  right_click(0, "Favorites", 1);
  EXPECT_EQ(reader().current_position(), (ReadingPosition{"kjv", "GEN", 1, {}}));
}

// The label typed into the prompt is never dropped unsaid: not when another window removed the
// favorite while the prompt was up, nor when the store refuses it. A prompt confirmed unchanged
// leaves a label given meanwhile in another window.
TEST_F(SidebarMenuTest, ARenameThatCannotBeStoredSaysWhy) {
  install("kjv");
  ASSERT_TRUE(toggle_chapter_favorite(store(), "GEN", 1));
  open_ready_window();
  open_ready_window();
  reader().open_position({"kjv", "JHN", 3, {}}, std::nullopt, false, false);
  // The setter returns the hooks it replaced, so renamed_meanwhile holds the fixture's own, not
  // the ones defined here. They go back before the next part installs its pair.
  auto renamed_meanwhile = win::set_popup_seams(win::PopupSeams{
      [this](HWND, HMENU) { return choice; },
      [this](HWND, std::string_view, std::string_view, std::string_view initial) {
        std::string id = list_favorites(store()).value().at(0).id;
        EXPECT_TRUE(rename_favorite(store(), id, "Elsewhere"));
        // Hands back the empty label the prompt was opened with. Storing it as it stands would
        // wipe out "Elsewhere", so the rename has to notice that nothing was changed.
        return std::optional<std::string>(initial);
      }});
  choice = 2;
  boxes.clear();
  right_click(0, "Favorites", 0);
  EXPECT_EQ(list_favorites(store()).value().at(0).label, "Elsewhere");
  EXPECT_TRUE(boxes.empty());
  win::set_popup_seams(std::move(renamed_meanwhile));

  auto previous = win::set_popup_seams(win::PopupSeams{
      [this](HWND, HMENU) { return choice; },
      [this](HWND, std::string_view, std::string_view, std::string_view) {
        // The other window removes it while this prompt is up.
        std::string id = list_favorites(store()).value().at(0).id;
        EXPECT_TRUE(delete_favorite(store(), id));
        // This runs while the first window is still waiting for its prompt. The rename then goes
        // on with an id that no longer exists in the store.
        windows[1]->panes().sidebar.behaviour->refresh();
        return std::optional<std::string>("Creation");
      }});
  choice = 2;
  boxes.clear();
  right_click(0, "Favorites", 0);
  win::set_popup_seams(std::move(previous));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "This favorite was removed in another window, so the new label was not saved.");
  EXPECT_TRUE(list_favorites(store()).value().empty());
  // The window that asked must also drop the stale row, not just report the loss.
  EXPECT_EQ(favorite_rows(0), std::vector<std::string>{"(Ctrl+D adds the current chapter)"});

  ASSERT_TRUE(toggle_chapter_favorite(store(), "GEN", 1));
  sidebar().refresh();
  // The trigger aborts every update of the table. Reading still works, so the prompt opens as
  // usual and the failure comes when the label is stored.
  ASSERT_TRUE(store().write([](Connection& c) {
    return c.exec(
        "CREATE TRIGGER refuse_rename BEFORE UPDATE ON favorite BEGIN "
        "SELECT RAISE(ABORT, 'disk is full'); END;");
  }));
  answer = "Creation";
  boxes.clear();
  right_click(0, "Favorites", 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].starts_with("Could not update favorites: ")) << boxes[0];
  EXPECT_FALSE(list_favorites(store()).value().at(0).label);
}

// A favourite command that cannot read or write says so and changes nothing; above all a rename
// whose list could not be read must not open empty and clear the label on OK.
TEST_F(SidebarMenuTest, FailedFavouriteCommandsSaySoAndChangeNothing) {
  install("kjv");
  for (auto [book, chapter] : {std::pair{"GEN", 1}, {"GEN", 2}}) {
    ASSERT_TRUE(toggle_chapter_favorite(store(), book, chapter));
  }
  std::string first = list_favorites(store()).value().at(0).id;
  ASSERT_TRUE(rename_favorite(store(), first, "Creation"));
  open_ready_window();
  reader().open_position({"kjv", "JHN", 3, {}}, std::nullopt, false, false);
  // Collects the messages and answers them with OK, so a command that fails does not wait for a
  // user.
  answer_boxes(IDOK);
  const std::vector<std::string> start = {"Creation (Genesis 1)", "Genesis 2"};
  auto stored = [this] {
    std::vector<std::string> titles;
    std::vector<Favorite> listed = list_favorites(store()).value();
    for (const Favorite& f : listed) titles.push_back(f.display_title());
    return titles;
  };
  ASSERT_EQ(stored(), start);
  // `reader` chooses the connection: true runs the statement through store().read(), false through
  // store().write(). A temporary view is visible only on the connection that made it, so it has to
  // be created and dropped on the reading side.
  auto run_sql = [this](bool reader, const char* sql) {
    auto on = [sql](Connection& c) { return c.exec(sql); };
    ASSERT_TRUE(reader ? store().read(on) : store().write(on)) << sql;
  };

  // The list cannot be read: no prompt, no write.
  run_sql(true,
          "CREATE TEMP VIEW favorite AS SELECT * FROM main.favorite "
          "WHERE abs(-9223372036854775808) > 0");
  // Rename, Move Up and Move Down. In SQLite a temporary view hides the table of the same name,
  // and abs() of the smallest 64-bit integer raises an overflow error, so any read of the list
  // fails.
  for (int command : {2, 3, 4}) {
    choice = command;
    answer = OK_UNCHANGED;
    boxes.clear();
    prompts.clear();
    // The row is still in the tree from before the view was made. Moving the last row down would
    // normally change nothing and say nothing, but here it too must report that the list could not
    // be read.
    right_click(0, "Favorites", 1);
    EXPECT_TRUE(prompts.empty()) << command;
    ASSERT_EQ(boxes.size(), 1u) << command;
    EXPECT_TRUE(boxes[0].starts_with("Could not update favorites: ")) << boxes[0];
    // The view has to go before stored() can read the real table. It is made again after the
    // refresh, so that the next command meets the same failure with its rows in the tree.
    run_sql(true, "DROP VIEW temp.favorite");
    EXPECT_EQ(stored(), start) << command;
    sidebar().refresh();
    run_sql(true,
            "CREATE TEMP VIEW favorite AS SELECT * FROM main.favorite "
            "WHERE abs(-9223372036854775808) > 0");
  }
  run_sql(true, "DROP VIEW temp.favorite");
  sidebar().refresh();

  // The writes fail.
  run_sql(false,
          "CREATE TRIGGER refuse_update BEFORE UPDATE ON favorite BEGIN "
          "SELECT RAISE(ABORT, 'disk is full'); END;"
          "CREATE TRIGGER refuse_delete BEFORE DELETE ON favorite BEGIN "
          "SELECT RAISE(ABORT, 'disk is full'); END;"
          "CREATE TRIGGER refuse_insert BEFORE INSERT ON favorite BEGIN "
          "SELECT RAISE(ABORT, 'disk is full'); END;");
  struct Case {
    int command;
    std::size_t row;
    std::optional<std::string> answer;
  };
  // Each command here needs a write: a new label, the first row down, the second row up, and a
  // removal. A move past either end would not reach the triggers.
  for (const Case& c : {Case{2, 0, "Light"}, Case{4, 0, {}}, Case{3, 1, {}}, Case{5, 0, {}}}) {
    choice = c.command;
    answer = c.answer;
    boxes.clear();
    right_click(0, "Favorites", c.row);
    ASSERT_EQ(boxes.size(), 1u) << c.command;
    EXPECT_TRUE(boxes[0].starts_with("Could not update favorites: ")) << boxes[0];
    EXPECT_EQ(stored(), start) << c.command;
    EXPECT_EQ(favorite_rows(0), start) << c.command;
  }
  boxes.clear();
  choice = 2;
  // The grid shows John, whose chapter 3 is not a favorite, so command 2 adds it and runs into the
  // trigger on inserts.
  sidebar().on_grid_context_menu(3);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].starts_with("Could not update favorites: ")) << boxes[0];
  EXPECT_EQ(stored(), start);
}

TEST_F(SidebarMenuTest, NotesAskBeforeDeletingAndBooksOpenTheirFirstChapter) {
  install("kjv");
  add_row("verse_note", "n1", 17, "A note");
  open_ready_window();
  reader().open_position({"kjv", "JHN", 3, {}}, std::nullopt, false, false);

  boxes.clear();
  choice = 2;
  // Answering Cancel must leave the note in the store. The sink keeps adding to `boxes`, so the
  // messages of the following steps pile up behind this one.
  answer_boxes(IDCANCEL);
  right_click(0, "Notes in John", 0);
  EXPECT_EQ(menus.back(), (std::vector<std::string>{"Open Note", "Delete Note\u2026"}));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Delete this note? This cannot be undone.");
  EXPECT_TRUE(note_by_id(store(), "n1").value());
  answer_boxes(IDOK);
  // A delete that fails says so and changes nothing.
  ASSERT_TRUE(store().write([](Connection& c) {
    return c.exec(
        "CREATE TRIGGER refuse_delete BEFORE DELETE ON verse_note BEGIN "
        "SELECT RAISE(ABORT, 'disk is full'); END;");
  }));
  right_click(0, "Notes in John", 0);
  // The cancelled question, the confirmed question and the error make three.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_TRUE(boxes[2].starts_with("Could not delete the note: ")) << boxes[2];
  EXPECT_TRUE(note_by_id(store(), "n1").value());
  // The next delete has to succeed, so the trigger is removed again.
  ASSERT_TRUE(store().write([](Connection& c) { return c.exec("DROP TRIGGER refuse_delete"); }));

  // The note open in the note panel goes with the delete: the next key stores nothing.
  note_panel().open_note("n1");
  // The panel is put in editing mode with the note loaded, so the delete happens under an editor
  // that could still save.
  note_panel().set_preview(false);
  right_click(0, "Notes in John", 0);
  EXPECT_FALSE(note_by_id(store(), "n1").value());
  // It was the last note in the book, so its section disappears too and does not stay as an empty
  // header.
  EXPECT_FALSE(row_named(tree_rows(tree()), "Notes in John"));
  EXPECT_FALSE(note_panel().note_id());
  // Waits past the autosave delay. The checks after it rule out both ways of bringing text back:
  // storing n1 again, or saving a new note on John 3.
  type_in_note("more");
  EXPECT_FALSE(note_by_id(store(), "n1").value());
  EXPECT_TRUE(notes_in_books(store(), std::vector<ChapterRef>{{"JHN", 3}}).value().empty());

  // A book: its only item opens its first stored chapter.
  choice = 1;
  right_click(0, "Old Testament", 0);
  EXPECT_EQ(menus.back(), std::vector<std::string>{"Open First Chapter"});
  EXPECT_EQ(reader().current_position(), (ReadingPosition{"kjv", "GEN", 1, {}}));

  // Other rows have no menu.
  std::size_t shown = menus.size();
  // Shows that the count grows by one for a row with a menu, so that the unchanged count after the
  // hint row means something.
  right_click(0, "Old Testament", 0);  // still a book
  ASSERT_EQ(menus.size(), shown + 1);
  right_click(0, "Favorites", 0);  // the hint row
  EXPECT_EQ(menus.size(), shown + 1);
}

TEST_F(SidebarMenuTest, TheGridsMenuOpensAChapterOrTogglesItsFavourite) {
  install("kjv");
  open_ready_window();
  reader().open_position({"kjv", "GEN", 1, {}}, std::nullopt, false, false);
  ASSERT_EQ(sidebar().grid_book(), "GEN");

  choice = 2;
  // Called directly with the chapter number, so no pointer position or painted cell is needed.
  // Command 2 toggles: its text follows the store, so the first call adds Genesis 2 and the
  // second, with the same choice, removes it.
  sidebar().on_grid_context_menu(2);
  EXPECT_EQ(menus.back(), (std::vector<std::string>{"Open", "Add to Favorites"}));
  EXPECT_TRUE(favorite_for_chapter(store(), "GEN", 2).value());
  EXPECT_EQ(favorite_rows(0), std::vector<std::string>{"Genesis 2"});
  sidebar().on_grid_context_menu(2);
  EXPECT_EQ(menus.back(), (std::vector<std::string>{"Open", "Remove from Favorites"}));
  EXPECT_FALSE(favorite_for_chapter(store(), "GEN", 2).value());

  choice = 1;
  sidebar().on_grid_context_menu(2);
  EXPECT_EQ(reader().current_position(), (ReadingPosition{"kjv", "GEN", 2, {}}));
}

TEST_F(SidebarMenuTest, EnterAndDoubleClickOpenWhatTheArrowKeysOnlySelected) {
  install("kjv");
  open_ready_window();
  // The recent list puts the newest first. After these two moves Genesis 2 is row 0 and John 3 is
  // row 1, the row selected below.
  reader().open_position({"kjv", "JHN", 3, {}}, std::nullopt, false, false);
  reader().open_position({"kjv", "GEN", 2, {}}, std::nullopt, false, false);
  HWND hwnd = windows[0]->hwnd();
  auto rows = tree_rows(tree());
  const TreeRow* recent = row_named(rows, "Recent");
  ASSERT_TRUE(recent && recent->children.size() >= 2);
  auto key = [&](WORD vk) {
    // Sends the tree's key notification to the main window. The result is 1 when the sidebar used
    // the key and 0 when the tree should handle it.
    NMTVKEYDOWN down{{tree(), 1002, static_cast<UINT>(TVN_KEYDOWN)}, vk, 0};
    return SendMessageW(hwnd, WM_NOTIFY, 1002, reinterpret_cast<LPARAM>(&down));
  };

  // A recent chapter selected from the keyboard stays where it is; Enter opens it.
  SendMessageW(tree(), TVM_SELECTITEM, TVGN_CARET,
               reinterpret_cast<LPARAM>(recent->child_items[1]));
  shell::testing::pump_messages();
  // The queue has been pumped, so an opening put off by the selection would have shown by now.
  EXPECT_EQ(reader().current_position()->bookId, "GEN");
  EXPECT_EQ(key(VK_RETURN), 1);
  shell::testing::pump_messages();
  EXPECT_EQ(reader().current_position(), (ReadingPosition{"kjv", "JHN", 3, {}}));

  // A book double-clicked opens its first chapter.
  rows = tree_rows(tree());
  SendMessageW(tree(), TVM_SELECTITEM, TVGN_CARET,
               reinterpret_cast<LPARAM>(row_named(rows, "Old Testament")->child_items[0]));
  // The notification names no item, so the book has to be selected beforehand for the sidebar to
  // know what was double-clicked.
  NMHDR header{tree(), 1002, static_cast<UINT>(NM_DBLCLK)};
  SendMessageW(hwnd, WM_NOTIFY, 1002, reinterpret_cast<LPARAM>(&header));
  shell::testing::pump_messages();
  EXPECT_EQ(reader().current_position(), (ReadingPosition{"kjv", "GEN", 1, {}}));
  // Other keys are left to the tree.
  EXPECT_EQ(key(VK_DOWN), 0);
}

TEST(SwapFavoriteEntries, SwapsTwoEntriesAndRefusesAnIndexPastTheList) {
  std::vector<std::string> ids = {"a", "b", "c"};
  swap_favorite_entries(ids, 0, 2);
  // Index 1 is valid but 3 equals the size of the list, one past the last entry. One bad index is
  // enough for the swap to throw, so it never reaches outside the vector.
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_THROW(swap_favorite_entries(ids, 1, 3), InternalFailure);
}

}  // namespace
}  // namespace corvanel::panels
