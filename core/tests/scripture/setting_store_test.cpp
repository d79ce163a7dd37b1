/*
 * Exercises settings kept as JSON text, one row per key in the setting table: the typed readers
 * for booleans and strings, the string parser beneath them, and replacing and clearing a row.
 * Several tests write raw text through the untyped save_setting and read it back through a typed
 * reader, so that malformed values can be tried. A missing key is a success holding nullopt, while
 * text of the wrong shape is an InvalidData error.
 */
#include "scripture/setting_store.h"

#include <gtest/gtest.h>

#include "db_test_support.h"
#include "test_support.h"

namespace corvanel {
namespace {

using testing::TempDir;

class SettingStoreTest : public testing::StoreTest {
 protected:
  std::optional<std::string> stored(const std::string& key) {
    return load_setting(*store_, key).value();
  }
  // ASSERT_TRUE returns only from this helper, so after a failed save the test is marked as failed
  // but its body still runs on.
  void store_raw(const std::string& key, const std::string& value) {
    ASSERT_TRUE(save_setting(*store_, key, value));
  }

};

TEST_F(SettingStoreTest, BooleansRoundTripAsJsonText) {
  EXPECT_EQ(load_bool_setting(*store_, "onboarding.done").value(), std::nullopt);
  // The second pass saves over the row left by the first, so it also shows that a stored value is
  // replaced.
  for (bool value : {true, false}) {
    ASSERT_TRUE(save_bool_setting(*store_, "onboarding.done", value));
    EXPECT_EQ(stored("onboarding.done"), value ? "true" : "false");
    EXPECT_EQ(load_bool_setting(*store_, "onboarding.done").value(), value);
  }
  EXPECT_EQ(load_bool_setting(*store_, "Onboarding.done").value(), std::nullopt)
      << "keys are case-sensitive";
}

TEST_F(SettingStoreTest, StoredBooleansAreReadStrictly) {
  struct Case {
    const char* stored;
    std::optional<bool> expected;  // nullopt: InvalidData
  };
  // An empty {} means nullopt here, not false. Whitespace around the single JSON value is allowed;
  // a number, a quoted word, a second value or other casing is not.
  const Case cases[] = {
      {" true\n", true},  {"\tfalse ", false}, {"1", {}}, {"\"true\"", {}},
      {"true false", {}}, {"True", {}},        {"", {}},  {"null", {}},
  };
  store_raw("welcome.webWithDC", "1");
  EXPECT_EQ(load_bool_setting(*store_, "welcome.webWithDC").error().format_message(),
            "Invalid data: invalid type: integer 1, expected a boolean");
  for (const auto& c : cases) {
    store_raw("welcome.webWithDC", c.stored);
    auto value = load_bool_setting(*store_, "welcome.webWithDC");
    if (c.expected) {
      EXPECT_EQ(value.value(), c.expected) << c.stored;
    } else {
      ASSERT_FALSE(value) << c.stored;
      EXPECT_TRUE(value.error().is_invalid_data()) << c.stored;
    }
  }
}

TEST_F(SettingStoreTest, JsonStringsAreReadStrictly) {
  struct Case {
    const char* text;
    std::optional<std::string> expected;  // nullopt: InvalidData
  };
  const Case cases[] = {
      {"\"kjv\"", "kjv"},
      {" \r\n\"web\"\t", "web"},
      {"\"a\\u00e9\\n\\\"\"", "a\xC3\xA9\n\""},
      {"\"\"", ""},
      {"\"kjv\" x", {}},
      {"\"kjv\"\"web\"", {}},
      {"\"kjv", {}},
      {"5", {}},
      {"[\"kjv\"]", {}},
      {"kjv", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    auto value = parse_json_string(c.text);
    if (c.expected) {
      EXPECT_EQ(value.value(), *c.expected) << c.text;
    } else {
      ASSERT_FALSE(value) << c.text;
      EXPECT_TRUE(value.error().is_invalid_data()) << c.text;
    }
  }

  EXPECT_EQ(store_->setting_json_string("library.defaultVersion").value(), std::nullopt);
  store_raw("library.defaultVersion", "  \"web\"\n");
  EXPECT_EQ(store_->setting_json_string("library.defaultVersion").value(), "web");
  store_raw("library.defaultVersion", "\"web\"!");
  EXPECT_TRUE(store_->setting_json_string("library.defaultVersion").error().is_invalid_data());
  store_raw("library.defaultVersion", "{}");
  EXPECT_EQ(store_->setting_json_string("library.defaultVersion").error().format_message(),
            "Invalid data: invalid type: object, expected a string");
}

TEST_F(SettingStoreTest, UpsertKeepsOneRowPerKeyAndClearRemovesIt) {
  store_raw("reader.position", "{\"chapter\":1}");
  store_raw("reader.position", "{\"chapter\":2}");
  EXPECT_EQ(stored("reader.position"), "{\"chapter\":2}");
  // Counts in the table itself, because reading the newer value back would not reveal a leftover
  // second row.
  auto rows = store_->read([](Connection& c) -> Result<std::string> {
    return testing::query_text(c, "SELECT count(*) FROM setting WHERE key = 'reader.position'");
  });
  EXPECT_EQ(rows.value(), "1");
  ASSERT_TRUE(clear_setting(*store_, "reader.position"));
  EXPECT_EQ(stored("reader.position"), std::nullopt);
}

TEST_F(SettingStoreTest, NonTextValueIsADatabaseError) {
  // Goes around save_setting, which takes text. SQLite keeps a bound blob as a blob whatever the
  // column's affinity.
  ASSERT_TRUE(store_->write([](Connection& c) {
    return c.run("INSERT INTO setting VALUES ('copy.format', ?)", Blob{"plain"});
  }));
  auto value = load_setting(*store_, "copy.format");
  ASSERT_FALSE(value);
  EXPECT_TRUE(value.error().is_database());
}

}  // namespace
}  // namespace corvanel
