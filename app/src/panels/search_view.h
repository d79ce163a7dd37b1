// The search view: the centre pane of the Search tab. It searches the installed versions' verses
// and the notes index (notes, Studies, favourites, companion stories), lists the hits with their
// matched words drawn in a heavier face, and opens a hit in the reader, the note panel or the
// studies view.
//
// UI thread only; one per main window, held by the window's panes. It holds the window weakly and
// does nothing once it is gone. A search runs 150 ms after the last keystroke (a one-shot timer
// of the main window), at once when a filter changes and at once on Enter.
#pragma once

#include <windows.h>
// (needs windows.h first)
#include <commctrl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "scripture/annotations.h"
#include "scripture/notes_search.h"
#include "scripture/scripture.h"
#include "scripture/search.h"
#include "shell/main_panes.h"

namespace corvanel::reader {
class ReaderView;
}

namespace corvanel::panels {

inline constexpr UINT_PTR SEARCH_DEBOUNCE_TIMER_ID = 0xB101;
inline constexpr UINT SEARCH_DEBOUNCE_MS = 150;
inline constexpr std::size_t VERSE_RESULT_LIMIT = 500;
inline constexpr std::int64_t NOTES_RESULT_LIMIT = 200;

// The rows of the "Search in" combo; the row is the value.
enum class SearchTarget : int { All = 0, Scripture = 1, Notes = 2, Studies = 3 };
// The rows of the "Scope" combo.
enum class SearchScopeRow : int {
  WholeBible = 0,
  OldTestament = 1,
  NewTestament = 2,
  Deuterocanon = 3,
  CurrentBook = 4,
  CurrentChapter = 5,
  BookRange = 6,
};

// What the controls ask for, read at the start of each search.
struct SearchQuery {
  std::string from_book = "GEN";
  std::string to_book = "DEU";
  std::vector<std::string> version_ids;  // "All versions": the installed Bibles; else empty
  bool whole_words = false;
  bool current_version_only = true;
  SearchTarget target = SearchTarget::All;
  SearchScopeRow scope = SearchScopeRow::WholeBible;
};

struct SearchResult {
  std::variant<SearchHit, NotesSearchHit> value;
};

// The canonical book and chapter being read, when something is.
struct ReadingPlace {
  std::string book_id;
  std::int64_t chapter = 0;
};

// A combo row outside the table, or none, reads as row 0.
SearchTarget target_from_row(LRESULT row);
SearchScopeRow scope_from_row(LRESULT row);
// The notes index's kinds a target searches; none for every kind.
std::optional<std::vector<std::string>> kinds_for_target(SearchTarget target);
// "Current Book" and "Current Chapter" fall back to the whole Bible when nothing is being read.
SearchScope verse_scope_for(const SearchQuery& query, const std::optional<ReadingPlace>& place);
// "12 verses · 3 notes · 45 ms", "1 verse · 8 ms", "0 notes · 5 ms".
std::string search_status_text(SearchTarget target, std::int64_t verse_total,
                               std::size_t note_count, double elapsed_ms);
std::string search_error_text(const CoreError& error);
// The three cells of a result's row: reference, version or kind, and the snippet without marks.
std::vector<std::string> result_cells(const SearchResult& result,
                                      const std::vector<VersionRecord>& versions);

// The first favourite with the id, or none.
std::optional<Favorite> find_favorite_by_id(const std::vector<Favorite>& favorites,
                                            std::string_view id);

class SearchView final : public shell::SearchBehaviour {
 public:
  SearchView(shell::WindowLink window, const shell::SearchView& controls);

  void on_command(int id, int code) override;
  std::optional<LRESULT> on_list_notify(const NMHDR& header) override;
  bool on_enter() override;

  void run_search();
  void open_selected();
  void open_result(std::size_t index);
  void update_scope_controls();
  // The query edit takes the focus with its text selected.
  void focus();

  const std::vector<SearchResult>& results() const { return results_; }
  SearchQuery read_query() const;

 private:
  std::shared_ptr<reader::ReaderView> reader_view() const;
  LRESULT on_custom_draw(NMLVCUSTOMDRAW& draw);
  void draw_snippet(NMLVCUSTOMDRAW& draw);

  shell::WindowLink window_;
  const shell::SearchView* controls_;  // the window's record, which outlives this view
  HWND query_edit_, target_combo_, scope_combo_, version_combo_, whole_words_check_;
  HWND from_combo_, to_combo_, status_label_, results_list_;
  std::vector<SearchResult> results_;
};

// The one-shot debounce timer: runs the search of the main window the timer belongs to.
void CALLBACK search_debounce_timer_proc(HWND window, UINT message, UINT_PTR id, DWORD time);

}  // namespace corvanel::panels
