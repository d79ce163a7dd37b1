/*
 * Searches verses and notes for one text and shows both in one result list. Typing reaches
 * run_search through a timer of the main window, a changed choice directly; it reads the controls
 * into a query, fills results_ and adds one row per entry. A row's number is its index in
 * results_, which opening and drawing rely on, so list and vector must change together. Verse hits
 * and scopes use canonical numbering, the reader each version's own, so positions are mapped on
 * the way in and out.
 */
#include "panels/search_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "canon/canon.h"
#include "canon/versification.h"
#include "kit/timers.h"
#include "kit/win.h"
#include "panels/note_panel.h"
#include "reader/reader_view.h"
#include "scripture/annotations.h"
#include "scripture/canonical_chapters.h"
#include "shell/app.h"
#include "shell/main_layout.h"
#include "shell/main_window.h"
#include "util/utf8.h"

namespace corvanel::panels {

namespace {

constexpr COLORREF MATCH_FILL = RGB(255, 240, 128);

// Drops the two bytes that mark matches, for cells that hold plain text. Neither byte occurs
// inside a multi-byte UTF-8 character, so filtering byte by byte splits none.
std::string strip_marks(std::string_view snippet) {
  std::string out;
  out.reserve(snippet.size());
  for (char c : snippet) {
    if (c != '\x01' && c != '\x02') out.push_back(c);
  }
  return out;
}

// CB_ERR, which is -1, when nothing is selected; the callers turn negative rows into a default.
LRESULT combo_row(HWND combo) {
  return SendMessageW(combo, CB_GETCURSEL, 0, 0);
}

std::string kind_label(std::string_view kind) {
  if (kind == "note") return "Note";
  if (kind == "study") return "Study";
  if (kind == "story") return "Story";
  if (kind == "favorite") return "Favorite";
  return {};
}

// A run of text with the pen advance after each of its UTF-16 units, as the DC's font measures
// them. Drawn with these advances the run fills exactly its measured width: drawn without them,
// Wine's text comes out a few pixels wider or narrower than GetTextExtentPoint32W says, and the
// next run, placed by the measure, overlaps the letters before it or leaves a gap.
struct MeasuredRun {
  std::wstring text;
  std::vector<INT> advances;
  SIZE size{};
};

MeasuredRun measure_run(HDC dc, std::wstring text) {
  MeasuredRun run{std::move(text), {}, {}};
  std::vector<INT> ends(run.text.size());
  // With no fit count asked for, the extent limit of 0 is ignored and the whole text is measured.
  // The results are running totals from the start of the text.
  GetTextExtentExPointW(dc, run.text.c_str(), static_cast<int>(run.text.size()), 0, nullptr,
                        ends.data(), &run.size);
  run.advances.reserve(ends.size());
  INT before = 0;
  for (INT end : ends) {
    // Totals become single advances: ends of 7, 12 and 20 give 7, 5 and 8.
    run.advances.push_back(end - before);
    before = end;
  }
  return run;
}

std::shared_ptr<reader::ReaderView> reader_of(shell::MainWindow& window) {
  return reader::reader_view_of(window);
}

}  // namespace

// The combo's rows must stand in the order of the enum's values. A row outside 0 to 3, such as -1
// for no selection, means All.
SearchTarget target_from_row(LRESULT row) {
  return row >= 0 && row <= 3 ? static_cast<SearchTarget>(row) : SearchTarget::All;
}

SearchScopeRow scope_from_row(LRESULT row) {
  return row >= 0 && row <= 6 ? static_cast<SearchScopeRow>(row) : SearchScopeRow::WholeBible;
}

// No list means no restriction by kind, as All needs. Scripture also falls to the default, but
// run_search skips the note search for it.
std::optional<std::vector<std::string>> kinds_for_target(SearchTarget target) {
  switch (target) {
    case SearchTarget::Notes:
      return std::vector<std::string>{"note", "favorite", "story"};
    case SearchTarget::Studies:
      return std::vector<std::string>{"study"};
    default:
      return std::nullopt;
  }
}

// The place must be in canonical numbering. Without one, the current book and current chapter
// widen to the whole Bible.
SearchScope verse_scope_for(const SearchQuery& query, const std::optional<ReadingPlace>& place) {
  switch (query.scope) {
    case SearchScopeRow::OldTestament:
      return {SearchScope::OldTestament{}};
    case SearchScopeRow::NewTestament:
      return {SearchScope::NewTestament{}};
    case SearchScopeRow::Deuterocanon:
      return {SearchScope::Deuterocanon{}};
    case SearchScopeRow::CurrentBook:
      if (place) return {SearchScope::Book{place->book_id}};
      return {SearchScope::WholeBible{}};
    case SearchScopeRow::CurrentChapter:
      if (place) return {SearchScope::Chapter{place->book_id, place->chapter}};
      return {SearchScope::WholeBible{}};
    case SearchScopeRow::BookRange:
      return {SearchScope::BookRange{query.from_book, query.to_book}};
    case SearchScopeRow::WholeBible:
      break;
  }
  return {SearchScope::WholeBible{}};
}

// The verse number is the search's own total, the note number the count of hits returned. One
// verse and two notes in 12.4 ms under All read "1 verse · 2 notes · 12 ms"; the Studies target
// also counts its hits as notes.
std::string search_status_text(SearchTarget target, std::int64_t verse_total,
                               std::size_t note_count, double elapsed_ms) {
  std::vector<std::string> parts;
  if (target == SearchTarget::All || target == SearchTarget::Scripture) {
    parts.push_back(fmt::format("{} verse{}", verse_total, verse_total == 1 ? "" : "s"));
  }
  if (target != SearchTarget::Scripture) {
    parts.push_back(fmt::format("{} note{}", note_count, note_count == 1 ? "" : "s"));
  }
  parts.push_back(fmt::format("{:.0f} ms", elapsed_ms));
  return fmt::format("{}", fmt::join(parts, " \u00B7 "));
}

std::string search_error_text(const CoreError& error) {
  return "Couldn't understand that search. Check quotes and AND/OR/NOT. (" +
         error.format_message() + ")";
}

// One text per column, in column order. A version that is not in the given list leaves its
// abbreviation blank. The third text is plain; draw_snippet paints that column from the marked
// snippet instead.
std::vector<std::string> result_cells(const SearchResult& result,
                                      const std::vector<VersionRecord>& versions) {
  if (const auto* hit = std::get_if<SearchHit>(&result.value)) {
    std::string abbrev;
    for (const VersionRecord& version : versions) {
      if (version.id == hit->versionId) {
        abbrev = version.abbrev;
        break;
      }
    }
    return {
        fmt::format("{} {}:{}", global_canon().book_name(hit->bookId), hit->chapter, hit->verse),
        abbrev, strip_marks(hit->snip)};
  }
  const auto& note = std::get<NotesSearchHit>(result.value);
  std::string reference = note.title;
  // An untitled hit is named by its kind, "note" becoming "Note". The check for an empty kind
  // protects the access to the first character, and the cast keeps toupper defined for bytes above
  // 127.
  if (reference.empty() && !note.kind.empty()) {
    reference = note.kind;
    reference[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reference[0])));
  }
  return {reference, kind_label(note.kind), strip_marks(note.snip)};
}

