// The study editor: the modal dialog in which a Study is written before it is stored. Save as
// Study opens it on the Study the assistant wrote ("Save Study"); the Studies view's Edit opens
// it on a stored Study ("Edit Study"). Save stores the Study (study_save.cpp) and closes the
// dialog; Cancel, Escape, the close box and the program's own close store nothing, and ask first
// when the fields hold unsaved text (a new Study with any text, a stored one changed); OK closes,
// Cancel stays. With such text the session's end is held with a reason. A save over a Study
// saved or deleted elsewhere since the editor opened asks before replacing or making it again.
//
// UI thread only. The dialog's states: answer edit shown (start) <-> preview shown [the Preview
// box]; it ends with result 2 (Cancel, Escape, close box) or 1 (a successful save). The draft
// lives in one cell the command handler holds, from open_study_editor until the dialog is gone.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ask_storage.h"
#include "ai/study_conversion.h"
#include "ai/study_save.h"
#include "canon/chapter_ref.h"

namespace corvanel::shell {
class MainWindow;
}

namespace corvanel::studies {

// Where Save as Study stands; the editor never looks at it.
enum class StudyFlowStep { ChoosingExchanges, AwaitingAnswers, StudyReady };

// What the editor edits. The working fields belong to Save as Study; edit_study leaves them
// empty and the editor neither reads nor changes them. Field names follow the Study's own.
struct StudyDraft {
  // ---- Save as Study's working fields ----
  std::vector<AskExchange> exchanges;
  std::vector<std::string> chosenIds;
  std::vector<StudyQuestion> questions;
  std::map<std::string, std::string> answers;
  std::vector<ChapterRef> readerPassages;
  StudyFlowStep step = StudyFlowStep::ChoosingExchanges;

  // ---- the editor's fields ----
  std::string title;
  std::string question;                        // Markdown
  std::string answer;                          // Markdown
  std::string notes;                           // Markdown
  std::string passages;                        // labels separated by ", "
  std::string tags;                            // separated by ", "
  std::string createdAt;                       // database timestamp the Study keeps
  std::optional<std::string> sourceSessionId;  // the Ask conversation it is made from
  std::optional<std::string> studyId;          // the stored Study being edited
  // The stored Study as the editor opened it, or as the user has since agreed to replace it;
  // a save finding it otherwise asks first.
  std::optional<StoredStudyState> stored;
};

inline constexpr std::string_view SAVE_STUDY_TITLE = "Save Study";
inline constexpr std::string_view EDIT_STUDY_TITLE = "Edit Study";
inline constexpr std::string_view DISCARD_NEW_STUDY_TEXT =
    "Discard this Study? It has not been saved.";
inline constexpr std::string_view DISCARD_CHANGES_TEXT = "Discard your changes to this Study?";
// Shown by Windows beside the program while an unsaved Study holds the session's end.
inline constexpr std::string_view UNSAVED_NEW_STUDY_REASON = "A new Study has not been saved.";
inline constexpr std::string_view UNSAVED_CHANGES_REASON =
    "Changes to a Study have not been saved.";
inline constexpr std::string_view STUDY_CHANGED_TEXT =
    "This Study has been changed elsewhere since you opened it. Replace those changes with yours?";
inline constexpr std::string_view STUDY_DELETED_TEXT =
    "This Study has been deleted since you opened it. Save it again?";

// Runs the editor modally over the window; returns when it has closed. The draft is consumed.
void open_study_editor(shell::MainWindow& window, StudyDraft draft, std::string_view title);

// The editor on a Study of the window's Studies view; nothing when that view holds no such
// Study.
void edit_study(shell::MainWindow& window, const std::string& study_id);

}  // namespace corvanel::studies
