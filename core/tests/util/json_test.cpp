/*
 * Checks the JSON layer from text to typed record and back to text. Parsing turns text into a
 * sorted or an ordered value and reports a fault with its line and byte column; dumping writes a
 * value in compact or indented form. On top of that, read_record shows how field readers are
 * combined: each takes one key from the parsed value, and a nested reader's fault comes out with
 * the path to the field. Both kinds of fault are InvalidData errors, but only the parser's carry a
 * position.
 */
#include "util/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace corvanel {
namespace {

// An error of another kind makes std::get throw, which fails the test. The reference points into
// the error passed in, so the caller has to keep the result that owns it in a variable.
const CoreError::InvalidData& invalid_data(const CoreError& error) {
  return std::get<CoreError::InvalidData>(error.value);
}

TEST(JsonTest, DuplicateNamesAreRejectedUnlessTheLastWins) {
  // The second line begins with a blank, which puts the closing quote of the second "c" at byte
  // 18. That is where the repeated name is reported, once it has been read in full.
  const std::string text = "{\"a\": 1,\n \"b\": {\"c\": 1, \"c\": 2}}";

  auto strict = json::parse_strict(text);
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().format_message(),
            "Invalid data: duplicate field `c` at line 2 column 18");
  EXPECT_FALSE(json::parse_strict_ordered(text));
  EXPECT_FALSE(json::parse_strict(R"({"a":1,"\u0061":2})"));  // the same name, escaped

  auto last_wins = json::parse_last_wins(text);
  ASSERT_TRUE(last_wins) << last_wins.error().format_message();
  EXPECT_EQ(json::dump(*last_wins), R"({"a":1,"b":{"c":2}})");
}

TEST(JsonTest, FaultsReportTheirLineAndByteColumn) {
  struct Case {
    std::string text;
    std::string description;  // start of the description
    // Both count from one. Text that stops early is reported one past its end: "[1, 2" has five
    // bytes and gives column 6. A number too large is reported at its last byte, 5 for 1e400, and
    // too deep nesting at the first bracket beyond the limit, the 513th.
    std::size_t line, column;
  } cases[] = {
      {"{\"a\":1}\n  xyz", "trailing characters", 2, 3},
      {"12x", "trailing characters", 1, 3},
      {"12 3", "trailing characters", 1, 4},
      {"\"a\" \"b\"", "trailing characters", 1, 5},
      {"{\"a\" 1}", "syntax error while parsing object separator", 1, 6},
      {"[1,\n2,\n]", "syntax error while parsing value", 3, 1},
      {"", "syntax error while parsing value - unexpected end of input", 1, 1},
      {"[1, 2", "syntax error while parsing array", 1, 6},
      {"\"a\xFF\"", "syntax error while parsing value - invalid string: ill-formed UTF-8", 1, 3},
      {"1e400", "number overflow", 1, 5},
      {std::string(600, '['), "nesting deeper than 512 levels", 1, 513},
  };
  for (const auto& c : cases) {
    auto parsed = json::parse_strict(c.text);
    ASSERT_FALSE(parsed) << c.text;
    const auto& error = invalid_data(parsed.error());
    EXPECT_TRUE(error.description.starts_with(c.description)) << error.description;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_EQ(error.column, c.column) << c.text;
  }
}

TEST(JsonTest, WhiteSpaceAroundTheValueIsAllowed) {
  auto parsed = json::parse_strict(" \r\n\t{\"a\": [true, null]}\n ");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(json::dump(*parsed), R"({"a":[true,null]})");
}

TEST(JsonTest, AJsonStringReadsStrictlyInOneLine) {
  // parse_as takes the text and a reader for the parsed value, so one call reports both trailing
  // text and a value of the wrong type.
  auto read = [](std::string_view text) { return json::parse_as(text, json::as_string); };
  EXPECT_EQ(read(" \"caf\\u00e9 \\\"x\\\"\" "), "café \"x\"");
  EXPECT_FALSE(read("\"a\" b"));
  EXPECT_EQ(read("2").error().format_message(),
            "Invalid data: invalid type: integer 2, expected a string");
}

TEST(JsonTest, WritingReplacesInvalidUtf8AndKeepsOtherTextAsUtf8) {
  // \xFF can't occur in UTF-8 and \xC3 lacks its second byte, so each becomes its own U+FFFD. The
  // cut-off pair \xE2\x82 further down is one unfinished sequence and becomes a single one.
  json::Value value = {{"text", "a\xFF\xC3 é\n\x01"}};
  EXPECT_EQ(json::dump(value), "{\"text\":\"a\xEF\xBF\xBD\xEF\xBF\xBD é\\n\\u0001\"}");
  json::OrderedValue ordered = {{"text", "\xE2\x82"}};
  EXPECT_EQ(json::dump(ordered), "{\"text\":\"\xEF\xBF\xBD\"}");
}

