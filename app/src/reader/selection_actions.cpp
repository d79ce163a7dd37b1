// What the reader does with selected verses: highlight, clear, note, copy, ask and the chapter's
// favourite, from the page's toolbar, the reader's menu and the window's commands alike; and the
// refresh that shows the page its marks again after a change.
#include <string>

#include "canon/verse_range.h"
#include "kit/clipboard.h"
#include "kit/win.h"
#include "reader/reader_view.h"
#include "scripture/annotations.h"
#include "scripture/canonical_chapters.h"
#include "scripture/copy_text.h"
#include "scripture/highlight_rewrite.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "util/timestamp.h"
#include "util/unicode.h"

namespace corvanel::reader {
namespace {

constexpr std::string_view SELECT_VERSES_FIRST = "Select one or more verses first.";

void show_information(HWND owner, std::string_view text) {
  win::message_box(owner, text, win::PRODUCT_NAME, MB_OK | MB_ICONINFORMATION);
}

}  // namespace

// Shared end of the page's toolbar, the context menu and the window commands. The verses and text
// come from the caller and may differ from selection_; an action that needs verses checks them
// itself, and "favorite" ignores them and works on the shown chapter.
void ReaderView::apply_selection_action(const std::string& action,
                                        const std::optional<std::string>& color,
                                        const std::vector<VerseKey>& verses,
                                        const std::string& text) {
  auto owner = main_window();
  SharedStore shared = store();
  if (!owner || !shared) return;
  HWND hwnd = owner->hwnd();
  if (action == "highlight" || action == "clear") {
    auto range = selection_range(verses);
    if (!range) return;
    // An empty hue tells rewrite_highlights to clear the range, so both actions share one write.
    std::optional<HighlightColor::Value> hue;
    if (action == "highlight") {
      auto named = color ? HighlightColor::from_name(*color) : HighlightColor::None;
      // A highlight without a colour, or with a name that gives None, becomes yellow; None must
      // not reach the write as a colour.
      hue = named == HighlightColor::None ? HighlightColor::Yellow : named;
    }
    const std::string now = format_db_timestamp(now_unix_seconds());
    auto written = shared->write(
        [&](Connection& writer) { return rewrite_highlights(writer, *range, hue, now); });
    if (!written) {
      win::show_error(hwnd, "Could not save the highlight: " + written.error().format_message());
    }
    // Runs after a failed write too, so the page shows the marks the store really holds.
    refresh_annotations();
  } else if (action == "note") {
    auto range = selection_range(verses);
    if (!range) {
      show_information(hwnd, SELECT_VERSES_FIRST);
      return;
    }
    auto neighbours = neighbours_;
    if (!neighbours) return;
    // Must come before the lookup: the note being edited may be the one on this very range, and
    // the lookup would otherwise return its old text.
    neighbours->save_note();
    // A failed lookup starts a new note, as a missing one does.
    auto found = note_for_range(*shared, *range);
    neighbours->edit_note(*range, found ? *found : std::nullopt);
  } else if (action == "copy") {
    // The page's own copy: no reference, no status, and a busy clipboard is let go.
    (void)win::copy_text_to_clipboard(hwnd, text);
  } else if (action == "copyRef") {
    copy_with_reference(verses, text);
  } else if (action == "ask") {
    auto neighbours = neighbours_;
    if (!neighbours) return;
    // When the panel cannot be shown the selection is not handed over, but the focus request below
    // is still made.
    if (neighbours->show_ask_panel()) {
      // Stays empty when the version is unknown or the label lookup fails; the text is still
      // passed on.
      std::string label;
      if (auto version_id = current_version_id()) {
        auto named = selection_label(*shared, *version_id, verses);
        if (named) label = std::move(*named);
      }
      // Asking with nothing selected leaves the panel's present context alone. Text of white space
      // alone counts as nothing, unless verses come with it.
      if (!verses.empty() || !unicode::trim_white_space(text).empty()) {
        neighbours->set_ask_selection(label, text);
      }
    }
    neighbours->focus_ask_question();
  } else if (action == "favorite") {
    toggle_favorite();
  }
}

void ReaderView::ask_about_selection() {
  // A copy, because the action takes its verses and text by reference while a move made during it
  // resets selection_.
  ReaderSelection chosen = selection_;
  apply_selection_action("ask", std::nullopt, chosen.refs, chosen.text);
}

void ReaderView::clear_selection_highlight() {
  ReaderSelection chosen = selection_;
  apply_selection_action("clear", std::nullopt, chosen.refs, chosen.text);
}

// Favourites are kept by canonical book and chapter, not by version, so the same chapter in
// another version shares the mark. A companion edition is turned away with a box, in line with
// is_current_chapter_favorite, which answers false for it.
void ReaderView::toggle_favorite() {
  auto owner = main_window();
  if (!owner) return;
  if (is_companion_edition()) {
    show_information(owner->hwnd(),
                     "Favorites are for Bible chapters. Open a Bible version to add one.");
    return;
  }
  auto passage = current_passage();
  SharedStore shared = store();
  if (!passage || !shared) return;
  auto toggled = toggle_chapter_favorite(*shared, passage->bookId, passage->chapter);
  if (!toggled) {
    win::show_error(owner->hwnd(),
                    "Could not update favorites: " + toggled.error().format_message());
  }
  if (!owner->app()) return;
  // Other windows may show the same chapter or list it in their sidebars, so the sidebar and
  // chrome of every window are refreshed, not just this one's.
  for (const auto& each : owner->app()->windows()) {
    if (auto reader = reader_view_of(*each)) {
      if (auto neighbours = reader->neighbours_) neighbours->refresh_sidebar();
    }
    each->refresh_chrome();
  }
}

void ReaderView::refresh_annotations() {
  SharedStore shared = store();
  if (!shared || !position_) return;
  // A failed lookup leaves the page with the marks it has.
  auto send_payload = [&]() {
    auto record = version(*shared, position_->versionId);
    if (!record) return;
    if (*record && (*record)->is_companion()) {
      // Empty lists rather than no call: the page drops any marks it still shows.
      run_page_call("applyAnnotations", json::Value{{"highlights", json::Value::array()},
                                                    {"notes", json::Value::array()}});
      return;
    }
    // Marks are looked up by canonical chapter, so one location can gather the marks of several
    // chapters into a single payload.
    auto chapters = canonical_chapters_for_location(*shared, *position_);
    if (!chapters) return;
    auto payload = chapter_annotations_json(*shared, *chapters);
    if (payload) run_page_call("applyAnnotations", *payload);
  };
  send_payload();
  if (auto neighbours = neighbours_) neighbours->refresh_sidebar();
}

}  // namespace corvanel::reader
