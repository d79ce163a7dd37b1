/*
 * Checks which version is opened at start, which Bible the reader falls back to and when the
 * welcome is shown, all decided from the version and setting tables. Tests add versions and
 * settings step by step to one store, so an expectation depends on what was written before it and
 * the order of lines matters. A setting that is unreadable or names a version not installed counts
 * as unset, whereas an unreadable version list makes both version lookups fail.
 */
#include "scripture/start_version.h"

#include <gtest/gtest.h>

#include "db_test_support.h"
#include "scripture/setting_store.h"

namespace corvanel {
namespace {

using testing::ScopedEnv;

class StartVersionTest : public testing::StoreTest {
 protected:
  // The title fixes the place in the list: "A Book of Tales" comes before "American Standard
  // Version", so the companion would win if only the order counted.
  void add(const std::string& id, const std::string& title, bool companion = false) {
    VersionRecord record;
    record.id = id;
    record.title = title;
    record.abbrev = id;
    record.kind = companion ? "companion" : "bible";
    ASSERT_TRUE(store_->write([&](Connection& c) { return upsert_version(c, record); }));
  }
  // Stores the text as it is, so a JSON string must bring its own quotes.
  void set(std::string_view key, std::string_view json_text) {
    ASSERT_TRUE(save_setting(*store_, key, json_text));
  }
  // The result has two layers: the outer one tells success from failure, the inner one whether a
  // version was found. A failure also returns nullopt, but the EXPECT has already failed the test
  // by then, so it cannot pass for "none found".
  std::optional<std::string> reader_version() {
    auto version = resolve_reader_versions(*store_);
    EXPECT_TRUE(version) << version.error().format_message();
    return version && *version ? std::optional((*version)->id) : std::nullopt;
  }
  std::optional<std::string> start_version() {
    auto version = pick_start_version(*store_);
    EXPECT_TRUE(version) << version.error().format_message();
    return version && *version ? std::optional((*version)->id) : std::nullopt;
  }
  bool onboarding() { return should_show_onboarding(*store_); }
};

TEST_F(StartVersionTest, StartVersionPrefersTheDefaultThenTheFirstBible) {
  EXPECT_EQ(start_version(), std::nullopt) << "nothing installed";
  add("tales", "A Book of Tales", true);
  EXPECT_EQ(start_version(), "tales") << "only a companion edition";
  add("web", "World English Bible");
  // Added after web yet picked first below, which shows that the order of installing does not
  // count.
  add("asv", "American Standard Version");

  EXPECT_EQ(start_version(), "asv") << "the companion sorts first but is passed over";
  set(DEFAULT_VERSION_KEY, R"("web")");
  EXPECT_EQ(start_version(), "web");
  set(DEFAULT_VERSION_KEY, R"("tales")");
  EXPECT_EQ(start_version(), "tales") << "a default companion edition is honoured";
  set(DEFAULT_VERSION_KEY, R"("removed")");
  EXPECT_EQ(start_version(), "asv") << "a default that is no longer installed";
  set(DEFAULT_VERSION_KEY, "{");
  EXPECT_EQ(start_version(), "asv") << "an unreadable default";
}

TEST_F(StartVersionTest, ReaderVersionIsAlwaysABible) {
  EXPECT_EQ(reader_version(), std::nullopt) << "nothing installed";
  add("tales", "A Book of Tales", true);
  EXPECT_EQ(reader_version(), std::nullopt) << "only a companion edition";
  add("web", "World English Bible");
  add("asv", "American Standard Version");
  add("kjv", "King James Version");

  EXPECT_EQ(reader_version(), "asv") << "first Bible by title";
  set(DEFAULT_VERSION_KEY, R"("kjv")");
  EXPECT_EQ(reader_version(), "kjv") << "the start version";
  set(DEFAULT_VERSION_KEY, R"("tales")");
  EXPECT_EQ(reader_version(), "asv") << "a companion default is passed over";
  set(LAST_BIBLE_VERSION_KEY, R"("web")");
  EXPECT_EQ(reader_version(), "web") << "the last Bible shown wins";
  set(LAST_BIBLE_VERSION_KEY, R"("tales")");
  // Both settings now name the companion, so neither helps and the first Bible by title is left.
  EXPECT_EQ(reader_version(), "asv") << "a companion as last version is ignored";
  set(LAST_BIBLE_VERSION_KEY, R"("gone")");
  set(DEFAULT_VERSION_KEY, "kjv");
  // The default kjv was stored without JSON quotes. That version is installed, so had the text
  // been accepted the answer would be kjv, not asv.
  EXPECT_EQ(reader_version(), "asv") << "unknown and unreadable settings count as unset";
}

TEST_F(StartVersionTest, DefaultVersionRoundTripsAsAJsonString) {
  EXPECT_EQ(read_default_version(*store_), std::nullopt);
  ASSERT_TRUE(save_default_version(*store_, "eng-\"web\""));
  // Plain SQL shows the stored text itself: the inner quotes gain backslashes and the whole is
  // wrapped in quotes.
  EXPECT_EQ(rows("SELECT value FROM setting WHERE key = 'library.defaultVersion'"),
            (std::vector<std::string>{R"("eng-\"web\"")"}));
  // No version is added in this test, so the id comes back without being checked against the
  // installed ones.
  EXPECT_EQ(read_default_version(*store_), "eng-\"web\"");
  for (auto stored : {"true", "eng-web", R"(["eng-web"])", R"("eng-web" x)"}) {
    set(DEFAULT_VERSION_KEY, stored);
    EXPECT_EQ(read_default_version(*store_), std::nullopt) << stored;
  }
}

TEST_F(StartVersionTest, OnboardingShowsOnlyForAnEmptyLibrary) {
  ScopedEnv env;
  // Cleared first, so that a value set on the machine running the tests cannot decide the result.
  env.unset(std::string(NO_ONBOARDING_ENV));
  EXPECT_TRUE(onboarding());
  for (auto value : {"0", " 1", "1 ", "true", ""}) {
    env.set(std::string(NO_ONBOARDING_ENV), value);
    EXPECT_TRUE(onboarding()) << "'" << value << "'";
  }
  env.set(std::string(NO_ONBOARDING_ENV), "1");
  EXPECT_FALSE(onboarding()) << "switched off, even with an empty library";
  env.unset(std::string(NO_ONBOARDING_ENV));

  set(ONBOARDING_DONE_KEY, "true");
  EXPECT_FALSE(onboarding());
  set(ONBOARDING_DONE_KEY, "\"yes\"");
  EXPECT_TRUE(onboarding()) << "an unreadable flag is ignored";
  set(ONBOARDING_DONE_KEY, "false");
  EXPECT_TRUE(onboarding());
  add("web", "World English Bible");
  // The done flag is still false, so the installed version alone hides the welcome.
  EXPECT_FALSE(onboarding()) << "something is installed";
}

TEST_F(StartVersionTest, UnreadableVersionListFailsOrHidesTheWelcome) {
  exec("DROP TABLE version");
  // This tests the outer result, so it demands an error; "no version found" would be a success
  // holding nullopt.
  EXPECT_FALSE(pick_start_version(*store_));
  EXPECT_FALSE(resolve_reader_versions(*store_));
  EXPECT_FALSE(should_show_onboarding(*store_));
}

}  // namespace
}  // namespace corvanel