TEST(JsonTest, NumbersTakeTheShortestFormThatReadsBack) {
  // A floating-point value keeps a point or an exponent even when it is whole, so it reads back as
  // a fraction and not as an integer. 0.68f widened to double shows the digits of the widened
  // value; float_number gives the shortest text that identifies the float, 0.68. NaN and infinity
  // have no JSON form and become null.
  struct Case {
    json::Value value;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},
      {18.0, "18.0"},
      {0.1, "0.1"},
      {1.6, "1.6"},
      {1e21, "1e+21"},
      {-0.0, "-0.0"},
      {0, "0"},
      {-42, "-42"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {json::float_number(0.68f), "0.68"},
      {json::float_number(18.0f), "18.0"},
      {json::float_number(1.0f / 3.0f), "0.33333334"},
      {static_cast<double>(0.68f), "0.6800000071525574"},
      {std::nan(""), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::dump(c.value), c.text);

  // Integers stay integers and fractions stay fractions through a read and a write.
  auto parsed = json::parse_strict("[18, 18.0, 0.1, 1e2, 12345678901234567890]");
  // The last number is above the signed 64-bit limit but fits the unsigned one, so it has to come
  // back exactly and not as a rounded fraction.
  ASSERT_TRUE(parsed);
  EXPECT_EQ(json::dump(*parsed), "[18,18.0,0.1,100.0,12345678901234567890]");
}

TEST(JsonTest, GenericValuesSortMembersByteWiseAndOrderedValuesKeepThem) {
  // Byte order puts Z (0x5A) before a (0x61) and the two-byte é, which starts with 0xC3, after all
  // ASCII names.
  json::Value sorted = {{"b", 1}, {"\xC3\xA9", 2}, {"a", 3}, {"Z", 4}};
  EXPECT_EQ(json::dump(sorted), "{\"Z\":4,\"a\":3,\"b\":1,\"\xC3\xA9\":2}");

  json::OrderedValue ordered;
  ordered["b"] = 1;
  ordered["a"] = json::OrderedValue::array();
  EXPECT_EQ(json::dump(ordered), R"({"b":1,"a":[]})");

  const std::string text = R"({"z":{"y":1,"x":2},"a":0})";
  // Sorting and keeping the order both reach into nested objects, as the members of "z" show.
  EXPECT_EQ(json::dump(*json::parse_strict(text)), R"({"a":0,"z":{"x":2,"y":1}})");
  EXPECT_EQ(json::dump(*json::parse_strict_ordered(text)), text);
}

TEST(JsonTest, PrettyFormIndentsByTwoBlanks) {
  auto value = json::parse_strict(R"({"b":[],"a":{"x":[1,"t"]},"c":{}})");
  ASSERT_TRUE(value);
  EXPECT_EQ(json::dump_pretty(*value),
            "{\n"
            "  \"a\": {\n"
            "    \"x\": [\n"
            "      1,\n"
            "      \"t\"\n"
            "    ]\n"
            "  },\n"
            "  \"b\": [],\n"
            "  \"c\": {}\n"
            "}");
}

// A small strict record, read the way stored settings and embedded tables are read.
enum class Theme { Light, Sepia };
// One table serves both directions: reading a name into a Theme, and name() for the way back.
// Names match exactly, so "Sepia" is refused.
constexpr auto kThemes =
    json::enumeration<Theme>({{"light", Theme::Light}, {"sepia", Theme::Sepia}});

struct Preset {
  std::string id;
  double size = 0;
};

// The initial values here are not the defaults for missing keys. Those are passed in read_record:
// level 1 and font size 18.0, where the members start at 0.
struct Record {
  std::string id;
  std::optional<std::string> details;
  std::uint64_t bytes = 0;
  std::uint8_t level = 0;
  bool flag = false;
  Theme theme = Theme::Light;
  std::vector<Preset> presets;
  double font_size = 0;
};

// A fault found here names only the key within the preset. The list reader and the "presets" field
// around it add the rest, as in `presets[0].size`.
Result<Preset> read_preset(const json::Value& v) {
  auto id = json::required<std::string>(v, "id");
  if (!id) return fail(id.error());
  auto size = json::with_default<double>(v, "size", 1.5);
  if (!size) return fail(size.error());
  return Preset{*id, *size};
}

// Used as the reader for "layout", which gives the default two places: a record without "layout"
// gets 18.0 from read_record, a layout without "fontSize" gets it here.
Result<double> read_font_size(const json::Value& layout) {
  return json::with_default<double>(layout, "fontSize", 18.0);
}

Result<Record> read_record(std::string_view text) {
  auto v = json::parse_strict(text);
  if (!v) return fail(v.error());
  // A value that isn't an object needs no check of its own: this first reader reports it, and the
  // loop below returns that error.
  auto id = json::required<std::string>(*v, "id");
  auto details = json::optional<std::string>(*v, "details");
  auto bytes = json::required<std::uint64_t>(*v, "bytes");
  auto level = json::with_default<std::uint8_t>(*v, "level", 1);
  auto flag = json::with_default<bool>(*v, "flag", false);
  auto theme = json::with_default(*v, "theme", kThemes, Theme::Light);
  auto presets = json::with_default(
      *v, "presets", [](const json::Value& p) { return json::as_list(p, read_preset); },
      std::vector<Preset>{});
  auto font_size = json::with_default(*v, "layout", read_font_size, 18.0);
  // The fields have all been read by now; the loop returns the first failure in the order listed,
  // so a record with several faults names the earliest. A new field has to be added here too.
  for (const CoreError* e :
       {id ? nullptr : &id.error(), details ? nullptr : &details.error(),
        bytes ? nullptr : &bytes.error(), level ? nullptr : &level.error(),
        flag ? nullptr : &flag.error(), theme ? nullptr : &theme.error(),
        presets ? nullptr : &presets.error(), font_size ? nullptr : &font_size.error()}) {
    if (e != nullptr) return fail(*e);
  }
  // The results may be dereferenced only because the loop has ruled out an error in each of them.
  return Record{*id, *details, *bytes, *level, *flag, *theme, *presets, *font_size};
}

TEST(JsonTest, RecordReadersTakeListedKeysAndSkipTheRest) {
  auto r = read_record(R"({"id":"x","bytes":5,"theme":"sepia","extra":{"any":[1]},
                           "presets":[{"id":"p","size":2},{"id":"q"}],"layout":{"fontSize":21}})");
  ASSERT_TRUE(r) << r.error().format_message();
  EXPECT_EQ(r->id, "x");
  EXPECT_EQ(r->details, std::nullopt);
  EXPECT_EQ(r->bytes, 5u);
  EXPECT_EQ(r->level, 1);
  EXPECT_EQ(r->theme, Theme::Sepia);
  ASSERT_EQ(r->presets.size(), 2u);
  EXPECT_EQ(r->presets[0].size, 2.0);  // an integer where a number is expected
  EXPECT_EQ(r->presets[1].size, 1.5);
  EXPECT_EQ(r->font_size, 21.0);

  // For an optional field null means the same as a missing key. A field with a default doesn't
  // allow that: "flag": null is a fault in the next test.
  EXPECT_EQ(read_record(R"({"id":"x","bytes":5,"details":null})")->details, std::nullopt);
  EXPECT_EQ(read_record(R"({"id":"x","bytes":5,"details":"d"})")->details, "d");
  EXPECT_EQ(kThemes.name(Theme::Sepia), "sepia");
}

