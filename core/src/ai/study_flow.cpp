/*
 * Turns a conversion reply into field texts and works out the dialogs' rectangles from a width, a
 * DPI and the top of the button row. The passages text goes through StudyRef rows, so that
 * chapters from the reader and keys from the reply are compared and labelled alike. The layout
 * functions share one pattern: a margin of an eighth of the DPI, then blocks placed downwards.
 * Nothing is kept between calls.
 */
#include "ai/study_flow.h"

#include <fmt/format.h>

#include <algorithm>

#include "ai/study_passages.h"
#include "scripture/studies.h"
#include "util/utf8.h"

namespace corvanel {
namespace {

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

}  // namespace

std::string study_passages_text(const std::vector<ChapterRef>& reader_passages,
                                const std::vector<std::string>& refs) {
  std::vector<StudyRef> passages;
  for (const ChapterRef& chapter : reader_passages) {
    passages.push_back(StudyRef{"", chapter.bookId, chapter.chapter, std::nullopt, std::nullopt});
  }
  for (const std::string& text : refs) {
    // The study id stays empty because these rows are used just for their key and label and are
    // never stored.
    if (auto ref = parse_verse_key_ref(text, "")) passages.push_back(std::move(*ref));
  }
  std::vector<std::string> keys, labels;
  for (const StudyRef& ref : passages) {
    std::string key = ref.key_text();
    // Compares keys, not the texts as written, so "JHN.3.16" and "JHN.3.16-16" count as one
    // passage. The first one seen keeps its place.
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(std::move(key));
    labels.push_back(format_passage_label(ref));
  }
  return join(labels, ", ");
}

std::string study_tags_text(const std::vector<std::string>& tags) {
  return join(tags, ", ");
}

std::map<std::string, std::string> first_clarification_answers(
    const std::vector<StudyQuestion>& questions) {
  std::map<std::string, std::string> answers;
  for (const StudyQuestion& question : questions) {
    // Assignment means that if two questions share an id, the later one's first option wins.
    answers[question.id] = question.options.empty() ? "" : question.options.front();
  }
  return answers;
}

std::string study_pick_row_text(std::size_t index, std::string_view question) {
  std::string one_line(question);
  std::replace(one_line.begin(), one_line.end(), '\n', ' ');
  // Counted in code points, so a cut never leaves half a character behind.
  return fmt::format("{}. {}", index + 1, utf8::first_code_points(one_line, 160));
}

int clarification_dialog_height(std::size_t questions) {
  // One question gives 180 and seven give 600; eight would give 670, so from there on the height
  // is 640.
  std::size_t n = std::max<std::size_t>(questions, 1);
  // Checked before multiplying: a reply may hold any number of questions.
  return n >= 8 ? 640 : 110 + 70 * static_cast<int>(n);
}

StudyPickLayout layout_study_pick(int width, int button_top, int dpi) {
  const int m = dpi / 8;
  const int label_h = 40 * dpi / 96;
  StudyPickLayout layout;
  layout.label = {m, m, width - 2 * m, label_h};
  const int list_y = m + label_h + dpi / 12;
  const int list_bottom = button_top - 10 * dpi / 96;
  // A button row too close to the label gives an empty list, not a negative height.
  layout.list = {m, list_y, width - 2 * m, std::max(0, list_bottom - list_y)};
  return layout;
}

ConversionProgressLayout layout_conversion_progress_rects(int width, int dpi) {
  const int m = dpi / 8;
  const int label_h = 20 * dpi / 96;
  return {{m, m, width - 2 * m, label_h}, {m, m + label_h + dpi / 12, width - 2 * m, dpi / 6}};
}

ClarificationLayout layout_clarification_rows(int width, int button_top, int dpi,
                                              const std::vector<bool>& input_visible,
                                              int scroll_bar_width) {
  const int m = dpi / 8;
  const int g = dpi / 12;
  const int header_h = 20 * dpi / 96;
  const int label_h = 36 * dpi / 96;
  ClarificationLayout layout;
  layout.header = {m, m, width - 2 * m, header_h};
  const int top = m + header_h;
  layout.rows_area = {0, top, width, std::max(0, button_top - top)};
  int y = top;
  for (bool visible : input_visible) {
    // The width stays 0 for now: whether a scroll bar takes room is known once the rows have been
    // added up.
    layout.labels.push_back({m, y + g, 0, label_h});
    // At 96 DPI a row takes 8 + 36 + 8 = 52, plus 24 when its input is shown.
    y += 2 * g + label_h;
    const int input_h = visible ? dpi / 4 : 0;
    layout.inputs.push_back({m, y, 0, input_h});
    y += input_h;
  }
  layout.scroll_height = y - top;
  int row_w = width - 2 * m;
  // Tested before the extra gap is added, so rows that fit exactly get no scroll bar.
  if (layout.scroll_height > layout.rows_area.height) {
    // Room below the last input, so scrolled to the end it does not touch the buttons.
    layout.scroll_height += g;
    row_w -= scroll_bar_width;
  }
  for (DialogRect& r : layout.labels) r.width = row_w;
  for (DialogRect& r : layout.inputs) r.width = row_w;
  return layout;
}

}  // namespace corvanel
