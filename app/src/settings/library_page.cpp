/*
 * Shows the installed versions and the catalogue of downloadable ones, and turns the page's
 * buttons into calls on the Library. Each list has a parallel vector in lists_, and a selected row
 * is looked up there by its index, so a list and its vector must be refilled together. Installs
 * and re-imports are started here and followed by polling: on_tick compares the library's revision
 * and rewrites the status cells. The full eBible list is loaded on a detached thread that leaves
 * its outcome in a locked mailbox, which on_tick empties. A thin module at the end fits the page
 * into the Settings dialog.
 */
#include "settings/library_page.h"

#include <commctrl.h>
#include <fmt/format.h>

#include <map>
#include <thread>

#include "kit/dialog.h"
#include "kit/dialogs.h"
#include "kit/win.h"
#include "library/library.h"
#include "library/library_page_texts.h"
#include "scripture/scripture.h"
#include "scripture/start_version.h"
#include "shell/app.h"
#include "shell/file_import.h"
#include "util/log.h"
#include "util/platform.h"
#include "util/thread_guard.h"
#include "util/utf8.h"

namespace corvanel::settings {

namespace {

// The newest job of each catalogue entry, from one copy of the jobs (later jobs are newer):
// a refresh of up to 2,000 rows takes the job list once, not once a row.
using NewestJobs = std::map<std::string, ImportJobSnapshot, std::less<>>;
// Goes through the jobs from oldest to newest and lets a later one replace an earlier one: after a
// failed and then a repeated download of one entry, the repeated one is kept. Jobs without a
// catalogue entry belong to no row and are passed over.
NewestJobs newest_jobs(Library& library) {
  NewestJobs newest;
  for (ImportJobSnapshot& job : library.job_snapshots()) {
    if (job.catalog_entry) newest.insert_or_assign(job.catalog_entry->id, std::move(job));
  }
  return newest;
}

// An entry without a job passes an empty job on, and the wording then rests on whether its id is
// among the installed ones.
std::string status_text(const std::string& entry_id, const NewestJobs& jobs,
                        const std::vector<std::string>& installed_ids) {
  auto found = jobs.find(entry_id);
  std::optional<ImportJobSnapshot> job;
  if (found != jobs.end()) job = found->second;
  return download_status_text(entry_id, job, installed_ids);
}

// Widths are written unscaled; add_columns converts them for the dialog's resolution.
struct Column {
  const char* title;
  int width;
};
// The order must match the cells that installed_version_cells returns, since cells are paired with
// columns by position alone.
constexpr Column INSTALLED_COLUMNS[] = {{"Version", 310}, {"Source", 80}, {"Books", 50},
                                        {"Size", 70},     {"Verses", 70}, {"Default", 60}};
constexpr Column DOWNLOAD_COLUMNS[] = {{"Title", 300}, {"Abbrev", 70}, {"Language", 70},
                                       {"Source", 90}, {"Size", 70},   {"Status", 150}};
// Zero-based place of "Status" in DOWNLOAD_COLUMNS. update_status_cells writes to this column, so
// it has to follow if the columns are rearranged.
constexpr int STATUS_COLUMN = 5;

HWND create_static(HWND parent, std::string_view text) {
  return win::create_child_window(0, "STATIC", text,
                                  WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_ENDELLIPSIS, parent, -1);
}

HWND create_button(HWND parent, std::string_view text, int id) {
  return win::create_child_window(0, "BUTTON", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP, parent,
                                  id);
}

HWND create_drop_down(HWND parent, int id) {
  return win::create_child_window(
      0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, parent,
      id);
}

// The count comes from the array itself, so a column added to a table needs no change here.
template <std::size_t N>
void add_columns(const win::Dialog& dialog, HWND list, const Column (&columns)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    win::list_view_add_column(list, static_cast<int>(i), columns[i].title,
                              dialog.scale(columns[i].width));
  }
}

// Starting from -1 makes the search begin at the first row. The result is -1 when nothing is
// selected, which callers must test before using it as an index.
int selected_row(HWND list) {
  return static_cast<int>(
      SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

template <std::size_t N>
void add_row(HWND list, int row, const std::array<std::string, N>& cells) {
  win::list_view_add_row(list, row, std::vector<std::string>(cells.begin(), cells.end()), row,
                         false, 0);
}

// Changes one cell in place, so the selection and the scroll position survive. The message takes a
// pointer to writable text; the local buffer is enough because SendMessageW returns after the list
// has handled it.
void set_cell_text(HWND list, int row, int column, std::string_view text) {
  std::wstring wide = utf8::to_wide(text);
  LVITEMW cell{};
  cell.iSubItem = column;
  cell.pszText = wide.data();
  SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
}

// If the versions can't be listed, the result is empty, the same as with nothing installed.
std::vector<std::string> installed_ids(Store& store) {
  std::vector<std::string> ids;
  if (auto versions = list_versions(store)) {
    for (auto& v : *versions) ids.push_back(std::move(v.id));
  }
  return ids;
}

}  // namespace

// Creates the controls without filling the lists. Windows moves the Tab key through child windows
// in creation order, so rearranging these calls also changes keyboard navigation.
LibraryPageControls create_library_page_controls(win::Dialog& dialog) {
  HWND parent = dialog.hwnd;
  LibraryPageControls c;
  c.installed_header = create_static(parent, "Installed versions");
  c.installed_list = win::create_list_view(parent, LIB_INSTALLED_LIST, LVS_SINGLESEL);
  add_columns(dialog, c.installed_list, INSTALLED_COLUMNS);
  c.set_default = create_button(parent, "Set as Default", LIB_SET_DEFAULT);
  c.reimport = create_button(parent, "Re-import", LIB_REIMPORT);
  c.import_report = create_button(parent, "Import Report…", LIB_IMPORT_REPORT);
  c.remove = create_button(parent, "Remove…", LIB_REMOVE);
  c.import_epub = create_button(parent, "Import EPUB…", LIB_IMPORT_EPUB);
  c.download_header = create_static(parent, "Available to download");
  c.search = win::create_child_window(WS_EX_CLIENTEDGE, "EDIT", "",
                                      WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, parent,
                                      LIB_SEARCH);
  win::set_cue_banner(c.search, "Search versions");
  c.source = create_drop_down(parent, LIB_SOURCE);
  // source_filter_for_position reads the filter back from the position, so these entries must stay
  // in the order it expects.
  for (auto item : {"All sources", "eBible", "Project Gutenberg"})
    win::combo_add_string(c.source, item);
  // A new combo has no selection. Selecting from code sends no CBN_SELCHANGE, so no refresh is set
  // off before the page exists.
  SendMessageW(c.source, CB_SETCURSEL, 0, 0);
  c.all_ebible = win::create_child_window(0, "BUTTON", "All of eBible",
                                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
                                          parent, LIB_ALL_EBIBLE);
  c.language = create_drop_down(parent, LIB_LANGUAGE);
  // Hidden until "All of eBible" is ticked, as its entries come from the loaded eBible list.
  ShowWindow(c.language, SW_HIDE);
  c.download_list = win::create_list_view(parent, LIB_DOWNLOAD_LIST, LVS_SINGLESEL);
  add_columns(dialog, c.download_list, DOWNLOAD_COLUMNS);
  c.download = create_button(parent, "Download", LIB_DOWNLOAD);
  c.cancel = create_button(parent, "Cancel", LIB_CANCEL);
  return c;
}

// Starts with the built-in catalogue. Noting the revision here keeps the first tick from repeating
// the work of fill when nothing has changed since.
LibraryPage::LibraryPage(std::shared_ptr<shell::App> app, win::Dialog& dialog,
                         LibraryPageControls controls, const Catalog& catalog)
    : app_(std::move(app)), dialog_(dialog), controls_(controls), catalog_(catalog) {
  lists_.catalog_entries = catalog_.entries;
  last_revision_ = app_->library()->revision();
}

void LibraryPage::fill() {
  refresh_installed_versions();
  refresh_download_list();
}

bool LibraryPage::language_shown() const {
  return is_checked(controls_.all_ebible);
}

// ---- Installed versions ------------------------------------------------------------------------

void LibraryPage::refresh_installed_versions() {
  Store& store = *app_->store();
  std::optional<std::string> default_id = read_default_version(store);
  std::vector<VersionDetails> rows;
  // Any failure leaves the list empty without a word: the page has nowhere to say it.
  if (auto versions = list_version_rows(store)) {
    if (auto loaded = load_version_details(store, app_->data_folder(), *versions, default_id)) {
      rows = std::move(*loaded);
    }
  }
  HWND list = controls_.installed_list;
  // The selection is remembered by row number, not by version. After the version in row 2 is
  // removed, the one that moved up into row 2 is selected; if it was the last row, none is.
  int selected = selected_row(list);
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    add_row(list, static_cast<int>(i), installed_version_cells(rows[i]));
  }
  if (selected >= 0 && static_cast<std::size_t>(selected) < rows.size()) {
    win::list_view_select_row(list, selected);
  }
  // Stored in the order the rows were added, because selected_installed_version uses the row
  // number as an index into it.
  lists_.installed_rows = std::move(rows);
}

// Returns a copy on purpose: a command may open a message box or refresh the list while still
// using the version, and a refresh replaces the vector it came from.
std::optional<VersionDetails> LibraryPage::selected_installed_version() const {
  int row = selected_row(controls_.installed_list);
  if (row < 0 || static_cast<std::size_t>(row) >= lists_.installed_rows.size()) return std::nullopt;
  return lists_.installed_rows[static_cast<std::size_t>(row)];
}

void LibraryPage::set_as_default() {
  auto selected = selected_installed_version();
  if (!selected) return;
  if (save_default_version(*app_->store(), selected->version.id)) {
    // The windows follow the library's events; a new default is one for them too.
    app_->library()->notify(LibraryEvent{LibraryEvent::VersionChanged{selected->version.id}});
  }
  // Runs after a failed save as well, so the Default column shows what is really stored.
  refresh_installed_versions();
}

void LibraryPage::reimport() {
  auto selected = selected_installed_version();
  if (!selected) return;
  (void)app_->library()->start_reimport(selected->version);
  // The call above just starts the job. Progress is shown at once here, and later changes reach
  // this page through on_tick.
  app_->refresh_import_progress();
}

void LibraryPage::show_import_report() {
  auto selected = selected_installed_version();
  if (!selected) return;
  // The report is built from the details loaded at the last refresh, without reading the store
  // again.
  win::show_text_report(dialog_.hwnd, "Import Report", import_report_text(*selected),
                        "import-report.txt");
}

void LibraryPage::remove() {
  auto selected = selected_installed_version();
  if (!selected) return;
  // Cancel is the preselected button, so pressing Enter by habit removes nothing.
  int answer = win::message_box(dialog_.hwnd, removal_question(selected->version),
                                win::PRODUCT_NAME, MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2);
  if (answer != IDOK) return;
  if (auto removed = app_->library()->remove_version(selected->version.id); !removed) {
    win::show_error(dialog_.hwnd, fmt::format("Could not remove the version: {}",
                                              removed.error().format_message()));
  }
  // Both lists depend on what is installed: the version leaves the upper one, and the status of
  // its entry below may change.
  refresh_installed_versions();
  refresh_download_list();
}

void LibraryPage::import_epub() {
  auto chosen = win::open_file_dialog(dialog_.hwnd, "Import EPUB Bibles",
                                      {{"EPUB books (*.epub)", "*.epub"}}, true);
  // An empty answer, as after cancelling the file dialog, starts no import.
  if (chosen.empty()) return;
  std::vector<std::filesystem::path> paths;
  for (const auto& path : chosen) paths.push_back(path_from_utf8(path));
  shell::import_epub_files(*app_, std::move(paths));
}

// ---- Downloads ---------------------------------------------------------------------------------

void LibraryPage::refresh_download_list() {
  // Builds the list anew from the current catalogue and the filters as they stand in the controls,
  // so callers set lists_.catalog_entries first and then call this.
  std::string search = win::get_window_text(controls_.search);
  std::optional<std::string> source = source_filter_for_position(combo_selection(controls_.source));
  std::optional<std::string> language;
  if (is_checked(controls_.all_ebible)) {
    // Before the eBible list has arrived, the combo has no selection and the language list is
    // empty. Position 0 then fails the bounds check, and no language filter applies.
    int position = std::max(0, combo_selection(controls_.language));
    if (static_cast<std::size_t>(position) < lists_.catalog_languages.size()) {
      language = lists_.catalog_languages[static_cast<std::size_t>(position)];
    }
  }
  std::vector<CatalogEntry> shown =
      filter_catalog_entries(lists_.catalog_entries, search, source, language);
  std::vector<std::string> ids = installed_ids(*app_->store());
  NewestJobs jobs = newest_jobs(*app_->library());

  HWND list = controls_.download_list;
  int selected = selected_row(list);
  // Painting is held back while the rows are replaced, which avoids flicker and needless work. It
  // must be turned on again below, followed by a repaint, or the list would keep its old picture.
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  // Limits the rows, not the search: with a limit of 2,000, a filter matching 2,500 entries shows
  // the first 2,000, and a narrower search brings the others into view.
  std::size_t rows = std::min(shown.size(), MAX_DOWNLOAD_ROWS);
  // Room for every row at once, so the inserts below do not grow the list 2000 times.
  SendMessageW(list, LVM_SETITEMCOUNT, rows, LVSICF_NOINVALIDATEALL);
  for (std::size_t i = 0; i < rows; ++i) {
    add_row(list, static_cast<int>(i),
            download_row_cells(shown[i], status_text(shown[i].id, jobs, ids)));
  }
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
  if (selected >= 0 && static_cast<std::size_t>(selected) < shown.size()) {
    win::list_view_select_row(list, selected);
  }
  // Keeps the matches beyond the row limit too. Row i is still entry i, because rows are cut off
  // at the end and never skipped.
  lists_.shown_entries = std::move(shown);
}

std::optional<CatalogEntry> LibraryPage::selected_download_entry() const {
  int row = selected_row(controls_.download_list);
  if (row < 0 || static_cast<std::size_t>(row) >= lists_.shown_entries.size()) return std::nullopt;
  return lists_.shown_entries[static_cast<std::size_t>(row)];
}

// Three outcomes: a failed or cancelled job for the entry is retried, an entry without such a job
// is started, and a refused start is explained to the user.
void LibraryPage::download() {
  auto entry = selected_download_entry();
  if (!entry) return;
  Library& library = *app_->library();
  auto job = library.find_job_for_entry(entry->id);
  bool retry = job && job->catalog_entry &&
               (job->state == ImportJobState::Failed || job->state == ImportJobState::Cancelled);
  if (retry) {
    // Reuses the existing job by its id rather than starting a second one for the same entry.
    library.retry_job(job->id);
  } else if (!library.start_catalog_install(*entry)) {
    win::message_box(dialog_.hwnd,
                     fmt::format("{} is already installed or downloading.", entry->abbrev),
                     win::PRODUCT_NAME, MB_OK | MB_ICONINFORMATION);
  }
  app_->refresh_import_progress();
}

// Does nothing when the entry has no job, so the button needs no enabling and disabling as jobs
// come and go.
void LibraryPage::cancel() {
  auto entry = selected_download_entry();
  if (!entry) return;
  if (auto job = app_->library()->find_job_for_entry(entry->id)) {
    app_->library()->cancel_job(job->id);
  }
}

void LibraryPage::on_all_ebible_clicked() {
  if (is_checked(controls_.all_ebible)) {
    // The flag keeps quick repeated clicks from starting a second thread. The visible list stays
    // as it is until on_tick receives the outcome.
    if (!lists_.catalog_loading) start_catalog_load();
  } else {
    // Unticking needs no thread: the built-in entries are at hand and are shown again at once.
    lists_.catalog_entries = catalog_.entries;
    refresh_download_list();
  }
  ShowWindow(controls_.language, is_checked(controls_.all_ebible) ? SW_SHOW : SW_HIDE);
  dialog_.relayout();
}

// Sets the loading flag and hands the work to a thread. The flag is cleared in
// apply_catalog_outcome, so each way this can end has to leave an outcome in the mailbox.
void LibraryPage::start_catalog_load() {
  lists_.catalog_loading = true;
  std::filesystem::path folder = app_->data_folder().path;
  EbibleListSource source{app_->library()->fetcher(), catalog_.ebibleCatalogUrl,
                          catalog_.ebibleEpubUrlPattern};
  // The Library keeps the fetcher alive for as long as the thread uses it.
  auto slot = lists_.catalog_result;
  try {
    // The thread is detached and may outlive the page, so the lambda holds copies and the shared
    // mailbox, never this or a window handle.
    start_guarded_thread("", [library = app_->library(), folder, slot, source] {
      load_ebible_catalog(folder, slot, source);
    }).detach();
  } catch (const std::system_error& error) {
    // A thread that can't be started reports through the same mailbox as a failed load. The next
    // tick then shows the message and clears the loading flag.
    std::lock_guard lock(slot->mutex);
    slot->outcome = std::string(error.what());
  }
}

// Runs on the UI thread, called from on_tick. On failure, the entries are left alone; on success,
// the caller still has to refresh the list.
void LibraryPage::apply_catalog_outcome(EbibleCatalogOutcome outcome) {
  lists_.catalog_loading = false;
  if (auto* error = std::get_if<std::string>(&outcome)) {
    // BM_SETCHECK sends no click, so on_all_ebible_clicked does not run. The language list is
    // therefore hidden and the page laid out again right here.
    SendMessageW(controls_.all_ebible, BM_SETCHECK, BST_UNCHECKED, 0);
    ShowWindow(controls_.language, SW_HIDE);
    dialog_.relayout();
    std::string text = fmt::format("Could not load the eBible list: {}", *error);
    log_message("ERROR", text);
    win::message_box(dialog_.hwnd, text, win::PRODUCT_NAME, MB_OK | MB_ICONERROR);
    return;
  }
  auto& entries = std::get<std::vector<CatalogEntry>>(outcome);
  // The languages, and the preferred one below, are worked out before entries is moved away at the
  // end; after the move there would be nothing to read.
  lists_.catalog_languages = catalog_languages(entries);
  SendMessageW(controls_.language, CB_RESETCONTENT, 0, 0);
  // Added in the order of catalog_languages, since refresh_download_list uses the combo position
  // as an index into that vector.
  for (const auto& language : lists_.catalog_languages) {
    win::combo_add_string(controls_.language, language);
  }
  std::size_t preferred = preferred_language_position(entries, lists_.catalog_languages);
  SendMessageW(controls_.language, CB_SETCURSEL, preferred, 0);
  lists_.catalog_entries = std::move(entries);
}

// Rewrites the Status column alone. Rebuilding the list on each tick of a download would disturb
// scrolling and cost far more.
void LibraryPage::update_status_cells() {
  std::vector<std::string> ids = installed_ids(*app_->store());
  NewestJobs jobs = newest_jobs(*app_->library());
  // The same limit as in refresh_download_list, so no cell is written for a match that has no row.
  std::size_t rows = std::min(lists_.shown_entries.size(), MAX_DOWNLOAD_ROWS);
  for (std::size_t i = 0; i < rows; ++i) {
    const CatalogEntry& entry = lists_.shown_entries[i];
    set_cell_text(controls_.download_list, static_cast<int>(i), STATUS_COLUMN,
                  status_text(entry.id, jobs, ids));
  }
}

void LibraryPage::on_tick() {
  std::optional<EbibleCatalogOutcome> outcome;
  {
    std::lock_guard lock(lists_.catalog_result->mutex);
    // Swapping with an empty value takes the outcome out of the mailbox, so it is handled once
    // even if further ticks arrive while its error message is open. The lock is released before
    // any window is touched.
    outcome.swap(lists_.catalog_result->outcome);
  }
  if (outcome) {
    apply_catalog_outcome(std::move(*outcome));
    refresh_download_list();
    // Leaves the revision check to the next tick. last_revision_ is untouched, so a change in the
    // library is noticed then.
    return;
  }
  Library& library = *app_->library();
  std::uint64_t revision = library.revision();
  bool changed = revision != last_revision_;
  if (changed) {
    // Stored before the refresh, and from the value already compared, so a change that arrives
    // during the refresh still differs on the next tick.
    last_revision_ = revision;
    refresh_installed_versions();
  }
  // With no job under way and no new revision, the tick costs no store reading. While a job is
  // incomplete, the cells are renewed each time, as its progress may move without a new revision.
  if (library.incomplete_jobs().empty() && !changed) return;
  update_status_cells();
}

// The first switch sorts by notification, the second acts. True means the id belongs to this page,
// even when that notification calls for nothing; false leaves the command to others.
bool LibraryPage::on_command(int id, int code) {
  switch (id) {
    case LIB_SET_DEFAULT:
    case LIB_REIMPORT:
    case LIB_IMPORT_REPORT:
    case LIB_REMOVE:
    case LIB_IMPORT_EPUB:
    case LIB_ALL_EBIBLE:
    case LIB_DOWNLOAD:
    case LIB_CANCEL:
      if (code != BN_CLICKED) return true;
      break;
    case LIB_SEARCH:
      // Filters again on each change to the text, so the search needs no button.
      if (code == EN_CHANGE) refresh_download_list();
      return true;
    case LIB_SOURCE:
    case LIB_LANGUAGE:
      if (code == CBN_SELCHANGE) refresh_download_list();
      return true;
    default:
      return false;
  }
  // Only button clicks get this far; the search box and the two drop-downs have returned above.
  switch (id) {
    case LIB_SET_DEFAULT:
      set_as_default();
      break;
    case LIB_REIMPORT:
      reimport();
      break;
    case LIB_IMPORT_REPORT:
      show_import_report();
      break;
    case LIB_REMOVE:
      remove();
      break;
    case LIB_IMPORT_EPUB:
      import_epub();
      break;
    case LIB_ALL_EBIBLE:
      on_all_ebible_clicked();
      break;
    case LIB_DOWNLOAD:
      download();
      break;
    case LIB_CANCEL:
      cancel();
      break;
  }
  return true;
}

LibraryPageBoxes library_page_layout(const SettingsGeometry& g) {
  LibraryPageBoxes b;
  // The 150 is the sum of the fixed strips: 26 above the upper buttons, 60 down to the filters, 30
  // for the filters and 34 at the bottom. Halving the rest makes both lists equally high. With top
  // 50, limit 650 and no scaling, list_h is 225, the filters start at 361, and the lower list runs
  // from 391 to 616, also 225. Change a strip and this number must change with it.
  int list_h = (g.limit - g.px(150) - g.top) / 2;
  int buttons_y = g.top + g.px(26) + list_h;
  int filters_y = buttons_y + g.px(60);
  b.installed_header = {g.left, g.top, g.W, g.px(20)};
  b.installed_list = {g.left, g.top + g.px(22), g.W, list_h};
  // One width for each box in b.buttons, in the order Set as Default, Re-import, Import Report,
  // Remove, Import EPUB. The module's layout lists its handles in that order too.
  constexpr int BUTTON_WIDTHS[] = {110, 90, 120, 90, 110};
  int x = g.left;
  for (std::size_t i = 0; i < b.buttons.size(); ++i) {
    b.buttons[i] = {x, buttons_y, g.px(BUTTON_WIDTHS[i]), g.px(26)};
    // The gap is a sixteenth of the dpi, 6 pixels at 96 dpi, so the second button starts 116 to
    // the right of the first.
    x += g.px(BUTTON_WIDTHS[i]) + g.dpi / 16;
  }
  b.download_header = {g.left, buttons_y + g.px(38), g.px(200), g.px(20)};
  b.search = {g.left, filters_y, g.px(200), g.dpi / 4};
  // The 300 counts the opened list, as Windows measures a drop-down, and not the closed field.
  b.source = {g.left + g.px(208), filters_y, g.px(150), g.px(300)};
  b.all_ebible = {g.left + g.px(366), filters_y + g.dpi / 48, g.px(140), g.px(22)};
  // Ends px(620) from the left edge, so this is the width the filter row needs.
  b.language = {g.left + g.px(510), filters_y, g.px(110), g.px(300)};
  int list_top = filters_y + g.px(30);
  // Takes the height that remains above the bottom buttons: px(34) covers their px(28) offset from
  // the limit and a gap of 6.
  b.download_list = {g.left, list_top, g.W, g.limit - list_top - g.px(34)};
  b.download = {g.left, g.limit - g.px(28), g.px(110), g.px(26)};
  b.cancel = {g.left + g.px(116), g.limit - g.px(28), g.px(90), g.px(26)};
  return b;
}

namespace {

// Adapts LibraryPage to the dialog's page interface. The page is made in create, and the other
// methods use it without a test, so create has to run first.
class LibraryPageModule final : public SettingsPageModule {
 public:
  std::vector<HWND> create(SettingsFrame& frame) override {
    LibraryPageControls c = create_library_page_controls(frame.dialog());
    std::vector<HWND> list = {
        c.installed_header, c.installed_list, c.download_header, c.search,   c.source,
        c.all_ebible,       c.language,       c.download_list,   c.download, c.cancel,
        c.set_default,      c.reimport,       c.import_report,   c.remove,   c.import_epub};
    // The controls are created with WS_VISIBLE and hidden here, or they would lie over whichever
    // page is open.
    for (HWND control : list) ShowWindow(control, SW_HIDE);
    page_ =
        std::make_unique<LibraryPage>(frame.app_ref(), frame.dialog(), c, load_builtin_catalog());
    return list;
  }
  void fill(SettingsFrame&) override { page_->fill(); }
  void layout(SettingsFrame&, const SettingsGeometry& geometry, bool current) override {
    const LibraryPageControls& c = page_->controls();
    LibraryPageBoxes b = library_page_layout(geometry);
    place(c.installed_header, b.installed_header);
    place(c.installed_list, b.installed_list);
    // Must match the order of the widths in library_page_layout; a swapped handle would get
    // another button's place and width.
    HWND buttons[] = {c.set_default, c.reimport, c.import_report, c.remove, c.import_epub};
    for (std::size_t i = 0; i < b.buttons.size(); ++i) place(buttons[i], b.buttons[i]);
    place(c.download_header, b.download_header);
    place(c.search, b.search);
    place(c.source, b.source);
    place(c.all_ebible, b.all_ebible);
    place(c.language, b.language);
    place(c.download_list, b.download_list);
    place(c.download, b.download);
    place(c.cancel, b.cancel);
    // The language list needs two conditions: this page is the current one and "All of eBible" is
    // ticked. Without the first, it would appear on another page.
    show(c.language, current && page_->language_shown());
  }
  bool on_command(SettingsFrame&, WORD id, WORD code, HWND) override {
    return page_->on_command(id, code);
  }
  void on_timer(SettingsFrame&) override { page_->on_tick(); }
  void on_change(SettingsFrame&, SettingsChange change) override {
    // The General page sends this after its version list was used; reading the rows again moves
    // the mark in the Default column.
    if (change == SettingsChange::DefaultVersion) page_->refresh_installed_versions();
  }

 private:
  std::unique_ptr<LibraryPage> page_;
};

}  // namespace

// Makes the module without its windows; those follow when the dialog calls create.
std::unique_ptr<SettingsPageModule> make_library_page_module() {
  return std::make_unique<LibraryPageModule>();
}

// Hands over the function, not a page, so a module is made when one is asked for. Call it before
// the dialog needs its Library page.
void install_library_page() {
  (void)register_settings_page(SettingsPage::Library, make_library_page_module);
}

}  // namespace corvanel::settings
