#include "ai/study_flow.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "canon/canon.h"
#include "scripture/studies.h"
#include "util/utf8.h"

namespace corvanel {
namespace {

// An optional "+" or "-", then digits only, fitting a signed 64-bit integer.
std::optional<std::int64_t> read_int64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::string_view digits = text.front() == '-' ? text.substr(1) : text;
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

// "JHN.3", "JHN.3.16", "JHN.3.16-18": the end is written only when it differs from the start
// (or there is no start). Two passages with the same key are the same passage.
std::string study_ref_key_text(const StudyRef& ref) {
  std::string key = fmt::format("{}.{}", ref.bookId, ref.chapter);
  if (ref.verseStart) key += fmt::format(".{}", *ref.verseStart);
  if (ref.verseEnd && (!ref.verseStart || *ref.verseEnd != *ref.verseStart)) {
    key += fmt::format("-{}", *ref.verseEnd);
  }
  return key;
}

// The dotted verse-key form ("JHN.3.16", "JHN.3.16-18", "JHN.3.16-JHN.3.18") with a book of the
// canon; a cross-chapter end keeps only its verse.
std::optional<StudyRef> verse_key_ref(std::string_view piece) {
  std::size_t first_dash = piece.find('-');
  std::vector<std::string_view> head = split_dots(piece.substr(0, first_dash));
  if (head.size() < 2 || !global_canon().contains_id(head[0])) return std::nullopt;
  std::optional<std::int64_t> chapter = read_int64(head[1]);
  if (!chapter) return std::nullopt;
  StudyRef ref;
  ref.bookId = std::string(head[0]);
  ref.chapter = *chapter;
  if (head.size() > 2) ref.verseStart = read_int64(head[2]);
  std::optional<std::int64_t> end;
  if (first_dash != std::string_view::npos) {
    std::string_view tail = piece.substr(piece.rfind('-') + 1);
    end = read_int64(split_dots(tail).back());
  }
  ref.verseEnd = end ? end : ref.verseStart;
  return ref;
}

}  // namespace

std::string study_passages_text(const std::vector<ChapterRef>& reader_passages,
                                const std::vector<std::string>& refs) {
  std::vector<StudyRef> passages;
  for (const ChapterRef& chapter : reader_passages) {
    passages.push_back(StudyRef{"", chapter.bookId, chapter.chapter, std::nullopt, std::nullopt});
  }
  for (const std::string& text : refs) {
    if (auto ref = verse_key_ref(text)) passages.push_back(std::move(*ref));
  }
  std::vector<std::string> keys, labels;
  for (const StudyRef& ref : passages) {
    std::string key = study_ref_key_text(ref);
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
  layout.list = {m, list_y, width - 2 * m, std::max(0, list_bottom - list_y)};
  return layout;
}

ConversionProgressLayout layout_conversion_progress_rects(int width, int dpi) {
  const int m = dpi / 8;
  const int label_h = 20 * dpi / 96;
  return {{m, m, width - 2 * m, label_h}, {m, m + label_h + dpi / 12, width - 2 * m, dpi / 6}};
}

ClarificationLayout layout_clarification_rows(int width, int dpi,
                                              const std::vector<bool>& input_visible) {
  const int m = dpi / 8;
  const int g = dpi / 12;
  const int header_h = 20 * dpi / 96;
  const int label_h = 36 * dpi / 96;
  ClarificationLayout layout;
  layout.header = {m, m, width - 2 * m, header_h};
  int y = m + header_h;
  for (bool visible : input_visible) {
    layout.labels.push_back({m, y + g, width - 2 * m, label_h});
    y += 2 * g + label_h;
    const int input_h = visible ? dpi / 4 : 0;
    layout.inputs.push_back({m, y, width - 2 * m, input_h});
    y += input_h;
  }
  return layout;
}

}  // namespace corvanel
