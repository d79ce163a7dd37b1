// Save as Study: from an exchange of the Ask transcript, the user ticks the exchanges to keep,
// the assistant rewrites them as one standalone question and answer (one conversion pass at a
// time, behind a progress dialog that can cancel it), asks clarification questions when it needs
// to (study_clarification.h), and the study editor opens on the result. Nothing is stored here.
//
// UI thread, inside the dialog kit's modal loops, except each pass's body, which runs on a
// detached "study-conversion" thread and never touches a window. A pass hands its result over
// through a ConversionResultSlot: the worker stores [deliver_conversion_result] and wakes the UI
// queue; the progress dialog's 150 ms timer sees it and ends the dialog; the flow takes it out.
// Pass: Running -> Delivered [worker] -> Taken [run_conversion_pass]; Running -> Cancelled
// [the dialog's close: StudyConversion::cancel], after which a late result stays unread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ai/study_conversion.h"
#include "ai/study_flow.h"
#include "kit/dialog.h"
#include "shell/main_window.h"
#include "studies/study_editor.h"

namespace corvanel::studies {

inline constexpr std::string_view SAVE_AS_STUDY_TITLE = "Save as Study";
inline constexpr std::string_view ASK_FIRST_TEXT =
    "Ask a question first; then save an answer as a Study.";
inline constexpr std::string_view TICK_ONE_TEXT = "Tick at least one question.";
inline constexpr std::string_view PICK_HINT_TEXT =
    "Choose the questions and answers to include. The assistant rewrites them as one standalone "
    "question and answer that makes sense without the rest of the conversation.";
inline constexpr std::string_view FIRST_PASS_TEXT = "Rewriting as a standalone Study\u2026";
inline constexpr std::string_view ANSWERS_PASS_TEXT = "Sending your answers\u2026";
inline constexpr std::string_view NOT_CONVERTED_TEXT =
    "The answer could not be converted into a Study:\n{}";
inline constexpr int STUDY_PICK_LIST_ID = 100;
inline constexpr UINT_PTR CONVERSION_TIMER_ID = 1;

using ConversionResult = Result<StudyReply>;

// One pass's result, shared by the worker and the UI thread; every pass has a new one.
struct ConversionResultSlot {
  std::mutex lock;
  std::optional<ConversionResult> result;
};

// The pass's one-shot completion: whoever takes it out under the lock calls it.
struct ConversionCompletion {
  std::mutex lock;
  std::function<void(ConversionResult)> call;
};
// Takes the completion out and calls it with the result; nothing when it was taken already.
void complete_conversion_pass(ConversionCompletion& completion, ConversionResult result);

// Stores the result (replacing one not taken) and wakes the UI thread. Worker thread.
void deliver_conversion_result(const std::shared_ptr<ConversionResultSlot>& slot,
                               ConversionResult result);

// A pass's body with its own copies of what it reads; runs on the worker.
using ConversionPassBody = std::function<void(std::shared_ptr<ConversionCompletion>)>;
ConversionPassBody study_conversion_first_pass(StudyConversion conversion,
                                               std::vector<AskExchange> exchanges,
                                               std::vector<std::string> chosen_ids,
                                               std::string session_id);

// The pick dialog over the draft's exchanges, the chosen ones ticked; the ticked row indices in
// row order, or nothing when the user left it.
std::optional<std::vector<std::size_t>> pick_study_exchanges(shell::MainWindow& window,
                                                             const StudyDraft& draft);

// Starts the pass on its thread and runs the progress dialog; nothing when the user cancelled.
std::optional<ConversionResult> run_conversion_pass(shell::MainWindow& window,
                                                    const StudyConversion& conversion,
                                                    ConversionPassBody body,
                                                    std::string_view progress_text);

// The whole flow, modally; returns when it has ended. exchange_id: the exchange whose button was
// pressed (none: the last one).
void save_as_study(shell::MainWindow& window, const std::optional<std::string>& exchange_id);

// Which of the flow's dialogs a runner is given.
enum class StudyDialog { Pick, Progress, Clarification };

// What tests replace: how a built dialog is run and the editor the flow ends in (when empty,
// Dialog::run_modal and open_study_editor).
struct SaveAsStudySeams {
  std::function<int(win::Dialog& dialog, StudyDialog which)> run_dialog;
  std::function<void(shell::MainWindow& window, StudyDraft draft, std::string_view title)>
      open_study_editor;
};
// Returns the seams in force before.
SaveAsStudySeams set_save_as_study_seams(SaveAsStudySeams seams);
const SaveAsStudySeams& save_as_study_seams();
int run_study_dialog(win::Dialog& dialog, StudyDialog which);

// Fills the Ask panel's Save as Study seam with this flow (the other seams stay).
void register_save_as_study();

}  // namespace corvanel::studies