std::optional<Favorite> find_favorite_by_id(const std::vector<Favorite>& favorites,
                                            std::string_view id) {
  auto found = std::find_if(favorites.begin(), favorites.end(),
                            [id](const Favorite& favorite) { return favorite.id == id; });
  return found == favorites.end() ? std::nullopt : std::optional<Favorite>(*found);
}

// ---- SearchView ---------------------------------------------------------------------------------

SearchView::SearchView(shell::WindowLink window, const shell::SearchView& controls)
    : window_(std::move(window)),
      controls_(&controls),
      query_edit_(controls.control(shell::ids::SEARCH_QUERY)),
      target_combo_(controls.control(shell::ids::SEARCH_TARGET)),
      scope_combo_(controls.control(shell::ids::SEARCH_SCOPE)),
      version_combo_(controls.control(shell::ids::SEARCH_VERSIONS)),
      whole_words_check_(controls.control(shell::ids::SEARCH_WHOLE_WORDS)),
      from_combo_(controls.control(shell::ids::SEARCH_FROM_BOOK)),
      to_combo_(controls.control(shell::ids::SEARCH_TO_BOOK)),
      status_label_(controls.control(shell::ids::SEARCH_COUNT)),
      results_list_(controls.control(shell::ids::SEARCH_RESULTS)) {}

