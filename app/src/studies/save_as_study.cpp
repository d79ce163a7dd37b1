/*
 * Turns part of an Ask conversation into a study draft and opens the editor on it. The flow copies
 * the conversation out of the panel, lets the user narrow it to ticked rows, then loops over
 * conversion results: an error ends it with a message, questions lead to another pass, and a
 * finished study fills the draft. Each pass runs on a worker that shares a locked slot with the
 * progress dialog, so the UI thread keeps pumping messages while it waits. Dialogs and the editor
 * go through replaceable seams.
 */
#include "studies/save_as_study.h"

#include <commctrl.h>
#include <fmt/format.h>

#include <system_error>

#include "ai/worker_thread.h"
#include "ask/ask_panel.h"
#include "kit/win.h"
#include "reader/reader_view.h"
#include "shell/app.h"
#include "shell/ui_queue.h"
#include "studies/study_clarification.h"
#include "util/timestamp.h"

namespace corvanel::studies {
namespace {

// There is no lock here, and save_as_study_seams hands out a reference to this object, so a later
// swap shows through references already held.
SaveAsStudySeams& seams_slot() {
  static SaveAsStudySeams seams;
  return seams;
}

void place(HWND control, const DialogRect& rect) {
  win::move_window(control, rect.x, rect.y, rect.width, rect.height);
}

// SS_NOPREFIX shows an ampersand as written; without it a static control would drop it and
// underline the next character.
HWND create_label(const win::Dialog& dialog, std::string_view text, DWORD extra) {
  return win::create_child_window(0, "STATIC", text, WS_CHILD | WS_VISIBLE | SS_NOPREFIX | extra,
                                  dialog.hwnd, -1);
}

void open_editor(shell::MainWindow& window, StudyDraft draft) {
  if (const auto& open = save_as_study_seams().open_study_editor) {
    open(window, std::move(draft), SAVE_STUDY_TITLE);
  } else {
    open_study_editor(window, std::move(draft), SAVE_STUDY_TITLE);
  }
}

}  // namespace

// Gives no value when the window can't be created or the dialog ends with anything but IDOK. Row
// numbers double as indices into draft.exchanges, so rows must stay in the order they are added.
std::optional<std::vector<std::size_t>> pick_study_exchanges(shell::MainWindow& window,
                                                             const StudyDraft& draft) {
  auto dialog = win::Dialog::create(window.hwnd(), SAVE_AS_STUDY_TITLE, STUDY_PICK_WIDTH,
                                    STUDY_PICK_HEIGHT, true);
  if (!dialog->hwnd) return std::nullopt;
  HWND label = create_label(*dialog, PICK_HINT_TEXT, 0);
  HWND list = win::create_list_view(dialog->hwnd, STUDY_PICK_LIST_ID, LVS_NOCOLUMNHEADER);
  // The style comes before any row is added because it gives the list the state images that stand
  // for ticked and unticked. The first argument is a mask, so other extended styles stay as they
  // are.
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
  win::list_view_add_column(list, 0, "Question", dialog->scale(500));
  for (std::size_t i = 0; i < draft.exchanges.size(); ++i) {
    const AskExchange& exchange = draft.exchanges[i];
    const int row = static_cast<int>(i);
    win::list_view_add_row(list, row, {study_pick_row_text(i, exchange.question)},
                           static_cast<LPARAM>(i), false, 0);
    bool chosen = std::find(draft.chosenIds.begin(), draft.chosenIds.end(), exchange.id) !=
                  draft.chosenIds.end();
    // State image 2 is the ticked box and 1 the empty one. The index sits in bits 12 to 15, so
    // ticked is 0x2000.
    if (chosen) ListView_SetItemState(list, row, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
  }
  HWND go_on = win::create_dialog_button(*dialog, "Continue", IDOK, true);
  HWND cancel = win::create_dialog_button(*dialog, "Cancel", IDCANCEL, false);

  dialog->on_layout = [label, list, go_on, cancel](win::Dialog& d, int w, int h) {
    // The buttons are placed first, since their top edge bounds the space left for the label and
    // list.
    int top = win::layout_dialog_button_row(d, w, h, {go_on, cancel});
    StudyPickLayout layout = layout_study_pick(w, top, d.dpi);
    place(label, layout.label);
    place(list, layout.list);
  };
  // Shared with the command handler, which fills it before ending the dialog; it is read after the
  // modal run returns.
  auto ticked = std::make_shared<std::vector<std::size_t>>();
  dialog->on_command = [list, ticked](win::Dialog& d, WORD id, WORD, HWND) {
    if (id != IDOK) return false;
    std::vector<std::size_t> rows;
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
      UINT state = ListView_GetItemState(list, row, LVIS_STATEIMAGEMASK);
      // Undoes the shift made when ticking: 0x2000 >> 12 is 2, while an unticked row gives 1.
      if ((state >> 12) == 2) rows.push_back(static_cast<std::size_t>(row));
    }
    // Returning without d.end keeps the dialog open, so Continue can't deliver an empty choice.
    if (rows.empty()) {
      win::message_box(d.hwnd, TICK_ONE_TEXT, win::PRODUCT_NAME, MB_OK | MB_ICONINFORMATION);
      return true;
    }
    *ticked = std::move(rows);
    d.end(IDOK);
    return true;
  };
  if (run_study_dialog(*dialog, StudyDialog::Pick) != IDOK) return std::nullopt;
  return *ticked;
}

SaveAsStudySeams set_save_as_study_seams(SaveAsStudySeams seams) {
  return std::exchange(seams_slot(), std::move(seams));
}

const SaveAsStudySeams& save_as_study_seams() {
  return seams_slot();
}

int run_study_dialog(win::Dialog& dialog, StudyDialog which) {
  if (const auto& run = save_as_study_seams().run_dialog) return run(dialog, which);
  return dialog.run_modal();
}

void complete_conversion_pass(ConversionCompletion& completion, ConversionResult result) {
  std::function<void(ConversionResult)> call;
  {
    std::lock_guard hold(completion.lock);
    // Emptying the callback under the lock makes a second completion do nothing. The call itself
    // comes after the lock is released, because it takes the slot's lock and posts to the UI
    // queue.
    call = std::exchange(completion.call, nullptr);
  }
  if (call) call(std::move(result));
}

void deliver_conversion_result(const std::shared_ptr<ConversionResultSlot>& slot,
                               ConversionResult result) {
  {
    // The result is stored and the lock released before the wake-up, so the UI thread doesn't wake
    // only to wait for this lock.
    std::lock_guard hold(slot->lock);
    slot->result = std::move(result);
  }
  // Only a wake-up: the progress dialog's timer looks into the slot.
  shell::post_to_ui_from_worker([] {});
}

ConversionPassBody study_conversion_first_pass(StudyConversion conversion,
                                               std::vector<AskExchange> exchanges,
                                               std::vector<std::string> chosen_ids,
                                               std::string session_id) {
  return [conversion = std::move(conversion), exchanges = std::move(exchanges),
          chosen_ids = std::move(chosen_ids),
          session_id = std::move(session_id)](std::shared_ptr<ConversionCompletion> completion) {
    // Built on the worker from the lambda's own copies, so the UI thread can go on changing its
    // draft meanwhile.
    std::string text = build_conversion_transcript(exchanges, chosen_ids, session_id);
    conversion.reset_openrouter_history();
    ConversionResult result = convert_conversation_to_study(conversion, text, std::nullopt);
    complete_conversion_pass(*completion, std::move(result));
  };
}

std::optional<ConversionResult> run_conversion_pass(shell::MainWindow& window,
                                                    const StudyConversion& conversion,
                                                    ConversionPassBody body,
                                                    std::string_view progress_text) {
  // The slot is held by the completion's callback as well as by this function, so a worker that
  // finishes after a cancel still has somewhere to store its result.
  auto slot = std::make_shared<ConversionResultSlot>();
  auto completion = std::make_shared<ConversionCompletion>();
  completion->call = [slot](ConversionResult result) {
    deliver_conversion_result(slot, std::move(result));
  };
  try {
    // The worker starts before the dialog exists. A result that arrives early waits in the slot
    // until the first timer tick.
    start_worker_thread("study-conversion", [body = std::move(body), completion] {
      body(completion);
    }).detach();
  } catch (const std::system_error& error) {
    // A thread that can't start is reported as an ordinary failed result: the dialog ends on its
    // first tick and the caller shows the error like any other.
    complete_conversion_pass(*completion, fail(CoreError::io(error.code())));
  }

  auto dialog = win::Dialog::create(window.hwnd(), SAVE_AS_STUDY_TITLE, CONVERSION_PROGRESS_WIDTH,
                                    CONVERSION_PROGRESS_HEIGHT, false);
  HWND label = create_label(*dialog, progress_text, SS_ENDELLIPSIS);
  HWND bar = win::create_child_window(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE | PBS_MARQUEE,
                                      dialog->hwnd, -1);
  // The pass has no measurable progress, so the bar runs as a marquee, moving every 30 ms.
  SendMessageW(bar, PBM_SETMARQUEE, TRUE, 30);
  HWND cancel = win::create_dialog_button(*dialog, "Cancel", IDCANCEL, false);
  dialog->on_layout = [label, bar, cancel](win::Dialog& d, int w, int h) {
    ConversionProgressLayout layout = layout_conversion_progress_rects(w, d.dpi);
    place(label, layout.label);
    place(bar, layout.bar);
    win::layout_dialog_button_row(d, w, h, {cancel});
  };
  // Only looks at the result and leaves it in the slot; it is taken after the modal run has
  // returned.
  dialog->on_timer = [slot](win::Dialog& d, UINT_PTR id) {
    if (id != CONVERSION_TIMER_ID) return;
    std::lock_guard hold(slot->lock);
    if (slot->result) d.end(IDOK);
  };
  // Kept apart from the dialog's return code so that a close still counts as a cancel even if the
  // run comes back with IDOK.
  auto cancelled = std::make_shared<bool>(false);
  dialog->on_close = [conversion, cancelled](win::Dialog&) {
    *cancelled = true;
    conversion.cancel();
    return true;
  };
  if (dialog->hwnd) SetTimer(dialog->hwnd, CONVERSION_TIMER_ID, 150, nullptr);
  int result = run_study_dialog(*dialog, StudyDialog::Progress);
  // Cancelling again here covers a run that ended without on_close. After an ordinary close it is
  // the second call.
  if (result != IDOK || *cancelled) {
    conversion.cancel();
    return std::nullopt;
  }
  std::lock_guard hold(slot->lock);
  // If the run gives IDOK with the slot still empty, this returns no value and the caller ends
  // quietly, as after a cancel.
  return std::exchange(slot->result, std::nullopt);
}

void save_as_study(shell::MainWindow& window, const std::optional<std::string>& exchange_id) {
  auto panel = ask::ask_panel_of(window);
  AskState* ask = panel ? panel->state() : nullptr;
  if (!ask) return;
  if (!ask->session) {
    win::message_box(window.hwnd(), ASK_FIRST_TEXT, win::PRODUCT_NAME, MB_OK | MB_ICONINFORMATION);
    return;
  }
  // Copies: the panel's state is not held across the dialogs below, which may come back to it.
  StudyDraft draft;
  std::string session_id = ask->session->id;
  draft.exchanges = ask->exchanges;
  DataFolder data_folder = ask->data_folder;
  std::shared_ptr<HttpClient> http = ask->http_client;
  std::string api_base = ask->openrouter_api_base;
  // Cleared so that nothing below can reach the panel's state by this pointer.
  ask = nullptr;
  // Must come before back() below: value_or evaluates its argument even when exchange_id is set,
  // and back() on an empty vector is undefined.
  if (draft.exchanges.empty()) return;

  draft.chosenIds = {exchange_id.value_or(draft.exchanges.back().id)};
  if (auto reader = reader::reader_view_of(window))
    draft.readerPassages = reader->current_passages();
  draft.createdAt = format_db_timestamp(now_unix_seconds());
  draft.sourceSessionId = session_id;

  std::optional<std::vector<std::size_t>> rows = pick_study_exchanges(window, draft);
  if (!rows) return;
  draft.chosenIds.clear();
  // Replaces the preselected id with the ticked ones: rows 0 and 2 give the ids of the first and
  // third exchanges, and an unticked preselection drops out.
  for (std::size_t row : *rows) draft.chosenIds.push_back(draft.exchanges[row].id);

  ClaudeSettings settings = ClaudeSettings::defaults();
  if (window.app() && window.app()->store()) {
    settings = ClaudeSettings::load_or(*window.app()->store(), ClaudeSettings::defaults());
  }
  StudyConversion conversion = StudyConversion::prepare(settings, data_folder);
  // The same HTTP client and address the panel's own answers use.
  if (conversion.openRouter && (http || conversion.openRouter->client)) {
    if (!http) http = conversion.openRouter->client->http();
    conversion.openRouter->client = OpenRouterClient(http, api_base);
  }

  std::optional<ConversionResult> result = run_conversion_pass(
      window, conversion,
      study_conversion_first_pass(conversion, draft.exchanges, draft.chosenIds, session_id),
      FIRST_PASS_TEXT);
  // Two levels of emptiness matter here: no outer value means the user cancelled and the loop ends
  // silently, while an outer value holding an error gets a message.
  while (result) {
    if (!*result) {
      win::show_error(window.hwnd(), fmt::format(fmt::runtime(NOT_CONVERTED_TEXT),
                                                 result->error().format_message()));
      return;
    }
    if (auto* questions = std::get_if<StudyReply::NeedsClarification>(&(*result)->value)) {
      // The answers are worked out from the questions before the next line moves those into the
      // draft.
      draft.answers = first_clarification_answers(questions->questions);
      draft.questions = std::move(questions->questions);
      draft.step = StudyFlowStep::AwaitingAnswers;
      // Its result goes round the loop again, so the assistant may ask more than once, and a
      // cancel or an error there is handled as for the first pass.
      result = run_clarification_step(window, conversion, draft);
      continue;
    }
    const auto& ready = std::get<StudyReply::Ready>((*result)->value);
    draft.title = ready.title;
    draft.question = ready.question;
    draft.answer = ready.answerMarkdown;
    draft.tags = study_tags_text(ready.tags);
    draft.passages = study_passages_text(draft.readerPassages, ready.refs);
    draft.step = StudyFlowStep::StudyReady;
    // The draft is moved away, so the return must follow at once.
    open_editor(window, std::move(draft));
    return;
  }
}

void register_save_as_study() {
  // Starts from the seams in force and changes one, so those set by others survive the write back.
  ask::AskPanelSeams seams = ask::ask_panel_seams();
  // The button's message arrives inside a web view event, where no modal loop may start: the
  // flow runs from the UI queue instead.
  seams.save_as_study = [](shell::MainWindow& window, const std::string& exchange_id) {
    // An empty id becomes no id, which makes the flow preselect the last exchange.
    std::optional<std::string> id;
    if (!exchange_id.empty()) id = exchange_id;
    // The task owns its id and holds the window weakly: the message's string may be gone by the
    // time it runs, and if the window has closed the task does nothing.
    shell::post_to_ui([link = window.weak_from_this(), id] {
      if (auto alive = link.lock()) save_as_study(*alive, id);
    });
  };
  ask::set_ask_panel_seams(std::move(seams));
}

}  // namespace corvanel::studies
