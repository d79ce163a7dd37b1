/*
 * Moves a main window's reading pane from place to place. Stepping, following a reference, going
 * through the history and switching version all work out a target place and hand it to
 * open_position, which resolves it against the store, shows a chapter or a message and lets
 * after_move refresh what depends on the place. The store is fetched anew through the weak window
 * link, so a move stops early once the window has gone. A chapter asked for before the page is
 * ready waits in pending_render_, and the place is written to the store later, from a window
 * timer.
 */
#include "reader/reader_view.h"

#include <utility>

#include "canon/canon.h"
#include "kit/timers.h"
#include "kit/win.h"
#include "scripture/annotations.h"
#include "scripture/canonical_chapters.h"
#include "scripture/chapter_prefetch.h"
#include "scripture/chapter_view.h"
#include "scripture/positions.h"
#include "scripture/setting_store.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "util/log.h"
#include "web/page_bridge.h"

namespace corvanel::reader {

// ---- queries -----------------------------------------------------------------------------------

std::shared_ptr<shell::MainWindow> ReaderView::main_window() const {
  return window.lock();
}

// Null when the window has gone or has no app, so callers test the result before they use it.
SharedStore ReaderView::store() const {
  auto owner = main_window();
  return owner && owner->app() ? owner->app()->store() : nullptr;
}

std::optional<std::string> ReaderView::current_version_id() const {
  if (!position_) return std::nullopt;
  return position_->versionId;
}

// Searches the versions_ list rather than the store, so the answer is only as fresh as the last
// reload_versions. A version missing from that list gives nothing, which is_companion_edition then
// reads as false.
std::optional<VersionRecord> ReaderView::current_version() const {
  if (!position_ || !main_window()) return std::nullopt;
  for (const VersionRecord& record : versions_) {
    if (record.id == position_->versionId) return record;
  }
  return std::nullopt;
}

bool ReaderView::is_companion_edition() const {
  auto record = current_version();
  return record && record->is_companion();
}

std::string ReaderView::current_chapter_title() const {
  auto shared = store();
  if (!shared || !position_) return {};
  auto title = location_title(*shared, *position_);
  return title ? std::move(*title) : std::string();
}

std::vector<ChapterRef> ReaderView::current_passages() const {
  auto shared = store();
  if (!shared || !position_) return {};
  auto chapters = canonical_chapters_for_location(*shared, *position_);
  return chapters ? std::move(*chapters) : std::vector<ChapterRef>();
}

// Where a location covers several canonical chapters, the first stands for all of them; the
// favourite is looked up and toggled under that one.
std::optional<ChapterRef> ReaderView::current_passage() const {
  auto passages = current_passages();
  if (passages.empty()) return std::nullopt;
  return passages.front();
}

bool ReaderView::is_current_chapter_favorite() const {
  if (is_companion_edition()) return false;
  auto shared = store();
  auto passage = current_passage();
  if (!shared || !passage) return false;
  auto favorite = favorite_for_chapter(*shared, passage->bookId, passage->chapter);
  // Two layers: the lookup may fail, or succeed and find no favourite. Both count as not a
  // favourite.
  return favorite && favorite->has_value();
}

bool ReaderView::show_deuterocanon() const {
  auto owner = main_window();
  if (!owner || !owner->app()) return true;
  return owner->app()->reader_settings().showDeuterocanon;
}

void ReaderView::set_neighbours(std::shared_ptr<ReaderNeighbours> neighbours) {
  neighbours_ = std::move(neighbours);
}

// ---- moves -------------------------------------------------------------------------------------

void ReaderView::open_position(ReadingPosition requested, std::optional<std::int64_t> scroll_verse,
                               bool flash, bool record_history) {
  SharedStore shared = store();
  if (!shared) return;
  // Recorded while position_ still holds the place being left. Moves that come from the history
  // itself pass false, which also leaves a held position save held.
  if (record_history) {
    history_.record_move(position_, requested);
    position_save_held_ = false;
  }
  auto target = resolve_open_target(*shared, requested);
  if (!target) {
    // position_ keeps its old value here, so after_move works out the neighbours of the place the
    // reader was at before.
    log_error_context("open", target.error());
    show_message("Could not open the chapter: " + target.error().format_message());
  } else if (const std::string* text = target->message()) {
    // The requested place becomes the current one although only a message is shown. It is neither
    // added to the recent chapters nor scheduled for saving.
    position_ = std::move(requested);
    show_message(*text);
  } else {
    ReadingPosition shown = *target->shown();
    // The resolved place is what counts from here on, not the requested one: it is remembered,
    // rendered, saved and used for the prefetch.
    position_ = shown;
    // Cleared before the render, which may set a message of its own. A message left here would be
    // shown by on_ready in place of the chapter when the page reloads.
    last_message_.reset();
    set_surface_text("");
    remember_recent_chapter(*shared, shown);
    // An explicit scroll verse wins over the place's own: with none given and shown.verse at 16,
    // the page scrolls to 16.
    render_chapter(scroll_verse ? scroll_verse : shown.verse, flash);
    schedule_position_save();
    start_chapter_prefetch(shared, chapter_cache, shown, show_deuterocanon());
  }
  after_move(shared);
}

// Runs after all three outcomes of open_position. The neighbour flags and the empty selection are
// set before the chrome refresh and the neighbours' steps, since both can ask the reader for them.
// A failed neighbour lookup counts as no chapter on that side.
void ReaderView::after_move(const SharedStore& shared) {
  can_go_previous_ = can_go_next_ = false;
  if (shared && position_) {
    bool deuterocanon = show_deuterocanon();
    ReadingPosition at = *position_;
    auto previous = neighbour_chapter(*shared, at, -1, deuterocanon);
    can_go_previous_ = previous && previous->has_value();
    auto next = neighbour_chapter(*shared, at, 1, deuterocanon);
    can_go_next_ = next && next->has_value();
  }
  // The selected verses belong to the chapter just left; kept, they would let a window command act
  // on verses no longer shown.
  selection_ = {};
  auto owner = main_window();
  if (!owner) return;
  owner->refresh_chrome();
  // A neighbour may move the reader again; it must not find this call's state half-done.
  if (auto neighbours = neighbours_) {
    neighbours->sync_sidebar(*this);
    neighbours->sync_note_panel(*this);
    neighbours->refresh_reading_chip(*this);
  }
}

void ReaderView::render_chapter(std::optional<std::int64_t> scroll_verse, bool flash) {
  // Only the latest request is kept, so of two moves made while the page loads just the second is
  // rendered. on_ready takes it out and calls back in here.
  if (!host || !host->ready()) {
    pending_render_ = PendingRender{scroll_verse, flash};
    return;
  }
  SharedStore shared = store();
  if (!shared || !position_) return;
  ReadingPosition at = *position_;
  // Three outcomes follow: an error from the store, a payload for the page, or a text saying that
  // the chapter was not found. The first and last go through show_message and so become
  // last_message_.
  auto view = build_chapter_view(*shared, chapter_cache.get(), at, scroll_verse, flash);
  if (!view) {
    show_message("Could not load the chapter: " + view.error().format_message());
  } else if (const json::Value* payload = view->payload()) {
    run_page_call("renderChapter", *payload);
  } else {
    show_message(*view->not_found());
  }
}

void ReaderView::show_message(std::string_view text) {
  // A render still waiting for "ready" is for what the pane showed before this message: left
  // there, it would replace the message with a stale chapter as soon as the page loads.
  pending_render_.reset();
  // Kept so that on_ready can show the message again after a page reload, when the page itself has
  // lost it.
  last_message_ = std::string(text);
  set_surface_text(text);
  run_page_call("showMessage", json::Value(std::string(text)));
  if (auto owner = main_window()) owner->refresh_chrome();
}

void ReaderView::run_page_call(std::string_view function, const json::Value& argument) {
  if (host) host->eval(web::page_call("reader", function, {argument}));
}

void ReaderView::go_back() {
  // The current place is handed over with the request, and the move is opened with record_history
  // false; recording it would make a step through the history count as a new move.
  if (auto entry = history_.take_back(position_)) {
    std::optional<std::int64_t> verse = entry->verse;
    open_position(std::move(*entry), verse, false, false);
  }
}

void ReaderView::go_forward() {
  if (auto entry = history_.take_forward(position_)) {
    std::optional<std::int64_t> verse = entry->verse;
    open_position(std::move(*entry), verse, false, false);
  }
}

// At either end of the version there is no neighbour, and the reader stays where it is. Whether
// deuterocanonical chapters are stepped over follows the same setting that after_move uses for the
// flags, so the buttons and the step agree.
void ReaderView::step_chapter(int delta) {
  SharedStore shared = store();
  if (!shared || !position_) return;
  auto next = neighbour_chapter(*shared, *position_, delta, show_deuterocanon());
  if (next && *next) open_position(std::move(**next), std::nullopt, false, true);
}

void ReaderView::step_book(int delta) {
  SharedStore shared = store();
  if (!shared || !position_) return;
  auto next = book_step_target(*shared, *position_, delta, show_deuterocanon());
  if (next && *next) open_position(std::move(**next), std::nullopt, false, true);
}

void ReaderView::open_reference(std::string_view text, bool flash) {
  SharedStore shared = store();
  if (!shared) return;
  auto reference = parse_reference_text(text);
  if (!reference) return;
  auto target = reference_position(*shared, current_version_id(), *reference);
  if (!target || !*target) {
    show_reference_missing(reference->bookId);
    return;
  }
  // Copied out before the call: the position is moved from in the same argument list, and the
  // order in which arguments are evaluated is not fixed. Without a verse there is nothing to
  // flash, so flash is dropped too.
  std::optional<std::int64_t> verse = (*target)->verse;
  open_position(std::move(**target), verse, flash && verse.has_value(), true);
  auto owner = main_window();
  if (!owner) return;
  // The chapter is opened first, then brought into view. Answers focus can hide the reader even
  // while the Read view is selected, so either condition leads to the switch.
  if (owner->layout_state().view != shell::ViewTab::Read || owner->layout_state().answers_focus) {
    owner->leave_answers_focus();
    owner->select_view(shell::ViewTab::Read);
  }
}

void ReaderView::show_reference_missing(const std::string& book_id) {
  auto owner = main_window();
  if (!owner) return;
  win::message_box(owner->hwnd(),
                   global_canon().book_name(book_id) + " is not in any installed version.",
                   win::PRODUCT_NAME, MB_OK | MB_ICONINFORMATION);
}

void ReaderView::open_book_chapter(std::optional<std::string> version_id, std::string book_id,
                                   std::int64_t chapter) {
  // The version is chosen in order: the one asked for, the one being read, the first installed.
  // With none of these the call does nothing.
  if (!version_id) version_id = current_version_id();
  if (!version_id && !versions_.empty()) version_id = versions_.front().id;
  if (!version_id) return;
  open_position(ReadingPosition{std::move(*version_id), std::move(book_id), chapter, std::nullopt},
                std::nullopt, false, true);
  auto owner = main_window();
  if (owner && owner->layout_state().view != shell::ViewTab::Read) {
    owner->select_view(shell::ViewTab::Read);
  }
}

// A retelling is addressed like a chapter: the story book's id takes the book's place and the
// story index the chapter's, so history, saving and stepping need no case of their own.
void ReaderView::open_retelling(std::string version_id, std::int64_t story_index) {
  open_position(
      ReadingPosition{std::move(version_id), std::string(STORY_BOOK_ID), story_index, std::nullopt},
      std::nullopt, false, true);
  if (auto owner = main_window()) owner->select_view(shell::ViewTab::Read);
}

void ReaderView::switch_version(const std::string& version_id) {
  SharedStore shared = store();
  if (!shared) return;
  // With no place to carry over, the version opens at its first location.
  if (!position_) {
    auto first = first_location(*shared, version_id);
    if (first && *first) open_position(std::move(**first), std::nullopt, false, true);
    return;
  }
  if (position_->versionId == version_id) return;
  auto mapped = location_in_version(*shared, *position_, version_id);
  // A place with no counterpart in the other version leaves the reader in the version it has.
  if (!mapped || !*mapped) return;
  std::optional<std::int64_t> verse = (*mapped)->verse;
  open_position(std::move(**mapped), verse, false, true);
}

void ReaderView::reload_versions() {
  SharedStore shared = store();
  if (!shared) return;
  auto listed = list_versions(*shared);
  versions_ = listed ? std::move(*listed) : std::vector<VersionRecord>();
  if (!position_) return;
  for (const VersionRecord& record : versions_) {
    if (record.id == position_->versionId) return;
  }
  // Only the place is dropped; the page keeps what it shows until a caller opens something else.
  position_.reset();
}

// ---- settings and the position save ------------------------------------------------------------

void ReaderView::apply_settings() {
  auto owner = main_window();
  if (!owner || !owner->app()) return;
  ReaderTheme theme = owner->app()->current_theme_id();
  // The host's own background is set as well as the page's theme, so the area behind the page
  // matches it.
  if (host) host->set_background_color(theme_background_color(theme));
  run_page_call("applySettings", reader_page_settings(owner->app()->reader_settings(), theme));
}

std::vector<std::string> reader_preset_names() {
  std::vector<std::string> names;
  if (auto the_app = shell::app()) {
    for (const ReaderPreset& preset : the_app->reader_presets()) names.push_back(preset.name);
  }
  return names;
}

// With the 800 ms delay, top verses reported at 0 and 500 ms lead to one write at about 1300 ms.
// The flag is set even without a window, so a direct call to save_position still finds the
// request.
void ReaderView::schedule_position_save() {
  position_save_pending_ = true;
  if (auto owner = main_window()) {
    // Setting it again restarts it: the save follows the last report by the full delay.
    win::set_window_timer(owner->hwnd(), POSITION_SAVE_TIMER_ID, POSITION_SAVE_DELAY_MS,
                          position_save_timer_proc);
  }
}

void ReaderView::save_position() {
  if (!std::exchange(position_save_pending_, false) || position_save_held_) return;
  SharedStore shared = store();
  if (!shared || !position_) return;
  if (auto saved = save_setting(*shared, READER_POSITION_KEY, position_->to_json()); !saved) {
    log_error_context("save position", saved.error());
  }
}

void CALLBACK position_save_timer_proc(HWND window, UINT, UINT_PTR id, DWORD) {
  // Window timers repeat until killed, so this is what makes the save run once for each schedule.
  win::kill_window_timer(window, id);
  auto the_app = shell::app();
  if (!the_app) return;
  // A timer procedure gets only the window handle, so the reader is found by matching it against
  // the app's windows.
  for (const auto& main : the_app->windows()) {
    if (main->hwnd() == window) main->panes().reader->save_position();
  }
}

std::shared_ptr<ReaderView> reader_view_of(const shell::MainWindow& window) {
  return std::dynamic_pointer_cast<ReaderView>(window.panes().reader);
}

shell::ReaderPaneFactory reader_pane_factory() {
  return [] { return std::make_shared<ReaderView>(); };
}

}  // namespace corvanel::reader