std::shared_ptr<reader::ReaderView> SearchView::reader_view() const {
  auto window = window_.lock();
  return window ? reader_of(*window) : nullptr;
}

void SearchView::on_command(int id, int code) {
  auto window = window_.lock();
  if (!window) return;
  switch (id) {
    case shell::ids::SEARCH_QUERY:
      if (code == EN_CHANGE) {
        // Setting the timer again under the same id restarts the wait, so a burst of typing ends
        // in one search.
        win::set_window_timer(window->hwnd(), SEARCH_DEBOUNCE_TIMER_ID, SEARCH_DEBOUNCE_MS,
                              search_debounce_timer_proc);
      }
      break;
    case shell::ids::SEARCH_SCOPE:
      if (code == CBN_SELCHANGE) {
        // The book combos change first, so the layout runs with their new visibility.
        update_scope_controls();
        window->layout();
        run_search();
      }
      break;
    case shell::ids::SEARCH_TARGET:
    case shell::ids::SEARCH_VERSIONS:
    case shell::ids::SEARCH_FROM_BOOK:
    case shell::ids::SEARCH_TO_BOOK:
      if (code == CBN_SELCHANGE) run_search();
      break;
    case shell::ids::SEARCH_WHOLE_WORDS:
      if (code == BN_CLICKED) run_search();
      break;
    default:
      break;
  }
}

// Goes by the focused control; false tells the caller that Enter was not used here. The null
// checks keep a missing focus from matching a missing control.
bool SearchView::on_enter() {
  HWND focused = GetFocus();
  if (focused && focused == query_edit_) {
    run_search();
    return true;
  }
  if (focused && focused == results_list_) {
    open_selected();
    return true;
  }
  return false;
}

void SearchView::update_scope_controls() {
  bool range = scope_from_row(combo_row(scope_combo_)) == SearchScopeRow::BookRange;
  // A scope change while the view is hidden must not bring the two combos up on another page.
  bool show = range && controls_->visible;
  for (HWND combo : {from_combo_, to_combo_}) ShowWindow(combo, show ? SW_SHOWNA : SW_HIDE);
}

void SearchView::focus() {
  win::set_focus(query_edit_);
  // Selects the whole text, so the next typing replaces it.
  SendMessageW(query_edit_, EM_SETSEL, 0, -1);
}

SearchQuery SearchView::read_query() const {
  SearchQuery query;
  // Combo rows run parallel to book_ids. No selection counts as the first row; the fallback serves
  // only when book_ids is too short for the row.
  auto book_at = [this](HWND combo, std::string fallback) {
    LRESULT row = combo_row(combo);
    if (row < 0) row = 0;
    const auto& ids = controls_->book_ids;
    return static_cast<std::size_t>(row) < ids.size() ? ids[static_cast<std::size_t>(row)]
                                                      : fallback;
  };
  query.from_book = book_at(from_combo_, "GEN");
  query.to_book = book_at(to_combo_, "DEU");
  LRESULT version_row = combo_row(version_combo_);
  // Row 0, or no selection, leaves version_ids empty, and run_search then picks the reader's
  // version. Any later row takes every installed version that is not a companion.
  query.current_version_only = version_row <= 0;
  if (!query.current_version_only) {
    if (auto reader = reader_view()) {
      for (const VersionRecord& version : reader->installed_versions()) {
        if (!version.is_companion()) query.version_ids.push_back(version.id);
      }
    }
  }
  query.whole_words = SendMessageW(whole_words_check_, BM_GETCHECK, 0, 0) == BST_CHECKED;
  query.target = target_from_row(combo_row(target_combo_));
  query.scope = scope_from_row(combo_row(scope_combo_));
  return query;
}