TEST(JsonTest, RecordReadersNameTheFaultAndWhereItIs) {
  // Number types convert one way only: an integer is accepted where a number is expected, but 1.0
  // is refused for an integer. 256 is the first value too large for the 8-bit level.
  struct Case {
    const char* text;
    const char* description;
  } cases[] = {
      {R"([])", "invalid type: array, expected an object"},
      {R"({"bytes":5})", "missing field `id`"},
      {R"({"id":7,"bytes":5})", "invalid type: integer 7, expected a string at `id`"},
      {R"({"id":"x","bytes":-1})",
       "invalid value: integer -1, expected an integer from 0 to 18446744073709551615 at `bytes`"},
      {R"({"id":"x","bytes":1.0})",
       "invalid type: floating point 1.0, expected an integer at `bytes`"},
      {R"({"id":"x","bytes":1,"level":256})",
       "invalid value: integer 256, expected an integer from 0 to 255 at `level`"},
      {R"({"id":"x","bytes":1,"flag":null})", "invalid type: null, expected a boolean at `flag`"},
      {R"({"id":"x","bytes":1,"theme":"Sepia"})",
       "unknown variant `Sepia`, expected one of `light`, `sepia` at `theme`"},
      {R"({"id":"x","bytes":1,"theme":0})",
       "invalid type: integer 0, expected a string at `theme`"},
      {R"({"id":"x","bytes":1,"layout":{"fontSize":"18"}})",
       "invalid type: string \"18\", expected a number at `layout.fontSize`"},
      {R"({"id":"x","bytes":1,"presets":[{"id":"a"},{}]})", "missing field `id` at `presets[1]`"},
      {R"({"id":"x","bytes":1,"presets":[{"id":"a","size":true}]})",
       "invalid type: boolean true, expected a number at `presets[0].size`"},
      {R"({"id":"x","bytes":1,"presets":{}})",
       "invalid type: object, expected an array at `presets`"},
  };
  for (const auto& c : cases) {
    auto r = read_record(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(invalid_data(r.error()).description, c.description);
    // Readers see the parsed value, not the text, so the path in the description is the only guide
    // to the place.
    EXPECT_FALSE(invalid_data(r.error()).line);
  }
}

}  // namespace
}  // namespace corvanel
