/*
 * Downloads the OpenRouter model list on a worker thread into a process-wide cache and lets the
 * user search it and pick a model in a dialog. start_model_list_load starts at most one download
 * at a time; the worker stores a list or an error, clears the loading flag and posts a refresh of
 * the Ask panels to the UI thread. The dialog is not told of the result: its timer polls the
 * cache, the flag and the error until a list is there. After that each search edit refills the
 * rows from the cache, and the confirmed row's id is handed back through state shared with the
 * handlers.
 */
#include "ask/model_chooser.h"

#include <commctrl.h>
#include <fmt/format.h>

#include <atomic>
#include <cwchar>
#include <mutex>
#include <system_error>
#include <utility>

#include "ai/model_chooser_rows.h"
#include "ai/worker_thread.h"
#include "ask/ask_panel.h"
#include "ask/model_menu.h"
#include "kit/dialog.h"
#include "kit/win.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "shell/ui_queue.h"
#include "util/log.h"
#include "util/platform_services.h"
#include "util/utf8.h"

namespace corvanel::ask {

namespace {

constexpr int SEARCH_ID = 100;
constexpr int LIST_ID = 101;
constexpr int TRY_AGAIN_ID = 102;
constexpr UINT_PTR POLL_TIMER = 1;
constexpr UINT POLL_MS = 200;
constexpr std::string_view LOADING_TEXT = "Loading models\u2026";

// Process-wide; the two mutexes are never held together.
std::mutex cache_lock;
// None until a list has been loaded. A failed download leaves an earlier list in place.
std::optional<std::vector<OpenRouterModel>> cache;
std::mutex error_lock;
// Stays set while a retry runs and is cleared when a download succeeds, so it means something only
// while loading is false.
std::optional<std::string> last_error;
std::atomic<bool> loading{false};
// Set only by tests, on the UI thread, while no download runs.
std::mutex http_lock;
std::shared_ptr<HttpClient> test_http;

// Runs on the UI thread once a download has ended, well or badly. Model names shown in labels and
// transcripts may have changed, so both are redrawn, without scrolling to the end.
void on_model_list_loaded() {
  auto current = shell::app();
  if (!current) return;
  for (const auto& window : current->windows()) {
    if (auto panel = window ? ask_panel_of(*window) : nullptr) {
      panel->refresh_model_label();
      panel->render_transcript(false);
    }
  }
}

void model_list_thread() {
  std::optional<OpenRouterClient> client;
  if (std::shared_ptr<HttpClient> http = model_http_client()) client.emplace(std::move(http));
  // A missing HTTP client becomes an ordinary failure, so it is logged and shown like a failed
  // download.
  Result<std::vector<OpenRouterModel>> list =
      client ? fetch_openrouter_models(*client) : fail(CoreError::message("No HTTP client"));
  // Lets go of the HTTP client before loading is cleared, so that once the flag reads false this
  // thread no longer uses it.
  client.reset();
  if (list) {
    {
      // The inner block releases this lock before error_lock is taken.
      std::lock_guard hold(cache_lock);
      cache = std::move(*list);
    }
    std::lock_guard hold(error_lock);
    last_error.reset();
  } else {
    log_error_context("OpenRouter models", list.error());
    std::lock_guard hold(error_lock);
    last_error = list.error().format_message();
  }
  // Cleared only after the result is stored. If a poll misses the cache just before the list lands
  // and then sees false here, the old error is already gone, so it shows nothing and finds the
  // list at the next tick.
  loading.store(false);
  shell::post_to_ui_from_worker(on_model_list_loaded);
}

std::optional<std::size_t> selected_row(HWND list) {
  // Searching from -1 starts at the top of the list; the answer is -1 when no row is selected.
  LRESULT row = SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
  if (row < 0) return std::nullopt;
  return static_cast<std::size_t>(row);
}

void show_try_again(const ModelChooserState& state, bool shown) {
  ShowWindow(state.try_again, shown ? SW_SHOWNA : SW_HIDE);
}

// The id of the selected row, when there is one within the rows shown.
std::optional<std::string> selected_id(const ModelChooserState& state) {
  auto row = selected_row(state.list);
  if (!row || *row >= state.rows.size()) return std::nullopt;
  return state.rows[*row].id;
}

// The list is virtual: the control asks for each visible cell, so a refill costs the filter and
// one item count, whatever the list's length.
void give_cell(const ModelChooserState& state, NMLVDISPINFOW& info) {
  // The control may ask for things other than text; those requests are left unanswered.
  if ((info.item.mask & LVIF_TEXT) == 0 || !info.item.pszText || info.item.cchTextMax <= 0) return;
  auto row = static_cast<std::size_t>(info.item.iItem);
  auto column = static_cast<std::size_t>(info.item.iSubItem);
  std::wstring text;
  if (info.item.iItem >= 0 && row < state.rows.size() && column < 4)
    text = utf8::to_wide(state.rows[row].cells[column]);
  // A row or column out of range yields an empty cell. _TRUNCATE cuts text that is too long for
  // the control's buffer instead of treating it as an error.
  wcsncpy_s(info.item.pszText, static_cast<std::size_t>(info.item.cchTextMax), text.c_str(),
            _TRUNCATE);
}

}  // namespace

// ---- The model-list cache ----------------------------------------------------------------------

std::shared_ptr<HttpClient> model_http_client() {
  {
    // A client set by a test takes precedence over the platform's.
    std::lock_guard hold(http_lock);
    if (test_http) return test_http;
  }
  return platform_http_client();
}

std::shared_ptr<HttpClient> set_model_http_client_for_tests(std::shared_ptr<HttpClient> client) {
  std::lock_guard hold(http_lock);
  return std::exchange(test_http, std::move(client));
}

// With force, a cached list does not prevent a new download, but a download already running still
// does.
void start_model_list_load(bool force) {
  if (!force) {
    std::lock_guard hold(cache_lock);
    if (cache) return;
  }
  // Tests and claims the flag in one step: of two callers arriving together, only one sees false
  // and starts a thread.
  if (loading.exchange(true)) return;
  try {
    start_worker_thread("model-list", model_list_thread).detach();
  } catch (const std::system_error& e) {
    // Left set, the flag would block every later download.
    loading.store(false);
    log_error_context("OpenRouter models: starting thread", std::string_view(e.what()));
  }
}

std::optional<std::vector<OpenRouterModel>> cached_openrouter_models() {
  // Returns a copy, so callers can work on the list without holding the lock while a download
  // replaces it.
  std::lock_guard hold(cache_lock);
  return cache;
}

std::optional<std::string> model_list_error() {
  std::lock_guard hold(error_lock);
  return last_error;
}

bool model_list_loading() {
  return loading.load();
}

ModelNameIndex model_name_index() {
  std::lock_guard hold(cache_lock);
  return cache ? model_name_index_of(*cache) : ModelNameIndex{};
}

void replace_cached_openrouter_models(std::optional<std::vector<OpenRouterModel>> models) {
  // Storing none makes the next unforced load download again.
  std::lock_guard hold(cache_lock);
  cache = std::move(models);
}

void replace_model_list_error(std::optional<std::string> text) {
  std::lock_guard hold(error_lock);
  last_error = std::move(text);
}

// ---- The dialog --------------------------------------------------------------------------------

void fill_model_list(ModelChooserState& state) {
  std::optional<std::vector<OpenRouterModel>> models = cached_openrouter_models();
  // Before the list arrives a search edit has no effect here; the first fill reads whatever has
  // been typed by then.
  if (!models) return;
  std::string key = model_search_key(win::get_window_text(state.search));
  // Taken while state.rows still matches the control's row numbers. The selected model is kept
  // across a new search; without a selection, the model in use when the dialog opened is tried.
  std::string keep = selected_id(state).value_or(state.currentModel);
  ModelChooserRows rows =
      model_chooser_rows(*models, key, state.savedModels, keep, model_display_name("auto"));
  // Item -1 addresses all rows. A virtual list remembers selection by row number, so without this
  // the old number would stay selected over a different model.
  LVITEMW clear{};
  clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(state.list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
               reinterpret_cast<LPARAM>(&clear));
  // The rows are replaced before the count, so cells asked for from then on come from the new
  // rows.
  state.rows = std::move(rows.rows);
  SendMessageW(state.list, LVM_SETITEMCOUNT, state.rows.size(), 0);
  InvalidateRect(state.list, nullptr, TRUE);
  if (rows.selected) win::list_view_select_row(state.list, static_cast<int>(*rows.selected));
  // With 12 matches in a cache of 300 this reads "12 of 300 models".
  win::set_window_text(state.status, fmt::format("{} of {} models", rows.matching, models->size()));
}

void poll_model_list(ModelChooser& chooser) {
  // Once a list has been shown the timer has nothing left to do; later fills come from search
  // edits.
  if (*chooser.loaded) return;
  if (cached_openrouter_models()) {
    *chooser.loaded = true;
    show_try_again(*chooser.state, false);
    fill_model_list(*chooser.state);
    return;
  }
  // Checked before the error, since during a retry last_error still holds the previous failure.
  if (model_list_loading()) return;
  if (auto error = model_list_error()) {
    win::set_window_text(chooser.state->status,
                         fmt::format("Couldn't load the model list: {}", *error));
    // loaded stays false, so polling goes on and picks up the result of a retry.
    show_try_again(*chooser.state, true);
  }
}

namespace {

// Ends the dialog with the selected model. Without a selection it explains what to do if asked to,
// as for the Use Model button; a double-click on empty space stays silent.
void use_row(win::Dialog& dialog, const ModelChooser& chooser, bool hint_without_row) {
  if (auto id = selected_id(*chooser.state)) {
    *chooser.chosen = std::move(*id);
    dialog.end(IDOK);
  } else if (hint_without_row) {
    win::message_box(dialog.hwnd,
                     "Select a model in the list (or type its ID in Settings \u25B8 Assistant).",
                     win::PRODUCT_NAME, MB_OK | MB_ICONINFORMATION);
  }
}

}  // namespace

ModelChooser open_model_chooser(HWND owner, const std::string& current_model,
                                const std::vector<std::string>& saved_models) {
  // Started before the dialog is built, so the download is already under way; with a cached list
  // this returns at once.
  start_model_list_load(false);
  ModelChooser chooser;
  chooser.dialog = win::Dialog::create(owner, "Choose an OpenRouter Model", 720, 520, true);
  chooser.state = std::make_shared<ModelChooserState>();
  chooser.loaded = std::make_shared<bool>(false);
  chooser.chosen = std::make_shared<std::optional<std::string>>();
  win::Dialog& d = *chooser.dialog;
  // The caller tells this failure by the null hwnd; no controls or handlers exist then.
  if (!d.hwnd) return chooser;
  d.min_width = d.scale(520);
  d.min_height = d.scale(360);

  ModelChooserState& s = *chooser.state;
  s.currentModel = current_model;
  s.savedModels = saved_models;
  s.search = win::create_child_window(WS_EX_CLIENTEDGE, "EDIT", "",
                                      WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, d.hwnd,
                                      SEARCH_ID);
  win::set_cue_banner(s.search, "Search models (e.g. claude, gpt, gemini, llama, free)");
  win::set_accessible_name(s.search, "Search models");
  s.list = win::create_list_view(d.hwnd, LIST_ID, LVS_SINGLESEL | LVS_OWNERDATA);
  // Four columns, matching the limit in give_cell.
  const std::pair<const char*, int> columns[] = {
      {"Model", 230}, {"ID", 220}, {"Price", 200}, {"Context", 90}};
  for (int i = 0; i < 4; ++i) {
    win::list_view_add_column(s.list, i, columns[i].first, d.scale(columns[i].second));
  }
  s.status = win::create_child_window(
      0, "STATIC", LOADING_TEXT, WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_ENDELLIPSIS, d.hwnd, -1);
  s.try_again = win::create_child_window(0, "BUTTON", "Try Again",
                                         WS_CHILD | WS_VISIBLE | WS_TABSTOP, d.hwnd, TRY_AGAIN_ID);
  HWND use = win::create_dialog_button(d, "Use Model", IDOK, true);
  HWND cancel = win::create_dialog_button(d, "Cancel", IDCANCEL, false);
  show_try_again(s, false);

  auto state = chooser.state;
  d.on_layout = [state, use, cancel](win::Dialog& dialog, int w, int h) {
    ModelChooserLayout at = model_chooser_layout(w, h, dialog.dpi);
    win::layout_dialog_button_row(dialog, w, h, {use, cancel});
    auto place = [](HWND control, const ChooserBox& box) {
      win::move_window(control, box.x, box.y, box.width, box.height);
    };
    place(state->search, at.search);
    place(state->status, at.status);
    place(state->try_again, at.try_again);
    place(state->list, at.list);
  };
  // The handlers live in the dialog's slots: they must not hold the dialog itself.
  ModelChooser handlers = chooser;
  // Only the copy lets go. A handler holding the dialog that stores it would form a cycle, and the
  // dialog would never be freed. The other members stay shared with the returned chooser.
  handlers.dialog.reset();
  SetTimer(d.hwnd, POLL_TIMER, POLL_MS, nullptr);
  d.on_timer = [handlers](win::Dialog&, UINT_PTR id) mutable {
    if (id == POLL_TIMER) poll_model_list(handlers);
  };
  d.on_command = [handlers](win::Dialog& dialog, WORD id, WORD code, HWND) {
    if (id == IDOK) {
      use_row(dialog, handlers, true);
      return true;
    }
    if (id == TRY_AGAIN_ID && code == BN_CLICKED) {
      win::set_window_text(handlers.state->status, LOADING_TEXT);
      show_try_again(*handlers.state, false);
      // Sets the loading flag before it returns, so the next poll does not bring the old error
      // back while the retry runs.
      start_model_list_load(true);
      return true;
    }
    if (id == SEARCH_ID && code == EN_CHANGE) {
      fill_model_list(*handlers.state);
      return true;
    }
    return false;
  };
  d.on_notify = [handlers](win::Dialog& dialog, const NMHDR& header) -> std::optional<LRESULT> {
    if (header.idFrom != LIST_ID) return std::nullopt;
    if (header.code == LVN_GETDISPINFOW) {
      // The header is the first member of the larger structure the control sent. The cell's text
      // is written back through it, hence the const_cast.
      give_cell(*handlers.state,
                const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(header)));
      return 0;
    }
    if (header.code == NM_DBLCLK) {
      use_row(dialog, handlers, false);
      return 0;
    }
    return std::nullopt;
  };
  // Laid out first, so that the selected row can be scrolled into view.
  d.apply_fonts();
  // With a cached list the dialog opens already filled, and the polls find nothing to do.
  if (cached_openrouter_models()) {
    *chooser.loaded = true;
    fill_model_list(s);
  }
  return chooser;
}

std::optional<std::string> chosen_model(const ModelChooser& chooser, int result) {
  // Needs both the confirming result and a stored id, so a cancelled dialog yields none.
  if (result != IDOK || !*chooser.chosen) return std::nullopt;
  return *chooser.chosen;
}

std::optional<std::string> choose_openrouter_model(HWND owner, const std::string& current_model,
                                                   const std::vector<std::string>& saved_models) {
  ModelChooser chooser = open_model_chooser(owner, current_model, saved_models);
  if (!chooser.dialog->hwnd) return std::nullopt;
  SetFocus(chooser.state->search);
  int result = chooser.dialog->run_modal();
  return chosen_model(chooser, result);
}

}  // namespace corvanel::ask
