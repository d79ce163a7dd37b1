/*
 * Checks searching from the text functions up to the pixels of a drawn result. In the window tests
 * a query goes into the edit control, and the search runs when the test clock passes the typing
 * delay, when the target changes, or at once through run_search(). The outcome is then read from
 * three places that must agree: results(), the list control and the status text. Opening a row
 * moves the reader, and for a note the note panel too, so a window must be open before a test
 * touches any control.
 */
#include "panels/search_view.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include "kit/test_window.h"
#include "panels/panels_window_fixture.h"
#include "scripture/annotations.h"
#include "scripture/note_save.h"

namespace corvanel::panels {
namespace {

using shell::ids::SEARCH_COUNT;
using shell::ids::SEARCH_QUERY;
using shell::ids::SEARCH_RESULTS;
using shell::ids::SEARCH_TARGET;

TEST(SearchViewTextTest, StatusCountsWhatTheTargetSearched) {
  struct Case {
    SearchTarget target;
    std::int64_t verses;
    std::size_t notes;
    double ms;
    const char* expected;
  };
  const Case cases[] = {
      {SearchTarget::Scripture, 1, 0, 8.2, "1 verse \u00B7 8 ms"},
      {SearchTarget::All, 12, 3, 45.4, "12 verses \u00B7 3 notes \u00B7 45 ms"},
      {SearchTarget::All, 0, 1, 0.6, "0 verses \u00B7 1 note \u00B7 1 ms"},
      {SearchTarget::Notes, 7, 0, 5.0, "0 notes \u00B7 5 ms"},
      {SearchTarget::Studies, 0, 2, 5.0, "2 notes \u00B7 5 ms"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(search_status_text(c.target, c.verses, c.notes, c.ms), c.expected);
  }
}

TEST(SearchViewTextTest, RowsShowReferenceKindAndUnmarkedSnippet) {
  std::vector<VersionRecord> versions(1);
  versions[0].id = "kjv";
  versions[0].abbrev = "KJV";
  // The bytes \x01 and \x02 enclose a match and must not reach the cell. A hex escape swallows
  // every hex digit after it, so a marked word beginning with a to f would need its literal split.
  SearchResult verse{SearchHit{"kjv", "JHN", 3, 16, 3, 16, "God so \x01loved\x02 the world"}};
  EXPECT_EQ(result_cells(verse, versions),
            (std::vector<std::string>{"John 3:16", "KJV", "God so loved the world"}));
  // A hit whose version is not in the list keeps its row and gets a blank version cell.
  SearchResult unknown{SearchHit{"gone", "GEN", 1, 1, 1, 1, "x"}};
  EXPECT_EQ(result_cells(unknown, versions)[1], "");

  struct Case {
    NotesSearchHit hit;
    std::vector<std::string> expected;
  };
  // An empty title falls back to the kind with a capital, so an untitled favorite reads
  // "Favorite". An unknown kind is still named in the first cell but leaves the second blank, and
  // an empty kind gives blanks instead of failing on its missing first letter.
  const Case cases[] = {
      {{"note", "n1", "", "my \x01note\x02"}, {"Note", "Note", "my note"}},
      {{"study", "s1", "Grace", "b"}, {"Grace", "Study", "b"}},
      {{"favorite", "f1", "", ""}, {"Favorite", "Favorite", ""}},
      {{"story", "v:1", "Lost sheep", ""}, {"Lost sheep", "Story", ""}},
      {{"other", "o", "", ""}, {"Other", "", ""}},
      {{"", "o", "", ""}, {"", "", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(result_cells({c.hit}, versions), c.expected);
}

// With nothing being read, the current book and current chapter rows widen to the whole Bible, so
// the search still has a scope.
TEST(SearchViewTextTest, CurrentBookAndChapterNeedSomethingBeingRead) {
  SearchQuery query;
  ReadingPlace place{"JHN", 3};
  query.scope = SearchScopeRow::CurrentBook;
  EXPECT_TRUE(std::holds_alternative<SearchScope::WholeBible>(verse_scope_for(query, {}).value));
  EXPECT_EQ(std::get<SearchScope::Book>(verse_scope_for(query, place).value).bookId, "JHN");
  query.scope = SearchScopeRow::CurrentChapter;
  EXPECT_TRUE(std::holds_alternative<SearchScope::WholeBible>(verse_scope_for(query, {}).value));
  EXPECT_EQ(std::get<SearchScope::Chapter>(verse_scope_for(query, place).value).chapter, 3);
  // A combo without a selection reports CB_ERR, which is -1. That and a row past the end, such as
  // 9, fall back to the widest choice.
  EXPECT_EQ(scope_from_row(CB_ERR), SearchScopeRow::WholeBible);
  EXPECT_EQ(target_from_row(9), SearchTarget::All);
}

class SearchViewWindowTest : public testing::PanelsWindowTest {};

// The second change comes at 100 ms and must restart the delay, making the search due at 250 ms.
// Had the first timer kept running, it would have fired at 150 ms, inside the 149 ms step, and the
// checks for an empty status and list would fail.
TEST_F(SearchViewWindowTest, TypingSearchesOnce150MsAfterTheLastKey) {
  open_reading_window();
  HWND query = search_control(SEARCH_QUERY);
  type(query, "lov");
  timers.advance(100);
  type(query, "loved");
  timers.advance(149);
  EXPECT_EQ(text_of(search_control(SEARCH_COUNT)), "");
  EXPECT_TRUE(search().results().empty());
  timers.advance(1);
  // The elapsed time differs from run to run, so the comparison stops before the milliseconds.
  EXPECT_TRUE(text_of(search_control(SEARCH_COUNT)).starts_with("1 verse \u00B7 0 notes \u00B7 "));
  EXPECT_EQ(list_rows(search_control(SEARCH_RESULTS), 0), std::vector<std::string>{"John 3:16"});
  EXPECT_FALSE(timers.running(windows[0]->hwnd(), SEARCH_DEBOUNCE_TIMER_ID));

  // A blank query empties the list and the status.
  type(query, "   ");
  // Clearing goes through the same delay as a search.
  timers.advance(150);
  EXPECT_EQ(text_of(search_control(SEARCH_COUNT)), "");
  EXPECT_EQ(ListView_GetItemCount(search_control(SEARCH_RESULTS)), 0);
}

TEST_F(SearchViewWindowTest, ClickingAVerseOpensItInTheReader) {
  shell::MainWindow& window = open_reading_window();
  // The reader was left in John 3, so it is moved to Genesis first; arriving at John 3:16 can then
  // only come from the click.
  reader().open_position({"kjv", "GEN", 1, {}}, std::nullopt, false, true);
  window.select_view(shell::ViewTab::Search);
  type(search_control(SEARCH_QUERY), "loved");
  search().run_search();
  ASSERT_EQ(search().results().size(), 1u);

  // The list's click notification is built by hand and sent to the main window. iItem carries the
  // clicked row, so no pointer position is involved.
  NMITEMACTIVATE click{};
  click.hdr = {search_control(SEARCH_RESULTS), static_cast<UINT_PTR>(SEARCH_RESULTS),
               static_cast<UINT>(NM_CLICK)};
  click.iItem = 0;
  SendMessageW(window.hwnd(), WM_NOTIFY, SEARCH_RESULTS, reinterpret_cast<LPARAM>(&click));
  auto at = reader().current_position();
  ASSERT_TRUE(at);
  EXPECT_EQ(at->bookId, "JHN");
  EXPECT_EQ(at->chapter, 3);
  EXPECT_EQ(at->verse, 16);
  EXPECT_EQ(window.layout_state().view, shell::ViewTab::Read);
}

TEST_F(SearchViewWindowTest, ANoteHitOpensTheNoteInTheNotePanel) {
  shell::MainWindow& window = open_reading_window();
  auto id = save_note_text(store(), std::nullopt, VerseRange{"GEN", 1, 2, 1, 2},
                           "without form and shepherdless", "2026-01-01 00:00:00.000");
  ASSERT_TRUE(id);
  // The enum value doubles as the combo row, so the order of the rows must follow SearchTarget.
  choose(search_control(SEARCH_TARGET), static_cast<int>(SearchTarget::Notes));
  type(search_control(SEARCH_QUERY), "shepherdless");
  search().run_search();
  EXPECT_TRUE(text_of(search_control(SEARCH_COUNT)).starts_with("1 note \u00B7 "));
  EXPECT_EQ(list_rows(search_control(SEARCH_RESULTS), 1), std::vector<std::string>{"Note"});

  search().open_result(0);
  EXPECT_EQ(reader().current_position()->bookId, "GEN");
  EXPECT_EQ(note().note_id(), *id);
  EXPECT_TRUE(window.layout_state().inspector_visible);
  EXPECT_EQ(window.layout_state().inspector_mode, shell::InspectorMode::Note);

  // Studies only: the note is not listed.
  choose(search_control(SEARCH_TARGET), static_cast<int>(SearchTarget::Studies));
  // Neither the clock nor run_search() is used here: choosing another target must search at once,
  // with the query still in the box.
  EXPECT_TRUE(text_of(search_control(SEARCH_COUNT)).starts_with("0 notes \u00B7 "));
  EXPECT_TRUE(search().results().empty());
}

TEST_F(SearchViewWindowTest, AStoreErrorIsReportedInTheStatusWithAnEmptyList) {
  open_reading_window();
  type(search_control(SEARCH_QUERY), "loved");
  search().run_search();
  ASSERT_EQ(search().results().size(), 1u);
  // The default target includes notes, so losing their index fails the whole search, although the
  // verse search found a row a moment ago. That earlier row must disappear as well.
  ASSERT_TRUE(store().write([](Connection& c) { return c.exec("DROP TABLE notes_fts"); }));
  search().run_search();
  std::string status = text_of(search_control(SEARCH_COUNT));
  EXPECT_TRUE(status.starts_with("Couldn't understand that search. Check quotes and AND/OR/NOT. ("))
      << status;
  EXPECT_NE(status.find("notes_fts"), std::string::npos) << status;
  EXPECT_TRUE(status.ends_with(")"));
  EXPECT_TRUE(search().results().empty());
  EXPECT_EQ(ListView_GetItemCount(search_control(SEARCH_RESULTS)), 0);
}

// The text cell drawn into a bitmap: each run starts where the one before ended, as measured in
// the font it is drawn in (the match in bold), its trailing blanks included. A match's fill shows
// where its run lies; the letters before a blank must end where the measure says, so the blank
// shows between them and the next run.
TEST_F(SearchViewWindowTest, EachRunOfTheTextCellStartsWhereTheOneBeforeEnded) {
  VersionRecord luke = corvanel::testing::test_version("lk", "Luke");
  using corvanel::testing::test_chapter;
  corvanel::testing::install_bible(
      store(), luke,
      {corvanel::testing::test_book(
          "LUK", "Luke",
          {test_chapter("LUK", 2,
                        {"And it came to pass in those days, that there went out a decree from "
                         "C\u00E6sar Augustus, that all the world should be taxed."}),
           test_chapter("LUK", 3,
                        {"Now in the fifteenth year of the reign of Tiberius C\u00E6sar, Pontius "
                         "Pilate being governor of Jud\u00E6a, and Herod being tetrarch of "
                         "Galilee."}),
           test_chapter("LUK", 20,
                        {"Is it lawful for us to give tribute unto C\u00E6sar, or no? Render "
                         "unto C\u00E6sar the things which be C\u00E6sar\u2019s."})})});
  shell::MainWindow& window = open_ready_window();
  reader().open_position({"lk", "LUK", 2, {}}, std::nullopt, false, true);
  window.select_view(shell::ViewTab::Search);
  type(search_control(SEARCH_QUERY), "Caesar");
  search().run_search();
  ASSERT_EQ(search().results().size(), 3u);

  HWND list = search_control(SEARCH_RESULTS);
  RECT client{};
  GetClientRect(list, &client);
  auto list_font = reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0));
  HFONT bold_font = window.panes().search.bold_font.get();
  ASSERT_TRUE(list_font && bold_font);
  // Pixels are compared exactly, so this must equal the colour the view fills a match with.
  const COLORREF fill = RGB(255, 240, 128);
  auto measure = [](HDC dc, HFONT font, std::string_view text) {
    HGDIOBJ old = SelectObject(dc, font);
    std::wstring wide = utf8::to_wide(text);
    SIZE size{};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    SelectObject(dc, old);
    return static_cast<int>(size.cx);
  };
  for (std::size_t row = 0; row < search().results().size(); ++row) {
    const auto& snippet = std::get<SearchHit>(search().results()[row].value).snip;
    // The bitmap is as large as the list's client area, so cell rectangles reported by the list
    // can be used on it unchanged.
    win::test::Canvas canvas(client.right, client.bottom);
    NMLVCUSTOMDRAW draw{};
    draw.nmcd.hdr = {list, static_cast<UINT_PTR>(SEARCH_RESULTS), static_cast<UINT>(NM_CUSTOMDRAW)};
    draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
    draw.nmcd.hdc = canvas.dc();
    draw.nmcd.dwItemSpec = row;
    draw.iSubItem = 2;
    // CDRF_SKIPDEFAULT tells the list that the cell is already painted. With another answer the
    // canvas could be blank and the measurements below meaningless.
    ASSERT_EQ(
        SendMessageW(window.hwnd(), WM_NOTIFY, SEARCH_RESULTS, reinterpret_cast<LPARAM>(&draw)),
        CDRF_SKIPDEFAULT);

    RECT cell{};
    ListView_GetSubItemRect(list, static_cast<int>(row), 2, LVIR_BOUNDS, &cell);
    // The text starts after a margin that grows with the resolution: 6 pixels at 96 dpi, 9 at 144.
    // It must match the margin used in drawing, since every later run is placed from it.
    int x = cell.left + win::dpi_for_window(list) / 16;
    int fills = 0;
    // The last column of the letters (dark pixels) in [from, to).
    auto last_ink = [&](int from, int to) {
      int last = -1;
      for (int column = from; column < to; ++column) {
        for (int y = cell.top; y < cell.bottom; ++y) {
          // Red alone tells letters from fill: the highlight has red 255, so a filled background
          // is not taken for ink.
          if (GetRValue(canvas.pixel(column, y)) < 128) last = column;
        }
      }
      return last;
    };
    for (SnippetRun run : split_snippet_marks(snippet)) {
      if (x >= cell.right) break;
      HFONT font = run.highlighted ? bold_font : list_font;
      int width = measure(canvas.dc(), font, run.text);
      int end = std::min<int>(x + width, cell.right);
      std::string letters = run.text.substr(0, run.text.find_last_not_of(' ') + 1);
      // A run cut off by the cell's edge has no visible end, so its blank cannot be checked.
      if (letters.size() < run.text.size() && end < cell.right) {
        int letters_end = x + measure(canvas.dc(), font, letters);
        int ink = last_ink(x, end);
        EXPECT_LE(ink, letters_end) << "row " << row << ": [" << run.text << "]";
        // Three pixels of slack allow for the empty space a glyph may have on its right.
        EXPECT_GE(ink, letters_end - 3) << "row " << row << ": [" << run.text << "]";
      }
      if (run.highlighted) {
        ++fills;
        int y = cell.top + 2;  // the fill's first row, above the letters
        // The fill must cover x up to but not including `end`: the pixels just outside differ and
        // the first and last inside match, so a shift of a single pixel is caught.
        EXPECT_NE(canvas.pixel(x - 1, y), fill) << "row " << row << ": " << run.text;
        EXPECT_EQ(canvas.pixel(x, y), fill) << "row " << row << ": " << run.text;
        EXPECT_EQ(canvas.pixel(end - 1, y), fill) << "row " << row << ": " << run.text;
        EXPECT_NE(canvas.pixel(end, y), fill) << "row " << row << ": " << run.text;
      }
      // Advances by the full width, not the clipped one, so a run cut at the edge ends the loop on
      // the next pass.
      x += width;
    }
    // Without this, a row drawn or split with no match would pass all the checks above.
    EXPECT_GE(fills, 1) << snippet;
  }
}

}  // namespace
}  // namespace corvanel::panels
