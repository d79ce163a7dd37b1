/*
 * Checks how reader settings are read from and written to a JSON setting row, and how layout
 * presets change them. Reading forgives missing and unknown keys but not wrong values: one bad
 * field logs an error and yields the defaults as a whole. Font stacks are replaced while reading,
 * so settings in memory can differ from the stored text. Presets act on the settings object alone,
 * and the copy format has its own row that falls back without logging.
 */
#include "scripture/reader_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "log_capture.h"
#include "scripture/setting_store.h"
#include "db_test_support.h"
#include "test_support.h"

namespace corvanel {
namespace {

using testing::LogCapture;
using testing::TempDir;

// Compared character by character, so it fixes the key order and the form of numbers: a whole
// number such as 18 is written as 18.0.
constexpr const char* kDefaultsJson =
    R"({"appearance":"system","lightTheme":"light","darkTheme":"dark","presetId":"comfortable",)"
    R"("layout":{"fontFamily":"Georgia, Cambria, \"Times New Roman\", serif","fontSize":18.0,)"
    R"("lineHeight":1.6,"paragraphSpacing":0.6,"maxWidth":38.0,"margin":32.0,"justify":false,)"
    R"("showVerseNumbers":true,"showHeadings":true,"showFootnotes":true,"redLetters":true,)"
    R"("showNoteMarkers":true},"customPresets":[],"showDeuterocanon":true})";

constexpr const char* kVerdana = R"(Verdana, "Segoe UI", sans-serif)";

class ReaderSettingsStoreTest : public testing::StoreTest {
 protected:
  // Stores the text without parsing it, so tests can plant invalid values. A failed assertion here
  // leaves only this helper; the calling test is marked as failed but carries on.
  void store_raw(std::string_view key, std::string_view value) {
    ASSERT_TRUE(save_setting(*store_, key, value));
  }

};

TEST_F(ReaderSettingsStoreTest, MissingRowGivesTheDefaults) {
  ReaderSettings settings = load_reader_settings(*store_);
  EXPECT_EQ(settings, ReaderSettings::defaults());
  EXPECT_EQ(settings.appearance, Appearance::System);
  EXPECT_EQ(settings.lightTheme, ReaderTheme::Light);
  EXPECT_EQ(settings.darkTheme, ReaderTheme::Dark);
  EXPECT_EQ(settings.presetId, "comfortable");
  EXPECT_EQ(settings.layout, ReaderLayout::defaults());
  EXPECT_TRUE(settings.customPresets.empty());
  EXPECT_TRUE(settings.showDeuterocanon);
  // Counts the double quotes around Times New Roman, which are part of the stack: the default is
  // 42 characters long with them.
  EXPECT_EQ(ReaderLayout::defaults().fontFamily.size(), 42u);
}

TEST_F(ReaderSettingsStoreTest, MissingKeysTakeDefaultsExceptThePreset) {
  LogCapture log;
  // A row without presetId differs from having no row: no row gives "comfortable" from the
  // defaults, while this one gives no preset.
  store_raw(READER_SETTINGS_KEY, R"({"darkTheme":"midnight"})");
  ReaderSettings settings = load_reader_settings(*store_);
  EXPECT_EQ(settings.presetId, std::nullopt) << "a missing presetId is none";
  EXPECT_EQ(settings.darkTheme, ReaderTheme::Midnight);
  EXPECT_EQ(settings.layout, ReaderLayout::defaults());

  // White space around the object, unknown keys with nested values and unknown layout keys are all
  // skipped. None of this is logged, as the last line of the test confirms.
  store_raw(READER_SETTINGS_KEY,
            R"( {"presetId":null,"lightTheme":"dark","unknown":[1,{"x":2}],)"
            R"("layout":{"fontSize":20,"justify":true,"extra":"skipped"},"showDeuterocanon":false}
)");
  settings = load_reader_settings(*store_);
  EXPECT_EQ(settings.presetId, std::nullopt);
  EXPECT_EQ(settings.lightTheme, ReaderTheme::Dark) << "either field takes any of the six themes";
  EXPECT_EQ(settings.layout.fontSize, 20.0) << "whole numbers are read as numbers";
  EXPECT_TRUE(settings.layout.justify);
  EXPECT_EQ(settings.layout.lineHeight, 1.6) << "a missing layout key takes its default";
  EXPECT_FALSE(settings.showDeuterocanon);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(ReaderSettingsStoreTest, AnUnreadableValueLogsOnceAndGivesAllDefaults) {
  struct Case {
    const char* stored;
    const char* logged;  // the end of the one ERROR line
  };
  // A good field next to a bad one is lost too: showDeuterocanon is false in the first case, but
  // the defaults bring it back to true. Theme names must match in case. Null is refused for
  // appearance although presetId accepts it. The empty expectation matches any line, so that case
  // checks only the common prefix.
  const Case cases[] = {
      {R"({"lightTheme":"Sepia","showDeuterocanon":false})",
       "unknown variant `Sepia`, expected one of `light`, `sepia`, `paper`, `dark`, `midnight`, "
       "`contrast` at `lightTheme`"},
      {R"({"layout":{"fontSize":"18"}})",
       R"(invalid type: string "18", expected a number at `layout.fontSize`)"},
      {R"({"showDeuterocanon":false,"showDeuterocanon":true})", "duplicate field"},
      {R"({"showDeuterocanon":false} x)", ""},
      {R"({"customPresets":[{"id":"a","layout":{}}]})",
       "missing field `name` at `customPresets[0]`"},
      {R"({"presetId":7})", "invalid type: integer 7, expected a string at `presetId`"},
      {R"({"appearance":null})", "at `appearance`"},
      {"[]", "expected an object"},
  };
  for (const auto& c : cases) {
    // A new capture for each case makes the count of one line apply to that case alone.
    LogCapture log;
    store_raw(READER_SETTINGS_KEY, c.stored);
    EXPECT_EQ(load_reader_settings(*store_), ReaderSettings::defaults()) << c.stored;
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << c.stored;
    EXPECT_NE(lines[0].find("[ERROR] Reading reader settings: Invalid data: "), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
    EXPECT_EQ(load_setting(*store_, READER_SETTINGS_KEY).value(), c.stored)
        << "nothing is written back";
  }
}

TEST_F(ReaderSettingsStoreTest, StoredFontStacksAreMappedForWindows) {
  // The replacement reaches the main layout and the layout inside each custom preset. "Verdana"
  // alone is not a known stack and stays as it is, so the two presets cover both outcomes.
  store_raw(
      READER_SETTINGS_KEY,
      R"({"layout":{"fontFamily":"Georgia, serif"},"customPresets":[)"
      R"({"id":"a","name":"A","layout":{"fontFamily":"ui-rounded, -apple-system, sans-serif"}},)"
      R"({"id":"b","name":"B","layout":{"fontFamily":"Verdana"},"builtIn":true}]})");
  ReaderSettings settings = load_reader_settings(*store_);
  EXPECT_EQ(settings.layout.fontFamily, ReaderLayout::defaults().fontFamily);
  ASSERT_EQ(settings.customPresets.size(), 2u);
  EXPECT_EQ(settings.customPresets[0].layout.fontFamily, kVerdana);
  EXPECT_FALSE(settings.customPresets[0].builtIn) << "builtIn is false when missing";
  EXPECT_EQ(settings.customPresets[1].layout.fontFamily, "Verdana");
  EXPECT_TRUE(settings.customPresets[1].builtIn);
}

TEST(MapFontFamily, ReplacesOnlyWholeKnownStacks) {
  // A stack must match as a whole and exactly. A lower-case "georgia" or one trailing space is
  // enough to leave the text unchanged, and an empty stack stays empty.
  const std::pair<const char*, const char*> cases[] = {
      {"Georgia, serif", R"(Georgia, Cambria, "Times New Roman", serif)"},
      {R"(ui-serif, "New York", Georgia, serif)", R"(Georgia, Cambria, "Times New Roman", serif)"},
      {"Charter, Georgia, serif", "Cambria, Georgia, serif"},
      {R"("Iowan Old Style", Georgia, serif)", "Constantia, Georgia, serif"},
      {R"(Palatino, "Palatino Linotype", serif)",
       R"("Palatino Linotype", "Book Antiqua", Palatino, serif)"},
      {"Baskerville, Georgia, serif", R"("Book Antiqua", "Palatino Linotype", serif)"},
      {"-apple-system, system-ui, sans-serif", R"("Segoe UI", system-ui, sans-serif)"},
      {R"("Helvetica Neue", Helvetica, sans-serif)", R"("Segoe UI", system-ui, sans-serif)"},
      {R"("Avenir Next", Avenir, sans-serif)", R"(Calibri, "Segoe UI", sans-serif)"},
      {"ui-rounded, -apple-system, sans-serif", kVerdana},
      {"Verdana", "Verdana"},
      {"georgia, serif", "georgia, serif"},
      {"Georgia, serif ", "Georgia, serif "},
      {"", ""},
  };
  for (const auto& [stack, expected] : cases) EXPECT_EQ(map_font_family(stack), expected) << stack;
}

TEST(ReaderSettingsJson, DefaultsWriteInTheFixedOrder) {
  EXPECT_EQ(ReaderSettings::defaults().to_json(), kDefaultsJson);
}

TEST(ReaderSettingsJson, RoundTripsEveryField) {
  ReaderSettings settings = ReaderSettings::defaults();
  settings.appearance = Appearance::Dark;
  settings.lightTheme = ReaderTheme::Paper;
  settings.darkTheme = ReaderTheme::Contrast;
  // Quotes and the backslash must be escaped in the JSON. The name is not a known stack, so
  // reading does not replace it and the round trip can be exact.
  settings.layout.fontFamily = "Font \"with\" quotes, \\ and é";
  // The sum is not exactly 0.3, so it needs all 17 significant digits to come back as the same
  // double.
  settings.layout.fontSize = 0.1 + 0.2;
  settings.layout.margin = 1e21;
  settings.layout.redLetters = false;
  settings.showDeuterocanon = false;
  ASSERT_TRUE(settings.add_custom_preset("Evening"));
  // The preset received a copy of the current layout. Changing justify in the copy makes the two
  // differ, so a mix-up between them would show.
  settings.customPresets[0].layout.justify = true;
  // Adding a preset also selects it, so the selection is cleared afterwards to have null written
  // and read back.
  settings.presetId.reset();

  std::string text = settings.to_json();
  EXPECT_NE(text.find(R"("presetId":null)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("fontSize":0.30000000000000004)"), std::string::npos) << text;
  auto back = parse_reader_settings(text);
  ASSERT_TRUE(back) << back.error().format_message();
  EXPECT_EQ(*back, settings);
  EXPECT_EQ(back->to_json(), text);
}

TEST(ReaderSettingsJson, NonFiniteNumbersAreWrittenAsNull) {
  ReaderSettings settings = ReaderSettings::defaults();
  // JSON has no form for infinity or NaN, so both sizes are written as null, which the reader does
  // not accept for a number.
  settings.layout.fontSize = std::numeric_limits<double>::infinity();
  settings.layout.margin = std::nan("");
  std::string text = settings.to_json();
  EXPECT_NE(text.find(R"("fontSize":null)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("margin":null)"), std::string::npos) << text;
  EXPECT_FALSE(parse_reader_settings(text)) << "null is not a number: the value is unreadable";
}

TEST(ReaderPresets, BuiltInsComeFirstThenCustomOnes) {
  ReaderSettings settings = ReaderSettings::defaults();
  settings.add_custom_preset("One");
  settings.add_custom_preset("Two");
  auto presets = reader_presets(settings.customPresets);
  // Five built-in presets and the two custom ones in the order they were added make seven.
  ASSERT_EQ(presets.size(), 7u);
  const char* ids[] = {"compact", "comfortable", "large", "xlarge", "presentation"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(presets[i].id, ids[i]);
    EXPECT_TRUE(presets[i].builtIn);
  }
  EXPECT_EQ(presets[3].name, "Extra Large");
  EXPECT_EQ(presets[5].name, "One");
  EXPECT_EQ(presets[6].name, "Two");
  EXPECT_EQ(presets[1].layout, ReaderLayout::defaults()) << "comfortable is the default layout";
  const ReaderLayout& presentation = presets[4].layout;
  EXPECT_EQ(presentation.fontSize, 34);
  EXPECT_EQ(presentation.lineHeight, 1.5);
  EXPECT_EQ(presentation.paragraphSpacing, 0.8);
  EXPECT_EQ(presentation.maxWidth, 50);
  EXPECT_EQ(presentation.margin, 64);
}

TEST(ReaderPresets, BuiltInSetsSizesAndKeepsFontAndSwitches) {
  ReaderSettings settings = ReaderSettings::defaults();
  settings.layout.fontFamily = kVerdana;
  settings.layout.justify = true;
  settings.layout.showHeadings = false;
  // A built-in preset sets five values: font size, line height, paragraph spacing, width and
  // margin. The font and the switches changed above must survive it.
  settings.select_preset("large");
  EXPECT_EQ(settings.layout.fontSize, 21);
  EXPECT_EQ(settings.layout.lineHeight, 1.65);
  EXPECT_EQ(settings.layout.paragraphSpacing, 0.6);
  EXPECT_EQ(settings.layout.maxWidth, 40);
  EXPECT_EQ(settings.layout.margin, 40);
  EXPECT_EQ(settings.layout.fontFamily, kVerdana);
  EXPECT_TRUE(settings.layout.justify);
  EXPECT_FALSE(settings.layout.showHeadings);
  EXPECT_EQ(settings.presetId, "large");

  ReaderSettings before = settings;
  // Ids are matched by case, so "Large" is unknown. The selection must stay too, which comparing
  // the whole settings object checks.
  settings.select_preset("Large");
  EXPECT_EQ(settings, before) << "an unknown id changes nothing";
}

TEST(ReaderPresets, CustomPresetReplacesTheWholeLayout) {
  ReaderSettings settings = ReaderSettings::defaults();
  settings.layout.fontFamily = kVerdana;
  settings.layout.fontSize = 30;
  settings.layout.showFootnotes = false;
  // The ends of the name are trimmed of Unicode white space as well, here a no-break space after
  // the word.
  auto saved = settings.add_custom_preset(" \t Evening\u00a0 ");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->name, "Evening");
  EXPECT_FALSE(saved->builtIn);
  EXPECT_EQ(saved->id.size(), 36u);
  // The id is a UUID in its usual text form of 36 characters. Index 14 follows the second hyphen
  // and holds the version digit, which is 4 for a random one.
  EXPECT_EQ(saved->id[14], '4') << saved->id;
  EXPECT_EQ(settings.presetId, saved->id);

  // Moves the sizes away from the saved ones, font size 30 included, so that selecting the custom
  // preset again has something to restore.
  settings.select_preset("compact");
  EXPECT_EQ(settings.layout.fontFamily, kVerdana);
  settings.select_preset(saved->id);
  EXPECT_EQ(settings.layout, saved->layout) << "font, sizes and switches all come back";
  EXPECT_EQ(settings.presetId, saved->id);

  // Removing the selected preset also clears the selection, so presetId does not point to an entry
  // that no longer exists.
  settings.remove_custom_preset(saved->id);
  EXPECT_TRUE(settings.customPresets.empty());
  EXPECT_EQ(settings.presetId, std::nullopt);
}

TEST(ReaderPresets, BlankNamesAndForeignIdsChangeNothing) {
  ReaderSettings settings = ReaderSettings::defaults();
  // The name consists of white space only, including an em space, so nothing is left after
  // trimming and no preset is made.
  EXPECT_EQ(settings.add_custom_preset(" \t\u2003 "), std::nullopt);
  EXPECT_EQ(settings.add_custom_preset(""), std::nullopt);
  EXPECT_EQ(settings, ReaderSettings::defaults());

  auto kept = settings.add_custom_preset("Kept");
  settings.remove_custom_preset("comfortable");
  EXPECT_EQ(settings.customPresets.size(), 1u) << "built-ins are not in the custom list";
  EXPECT_EQ(settings.presetId, kept->id) << "removing another id keeps the selection";

  ReaderPreset shadow = *kept;
  shadow.id = "large";
  shadow.layout.fontSize = 99;
  // The entry is added to the list directly because add_custom_preset gives each preset an id of
  // its own and could not produce this clash. With the custom one chosen, the size would be 99.
  settings.customPresets.push_back(shadow);
  settings.select_preset("large");
  EXPECT_EQ(settings.layout.fontSize, 21) << "a built-in wins over a custom preset's id";
}

TEST(ThemeBackgroundColor, IsRedGreenBlueFromTheLowByte) {
  // Red sits in the lowest byte, so these values read backwards from web colours: Sepia 0xd8ecf4
  // is red f4, green ec and blue d8, or #f4ecd8. This is the layout of a Windows COLORREF.
  const std::pair<ReaderTheme, std::uint32_t> cases[] = {
      {ReaderTheme::Light, 0xffffff},    {ReaderTheme::Sepia, 0xd8ecf4},
      {ReaderTheme::Paper, 0xf6fafb},    {ReaderTheme::Dark, 0x201e1e},
      {ReaderTheme::Midnight, 0x000000}, {ReaderTheme::Contrast, 0x000000},
  };
  for (const auto& [theme, color] : cases) {
    EXPECT_EQ(theme_background_color(theme), color) << reader_theme_name(theme);
  }
}

TEST_F(ReaderSettingsStoreTest, CopyFormatFallsBackToPlainSilently) {
  LogCapture log;
  EXPECT_EQ(copy_format(*store_), CopyFormat::Plain) << "no row";
  // The value must be one JSON string in the exact case. Spaces around it are allowed, but a bare
  // word, a number or a second value gives Plain.
  const std::pair<const char*, CopyFormat> cases[] = {
      {R"("markdown")", CopyFormat::Markdown},
      {R"( "referenceFirst" )", CopyFormat::ReferenceFirst},
      {R"("verseNumbers")", CopyFormat::VerseNumbers},
      {R"("plain")", CopyFormat::Plain},
      {R"("Markdown")", CopyFormat::Plain},
      {"2", CopyFormat::Plain},
      {"markdown", CopyFormat::Plain},
      {R"("markdown" "plain")", CopyFormat::Plain},
  };
  for (const auto& [stored, expected] : cases) {
    store_raw(COPY_FORMAT_KEY, stored);
    EXPECT_EQ(copy_format(*store_), expected) << stored;
  }
  EXPECT_TRUE(log.lines().empty());
  // The parser does report what is wrong; only copy_format drops the error and uses Plain, which
  // is why the log stays empty above.
  EXPECT_EQ(parse_copy_format(R"("Markdown")").error().format_message(),
            "Invalid data: unknown variant `Markdown`, expected one of `plain`, "
            "`referenceFirst`, `markdown`, `verseNumbers`");
}

}  // namespace
}  // namespace corvanel
