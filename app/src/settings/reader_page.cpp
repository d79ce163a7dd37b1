/*
 * Shows the App's reader settings in a set of controls and writes edits back to them. Refresh
 * fills the controls from the settings and takes two snapshots: what the controls show, and the
 * settings behind it. An edit comes in through on_command to apply, which compares the controls
 * with the first snapshot, writes only the differences and has the App apply them; the timer
 * compares the settings with the second snapshot to pick up changes from elsewhere. The free
 * functions below convert between slider positions and values and compute the control boxes. The
 * controls must be created before fill, layout or any command runs.
 */
#include "settings/reader_page.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "kit/dialog.h"
#include "kit/dialogs.h"
#include "kit/win.h"
#include "shell/app.h"
#include "shell/main_window.h"

namespace corvanel::settings {

using namespace reader_ids;

// The index here is also the row in the Font list, so create, refresh and apply must agree on the
// order. The first text is what the list shows; the second is what goes into the layout's
// fontFamily. Adding an entry also means raising the bound of 9 in apply, or the new row would
// never be written.
const std::array<ReaderFontStack, 10> READER_FONT_STACKS = {{
    {"Georgia", R"(Georgia, Cambria, "Times New Roman", serif)"},
    {"Segoe UI (System Sans)", R"("Segoe UI", system-ui, sans-serif)"},
    {"Cambria", "Cambria, Georgia, serif"},
    {"Constantia", "Constantia, Georgia, serif"},
    {"Palatino Linotype", R"("Palatino Linotype", "Book Antiqua", Palatino, serif)"},
    {"Book Antiqua", R"("Book Antiqua", "Palatino Linotype", serif)"},
    {"Times New Roman", R"("Times New Roman", Times, serif)"},
    {"Sitka Text", R"("Sitka Text", Georgia, serif)"},
    {"Calibri", R"(Calibri, "Segoe UI", sans-serif)"},
    {"Verdana", R"(Verdana, "Segoe UI", sans-serif)"},
}};

namespace {

constexpr std::array<ReaderSliderRange, READER_SLIDER_COUNT> SLIDER_RANGES = {
    {{12, 44, 1}, {1.1, 2.2, 0.05}, {0, 1.6, 0.05}, {24, 70, 1}, {8, 120, 2}}};
constexpr std::array<std::string_view, READER_SLIDER_COUNT> SLIDER_NAMES = {
    "Text size", "Line height", "Paragraph spacing", "Column width", "Margins"};
constexpr std::array<std::string_view, 5> ROW_LABELS = {
    "Appearance:", "Light theme:", "Dark theme:", "Preset:", "Font:"};
// The row equals the numeric value of ReaderTheme, since refresh and apply cast straight between
// the two. Both theme lists share these entries.
constexpr std::array<std::string_view, 6> THEME_ENTRIES = {"Light", "Sepia",    "Paper",
                                                           "Dark",  "Midnight", "High Contrast"};
// Same order as layout_flags, which pairs check box j with its setting; reordering one without the
// other would toggle the wrong option.
constexpr std::array<std::string_view, 6> CHECK_LABELS = {
    "Justify text", "Verse numbers",         "Section headings",
    "Footnotes",    "Words of Jesus in red", "Note markers in the margin"};

// The nearest whole number, halves away from zero, saturated to 32 bits; NaN gives 0.
int round_to_int(double value) {
  if (std::isnan(value)) return 0;
  double rounded = std::round(value);
  // Converting a double outside the int range is undefined behaviour, so both limits are tested
  // before the cast.
  if (rounded >= static_cast<double>(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  if (rounded <= static_cast<double>(std::numeric_limits<int>::min())) {
    return std::numeric_limits<int>::min();
  }
  return static_cast<int>(rounded);
}

std::array<bool*, 6> layout_flags(ReaderLayout& layout) {
  return {&layout.justify,       &layout.showVerseNumbers, &layout.showHeadings,
          &layout.showFootnotes, &layout.redLetters,       &layout.showNoteMarkers};
}

// Pointers into the given layout, valid only as long as it lives. The order matches SLIDER_RANGES
// and reader_slider_values, so one index serves all three.
std::array<double*, READER_SLIDER_COUNT> layout_numbers(ReaderLayout& layout) {
  return {&layout.fontSize, &layout.lineHeight, &layout.paragraphSpacing, &layout.maxWidth,
          &layout.margin};
}

// An exact text match: the same fonts written with other spacing or quotes count as not listed.
bool is_listed_font(std::string_view family) {
  return std::any_of(READER_FONT_STACKS.begin(), READER_FONT_STACKS.end(),
                     [&](const ReaderFontStack& font) { return font.stack == family; });
}

void rebuild_menu_bars(shell::App& app) {
  for (const auto& window : app.windows()) window->build_menu_bar();
}

class ReaderPage final : public SettingsPageModule {
 public:
  std::vector<HWND> create(SettingsFrame& frame) override {
    for (size_t k = 0; k < ROW_LABELS.size(); ++k)
      row_labels_[k] = make_static(frame, ROW_LABELS[k]);
    appearance_ = make_combo(frame, APPEARANCE, {"Follow Windows (light/dark)", "Light", "Dark"});
    light_ = make_combo(frame, LIGHT_THEME);
    dark_ = make_combo(frame, DARK_THEME);
    for (std::string_view theme : THEME_ENTRIES) {
      win::combo_add_string(light_, theme);
      win::combo_add_string(dark_, theme);
    }
    preset_ = make_combo(frame, PRESET);
    save_preset_ = make_button(frame, SAVE_PRESET, "Save as Preset\u2026");
    delete_preset_ = make_button(frame, DELETE_PRESET, "Delete Preset");
    font_ = make_combo(frame, FONT);
    for (const auto& font : READER_FONT_STACKS) win::combo_add_string(font_, font.entry);
    // The loop index becomes the offset from SLIDER_FIRST, which keeps the ids consecutive for the
    // range test in on_command. The value labels start empty and get their text from refresh.
    for (int i = 0; i < READER_SLIDER_COUNT; ++i) {
      auto at = static_cast<size_t>(i);
      slider_names_[at] = make_static(frame, SLIDER_NAMES[at]);
      sliders_[at] = make_track_bar(frame, SLIDER_FIRST + i, reader_slider_positions(i));
      slider_values_[at] = make_static(frame, "");
    }
    for (int j = 0; j < 6; ++j) {
      checks_[static_cast<size_t>(j)] =
          make_check(frame, CHECK_FIRST + j, CHECK_LABELS[static_cast<size_t>(j)]);
    }
    std::vector<HWND> list = {appearance_,  light_,         dark_, preset_,
                              save_preset_, delete_preset_, font_};
    list.insert(list.end(), row_labels_.begin(), row_labels_.end());
    for (size_t i = 0; i < READER_SLIDER_COUNT; ++i) {
      list.insert(list.end(), {slider_names_[i], sliders_[i], slider_values_[i]});
    }
    list.insert(list.end(), checks_.begin(), checks_.end());
    return list;
  }

  void fill(SettingsFrame& frame) override { refresh(frame); }

  // Another window's View menu or Settings changes the same settings while this page is open.
  void on_timer(SettingsFrame& frame) override {
    if (frame.app().reader_settings() != shown_settings_) refresh(frame);
  }

  void layout(SettingsFrame&, const SettingsGeometry& g, bool) override {
    ReaderPageBoxes b = reader_page_boxes(g);
    // Same order as ROW_LABELS, so that each label lands beside its own list.
    const std::array<HWND, 5> lists = {appearance_, light_, dark_, preset_, font_};
    for (size_t k = 0; k < 5; ++k) {
      place(row_labels_[k], b.row_labels[k]);
      place(lists[k], b.row_lists[k]);
    }
    place(save_preset_, b.save_preset);
    place(delete_preset_, b.delete_preset);
    for (size_t i = 0; i < READER_SLIDER_COUNT; ++i) {
      place(slider_names_[i], b.slider_names[i]);
      place(sliders_[i], b.sliders[i]);
      place(slider_values_[i], b.slider_values[i]);
    }
    for (size_t j = 0; j < 6; ++j) place(checks_[j], b.checks[j]);
  }

  bool on_command(SettingsFrame& frame, WORD id, WORD code, HWND) override {
    if (code == CBN_SELCHANGE &&
        (id == APPEARANCE || id == LIGHT_THEME || id == DARK_THEME || id == FONT)) {
      apply(frame, false);
      return true;
    }
    if (code == BN_CLICKED && id >= CHECK_FIRST && id <= CHECK_LAST) {
      apply(frame, false);
      return true;
    }
    // Slider moves pass true, so apply does not refill the page in the middle of a drag.
    if (code == win::SCROLL_NOTIFICATION && id >= SLIDER_FIRST && id <= SLIDER_LAST) {
      apply(frame, true);
      return true;
    }
    if (code == CBN_SELCHANGE && id == PRESET) {
      choose_preset(frame);
      return true;
    }
    if (code == BN_CLICKED && id == SAVE_PRESET) {
      save_preset(frame);
      return true;
    }
    if (code == BN_CLICKED && id == DELETE_PRESET) {
      delete_preset(frame);
      return true;
    }
    return false;
  }

 private:
  // Brings every control in line with the App's settings, then renews both snapshots. Whatever
  // changes the settings outside a slider move ends here, so the page shows what was really stored
  // rather than what was clicked.
  void refresh(SettingsFrame& frame) {
    const ReaderSettings settings = frame.app().reader_settings();
    combo_select(appearance_, static_cast<int>(settings.appearance) <= 2
                                  ? static_cast<int>(settings.appearance)
                                  : 0);
    auto theme = static_cast<int>(settings.lightTheme);
    // A theme value beyond the six entries shows as Light here and as Dark (row 3) in the other
    // list. Only the display falls back; the setting stays until the user changes that list.
    combo_select(light_, theme <= 5 ? theme : 0);
    theme = static_cast<int>(settings.darkTheme);
    combo_select(dark_, theme <= 5 ? theme : 3);

    combo_reset(preset_);
    win::combo_add_string(preset_, "(custom)");
    // Row 0 is "(custom)" and has no id, so row n belongs to ids[n - 1]. choose_preset relies on
    // this offset.
    std::vector<std::string>& ids = frame.lists().presets;
    ids.clear();
    int selected = 0;
    for (const ReaderPreset& preset : reader_presets(settings.customPresets)) {
      win::combo_add_string(preset_, preset.name);
      ids.push_back(preset.id);
      // The size after the push is the row just added: a match on the third preset gives 3, with
      // "(custom)" at row 0. Without a match the selection stays at row 0.
      if (settings.presetId == preset.id) selected = static_cast<int>(ids.size());
    }
    combo_select(preset_, selected);
    bool custom = std::any_of(settings.customPresets.begin(), settings.customPresets.end(),
                              [&](const ReaderPreset& p) { return settings.presetId == p.id; });
    // Only the user's own presets can be deleted; a preset found only in the combined list leaves
    // the button disabled.
    set_enabled(delete_preset_, custom);

    // A family not in the list shows as row 0, Georgia, until apply replaces it.
    int font = 0;
    for (size_t i = 0; i < READER_FONT_STACKS.size(); ++i) {
      if (READER_FONT_STACKS[i].stack == settings.layout.fontFamily) font = static_cast<int>(i);
    }
    combo_select(font_, font);

    auto values = reader_slider_values(settings.layout);
    for (int i = 0; i < READER_SLIDER_COUNT; ++i) {
      auto at = static_cast<size_t>(i);
      // The bar takes the nearest step while the label shows the stored value. A line height of
      // 1.52 sits at position 8, the step for 1.5, but still reads 1.52 and stays stored so until
      // the slider is moved.
      SendMessageW(sliders_[at], TBM_SETPOS, TRUE, reader_slider_position(i, values[at]));
      win::set_window_text(slider_values_[at], format_reader_slider_value(i, values[at]));
    }
    // A copy, because layout_flags hands out writable pointers and the settings are const here.
    ReaderLayout layout = settings.layout;
    auto flags = layout_flags(layout);
    for (size_t j = 0; j < 6; ++j) set_checked(checks_[j], *flags[j]);
    // Read back from the controls instead of worked out from the settings: a control may hold
    // something else, such as a clamped track bar position, and that difference must not look like
    // a user's edit later.
    last_shown_ = shows();
    shown_settings_ = settings;
  }

  // What apply reads from the page.
  struct PageShows {
    // Appearance, light theme, dark theme, font. The preset list is absent because choose_preset
    // handles it on its own.
    std::array<int, 4> lists{};
    std::array<int, READER_SLIDER_COUNT> sliders{};
    std::array<bool, 6> checks{};
    bool operator==(const PageShows&) const = default;
  };
  PageShows shows() const {
    PageShows now;
    now.lists = {combo_selection(appearance_), combo_selection(light_), combo_selection(dark_),
                 combo_selection(font_)};
    for (size_t i = 0; i < READER_SLIDER_COUNT; ++i) {
      now.sliders[i] = static_cast<int>(SendMessageW(sliders_[i], TBM_GETPOS, 0, 0));
    }
    for (size_t j = 0; j < 6; ++j) now.checks[j] = is_checked(checks_[j]);
    return now;
  }

  // Writes only what changed on the page since it was last filled or applied: the rest may have
  // been changed elsewhere since, and the page has not caught up with it yet.
  void apply(SettingsFrame& frame, bool from_slider) {
    PageShows now = shows();
    if (now == last_shown_) return;
    const PageShows before = std::exchange(last_shown_, now);
    shell::App& app = frame.app();
    // Has to be taken before the writes below, which would themselves make the two differ. It
    // tells whether someone else changed the settings since the page last showed them.
    const bool in_step = app.reader_settings() == shown_settings_;
    {
      ReaderSettings& settings = app.reader_settings();
      auto changed = [&](std::size_t list) { return now.lists[list] != before.lists[list]; };
      if (changed(0)) {
        // A list with no selection reports a negative row, which is treated as the first entry.
        int position = std::max(now.lists[0], 0);
        settings.appearance =
            position <= 2 ? static_cast<Appearance>(position) : Appearance::System;
      }
      if (changed(1)) {
        int position = std::max(now.lists[1], 0);
        settings.lightTheme =
            position <= 5 ? static_cast<ReaderTheme>(position) : ReaderTheme::Light;
      }
      if (changed(2)) {
        int position = std::max(now.lists[2], 0);
        settings.darkTheme = position <= 5 ? static_cast<ReaderTheme>(position) : ReaderTheme::Dark;
      }
      // A family the list cannot show is replaced by what it shows at the first change.
      int font = std::max(now.lists[3], 0);
      if (font <= 9 && (changed(3) || !is_listed_font(settings.layout.fontFamily))) {
        settings.layout.fontFamily =
            std::string(READER_FONT_STACKS[static_cast<size_t>(font)].stack);
      }
      std::array<int, READER_SLIDER_COUNT> positions{};
      // Pointers into the live settings, so a write through them changes the App's layout
      // directly.
      auto numbers = layout_numbers(settings.layout);
      for (int i = 0; i < READER_SLIDER_COUNT; ++i) {
        auto at = static_cast<size_t>(i);
        if (now.sliders[at] != before.sliders[at]) {
          double value = reader_slider_value(i, now.sliders[at]);
          win::set_window_text(slider_values_[at], format_reader_slider_value(i, value));
          *numbers[at] = value;
        }
        // Taken from the settings, not the track bar, so a slider not moved here counts with its
        // current value even if another window changed it.
        positions[at] = reader_slider_position(i, *numbers[at]);
      }
      auto flags = layout_flags(settings.layout);
      for (size_t j = 0; j < 6; ++j) {
        if (now.checks[j] != before.checks[j]) *flags[j] = now.checks[j];
      }
      // Only the five sliders can detach the settings from their preset; font, themes and check
      // boxes leave presetId alone. Moving text size from the preset's 18 to 19 clears it, and
      // moving it back does not restore it.
      if (settings.presetId) {
        for (const ReaderPreset& preset : reader_presets(settings.customPresets)) {
          if (preset.id != *settings.presetId) continue;
          if (sliders_leave_preset(preset.layout, positions)) settings.presetId.reset();
          break;
        }
      }
    }
    app.apply_reader_settings();
    if (!from_slider) {
      refresh(frame);
      return;
    }
    // The slider being dragged is left alone; a change from elsewhere waits for the next tick.
    if (in_step) shown_settings_ = app.reader_settings();
    // The full refresh is skipped for sliders, so the list is switched to "(custom)" here.
    if (!app.reader_settings().presetId) combo_select(preset_, 0);
  }

  void choose_preset(SettingsFrame& frame) {
    shell::App& app = frame.app();
    int position = combo_selection(preset_);
    const auto& ids = frame.lists().presets;
    // Choosing "(custom)" changes nothing; the refresh below puts the list back on the preset in
    // force, if there is one.
    if (position > 0 && static_cast<size_t>(position - 1) < ids.size()) {
      // Applying only after a real change avoids a needless save when the current preset is chosen
      // again.
      const ReaderSettings before = app.reader_settings();
      app.reader_settings().select_preset(ids[static_cast<size_t>(position - 1)]);
      if (app.reader_settings() != before) app.apply_reader_settings();
    }
    refresh(frame);
  }

  void save_preset(SettingsFrame& frame) {
    auto name =
        win::prompt_for_text(frame.hwnd(), "Save Preset", "Name for this layout:", "My preset");
    if (!name) return;
    shell::App& app = frame.app();
    if (!app.reader_settings().add_custom_preset(*name)) return;  // blank after trimming
    app.apply_reader_settings();
    refresh(frame);
    rebuild_menu_bars(app);
  }

  void delete_preset(SettingsFrame& frame) {
    shell::App& app = frame.app();
    // A copy, so the id passed to the removal stays intact even if presetId is cleared along the
    // way.
    std::optional<std::string> id = app.reader_settings().presetId;
    if (!id) return;
    app.reader_settings().remove_custom_preset(*id);
    app.apply_reader_settings();
    refresh(frame);
    rebuild_menu_bars(app);
  }

  std::array<HWND, 5> row_labels_{};
  HWND appearance_ = nullptr, light_ = nullptr, dark_ = nullptr, preset_ = nullptr,
       save_preset_ = nullptr, delete_preset_ = nullptr, font_ = nullptr;
  std::array<HWND, READER_SLIDER_COUNT> slider_names_{}, sliders_{}, slider_values_{};
  std::array<HWND, 6> checks_{};
  // The page as last filled or applied. Applying saves all that is held, which after an
  // unreadable stored text are the defaults, so an event that changed nothing on the page (a
  // track bar's end of tracking, the same entry chosen again) must not apply.
  PageShows last_shown_;
  // The App's reader settings as the page last showed them.
  ReaderSettings shown_settings_;
};

}  // namespace

ReaderSliderRange reader_slider_range(int slider) {
  if (slider < 0 || slider >= READER_SLIDER_COUNT) return {};
  return SLIDER_RANGES[static_cast<size_t>(slider)];
}

// The highest position, not the number of stops: margins run from 8 to 120 in steps of 2, giving
// 56 and therefore 57 stops.
int reader_slider_positions(int slider) {
  ReaderSliderRange r = reader_slider_range(slider);
  return round_to_int((r.maximum - r.minimum) / r.step);
}

// The nearest step, not limited to the slider's range: a text size of 60 gives 48 although the bar
// ends at 32.
int reader_slider_position(int slider, double value) {
  ReaderSliderRange r = reader_slider_range(slider);
  return round_to_int((value - r.minimum) / r.step);
}

// The inverse of reader_slider_position, clamped to the range. For margins, position 10 gives 28,
// while position 60 would give 128 and is cut to 120.
double reader_slider_value(int slider, int position) {
  ReaderSliderRange r = reader_slider_range(slider);
  return std::min(r.maximum, std::max(r.minimum, r.minimum + r.step * position));
}

std::string format_reader_slider_value(int slider, double value) {
  char text[64];
  if (slider == 1 || slider == 2) {
    // Two places, halves away from zero (printf alone rounds the binary value half to even).
    double rounded = std::round(value * 100.0) / 100.0;
    std::snprintf(text, sizeof text, "%.2f", rounded);
    return std::string(text) + (slider == 2 ? " em" : "");
  }
  std::snprintf(text, sizeof text, "%.0f", std::round(value));
  return std::string(text) + (slider == 3 ? " em" : " px");
}

std::array<double, READER_SLIDER_COUNT> reader_slider_values(const ReaderLayout& layout) {
  return {layout.fontSize, layout.lineHeight, layout.paragraphSpacing, layout.maxWidth,
          layout.margin};
}

// Compares steps instead of raw numbers, so a preset line height of 1.52 still matches a slider at
// 1.5. The NaN test is needed because round_to_int turns NaN into 0, which would otherwise match a
// slider at its minimum.
bool sliders_leave_preset(const ReaderLayout& preset,
                          const std::array<int, READER_SLIDER_COUNT>& positions) {
  auto values = reader_slider_values(preset);
  for (int i = 0; i < READER_SLIDER_COUNT; ++i) {
    auto at = static_cast<size_t>(i);
    // A preset value that is not a number matches no position.
    if (std::isnan(values[at]) || reader_slider_position(i, values[at]) != positions[at]) {
      return true;
    }
  }
  return false;
}

ReaderPageBoxes reader_page_boxes(const SettingsGeometry& g) {
  auto px = [&](int v) { return g.px(v); };
  const int left = g.left, top = g.top, W = g.W, d = g.dpi;
  ReaderPageBoxes b;
  for (int k = 0; k < 5; ++k) {
    int y = top + px(30 * k);
    b.row_labels[static_cast<size_t>(k)] = {left, y + d / 32, px(110), px(20)};
    // The height of 300 covers the opened drop-down part as well, so these boxes overlap the rows
    // below by design.
    b.row_lists[static_cast<size_t>(k)] = {left + px(110), y, px(220), px(300)};
  }
  b.save_preset = {left + px(340), top + px(90), px(120), px(26)};
  b.delete_preset = {left + px(466), top + px(90), px(110), px(26)};
  for (int i = 0; i < READER_SLIDER_COUNT; ++i) {
    auto at = static_cast<size_t>(i);
    int s = top + px(150) + d / 16 + px(30 * i);
    b.slider_names[at] = {left, s + d / 32, px(140), px(20)};
    // The 220 leaves room for the name on the left (140), a gap of 10 and the value on the right
    // (70). In a narrow window the slider stops shrinking at 120.
    b.sliders[at] = {left + px(140), s, std::max(W - px(220), px(120)), px(26)};
    b.slider_values[at] = {g.right - px(70), s + d / 32, px(70), px(20)};
  }
  const int c = top + px(300) + d / 16;
  for (int j = 0; j < 6; ++j) {
    // Two columns filled row by row: j = 3 goes to the right column of the second row, d / 4 below
    // the first (24 pixels at 96 dpi).
    b.checks[static_cast<size_t>(j)] = {j % 2 == 0 ? left : left + W / 2, c + (d / 4) * (j / 2),
                                        W / 2, px(22)};
  }
  return b;
}

SettingsPageFactory reader_page_factory() {
  return [] { return std::make_unique<ReaderPage>(); };
}

}  // namespace corvanel::settings
