#include "studies/study_editor.h"

#include <memory>

#include "ai/study_editor_layout.h"
#include "kit/dialog.h"
#include "kit/win.h"
#include "shell/main_window.h"
#include "studies/study_save.h"
#include "viewer/viewer.h"

namespace corvanel::studies {

namespace {

constexpr int TITLE_ID = 101, QUESTION_ID = 102, ANSWER_ID = 103, PASSAGES_ID = 104, TAGS_ID = 105,
              NOTES_ID = 106, PREVIEW_ID = 110;
constexpr std::string_view PREVIEW_PLACEHOLDER = "Nothing to preview";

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

}  // namespace

void open_study_editor(shell::MainWindow& window, StudyDraft draft, std::string_view title) {
  auto dialog = win::Dialog::create(window.hwnd(), title, 760, 680, true);
  if (!dialog->hwnd) return;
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
  viewer->host()->set_visible(false);
  c.passages_label = make_label(d, "Linked passages (e.g. 1 Kings 3, 1 Kings 2:10-12)");
  c.passages = make_line_edit(d, draft.passages, PASSAGES_ID);
  c.tags_label = make_label(d, "Tags (comma-separated)");
  c.tags = make_line_edit(d, draft.tags, TAGS_ID);
  c.notes_label = make_label(d, "My notes (Markdown)");
  c.notes = win::create_multiline_edit(d, draft.notes, NOTES_ID, false);
  c.save = win::create_dialog_button(*dialog, "Save", IDOK, true);
  c.cancel = win::create_dialog_button(*dialog, "Cancel", IDCANCEL, false);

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

  auto cell = std::make_shared<StudyDraft>(std::move(draft));
  StudyEditorFields fields{c.title, c.question, c.answer, c.passages, c.tags, c.notes};
  std::weak_ptr<shell::MainWindow> owner = window.weak_from_this();
  dialog->on_command = [cell, fields, owner, viewer, preview = c.preview](win::Dialog& dlg, WORD id,
                                                                          WORD code, HWND) {
    if (id == PREVIEW_ID && code == BN_CLICKED) {
      bool ticked = SendMessageW(preview, BM_GETCHECK, 0, 0) == BST_CHECKED;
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
  viewer->host()->close();
}

}  // namespace corvanel::studies
