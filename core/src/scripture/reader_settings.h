// The reader's preferences: text layout, light/dark themes, size presets and the deuterocanon
// switch, stored as one JSON object under "reader.settings"; and the layout of copied verses,
// stored under "copy.format".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scripture/store.h"
#include "util/error.h"
#include "util/json.h"

namespace corvanel {

inline constexpr std::string_view READER_SETTINGS_KEY = "reader.settings";
inline constexpr std::string_view COPY_FORMAT_KEY = "copy.format";

enum class Appearance : std::uint8_t { System = 0, Light = 1, Dark = 2 };

// 0 to 2 are light themes, 3 to 5 dark ones.
enum class ReaderTheme : std::uint8_t {
  Light = 0,
  Sepia = 1,
  Paper = 2,
  Dark = 3,
  Midnight = 4,
  Contrast = 5
};

enum class CopyFormat : std::uint8_t {
  Plain = 0,
  ReferenceFirst = 1,
  Markdown = 2,
  VerseNumbers = 3
};

std::string_view appearance_name(Appearance appearance);
std::string_view reader_theme_name(ReaderTheme theme);
std::string_view copy_format_name(CopyFormat format);

struct ReaderLayout {
  std::string fontFamily;
  double fontSize = 0;
  double lineHeight = 0;
  double paragraphSpacing = 0;
  double maxWidth = 0;
  double margin = 0;
  bool justify = false;
  bool showVerseNumbers = true;
  bool showHeadings = true;
  bool showFootnotes = true;
  bool redLetters = true;
  bool showNoteMarkers = true;

  static ReaderLayout defaults();
  // Every key optional; a missing one takes the default.
  static Result<ReaderLayout> deserialize(const json::Value& value);
  json::OrderedValue to_json_value() const;

  bool operator==(const ReaderLayout&) const = default;
};

struct ReaderPreset {
  std::string id;
  std::string name;
  ReaderLayout layout;
  bool builtIn = false;

  // id, name and layout required; builtIn false when missing.
  static Result<ReaderPreset> deserialize(const json::Value& value);
  json::OrderedValue to_json_value() const;

  bool operator==(const ReaderPreset&) const = default;
};

struct ReaderSettings {
  Appearance appearance = Appearance::System;
  ReaderTheme lightTheme = ReaderTheme::Light;
  ReaderTheme darkTheme = ReaderTheme::Dark;
  std::optional<std::string> presetId;
  ReaderLayout layout;
  std::vector<ReaderPreset> customPresets;
  bool showDeuterocanon = true;

  static ReaderSettings defaults();
  // Every key optional; a missing one takes the default except presetId, which is then none.
  // Fonts are taken as stored (load_reader_settings maps them).
  static Result<ReaderSettings> deserialize(const json::Value& value);

  // Compact, keys in the fixed order appearance … showDeuterocanon, whole numbers with ".0".
  std::string to_json() const;

  // Saves the current layout as a new custom preset and selects it; nothing for a blank name.
  std::optional<ReaderPreset> add_custom_preset(std::string_view name);
  void remove_custom_preset(std::string_view id);
  // A built-in preset sets the five sizes only; a custom one replaces the whole layout.
  void apply_preset(const ReaderPreset& preset);
  // Applies the first preset of reader_presets with that id; no match changes nothing.
  void select_preset(std::string_view id);

  bool operator==(const ReaderSettings&) const = default;
};

// One enumeration value, by its case-sensitive JSON name.
Result<ReaderTheme> read_reader_theme_value(const json::Value& value);
Result<Appearance> read_appearance_value(const json::Value& value);
Result<ReaderLayout> read_reader_layout_value(const json::Value& value);

// One stored text: a ReaderSettings object and nothing but white space after it. A key given
// twice anywhere, a wrong type or an unknown name makes the whole text unreadable.
Result<ReaderSettings> parse_reader_settings(std::string_view text);

// The stored settings with fonts mapped for Windows. Never fails: a missing row gives the
// defaults; a read failure or an unreadable value is logged once ("Reading reader settings")
// and gives the defaults, leaving the stored text alone.
ReaderSettings load_reader_settings(Store& store);

// The five built-ins (made afresh), then copies of the custom presets.
std::vector<ReaderPreset> reader_presets(const std::vector<ReaderPreset>& custom_presets);

// Font stacks written for other platforms become stacks of fonts Windows has; anything else
// comes back unchanged.
std::string map_font_family(std::string_view stack);

// The theme's background as CSS text "#rrggbb".
std::string_view theme_background_text(ReaderTheme theme);
// The same as a Windows colour reference: red | green << 8 | blue << 16.
std::uint32_t theme_background_color(ReaderTheme theme);

// One JSON text holding one of the four names (case-sensitive); anything else is an error.
Result<CopyFormat> parse_copy_format(std::string_view json_text);
// The stored copy format; Plain when unset, unreadable or on a read failure. Logs nothing.
CopyFormat copy_format(Store& store);

}  // namespace corvanel
