/*
 * Reads, edits and serialises the reader's preferences. Stored text comes from the store, is
 * parsed as JSON into settings with a nested layout and presets, and then has its font stacks
 * replaced from a fixed table. Parsing starts from the defaults, overwrites the fields that are
 * present and stops at the first error, so a caller gets a complete object or an error. The preset
 * methods change the object in memory; nothing here writes to the store. Built-in presets, name
 * tables and theme colours are constants that the readers and writers share.
 */
#include "scripture/reader_settings.h"

#include <array>
#include <charconv>
#include <utility>

#include "scripture/setting_store.h"
#include "util/log.h"
#include "util/unicode.h"
#include "util/uuid.h"

namespace corvanel {
namespace {

// Each name table works both ways: name() gives the text to write, and calling the table reads a
// JSON value back. Renaming an entry would therefore make text already stored under the old name
// unreadable.
constexpr auto kAppearances = json::enumeration<Appearance>({
    {"system", Appearance::System},
    {"light", Appearance::Light},
    {"dark", Appearance::Dark},
});

constexpr auto kThemes = json::enumeration<ReaderTheme>({
    {"light", ReaderTheme::Light},
    {"sepia", ReaderTheme::Sepia},
    {"paper", ReaderTheme::Paper},
    {"dark", ReaderTheme::Dark},
    {"midnight", ReaderTheme::Midnight},
    {"contrast", ReaderTheme::Contrast},
});

constexpr auto kCopyFormats = json::enumeration<CopyFormat>({
    {"plain", CopyFormat::Plain},
    {"referenceFirst", CopyFormat::ReferenceFirst},
    {"markdown", CopyFormat::Markdown},
    {"verseNumbers", CopyFormat::VerseNumbers},
});

constexpr std::string_view kDefaultFont = R"(Georgia, Cambria, "Times New Roman", serif)";

// The five numbers a built-in preset controls. The rows below fill the fields by position, so
// reordering the fields would silently swap sizes.
struct PresetSizes {
  std::string_view id;
  std::string_view name;
  double fontSize, lineHeight, paragraphSpacing, maxWidth, margin;
};

// Row order is the order in which reader_presets lists them. The "comfortable" row repeats the
// sizes in ReaderLayout::defaults(), and the default settings name that preset as selected, so
// change the two together.
constexpr std::array<PresetSizes, 5> kBuiltInPresets{{
    {"compact", "Compact", 15, 1.45, 0.45, 34, 16},
    {"comfortable", "Comfortable", 18, 1.6, 0.6, 38, 32},
    {"large", "Large", 21, 1.65, 0.6, 40, 40},
    {"xlarge", "Extra Large", 25, 1.7, 0.7, 42, 48},
    {"presentation", "Presentation", 34, 1.5, 0.8, 50, 64},
}};

// Stored stack on the left, replacement on the right. No replacement is itself a left-hand entry,
// so mapping an already mapped stack changes nothing; keep that true when adding rows.
constexpr std::pair<std::string_view, std::string_view> kFontStacks[] = {
    {"Georgia, serif", kDefaultFont},
    {R"(ui-serif, "New York", Georgia, serif)", kDefaultFont},
    {"Charter, Georgia, serif", "Cambria, Georgia, serif"},
    {R"("Iowan Old Style", Georgia, serif)", "Constantia, Georgia, serif"},
    {R"(Palatino, "Palatino Linotype", serif)",
     R"("Palatino Linotype", "Book Antiqua", Palatino, serif)"},
    {"Baskerville, Georgia, serif", R"("Book Antiqua", "Palatino Linotype", serif)"},
    {"-apple-system, system-ui, sans-serif", R"("Segoe UI", system-ui, sans-serif)"},
    {R"("Helvetica Neue", Helvetica, sans-serif)", R"("Segoe UI", system-ui, sans-serif)"},
    {R"("Avenir Next", Avenir, sans-serif)", R"(Calibri, "Segoe UI", sans-serif)"},
    {"ui-rounded, -apple-system, sans-serif", R"(Verdana, "Segoe UI", sans-serif)"},
};

// Leaves the font family and the switches alone, which is what lets a built-in preset keep the
// reader's own choices.
void put_sizes(ReaderLayout& layout, const ReaderLayout& from) {
  layout.fontSize = from.fontSize;
  layout.lineHeight = from.lineHeight;
  layout.paragraphSpacing = from.paragraphSpacing;
  layout.maxWidth = from.maxWidth;
  layout.margin = from.margin;
}

// The font and switches here are mere defaults that complete the layout; because builtIn is true,
// apply_preset never copies them.
ReaderPreset built_in_preset(const PresetSizes& sizes) {
  ReaderLayout layout = ReaderLayout::defaults();
  layout.fontSize = sizes.fontSize;
  layout.lineHeight = sizes.lineHeight;
  layout.paragraphSpacing = sizes.paragraphSpacing;
  layout.maxWidth = sizes.maxWidth;
  layout.margin = sizes.margin;
  return {std::string(sizes.id), std::string(sizes.name), std::move(layout), true};
}

// Reads one member into a field: missing keeps the field's current (default) value.
template <typename T, typename F>
Status read_into(const json::Value& object, std::string_view key, F read, T& field) {
  // The field's present value is passed as the fallback, so the caller must fill it with the
  // default first. On an error the field keeps that value.
  auto value = json::with_default(object, key, read, field);
  if (!value) return fail(std::move(value.error()));
  field = std::move(*value);
  return {};
}

// For types that need no reader of their own, such as strings, numbers and booleans.
template <typename T>
Status read_into(const json::Value& object, std::string_view key, T& field) {
  return read_into(object, key, json::as<T>, field);
}

}  // namespace

std::string_view appearance_name(Appearance appearance) {
  return kAppearances.name(appearance);
}
std::string_view reader_theme_name(ReaderTheme theme) {
  return kThemes.name(theme);
}
std::string_view copy_format_name(CopyFormat format) {
  return kCopyFormats.name(format);
}

// ---- ReaderLayout ---------------------------------------------------------------------------

ReaderLayout ReaderLayout::defaults() {
  ReaderLayout layout;
  layout.fontFamily = std::string(kDefaultFont);
  layout.fontSize = 18.0;
  layout.lineHeight = 1.6;
  layout.paragraphSpacing = 0.6;
  layout.maxWidth = 38.0;
  layout.margin = 32.0;
  return layout;
}

Result<ReaderLayout> ReaderLayout::deserialize(const json::Value& value) {
  if (auto ok = json::expect_object(value); !ok) return fail(std::move(ok.error()));
  // Starting from defaults() matters: the sizes a plain ReaderLayout begins with are zero and its
  // font is empty, so a missing key would otherwise give an unusable layout.
  ReaderLayout layout = defaults();
  Status status = read_into(value, "fontFamily", layout.fontFamily);
  // Once a read has failed the remaining calls do nothing, so status still holds the first error
  // when it is checked at the end.
  auto next = [&](std::string_view key, auto& field) {
    if (status) status = read_into(value, key, field);
  };
  next("fontSize", layout.fontSize);
  next("lineHeight", layout.lineHeight);
  next("paragraphSpacing", layout.paragraphSpacing);
  next("maxWidth", layout.maxWidth);
  next("margin", layout.margin);
  next("justify", layout.justify);
  next("showVerseNumbers", layout.showVerseNumbers);
  next("showHeadings", layout.showHeadings);
  next("showFootnotes", layout.showFootnotes);
  next("redLetters", layout.redLetters);
  next("showNoteMarkers", layout.showNoteMarkers);
  if (!status) return fail(std::move(status.error()));
  return layout;
}

// The keys must match those in deserialize. A key written but not read would be lost at the next
// load, without an error.
json::OrderedValue ReaderLayout::to_json_value() const {
  json::OrderedValue out = json::OrderedValue::object();
  out["fontFamily"] = fontFamily;
  out["fontSize"] = fontSize;
  out["lineHeight"] = lineHeight;
  out["paragraphSpacing"] = paragraphSpacing;
  out["maxWidth"] = maxWidth;
  out["margin"] = margin;
  out["justify"] = justify;
  out["showVerseNumbers"] = showVerseNumbers;
  out["showHeadings"] = showHeadings;
  out["showFootnotes"] = showFootnotes;
  out["redLetters"] = redLetters;
  out["showNoteMarkers"] = showNoteMarkers;
  return out;
}

Result<ReaderLayout> read_reader_layout_value(const json::Value& value) {
  return ReaderLayout::deserialize(value);
}
// The name tables are private to this source file, so other code reads a single theme or
// appearance through these functions.
Result<ReaderTheme> read_reader_theme_value(const json::Value& value) {
  return kThemes(value);
}
Result<Appearance> read_appearance_value(const json::Value& value) {
  return kAppearances(value);
}

// ---- ReaderPreset ---------------------------------------------------------------------------

Result<ReaderPreset> ReaderPreset::deserialize(const json::Value& value) {
  auto id = json::required<std::string>(value, "id");
  if (!id) return fail(std::move(id.error()));
  auto name = json::required<std::string>(value, "name");
  if (!name) return fail(std::move(name.error()));
  auto layout = json::required(value, "layout", read_reader_layout_value);
  if (!layout) return fail(std::move(layout.error()));
  auto built_in = json::with_default(value, "builtIn", false);
  if (!built_in) return fail(std::move(built_in.error()));
  return ReaderPreset{std::move(*id), std::move(*name), std::move(*layout), *built_in};
}

json::OrderedValue ReaderPreset::to_json_value() const {
  json::OrderedValue out = json::OrderedValue::object();
  out["id"] = id;
  out["name"] = name;
  out["layout"] = layout.to_json_value();
  out["builtIn"] = builtIn;
  return out;
}

// ---- ReaderSettings -------------------------------------------------------------------------

ReaderSettings ReaderSettings::defaults() {
  ReaderSettings settings;
  // Must be the id of a built-in row whose sizes equal the default layout, or the selected preset
  // would not describe what is shown.
  settings.presetId = "comfortable";
  settings.layout = ReaderLayout::defaults();
  return settings;
}

Result<ReaderSettings> ReaderSettings::deserialize(const json::Value& value) {
  if (auto ok = json::expect_object(value); !ok) return fail(std::move(ok.error()));
  ReaderSettings settings = defaults();
  Status status = read_into(value, "appearance", kAppearances, settings.appearance);
  if (status) status = read_into(value, "lightTheme", kThemes, settings.lightTheme);
  if (status) status = read_into(value, "darkTheme", kThemes, settings.darkTheme);
  if (!status) return fail(std::move(status.error()));
  // Read apart from the other keys because defaults() has already set "comfortable". With
  // read_into a missing key would keep that id and claim a preset that the stored text never
  // named.
  auto preset_id = json::optional<std::string>(value, "presetId");
  if (!preset_id) return fail(std::move(preset_id.error()));
  settings.presetId = std::move(*preset_id);
  // Defaults apply at two levels: a missing layout keeps the whole default, while a partial one
  // has its gaps filled by ReaderLayout::deserialize.
  status = read_into(value, "layout", read_reader_layout_value, settings.layout);
  auto read_presets = [](const json::Value& list) {
    return json::as_list(list, ReaderPreset::deserialize);
  };
  if (status) status = read_into(value, "customPresets", read_presets, settings.customPresets);
  if (status) status = read_into(value, "showDeuterocanon", settings.showDeuterocanon);
  if (!status) return fail(std::move(status.error()));
  return settings;
}

std::string ReaderSettings::to_json() const {
  json::OrderedValue out = json::OrderedValue::object();
  out["appearance"] = appearance_name(appearance);
  out["lightTheme"] = reader_theme_name(lightTheme);
  out["darkTheme"] = reader_theme_name(darkTheme);
  // No selection is written as an explicit null, so the key is present in every text.
  out["presetId"] = presetId ? json::OrderedValue(*presetId) : json::OrderedValue(nullptr);
  out["layout"] = layout.to_json_value();
  json::OrderedValue presets = json::OrderedValue::array();
  for (const auto& preset : customPresets) presets.push_back(preset.to_json_value());
  out["customPresets"] = std::move(presets);
  out["showDeuterocanon"] = showDeuterocanon;
  return json::dump(out);
}

std::optional<ReaderPreset> ReaderSettings::add_custom_preset(std::string_view name) {
  // Unicode white space: a name typed with no-break spaces around it is trimmed too.
  std::string_view trimmed = unicode::trim_white_space(name);
  if (trimmed.empty()) return std::nullopt;
  // The preset takes a full copy of the current layout, font and switches included, so later
  // changes to the settings don't alter it. The id is new each time, so two presets may share a
  // name.
  ReaderPreset preset{new_uuid_v4(), std::string(trimmed), layout, false};
  customPresets.push_back(preset);
  presetId = preset.id;
  return preset;
}

// Removing the selected preset clears the selection but keeps the layout, so the page looks the
// same afterwards.
void ReaderSettings::remove_custom_preset(std::string_view id) {
  std::erase_if(customPresets, [&](const ReaderPreset& preset) { return preset.id == id; });
  if (presetId == id) presetId.reset();
}

// With a Calibri stack in use, applying "large" sets 21, 1.65, 0.6, 40 and 40 and keeps Calibri; a
// custom preset would bring its own font and switches.
void ReaderSettings::apply_preset(const ReaderPreset& preset) {
  if (preset.builtIn) {
    put_sizes(layout, preset.layout);
  } else {
    layout = preset.layout;
  }
  presetId = preset.id;
}

void ReaderSettings::select_preset(std::string_view id) {
  // Iterates over copies, so apply_preset can change this object freely. Built-ins come first and
  // win if a custom preset has the same id.
  for (const auto& preset : reader_presets(customPresets)) {
    if (preset.id == id) {
      apply_preset(preset);
      return;
    }
  }
}

Result<ReaderSettings> parse_reader_settings(std::string_view text) {
  return json::parse_as(text, ReaderSettings::deserialize);
}

ReaderSettings load_reader_settings(Store& store) {
  auto stored = load_setting(store, READER_SETTINGS_KEY);
  // Two layers to test in order: a failed result means the read went wrong and is logged, while an
  // empty optional means that nothing is stored yet, which is normal and stays silent.
  if (!stored) {
    log_error_context("Reading reader settings", stored.error());
    return ReaderSettings::defaults();
  }
  if (!*stored) return ReaderSettings::defaults();
  auto settings = parse_reader_settings(**stored);
  if (!settings) {
    log_error_context("Reading reader settings", settings.error());
    return ReaderSettings::defaults();
  }
  settings->layout.fontFamily = map_font_family(settings->layout.fontFamily);
  // Custom presets need the mapping too, since applying one later copies its font straight into
  // the layout.
  for (auto& preset : settings->customPresets) {
    preset.layout.fontFamily = map_font_family(preset.layout.fontFamily);
  }
  return std::move(*settings);
}

std::vector<ReaderPreset> reader_presets(const std::vector<ReaderPreset>& custom_presets) {
  std::vector<ReaderPreset> presets;
  presets.reserve(kBuiltInPresets.size() + custom_presets.size());
  for (const auto& sizes : kBuiltInPresets) presets.push_back(built_in_preset(sizes));
  presets.insert(presets.end(), custom_presets.begin(), custom_presets.end());
  return presets;
}

std::string map_font_family(std::string_view stack) {
  // Compares the whole string exactly; a stack that differs in spacing, case or quoting is
  // returned as it came.
  for (const auto& [stored, windows] : kFontStacks) {
    if (stack == stored) return std::string(windows);
  }
  return std::string(stack);
}

// Each result must be "#" and six hex digits, because theme_background_color cuts it at fixed
// positions.
std::string_view theme_background_text(ReaderTheme theme) {
  switch (theme) {
    case ReaderTheme::Light:
      return "#ffffff";
    case ReaderTheme::Sepia:
      return "#f4ecd8";
    case ReaderTheme::Paper:
      return "#fbfaf6";
    case ReaderTheme::Dark:
      return "#1e1e20";
    case ReaderTheme::Midnight:
    case ReaderTheme::Contrast:
      return "#000000";
  }
  return "#ffffff";  // not reached: the switch covers every theme
}

// Derived from the CSS text so that the two forms cannot disagree. Sepia "#f4ecd8" splits into f4,
// ec and d8, giving 0xf4 | 0xec << 8 | 0xd8 << 16 = 0xd8ecf4, the digit pairs in reverse order.
std::uint32_t theme_background_color(ReaderTheme theme) {
  std::string_view text = theme_background_text(theme).substr(1);
  std::uint32_t color = 0;
  for (int component = 0; component < 3; ++component) {
    std::uint32_t value = 0;
    // The end pointer limits each read to two digits; without it the first read would run on
    // through all six.
    std::from_chars(text.data() + 2 * component, text.data() + 2 * component + 2, value, 16);
    color |= value << (8 * component);
  }
  return color;
}

// Takes JSON, so the name must be in quotes: "markdown" with its quotation marks parses, the bare
// word that copy_format_name returns does not.
Result<CopyFormat> parse_copy_format(std::string_view json_text) {
  return json::parse_as(json_text, kCopyFormats);
}

CopyFormat copy_format(Store& store) {
  auto stored = load_setting(store, COPY_FORMAT_KEY);
  if (!stored || !*stored) return CopyFormat::Plain;
  return parse_copy_format(**stored).value_or(CopyFormat::Plain);
}

}  // namespace corvanel
