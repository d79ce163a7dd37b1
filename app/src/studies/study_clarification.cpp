/*
 * Puts a conversion's questions to the user in a modal dialog and sends the answers back as a
 * further pass of the same conversion. run_clarification_step drives this: the dialog yields a map
 * from question id to answer text, the map is stored in the draft, and a pass body holding its own
 * conversion, questions and answers goes to run_conversion_pass. The dialog's handlers share the
 * row handles, and the command handler passes the answers out through a shared cell. Cancelling
 * the dialog starts no pass.
 */
#include "studies/study_clarification.h"

#include <commctrl.h>

#include "kit/scroll_pane.h"
#include "kit/win.h"

namespace corvanel::studies {
namespace {

struct AnswerRow {
  HWND label = nullptr;
  HWND input = nullptr;
};

HWND create_answer_input(HWND parent, const StudyQuestion& question, int id,
                         const std::map<std::string, std::string>& answers) {
  if (!question.options.empty()) {
    // CBS_DROPDOWN keeps the text editable, so the user can pick a suggestion or type something
    // else. The first suggestion is selected from the start.
    HWND combo = win::create_child_window(
        0, "COMBOBOX", "",
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, parent,
        id);
    for (const std::string& option : question.options) win::combo_add_string(combo, option);
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    return combo;
  }
  // A plain field starts with the answer the draft already holds under this question's id, if
  // there is one.
  auto answer = answers.find(question.id);
  return win::create_child_window(WS_EX_CLIENTEDGE, "EDIT",
                                  answer == answers.end() ? "" : answer->second,
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, parent, id);
}

// Brings a row whose input took the focus into view with its question and the gap above it.
void reveal_row(HWND pane, const AnswerRow& row, int gap) {
  RECT label{}, input{};
  GetWindowRect(row.label, &label);
  GetWindowRect(row.input, &input);
  // GetWindowRect gives screen coordinates. Mapping each RECT as two points turns them into the
  // pane's own, which the reveal call below is given.
  MapWindowPoints(nullptr, pane, reinterpret_cast<POINT*>(&label), 2);
  MapWindowPoints(nullptr, pane, reinterpret_cast<POINT*>(&input), 2);
  win::scroll_pane_reveal(pane, label.top - gap, input.bottom + gap);
}

}  // namespace

std::optional<std::map<std::string, std::string>> ask_clarification_answers(
    shell::MainWindow& window, const StudyDraft& draft) {
  auto dialog = win::Dialog::create(window.hwnd(), CLARIFICATION_TITLE, CLARIFICATION_WIDTH,
                                    clarification_dialog_height(draft.questions.size()), true);
  if (!dialog->hwnd) return std::nullopt;
  HWND header = win::create_child_window(0, "STATIC", CLARIFICATION_HEADER,
                                         WS_CHILD | WS_VISIBLE | SS_NOPREFIX, dialog->hwnd, -1);
  // The rows scroll in a pane of their own when there are more than the dialog can show.
  HWND pane = win::create_scroll_pane(dialog->hwnd, -1);
  std::vector<AnswerRow> rows;
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < draft.questions.size(); ++i) {
    const StudyQuestion& question = draft.questions[i];
    AnswerRow row;
    row.label = win::create_child_window(0, "STATIC", question.text,
                                         WS_CHILD | WS_VISIBLE | SS_NOPREFIX, pane, -1);
    // The field's id carries its row number: with 200 as the first id, the third question's field
    // is 202, and on_command subtracts to get back to row 2.
    row.input =
        create_answer_input(pane, question, FIRST_ANSWER_ID + static_cast<int>(i), draft.answers);
    rows.push_back(row);
    ids.push_back(question.id);
  }
  HWND send = win::create_dialog_button(*dialog, "Send Answers", IDOK, true);
  HWND cancel = win::create_dialog_button(*dialog, "Cancel", IDCANCEL, false);