void SearchView::run_search() {
  auto window = window_.lock();
  if (!window) return;
  std::string text = win::get_window_text(query_edit_);
  // Rows and results go together and before any early return, so a blank or failed search leaves
  // an empty list, not rows of the search before.
  ListView_DeleteAllItems(results_list_);
  results_.clear();
  auto blank = std::all_of(text.begin(), text.end(),
                           [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
  if (blank) {
    win::set_window_text(status_label_, "");
    return;
  }
  SharedStore store = window->app() ? window->app()->store() : nullptr;
  if (!store) return;
  SearchQuery query = read_query();
  auto reader = reader_of(*window);
  std::optional<ReadingPosition> position = reader ? reader->current_position() : std::nullopt;
  auto started = std::chrono::steady_clock::now();

  std::vector<SearchHit> verse_hits;
  std::int64_t verse_total = 0;
  std::vector<NotesSearchHit> note_hits;
  // Callers return right after it. As results_ is filled only once both searches are done, an
  // error in the note search also drops the verse hits already found.
  auto fail = [&](const CoreError& error) {
    win::set_window_text(status_label_, search_error_text(error));
  };

  if (query.target == SearchTarget::All || query.target == SearchTarget::Scripture) {
    std::vector<std::string> version_ids = query.version_ids;
    // Falls back in steps: the versions chosen in the combo, else the one being read, else all the
    // store lists.
    if (version_ids.empty() && position) version_ids.push_back(position->versionId);
    if (version_ids.empty()) {
      auto versions = list_versions(*store);
      if (!versions) return fail(versions.error());
      for (const VersionRecord& version : *versions) version_ids.push_back(version.id);
    }
    std::optional<ReadingPlace> place;
    if (position) {
      auto record = version(*store, position->versionId);
      if (!record) return fail(record.error());
      auto map = map_for_version(*record);
      // The scope is compared in canonical numbering, and verse 1 stands for the chapter being
      // read. If a version's Psalm 22 is canonical Psalm 23, the current chapter searched is 23.
      VerseKey canonical = map_verse_by_versification(*map, position->bookId, position->chapter, 1);
      place = ReadingPlace{canonical.bookId, canonical.chapter};
    }
    auto found = search_verses(*store, text, version_ids, verse_scope_for(query, place),
                               query.whole_words, VERSE_RESULT_LIMIT);
    if (!found) return fail(found.error());
    verse_hits = std::move(found->hits);
    verse_total = found->total;
  }
  if (query.target != SearchTarget::Scripture) {
    // Text that yields no note query skips this search without an error; the status then counts 0
    // notes.
    if (auto match = build_fts_query(text, query.whole_words)) {
      NotesSearchQuery notes{*match, NOTES_RESULT_LIMIT, kinds_for_target(query.target)};
      auto found = store->read([&](Connection& c) { return search_notes(notes, c); });
      if (!found) return fail(found.error());
      note_hits = std::move(*found);
    }
  }
  // Taken before the rows are added, so the time shown covers the searching and not the filling of
  // the list.
  double elapsed_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();

  // Verses come first, then notes. Moving the hits out leaves the size of note_hits as it was, so
  // the count in the status below still holds.
  for (SearchHit& hit : verse_hits) results_.push_back({std::move(hit)});
  for (NotesSearchHit& hit : note_hits) results_.push_back({std::move(hit)});
  std::vector<VersionRecord> versions =
      reader ? reader->installed_versions() : std::vector<VersionRecord>{};
  // Painting is off while rows are added, to avoid a repaint for each. What was held back is not
  // painted by turning it on again, hence the InvalidateRect.
  SendMessageW(results_list_, WM_SETREDRAW, FALSE, 0);
  // Row i shows results_[i]. Sorting the list on its own would make clicks and drawing pick the
  // wrong result.
  for (std::size_t i = 0; i < results_.size(); ++i) {
    win::list_view_add_row(results_list_, static_cast<int>(i), result_cells(results_[i], versions),
                           static_cast<LPARAM>(i), false, 0);
  }
  SendMessageW(results_list_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(results_list_, nullptr, TRUE);
  win::set_window_text(status_label_,
                       search_status_text(query.target, verse_total, note_hits.size(), elapsed_ms));
}

void SearchView::open_selected() {
  // The search starts before the first row and gives -1 when no row is selected.
  int row = ListView_GetNextItem(results_list_, -1, LVNI_SELECTED);
  if (row >= 0) open_result(static_cast<std::size_t>(row));
}

void SearchView::open_result(std::size_t index) {
  auto window = window_.lock();
  if (!window || index >= results_.size()) return;
  // A copy, so it stays valid if anything called below starts a new search, which clears results_.
  SearchResult result = results_[index];
  auto reader = reader_of(*window);
  SharedStore store = window->app() ? window->app()->store() : nullptr;
  if (!reader || !store) return;

  // Each kind has its own destination; a kind not named here opens nothing.
  if (const auto* hit = std::get_if<NotesSearchHit>(&result.value)) {
    if (hit->kind == "study") {
      window->select_view(shell::ViewTab::Studies);
      window->panes().studies.open_study(hit->refId);
    } else if (hit->kind == "story") {
      if (auto story = parse_story_ref_id(hit->kind, hit->refId)) {
        reader->open_retelling(story->first, story->second);
      }
    } else if (hit->kind == "note") {
      auto note = note_by_id(*store, hit->refId);
      // Covers both a failed read and a note deleted since the search; either way nothing moves.
      if (!note || !*note) return;
      const VerseNote& found = **note;
      reader->open_reference(
          verse_key_text({found.range.bookId, found.range.chapter, found.range.verseStart}), true);
      // The reader goes to the passage first, then the panel loads the note, and the inspector's
      // Note page is shown last.
      if (auto panel = std::dynamic_pointer_cast<NotePanel>(window->panes().note.behaviour)) {
        panel->open_note(found.id);
      }
      window->show_inspector(shell::InspectorMode::Note);
    } else if (hit->kind == "favorite") {
      // A failed read counts as an empty list, so the favorite is not found and nothing opens.
      std::vector<Favorite> favorites = list_favorites(*store).value_or(std::vector<Favorite>{});
      if (auto favorite = find_favorite_by_id(favorites, hit->refId)) {
        // A favorite is opened by chapter alone, as in "GEN.3", whereas a note's reference above
        // includes its first verse.
        reader->open_reference(fmt::format("{}.{}", favorite->bookId, favorite->chapter), false);
      }
    }
    return;
  }
  const auto& hit = std::get<SearchHit>(result.value);
  auto record = version(*store, hit.versionId);
  // The version may have been removed since the search; the row then does nothing.
  if (!record) return;
  auto map = map_for_version(*record);
  // The way back from the canonical numbering of the hits to the version's own, which the reader's
  // position needs.
  VerseKey native = map->to_native(VerseKey{hit.bookId, hit.chapter, hit.verse});
  reader->open_position(ReadingPosition{hit.versionId, native.bookId, native.chapter, native.verse},
                        native.verse, true, true);
  window->select_view(shell::ViewTab::Read);
}

// An empty result means the notification was not handled here, which differs from a handled one
// that returns 0.
std::optional<LRESULT> SearchView::on_list_notify(const NMHDR& header) {
  switch (header.code) {
    case NM_CUSTOMDRAW:
      return on_custom_draw(*reinterpret_cast<NMLVCUSTOMDRAW*>(const_cast<NMHDR*>(&header)));
    case NM_CLICK: {
      const auto& click = reinterpret_cast<const NMITEMACTIVATE&>(header);
      // A click beside the rows reports item -1.
      if (click.iItem >= 0) open_result(static_cast<std::size_t>(click.iItem));
      return 0;
    }
    case LVN_KEYDOWN:
      if (reinterpret_cast<const NMLVKEYDOWN&>(header).wVKey == VK_RETURN) open_selected();
      return 0;
    default:
      return std::nullopt;
  }
}

// The list asks in stages, and each answer requests the next: the whole list, then each item, then
// each column. Without the first two answers the snippet column would not come up for drawing at
// all.
LRESULT SearchView::on_custom_draw(NMLVCUSTOMDRAW& draw) {
  switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
      return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
      if (draw.iSubItem != 2) return CDRF_DODEFAULT;
      draw_snippet(draw);
      // Keeps the list from drawing its plain text over the painted snippet.
      return CDRF_SKIPDEFAULT;
    default:
      return CDRF_DODEFAULT;
  }
}

void SearchView::draw_snippet(NMLVCUSTOMDRAW& draw) {
  auto row = static_cast<std::size_t>(draw.nmcd.dwItemSpec);
  // A repaint can ask for a row that results_ does not hold; it is left undrawn.
  if (row >= results_.size()) return;
  const SearchResult& result = results_[row];
  const std::string& snippet = std::holds_alternative<SearchHit>(result.value)
                                   ? std::get<SearchHit>(result.value).snip
                                   : std::get<NotesSearchHit>(result.value).snip;
  HDC dc = draw.nmcd.hdc;
  RECT rect{};
  ListView_GetSubItemRect(results_list_, static_cast<int>(row), 2, LVIR_BOUNDS, &rect);
  bool selected = ListView_GetItemState(results_list_, static_cast<int>(row), LVIS_SELECTED) != 0;
  bool focused = GetFocus() == results_list_;
  // A selected row has two looks: full highlight colours while the list has the focus, the button
  // face colour otherwise.
  bool strong = selected && focused;
  // The list's own colours stand for the window's, so the cell follows the dark palette too.
  COLORREF background = strong     ? GetSysColor(COLOR_HIGHLIGHT)
                        : selected ? GetSysColor(COLOR_BTNFACE)
                                   : ListView_GetBkColor(results_list_);
  HBRUSH fill_brush = CreateSolidBrush(background);
  // The default drawing is skipped for this cell, so its background has to be filled here.
  FillRect(dc, &rect, fill_brush);
  DeleteObject(fill_brush);
  COLORREF text_colour =
      strong ? GetSysColor(COLOR_HIGHLIGHTTEXT) : ListView_GetTextColor(results_list_);
  SetBkMode(dc, TRANSPARENT);

  auto list_font = reinterpret_cast<HFONT>(SendMessageW(results_list_, WM_GETFONT, 0, 0));
  // Without a bold font, matches use the list's font and stand out by their fill alone.
  HFONT highlight_font = controls_->bold_font.get() ? controls_->bold_font.get() : list_font;
  int dpi = win::dpi_for_window(results_list_);
  // The left margin grows with the resolution: 6 pixels at 96 dpi, 9 at 144.
  int x = rect.left + (dpi > 0 ? dpi / 16 : 6);
  HGDIOBJ old_font = SelectObject(dc, list_font);
  for (SnippetRun run : split_snippet_marks(snippet)) {
    // A snippet is drawn on one line, so line breaks become blanks.
    std::replace_if(
        run.text.begin(), run.text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    if (x >= rect.right) break;
    bool matched = run.highlighted != 0;
    // The font must be selected before measuring, because the advances come from the font in the
    // DC.
    SelectObject(dc, matched ? highlight_font : list_font);
    MeasuredRun measured = measure_run(dc, utf8::to_wide(run.text));
    const std::wstring& text = measured.text;
    const SIZE& size = measured.size;
    RECT box{x, rect.top, std::min<LONG>(rect.right, x + size.cx), rect.bottom};
    // In a focused selected row a match shows only by its font, so the highlight stays unbroken.
    // Elsewhere it gets a light fill with black text, as the list's own text colour may be light
    // too.
    if (matched && !strong) {
      RECT fill{box.left, box.top + 2, box.right, box.bottom - 2};
      HBRUSH brush = CreateSolidBrush(MATCH_FILL);
      FillRect(dc, &fill, brush);
      DeleteObject(brush);
      SetTextColor(dc, RGB(0, 0, 0));
    } else {
      SetTextColor(dc, text_colour);
    }
    // A run that does not fit is cut with an ellipsis and is the last one drawn. With the right
    // edge at 300, a run of 80 starting at 250 is drawn in 50 pixels; x then becomes 330 and the
    // loop stops.
    if (x + size.cx <= rect.right) {
      // Each letter where it was measured, blanks included: the run ends where the next begins.
      int y = (rect.top + rect.bottom - size.cy) / 2;
      ExtTextOutW(dc, x, y, ETO_CLIPPED, &box, text.c_str(), static_cast<UINT>(text.size()),
                  measured.advances.data());
    } else {
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    x += size.cx;
  }
  // The DC belongs to the list, so it gets its earlier font back.
  SelectObject(dc, old_font);
}

void CALLBACK search_debounce_timer_proc(HWND window, UINT, UINT_PTR id, DWORD) {
  // A window timer repeats until it is killed; left running, it would search again after every
  // interval.
  win::kill_window_timer(window, id);
  auto the_app = shell::app();
  if (!the_app) return;
  for (const auto& main : the_app->windows()) {
    // The timer passes only the window's handle, so the matching search view is looked up among
    // the open windows. If none matches, nothing happens.
    if (main->hwnd() != window) continue;
    if (auto search = std::dynamic_pointer_cast<SearchView>(main->panes().search.behaviour)) {
      search->run_search();
    }
  }
}

}  // namespace corvanel::panels
