// The clarification step of Save as Study: when a conversion reply asks questions, a dialog shows
// each with a field for the answer (a drop-down of the suggested answers where there are some),
// and "Send Answers" sends them as the next pass of the same conversion.
//
// UI thread, except the answers pass's body, which runs on a "study-conversion" thread started by
// run_conversion_pass (save_as_study.h). The gathered answers live in the command handler's cell
// until the dialog has ended.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "studies/save_as_study.h"

namespace corvanel::studies {

inline constexpr std::string_view CLARIFICATION_TITLE = "A little more detail is needed";
inline constexpr std::string_view CLARIFICATION_HEADER =
    "Answer these so the Study reads correctly on its own:";
inline constexpr int FIRST_ANSWER_ID = 200;
// Shown by Windows while changed answers hold the session's end, and asked about before the
// program closes the dialog.
inline constexpr std::string_view UNSENT_ANSWERS_REASON =
    "Your answers to the assistant's questions have not been sent.";

// Runs the dialog over the draft's questions; the answers sent, or nothing when cancelled.
std::optional<std::map<std::string, std::string>> ask_clarification_answers(
    shell::MainWindow& window, const StudyDraft& draft);

// The later passes' body: the answers text, resuming the conversion's Claude Code session.
ConversionPassBody study_conversion_answers_pass(StudyConversion conversion,
                                                 std::vector<StudyQuestion> questions,
                                                 std::map<std::string, std::string> answers);

// Asks, then runs the answers pass; nothing when the user cancelled either step.
std::optional<ConversionResult> run_clarification_step(shell::MainWindow& window,
                                                       const StudyConversion& conversion,
                                                       StudyDraft& draft);

}  // namespace corvanel::studies
