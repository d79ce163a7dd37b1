/*
 * Checks how the updater's settings turn into JSON text under one key of the settings store and
 * back. Saving writes keys in a fixed order and leaves out optional values that aren't set.
 * Parsing is strict and gives nothing on a fault, and loading then falls back to the defaults. The
 * last test covers the stamp left by a finished check.
 */
#include "upkeep/update_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "db_test_support.h"
#include "scripture/setting_store.h"

namespace corvanel {
namespace {

using testing::StoreTest;

class UpdateSettingsStore : public StoreTest {
 protected:
  void store_text(std::string_view text) {
    ASSERT_TRUE(save_setting(*store_, UPDATE_SETTINGS_KEY, text));
  }
  // Needs an existing row: a failed read throws in value(), and an absent row would be
  // dereferenced.
  std::string stored_text() { return *load_setting(*store_, UPDATE_SETTINGS_KEY).value(); }
};

TEST_F(UpdateSettingsStore, NoRowGivesTheDefaultsAndSavesOnlyTheThreeFixedKeys) {
  UpdateSettings settings = load_update_settings(*store_);
  EXPECT_EQ(settings, UpdateSettings{});
  ASSERT_TRUE(save_update_settings(settings, *store_));
  EXPECT_EQ(stored_text(), R"({"autoCheck":true,"autoDownload":true,"failedCount":0})");
}

TEST_F(UpdateSettingsStore, FullRecordRoundTripsInKeyOrder) {
  // Values follow the field order. The empty lastResult must come back as empty text rather than
  // as absent, and the negative count isn't clamped.
  UpdateSettings settings{false, true, "1.2.0", 7.5e8, "", "1.3.0", -4, "1.1.2"};
  ASSERT_TRUE(save_update_settings(settings, *store_));
  EXPECT_EQ(stored_text(),
            R"({"autoCheck":false,"autoDownload":true,"skipped":"1.2.0","lastCheck":750000000.0,)"
            R"("lastResult":"","failedKey":"1.3.0","failedCount":-4,"lastRunVersion":"1.1.2"})");
  EXPECT_EQ(load_update_settings(*store_), settings);
}

TEST_F(UpdateSettingsStore, NonFiniteLastCheckIsSavedAsNullAndReadsBackAbsent) {
  for (double bad : {std::numeric_limits<double>::infinity(), std::nan("")}) {
    UpdateSettings settings;
    // JSON has no number for infinity or NaN, so null is written, and null reads back as not set.
    settings.lastCheck = bad;
    ASSERT_TRUE(save_update_settings(settings, *store_));
    EXPECT_EQ(stored_text(),
              R"({"autoCheck":true,"autoDownload":true,"lastCheck":null,"failedCount":0})");
    EXPECT_EQ(load_update_settings(*store_), UpdateSettings{});
  }
}

TEST(UpdateSettingsText, ReadsKnownKeysAndSkipsOthers) {
  auto settings = parse_update_settings(
      R"( {"autoCheck":false,"colour":[1,2],"skipped":null,"lastCheck":12,"failedCount":3} )");
  ASSERT_TRUE(settings);
  EXPECT_FALSE(settings->autoCheck);
  EXPECT_TRUE(settings->autoDownload);
  EXPECT_FALSE(settings->skipped);
  // A whole number is accepted for this floating-point field, whereas failedCount takes no
  // fraction or exponent.
  EXPECT_EQ(settings->lastCheck, 12.0);
  EXPECT_EQ(settings->failedCount, 3);
}

// Nothing is salvaged from a faulty text. 1e2 is refused although it equals 100,
// 9223372036854775808 is one more than a signed 64-bit integer holds, and null is refused for a
// switch though allowed for "skipped".
TEST(UpdateSettingsText, AnyFaultMakesTheWholeValueUnreadable) {
  for (std::string_view text : {
           R"({"failedCount":1.5})",
           R"({"failedCount":1e2})",
           R"({"failedCount":9223372036854775808})",
           R"({"autoCheck":"false"})",
           R"({"autoCheck":false,"autoCheck":false})",
           R"({"autoCheck":false} x)",
           R"({"skipped":3})",
           R"({"autoDownload":null})",
           R"([])",
           "",
       }) {
    EXPECT_FALSE(parse_update_settings(text)) << text;
  }
}

TEST_F(UpdateSettingsStore, UnreadableStoredValueLoadsAsDefaults) {
  store_text(R"({"autoCheck":false,"autoCheck":false})");
  EXPECT_EQ(load_update_settings(*store_), UpdateSettings{});
}

TEST(UpdateSettingsCheck, StampsTimeSince2001AndReplacesTheResult) {
  UpdateSettings settings;
  settings.lastResult = "old";
  // 978307200 is the Unix time of the start of 2001 in UTC, so subtracting it leaves 42.25. That
  // fraction is exact in binary, which permits an exact comparison.
  record_update_check(settings, "You're up to date (1.1.2).", 978307200.0 + 42.25);
  EXPECT_EQ(settings.lastCheck, 42.25);
  EXPECT_EQ(settings.lastResult, "You're up to date (1.1.2).");
}

}  // namespace
}  // namespace corvanel