  dialog->on_layout = [header, pane, rows, send, cancel](win::Dialog& d, int w, int h) {
    // The style bit is read because IsWindowVisible would also answer no for a row whose dialog or
    // pane is still hidden.
    std::vector<bool> visible;
    for (const AnswerRow& row : rows)
      visible.push_back((GetWindowLongPtrW(row.input, GWL_STYLE) & WS_VISIBLE) != 0);
    // The button row is placed first, as its top edge bounds the space left for the rows.
    int button_top = win::layout_dialog_button_row(d, w, h, {send, cancel});
    ClarificationLayout layout =
        layout_clarification_rows(w, button_top, d.dpi, visible, win::scroll_bar_width(d.hwnd));
    const DialogRect& area = layout.rows_area;
    win::move_window(header, layout.header.x, layout.header.y, layout.header.width,
                     layout.header.height);
    win::move_window(pane, area.x, area.y, area.width, area.height);
    // Set before the offset is read below, so that any change this makes to the scroll position is
    // counted.
    win::set_scroll_pane_height(pane, layout.scroll_height);
    // The rows stand in the pane, moved up by what it has scrolled.
    const int dx = area.x, dy = area.y + win::scroll_pane_offset(pane);
    // Layout boxes are in the dialog's coordinates, the controls in the pane's. With the pane at y
    // 60 and an offset of -40, dy is 20 and a row laid out at y 200 goes to 180.
    auto place = [dx, dy](HWND control, const DialogRect& r) {
      win::move_window(control, r.x - dx, r.y - dy, r.width, r.height);
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
      place(rows[i].label, layout.labels[i]);
      place(rows[i].input, layout.inputs[i]);
    }
  };
  // Typed or chosen answers are the user's; the session's end and the program's close keep them
  // or say so.
  auto answer_texts = [rows] {
    std::vector<std::string> texts;
    for (const AnswerRow& row : rows) texts.push_back(win::get_window_text(row.input));
    return texts;
  };
  // The opening texts are captured here, after the fields have been filled, so a preselected
  // suggestion or an earlier answer left alone does not count as unsent input.
  dialog->unsaved_input = [answer_texts,
                           opened = answer_texts()](win::Dialog&) -> std::optional<std::string> {
    if (answer_texts() == opened) return std::nullopt;
    return std::string(UNSENT_ANSWERS_REASON);
  };
  auto gathered = std::make_shared<std::map<std::string, std::string>>();
  dialog->on_command = [pane, rows, ids, gathered](win::Dialog& d, WORD id, WORD code, HWND) {
    // For an id below 200, such as IDOK, the difference is negative and the cast makes it huge;
    // the tests on the next line keep such ids out of the row branch.
    const std::size_t row = static_cast<std::size_t>(id - FIRST_ANSWER_ID);
    if (id >= FIRST_ANSWER_ID && row < rows.size() &&
        (code == EN_SETFOCUS || code == CBN_SETFOCUS)) {
      // The gap follows the screen's scale: 8 pixels at 96 dpi, 16 at 192.
      reveal_row(pane, rows[row], d.dpi / 12);
      return true;
    }
    // Returning false leaves other ids, Cancel among them, to the dialog.
    if (id != IDOK) return false;
    std::map<std::string, std::string> answers;
    // A later question with the same id replaces the earlier answer.
    for (std::size_t i = 0; i < std::min(ids.size(), rows.size()); ++i) {
      answers[ids[i]] = win::get_window_text(rows[i].input);
    }
    *gathered = std::move(answers);
    d.end(IDOK);
    return true;
  };
  // The cell is filled just before the dialog ends with IDOK, so on this path it holds the answers
  // as they were sent.
  if (run_study_dialog(*dialog, StudyDialog::Clarification) != IDOK) return std::nullopt;
  return *gathered;
}

ConversionPassBody study_conversion_answers_pass(StudyConversion conversion,
                                                 std::vector<StudyQuestion> questions,
                                                 std::map<std::string, std::string> answers) {
  // Everything is moved into the body, which runs on another thread and must not refer to the
  // caller's objects.
  return [conversion = std::move(conversion), questions = std::move(questions),
          answers = std::move(answers)](std::shared_ptr<ConversionCompletion> completion) {
    std::string text = build_clarification_answers(questions, answers);
    // Asked for when the pass runs, not when the body is built.
    std::optional<std::string> resume = conversion.current_claude_session();
    ConversionResult result = convert_conversation_to_study(conversion, text, resume);
    complete_conversion_pass(*completion, std::move(result));
  };
}

std::optional<ConversionResult> run_clarification_step(shell::MainWindow& window,
                                                       const StudyConversion& conversion,
                                                       StudyDraft& draft) {
  auto answers = ask_clarification_answers(window, draft);
  if (!answers) return std::nullopt;
  // Stored before the pass runs, so a dialog opened again on this draft can fill its plain fields
  // from them.
  draft.answers = std::move(*answers);
  return run_conversion_pass(
      window, conversion, study_conversion_answers_pass(conversion, draft.questions, draft.answers),
      ANSWERS_PASS_TEXT);
}

}  // namespace corvanel::studies
