/*
 * Lets the user edit a Study draft in a modal dialog until it is saved or given up. edit_study
 * copies a stored Study, its linked passages and its tags out of the window's collection into a
 * draft; open_study_editor takes that draft, or one from another caller, builds the controls,
 * wires layout, closing and commands, and then blocks in run_modal. The field handles travel
 * together in StudyEditorFields, so the check for unsaved text and the save work on the same
 * windows.
 */
#include "studies/study_editor.h"

#include <algorithm>
#include <memory>

#include "ai/study_editor_layout.h"
#include "ai/study_passages.h"
#include "kit/dialog.h"
#include "kit/win.h"
#include "shell/main_window.h"
#include "studies/studies_view.h"
#include "studies/study_save.h"
#include "util/unicode.h"
#include "viewer/viewer.h"

namespace corvanel::studies {

namespace {

constexpr int TITLE_ID = 101, QUESTION_ID = 102, ANSWER_ID = 103, PASSAGES_ID = 104, TAGS_ID = 105,
              NOTES_ID = 106, PREVIEW_ID = 110;
constexpr std::string_view PREVIEW_PLACEHOLDER = "Nothing to preview";

// Handles only: the windows are children of the dialog, so the struct can be copied freely into
// the layout handler.
struct EditorControls {
  HWND title_label, title, question_label, question, answer_label, preview, answer, passages_label,
      passages, tags_label, tags, notes_label, notes, save, cancel;
};

HWND make_label(HWND parent, std::string_view text) {
  return win::create_child_window(0, "STATIC", text,
                                  WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_ENDELLIPSIS, parent, -1);
}

HWND make_line_edit(HWND parent, std::string_view text, int id) {
  return win::create_child_window(WS_EX_CLIENTEDGE, "EDIT", text,
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, parent, id);
}

void place(HWND control, const PanelBox& box) {
  win::move_window(control, box.x, box.y, box.width, box.height);
}

// The fields' texts, read as the save reads them.
std::vector<std::string> field_texts(const StudyEditorFields& f) {
  return {win::get_window_text(f.title), win::get_edit_text(f.question),
          win::get_edit_text(f.answer),  win::get_window_text(f.passages),
          win::get_window_text(f.tags),  win::get_edit_text(f.notes)};
}

// The question before unsaved text is thrown away, or nothing when there is none: a new Study
// (its text may have cost a model call) holding any text, or a stored one whose fields changed.
std::optional<std::string_view> discard_question(bool is_new,
                                                 const std::vector<std::string>& opened,
                                                 const std::vector<std::string>& now) {
  // A new Study with two spaces as its title and nothing else raises no question, since white
  // space is trimmed first. A stored Study is compared exactly, so one added space is enough to
  // ask.
  if (is_new) {
    bool any = std::any_of(now.begin(), now.end(), [](const std::string& text) {
      return !unicode::trim_white_space(text).empty();
    });
    return any ? std::optional(DISCARD_NEW_STUDY_TEXT) : std::nullopt;
  }
  return now != opened ? std::optional(DISCARD_CHANGES_TEXT) : std::nullopt;
}

}  // namespace

void open_study_editor(shell::MainWindow& window, StudyDraft draft, std::string_view title) {
  auto dialog = win::Dialog::create(window.hwnd(), title, 760, 680, true);
  if (!dialog->hwnd) return;
  // Multiplied before dividing, or whole-number division would lose the scale: 144 * 520 / 96 is
  // 780, while 144 / 96 alone would be cut to 1. The height below is 480 at 96 dpi.
  dialog->min_width = dialog->dpi * 520 / 96;
  dialog->min_height = dialog->dpi * 5;
  HWND d = dialog->hwnd;
  // Creation order is the tab order.
  EditorControls c{};
  c.title_label = make_label(d, "Title");
  c.title = make_line_edit(d, draft.title, TITLE_ID);
  c.question_label = make_label(d, "Question");
  c.question = win::create_multiline_edit(d, draft.question, QUESTION_ID, false);
  c.answer_label = make_label(d, "Answer (Markdown)");
  c.preview = win::create_child_window(
      0, "BUTTON", "Preview", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, d, PREVIEW_ID);
  c.answer = win::create_multiline_edit(d, draft.answer, ANSWER_ID, false);
  auto viewer = viewer::Viewer::create(window.weak_from_this(), d);
  // The page shares the answer field's box, so it stays hidden until Preview is ticked.
  viewer->host()->set_visible(false);
  c.passages_label = make_label(d, "Linked passages (e.g. 1 Kings 3, 1 Kings 2:10-12)");
  c.passages = make_line_edit(d, draft.passages, PASSAGES_ID);
  c.tags_label = make_label(d, "Tags (comma-separated)");
  c.tags = make_line_edit(d, draft.tags, TAGS_ID);
  c.notes_label = make_label(d, "My notes (Markdown)");
  c.notes = win::create_multiline_edit(d, draft.notes, NOTES_ID, false);
  c.save = win::create_dialog_button(*dialog, "Save", IDOK, true);
  c.cancel = win::create_dialog_button(*dialog, "Cancel", IDCANCEL, false);

  // A weak link, so that the layout handler does not itself keep the page's host alive and skips
  // it once it is gone.
  std::weak_ptr<web::WebViewHost> host = viewer->host();
  dialog->on_layout = [c, host](win::Dialog& dlg, int w, int h) {
    int buttons = win::layout_dialog_button_row(dlg, w, h, {c.save, c.cancel});
    StudyEditorLayout at = study_editor_layout(w, h, dlg.dpi, buttons);
    place(c.title_label, at.title_label);
    place(c.title, at.title_edit);
    place(c.question_label, at.question_label);
    place(c.question, at.question_edit);
    place(c.answer_label, at.answer_label);
    place(c.preview, at.preview_check);
    place(c.answer, at.answer);
    if (auto page = host.lock()) {
      // RECT wants right and bottom edges, not a size: x 10 with width 300 gives right 310.
      page->set_bounds(RECT{at.answer.x, at.answer.y, at.answer.x + at.answer.width,
                            at.answer.y + at.answer.height});
    }
    place(c.passages_label, at.passages_label);
    place(c.passages, at.passages_edit);
    place(c.tags_label, at.tags_label);
    place(c.tags, at.tags_edit);
    place(c.notes_label, at.notes_label);
    place(c.notes, at.notes_edit);
  };

  StudyEditorFields fields{c.title, c.question, c.answer, c.passages, c.tags, c.notes};
  // Cancel, Escape, the close box and the program's own close ask before unsaved text goes;
  // Save's end does not pass here. At session end the same text holds the shutdown instead.
  auto question = [fields, opened = field_texts(fields), is_new = !draft.studyId] {
    return discard_question(is_new, opened, field_texts(fields));
  };
  dialog->on_close = [question](win::Dialog& dlg) {
    std::optional<std::string_view> asked = question();
    // True lets the dialog close: at once when there is nothing to lose, otherwise only after OK.
    // Cancel is the default button, so a stray Enter keeps the text.
    return !asked || win::message_box(dlg.hwnd, *asked, win::PRODUCT_NAME,
                                      MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) == IDOK;
  };
  dialog->unsaved_input = [question](win::Dialog&) -> std::optional<std::string> {
    std::optional<std::string_view> asked = question();
    if (!asked) return std::nullopt;
    // The question that would be asked tells a new Study from a changed one, and the shutdown
    // reason is picked to match.
    return std::string(*asked == DISCARD_NEW_STUDY_TEXT ? UNSAVED_NEW_STUDY_REASON
                                                        : UNSAVED_CHANGES_REASON);
  };
  // One draft serves all attempts to save: if a save leaves the dialog open, the next one is given
  // the same cell.
  auto cell = std::make_shared<StudyDraft>(std::move(draft));
  std::weak_ptr<shell::MainWindow> owner = window.weak_from_this();
  dialog->on_command = [cell, fields, owner, viewer, preview = c.preview](win::Dialog& dlg, WORD id,
                                                                          WORD code, HWND) {
    if (id == PREVIEW_ID && code == BN_CLICKED) {
      bool ticked = SendMessageW(preview, BM_GETCHECK, 0, 0) == BST_CHECKED;
      // The field is hidden, not emptied, so its text survives the preview and a save made while
      // the box is ticked still reads it.
      ShowWindow(fields.answer, ticked ? SW_HIDE : SW_SHOW);
      viewer->host()->set_visible(ticked);
      // Rendered only now: the preview shows the answer as it was when the box was ticked.
      if (ticked) viewer->render_markdown(win::get_edit_text(fields.answer), PREVIEW_PLACEHOLDER);
      return true;
    }
    if (id == IDOK) {
      // Always handled: only a successful save closes the editor.
      if (auto main = owner.lock()) save_study_from_editor(*main, dlg, *cell, fields);
      return true;
    }
    return false;
  };
  dialog->run_modal();
  // The page is closed only once the modal loop has ended, since until then the command handler
  // can still show it or render into it.
  viewer->host()->close();
}

void edit_study(shell::MainWindow& window, const std::string& study_id) {
  StudyDraft draft;
  {
    // This block ends before the editor opens, so no reference into the collection is held while
    // the modal loop runs and a reload may replace the Studies. The draft carries copies.
    auto view = studies_view_of(window);
    const std::optional<StudyCollection>* collection = view ? &view->collection() : nullptr;
    // Two cases end here: the window has no Studies view, or its view has no collection.
    if (!collection || !*collection) return;
    const std::vector<Study>& studies = (*collection)->studies;
    auto study = std::find_if(studies.begin(), studies.end(),
                              [&](const Study& s) { return s.id == study_id; });
    if (study == studies.end()) return;
    draft.title = study->title;
    draft.question = study->question;
    draft.answer = study->answerMarkdown;
    draft.notes = study->userNotesMarkdown;
    draft.createdAt = study->createdAt;
    // A set studyId makes the editor treat the draft as a stored Study, so that closing asks only
    // after a change.
    draft.studyId = study->id;
    // Keeps updatedAt as it was when the editor opened, whatever happens to the collection
    // afterwards.
    draft.stored = StoredStudyState{true, study->updatedAt};
    for (const StudyRef& ref : refs_of_study((*collection)->refs, study->id)) {
      // The separator goes in front of every label but the first, so labels A and B become "A, B"
      // and a Study without passages leaves the field empty. The tags below are joined the same
      // way.
      draft.passages += (draft.passages.empty() ? "" : ", ") + format_passage_label(ref);
    }
    for (const std::string& tag : study_tag_list(study->tags)) {
      draft.tags += (draft.tags.empty() ? "" : ", ") + tag;
    }
  }
  open_study_editor(window, std::move(draft), EDIT_STUDY_TITLE);
}

}  // namespace corvanel::studies
