#include "panels/search_view.h"

#include <commctrl.h>
#include <gtest/gtest.h>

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
  SearchResult verse{SearchHit{"kjv", "JHN", 3, 16, 3, 16, "God so \x01loved\x02 the world"}};
  EXPECT_EQ(result_cells(verse, versions),
            (std::vector<std::string>{"John 3:16", "KJV", "God so loved the world"}));
  SearchResult unknown{SearchHit{"gone", "GEN", 1, 1, 1, 1, "x"}};
  EXPECT_EQ(result_cells(unknown, versions)[1], "");

  struct Case {
    NotesSearchHit hit;
    std::vector<std::string> expected;
  };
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

TEST(SearchViewTextTest, CurrentBookAndChapterNeedSomethingBeingRead) {
  SearchQuery query;
  ReadingPlace place{"JHN", 3};
  query.scope = SearchScopeRow::CurrentBook;
  EXPECT_TRUE(std::holds_alternative<SearchScope::WholeBible>(verse_scope_for(query, {}).value));
  EXPECT_EQ(std::get<SearchScope::Book>(verse_scope_for(query, place).value).bookId, "JHN");
  query.scope = SearchScopeRow::CurrentChapter;
  EXPECT_TRUE(std::holds_alternative<SearchScope::WholeBible>(verse_scope_for(query, {}).value));
  EXPECT_EQ(std::get<SearchScope::Chapter>(verse_scope_for(query, place).value).chapter, 3);
  EXPECT_EQ(scope_from_row(CB_ERR), SearchScopeRow::WholeBible);
  EXPECT_EQ(target_from_row(9), SearchTarget::All);
}

class SearchViewWindowTest : public testing::PanelsWindowTest {};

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
  EXPECT_TRUE(text_of(search_control(SEARCH_COUNT)).starts_with("1 verse \u00B7 0 notes \u00B7 "));
  EXPECT_EQ(list_rows(search_control(SEARCH_RESULTS), 0), std::vector<std::string>{"John 3:16"});
  EXPECT_FALSE(timers.running(windows[0]->hwnd(), SEARCH_DEBOUNCE_TIMER_ID));

  // A blank query empties the list and the status.
  type(query, "   ");
  timers.advance(150);
  EXPECT_EQ(text_of(search_control(SEARCH_COUNT)), "");
  EXPECT_EQ(ListView_GetItemCount(search_control(SEARCH_RESULTS)), 0);
}

TEST_F(SearchViewWindowTest, ClickingAVerseOpensItInTheReader) {
  shell::MainWindow& window = open_reading_window();
  reader().open_position({"kjv", "GEN", 1, {}}, std::nullopt, false, true);
  window.select_view(shell::ViewTab::Search);
  type(search_control(SEARCH_QUERY), "loved");
  search().run_search();
  ASSERT_EQ(search().results().size(), 1u);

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
  EXPECT_TRUE(text_of(search_control(SEARCH_COUNT)).starts_with("0 notes \u00B7 "));
  EXPECT_TRUE(search().results().empty());
}

TEST_F(SearchViewWindowTest, AStoreErrorIsReportedInTheStatusWithAnEmptyList) {
  open_reading_window();
  type(search_control(SEARCH_QUERY), "loved");
  search().run_search();
  ASSERT_EQ(search().results().size(), 1u);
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

}  // namespace
}  // namespace corvanel::panels
