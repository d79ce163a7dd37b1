// The Reader page of the Settings dialog: appearance, themes, the text-size preset, the font,
// five spacing sliders and six display switches. The App's reader settings are the one source:
// every change is written into them and applied at once (App::apply_reader_settings), and every
// refresh rebuilds the controls from them. A change writes only the controls changed on the page,
// and each tick of the dialog follows settings changed elsewhere (another window's View menu or
// Settings). A slider's scroll refreshes only the preset list's selection, so the thumb being
// dragged is left alone.
//
// UI thread only.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "scripture/reader_settings.h"
#include "settings/settings_controls.h"
#include "settings/settings_page.h"

namespace corvanel::settings {

namespace reader_ids {
inline constexpr int APPEARANCE = 120, LIGHT_THEME = 121, DARK_THEME = 122, PRESET = 123,
                     SAVE_PRESET = 124, DELETE_PRESET = 125, FONT = 126;
inline constexpr int SLIDER_FIRST = 130, SLIDER_LAST = 134;
inline constexpr int CHECK_FIRST = 140, CHECK_LAST = 145;
}  // namespace reader_ids

inline constexpr int READER_SLIDER_COUNT = 5;

// The font list (126): the entry shown and the stack stored.
struct ReaderFontStack {
  std::string_view entry;
  std::string_view stack;
};
extern const std::array<ReaderFontStack, 10> READER_FONT_STACKS;

struct ReaderSliderRange {
  double minimum = 0, maximum = 0, step = 1;
};
// Slider i: 0 text size, 1 line height, 2 paragraph spacing, 3 column width, 4 margins.
ReaderSliderRange reader_slider_range(int slider);
// The track bar's last position: round((maximum − minimum) / step).
int reader_slider_positions(int slider);
// The position showing a stored value (not clamped to the range; the track bar does that).
int reader_slider_position(int slider, double value);
// The value of a position: minimum + step × position, kept within the range.
double reader_slider_value(int slider, int position);
// "18 px", "1.60", "0.60 em", "38 em", "32 px".
std::string format_reader_slider_value(int slider, double value);
// The layout's five numbers in slider order.
std::array<double, READER_SLIDER_COUNT> reader_slider_values(const ReaderLayout& layout);

// Whether the page's slider positions leave the named preset: any slider whose position is not
// the preset's own value's position. Positions, not values recomputed from them, so a preset's
// 0.6 still matches position 12 although 0 + 0.05 × 12 is not 0.6 in doubles.
bool sliders_leave_preset(const ReaderLayout& preset,
                          const std::array<int, READER_SLIDER_COUNT>& positions);

// Five rows (label, list), the two preset buttons, then per slider its name label, track bar and
// value label, then the six check boxes.
struct ReaderPageBoxes {
  std::array<SettingsBox, 5> row_labels, row_lists;
  SettingsBox save_preset, delete_preset;
  std::array<SettingsBox, READER_SLIDER_COUNT> slider_names, sliders, slider_values;
  std::array<SettingsBox, 6> checks;
};
ReaderPageBoxes reader_page_boxes(const SettingsGeometry& geometry);

SettingsPageFactory reader_page_factory();

}  // namespace corvanel::settings
