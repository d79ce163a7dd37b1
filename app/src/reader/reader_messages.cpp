// The reader page's messages, as the web view's message event delivers them. Anything that may
// open a box, a menu or a dialog, or move the reader into another view, is put off with
// post_to_ui: a modal loop inside the event would drop the page's next messages (the host has
// lent its callback out) and nest a message loop inside WebView2's.
#include "reader/page_body.h"
#include "reader/reader_view.h"
#include "scripture/positions.h"
#include "shell/main_window.h"
#include "shell/ui_queue.h"

namespace corvanel::reader {

namespace {

// Runs `act` with the reader of `link`'s window once the message event has returned; a window
// gone by then does nothing.
template <class Act>
void defer_to_window(std::weak_ptr<shell::MainWindow> link, Act act) {
  shell::post_to_ui([link = std::move(link), act = std::move(act)]() mutable {
    auto owner = link.lock();
    if (!owner) return;
    auto reader = reader_view_of(*owner);
    if (reader) act(*owner, *reader);
  });
}

}  // namespace

void ReaderView::on_page_message(const std::string& handler, json::Value body) {
  const PageBody read(body);
  std::string type = read.string("type").value_or("");
  if (type == "contextMenu") {
    if (handler != "host") return;
    defer_to_window(window, [body = std::move(body)](shell::MainWindow&, ReaderView& reader) {
      reader.show_context_menu(body, reader.window);
    });
  } else if (type == "ready") {
    on_ready();
  } else if (type == "topVerse") {
    if (auto ref = read.string("ref")) on_top_verse(*ref);
  } else if (type == "selection") {
    selection_ = ReaderSelection{read.refs(), read.string("text").value_or("")};
  } else if (type == "selectionAction") {
    defer_to_window(
        window, [action = read.string("action").value_or(""), color = read.string("color"),
                 refs = read.refs(),
                 text = read.string("text").value_or("")](shell::MainWindow&, ReaderView& reader) {
          reader.apply_selection_action(action, color, refs, text);
        });
  } else if (type == "openPassage") {
    if (auto ref = read.string("ref")) {
      defer_to_window(window, [ref = std::move(*ref)](shell::MainWindow&, ReaderView& reader) {
        reader.open_reference(ref, false);
      });
    }
  } else if (type == "openNote") {
    if (auto id = read.string("id")) {
      defer_to_window(window, [id = std::move(*id)](shell::MainWindow&, ReaderView& reader) {
        if (auto neighbours = reader.neighbours_) neighbours->open_note(id);
      });
    }
  } else if (type == "openStudy") {
    if (auto id = read.string("id")) {
      defer_to_window(window, [id = std::move(*id)](shell::MainWindow& owner, ReaderView& reader) {
        owner.select_view(shell::ViewTab::Studies);
        if (auto neighbours = reader.neighbours_) neighbours->open_study(id);
      });
    }
  } else if (type == "openRetelling") {
    auto version_id = read.string("versionId");
    auto idx = read.integer("idx");
    if (version_id && idx) open_retelling(std::move(*version_id), *idx);
  }
}

void ReaderView::on_ready() {
  if (host) host->flush_pending_scripts();
  apply_settings();
  if (auto pending = std::exchange(pending_render_, std::nullopt)) {
    render_chapter(pending->scroll_verse, pending->flash);
  } else if (last_message_) {
    run_page_call("showMessage", json::Value(*last_message_));
  } else if (position_) {
    render_chapter(position_->verse, false);
  }
}

void ReaderView::on_top_verse(const std::string& ref) {
  SharedStore shared = store();
  if (!shared || !position_) return;
  auto verse = native_top_verse(*shared, *position_, ref);
  if (!verse || !*verse || !position_) return;
  position_->verse = **verse;
  schedule_position_save();
}

}  // namespace corvanel::reader
