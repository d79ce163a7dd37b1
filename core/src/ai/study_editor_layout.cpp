/*
 * Stacks six label-and-field blocks from the top margin down, each starting at the top the
 * previous one returned. The answer's height is solved from what must still fit below it, so a
 * changed gap or field size below must change in that formula too.
 */
#include "ai/study_editor_layout.h"

#include <algorithm>

namespace corvanel {

StudyEditorLayout study_editor_layout(int width, int /*height*/, int dpi, int button_top) {
  int d = dpi > 0 ? dpi : 96;
  auto s = [d](int units) { return units * d / 96; };
  int m = d / 8, g = d / 24, line = d / 4, label = s(18), step = label + g;
  int w = width - 2 * m;
  StudyEditorLayout out;
  auto block = [&](PanelBox& label_box, PanelBox& field, int top, int field_height) {
    label_box = {m, top, w, label};
    field = {m, top + step, w, field_height};
    return top + step + field_height + g;  // the next block's top
  };
  int y = block(out.title_label, out.title_edit, m, line);
  y = block(out.question_label, out.question_edit, y, s(56));
  int answer_top = y + step;
  // At 96 DPI with button_top 600 this gives 208, and the notes then end at 590.
  int free = button_top - 3 * step - s(10) - s(90) - (g + answer_top + 2 * (line + g));
  y = block(out.answer_label, out.answer, y, std::max(free, s(80)));
  out.preview_check = {width - m - s(90), out.answer_label.y, s(90), label};
  y = block(out.passages_label, out.passages_edit, y, line);
  y = block(out.tags_label, out.tags_edit, y, line);
  block(out.notes_label, out.notes_edit, y, s(90));
  return out;
}

}  // namespace corvanel
