// Where the study editor's controls go for a client size, a DPI and the top of its button row.
// The answer takes the free height so the notes end 10 units above the buttons, but never less
// than 80 units; below that the lower blocks keep their sizes and end lower.
#pragma once

#include "ai/ask_panel_layout.h"

namespace corvanel {

struct StudyEditorLayout {
  PanelBox title_label, title_edit;
  PanelBox question_label, question_edit;
  PanelBox answer_label, preview_check, answer;  // the answer edit and its preview share `answer`
  PanelBox passages_label, passages_edit;
  PanelBox tags_label, tags_edit;
  PanelBox notes_label, notes_edit;
  bool operator==(const StudyEditorLayout&) const = default;
};

StudyEditorLayout study_editor_layout(int width, int height, int dpi, int button_top);

}  // namespace corvanel
