/*
 * Turns the editor's fields into a stored Study. save_study_from_editor copies the edit texts into
 * the draft, stops on an empty title or an unavailable collection, then calls store_study until
 * its outcome carries no conflict. Only after that does it reload the collection, end the dialog
 * and open the Study in the view. Each early return comes before dialog.end, so the editor stays
 * open with its texts.
 */
#include "studies/study_save.h"

#include <fmt/format.h>

#include "ai/study_save.h"
#include "kit/win.h"
#include "shell/main_window.h"
#include "studies/studies_view.h"
#include "util/log.h"
#include "util/timestamp.h"
#include "util/unicode.h"

namespace corvanel::studies {

namespace {

void show_save_error(HWND owner, std::string_view text, UINT icon) {
  win::message_box(owner, text, win::PRODUCT_NAME, MB_OK | icon);
}

// Whether the user lets this save replace the Study as it now stands (or make it again).
bool may_replace(HWND owner, const StoredStudyState& found) {
  // A conflict whose Study is still present means it was changed; one without it means it was
  // deleted. Cancel is the default button, so a stray Enter replaces nothing.
  std::string_view question = found.present ? STUDY_CHANGED_TEXT : STUDY_DELETED_TEXT;
  return win::message_box(owner, question, win::PRODUCT_NAME,
                          MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) == IDOK;
}

}  // namespace

void save_study_from_editor(shell::MainWindow& window, win::Dialog& dialog, StudyDraft& draft,
                            const StudyEditorFields& fields) {
  // The draft takes these texts even when the save stops below; the next press reads the fields
  // again. Only the title is trimmed here, so a title of blanks counts as empty.
  draft.title = std::string(unicode::trim_white_space(win::get_window_text(fields.title)));
  draft.question = win::get_edit_text(fields.question);
  draft.answer = win::get_edit_text(fields.answer);
  draft.notes = win::get_edit_text(fields.notes);
  draft.passages = win::get_window_text(fields.passages);
  draft.tags = win::get_window_text(fields.tags);
  if (draft.title.empty()) {
    show_save_error(dialog.hwnd, "Give the Study a title.", MB_ICONINFORMATION);
    return;
  }
  auto view = studies_view_of(window);
  if (!view || !view->collection()) {
    constexpr std::string_view UNAVAILABLE = "Studies are unavailable (see the logs).";
    log_message("ERROR", UNAVAILABLE);
    show_save_error(dialog.hwnd, UNAVAILABLE, MB_ICONERROR);
    return;
  }
  StudyCollection& collection = *view->collection();
  // Filled by position, so the order must follow StudySaveFields. The last value is the base state
  // the store compares with.
  StudySaveFields save{draft.studyId,         draft.title,    draft.question, draft.answer,
                       draft.notes,           draft.passages, draft.tags,     draft.createdAt,
                       draft.sourceSessionId, draft.stored};
  std::string now = format_db_timestamp(now_unix_seconds());
  Result<StudySaveOutcome> id = store_study(*collection.store, collection.dataFolder, save, now);
  // Another window may save or delete the Study while the question is open: each answer covers
  // only the state it was asked about.
  while (id && id->conflict) {
    if (!may_replace(dialog.hwnd, *id->conflict)) return;
    // The state just agreed to becomes the new base. If the editor opened on state A and finds B,
    // agreeing makes B the base; should C have replaced B meanwhile, the next try conflicts again
    // and asks about C.
    save.base = id->conflict;
    // Taken anew because the question may have stood open for a long time.
    now = format_db_timestamp(now_unix_seconds());
    id = store_study(*collection.store, collection.dataFolder, save, now);
  }
  if (!id) {
    log_error_context("Save Study", id.error());
    std::string text = fmt::format("Could not save the Study: {}", id.error().format_message());
    log_message("ERROR", text);
    show_save_error(dialog.hwnd, text, MB_ICONERROR);
    return;
  }
  // Stored: a later press while the editor stays open replaces this save without asking.
  if (draft.studyId) draft.stored = StoredStudyState{true, now};
  if (auto reloaded = collection.reload(); !reloaded) {
    std::string text =
        fmt::format("Could not save the Study: {}", reloaded.error().format_message());
    log_message("ERROR", text);
    show_save_error(dialog.hwnd, text, MB_ICONERROR);
    return;
  }
  // The outcome's id is used, not the draft's: a new Study has no id in the draft.
  collection.selected = id->id;
  dialog.end(IDOK);
  view->open_study(id->id);
  view->refresh_all_windows();
  window.set_status_text("Study saved");
}

}  // namespace corvanel::studies
