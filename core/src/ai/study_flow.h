// The window-free part of turning an Ask conversation into a Study: how a ready conversion reply
// fills the editor's passages and tags, the pick dialog's row texts, the first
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

namespace corvanel {

// The editor's passages field for a ready reply: the reader's chapters first, then the reply's
// refs that are verse keys ("JHN.3.16", "JHN.3.16-18"; other texts are skipped), each passage
// once, as labels joined with ", ".
std::string study_passages_text(const std::vector<ChapterRef>& reader_passages,
                                const std::vector<std::string>& refs);

// A reply's tags as the editor's field shows them: unchanged, joined with ", ".
std::string study_tags_text(const std::vector<std::string>& tags);

// The answers a clarification starts with: each question's first option, or empty text.
std::map<std::string, std::string> first_clarification_answers(
    const std::vector<StudyQuestion>& questions);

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
  // In the dialog, as they stand before the rows are scrolled.
  std::vector<DialogRect> labels, inputs;
  // Where the rows show: from below the header down to the button row. When the rows are taller
  // than the area (scroll_height > its height) they scroll inside it, narrowed by the scroll bar.
  DialogRect rows_area;
  int scroll_height = 0;  // the rows' height from the area's top
};
// input_visible[i]: whether row i's input is shown (a hidden one takes no height).
ClarificationLayout layout_clarification_rows(int width, int button_top, int dpi,
                                              const std::vector<bool>& input_visible,
                                              int scroll_bar_width);

}  // namespace corvanel
