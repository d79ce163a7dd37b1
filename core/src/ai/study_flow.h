// The window-free part of turning an Ask conversation into a Study: the record the Save as Study
// flow fills, how a ready conversion reply fills it, the pick dialog's row texts, the first
// answers of a clarification, and the rectangles of the flow's three dialogs. Pure functions; the
// flow itself (threads, dialogs) lives in the application's studies folder.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ask_storage.h"
#include "ai/study_conversion.h"
#include "canon/chapter_ref.h"
#include "scripture/studies.h"

namespace corvanel {

// The study editor's fields (field names as the Study record names them) and the working fields
// of the Save as Study flow, which the editor neither reads nor changes.
struct StudyFlowDraft {
  enum class Step { ChoosingExchanges, AwaitingAnswers, StudyReady };

  std::string title;
  std::string question;
  std::string answer;
  std::string notes;
  std::string passages;  // labels joined with ", "
  std::string tags;      // joined with ", "
  std::string createdAt;
  std::optional<std::string> sourceSessionId;
  std::optional<std::string> studyId;

  std::vector<AskExchange> exchanges;
  std::vector<std::string> chosenIds;
  std::vector<StudyQuestion> questions;
  std::map<std::string, std::string> answers;
  std::vector<ChapterRef> readerPassages;
  Step step = Step::ChoosingExchanges;
};

// "JHN.3", "JHN.3.16", "JHN.3.16-18": the end is written only when it differs from the start
// (or there is no start).
std::string study_ref_key_text(const StudyRef& ref);

// A passage in the dotted verse-key form ("JHN.3.16", "JHN.3.16-18", "JHN.3.16-JHN.3.18") whose
// book is in the canon; nothing for any other text. A cross-chapter end keeps only its verse.
std::optional<StudyRef> parse_verse_key_ref(std::string_view piece, std::string_view study_id);

// Fills title, question, answer, tags and passages from a Ready reply and marks the draft ready.
// Passages: the reader's chapters first, then the reply's refs that are verse keys, each key once.
void fill_draft_from_reply(StudyFlowDraft& draft, const StudyReply::Ready& reply);

// A clarification reply's questions, each answered with its first option (or nothing) to start.
void start_clarification(StudyFlowDraft& draft, std::vector<StudyQuestion> questions);

// The pick dialog's row i: "{i+1}. {question}" on one line, the question cut to 160 characters.
std::string study_pick_row_text(std::size_t index, std::string_view question);

struct DialogRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const DialogRect&) const = default;
};

// Client sizes at 96 DPI.
inline constexpr int STUDY_PICK_WIDTH = 560, STUDY_PICK_HEIGHT = 420;
inline constexpr int CONVERSION_PROGRESS_WIDTH = 420, CONVERSION_PROGRESS_HEIGHT = 130;
inline constexpr int CLARIFICATION_WIDTH = 560;
// 110 + 70 per question (at least one), at most 640.
int clarification_dialog_height(std::size_t questions);

// The rectangles below the dialog's button row, whose top the dialog kit gives (button_top).
struct StudyPickLayout {
  DialogRect label, list;
};
StudyPickLayout layout_study_pick(int width, int button_top, int dpi);

struct ConversionProgressLayout {
  DialogRect label, bar;
};
ConversionProgressLayout layout_conversion_progress_rects(int width, int dpi);

struct ClarificationLayout {
  DialogRect header;
  std::vector<DialogRect> labels, inputs;
};
// input_visible[i]: whether row i's input is shown (a hidden one takes no height).
ClarificationLayout layout_clarification_rows(int width, int dpi,
                                              const std::vector<bool>& input_visible);

}  // namespace corvanel
