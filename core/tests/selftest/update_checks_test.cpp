/*
 * Runs the update and network self-test checks against fake fetchers, so no real server is
 * contacted. The update checks fill a caller's list in a fixed order (feed address, version
 * comparison, install location, latest.json) and return whether the network checks should follow.
 * The feed address comes from an environment variable that the fixture sets before each test. Rows
 * are flattened to text, which lets one comparison cover group, name, status and detail.
 */
#include "selftest/update_checks.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "library_test_support.h"
#include "selftest/network_checks.h"
#include "test_support.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::FakeFetcher;

const std::string FEED = "https://feed.test/corvanel/latest.json";
const std::string OFFLINE = "offline checks not requested";

// Durations are left out because they vary between runs; a test that cares about one reads it from
// the check itself.
std::vector<std::string> rows_of(const SelfTestChecks& checks) {
  std::vector<std::string> rows;
  for (const auto& c : checks) {
    rows.push_back(
        fmt::format("{}/{} {} {}", c.group, c.name, check_status_label(c.status), c.detail));
  }
  return rows;
}

class UpdateChecks : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("CORVANEL_UPDATE_FEED", FEED); }
  // The program file is never created. The install location check reports the folder around it, so
  // an existing temporary folder is enough.
  fs::path program() const { return dir_ / "corvanel.exe"; }

  testing::ScopedEnv env_;
  testing::TempDir dir_{"corvanel-update-checks"};
  FakeFetcher fetcher_;
};

TEST_F(UpdateChecks, WithoutFetcherSkipsTheFeedAndEndsTheRun) {
  SelfTestChecks checks;
  // False ends the run here. The skipped network row is added by this call, standing in for the
  // rows that the network checks would have given.
  EXPECT_FALSE(update_checks(SelfTestOptions{}, checks, program()));
  EXPECT_EQ(rows_of(checks),
            (std::vector<std::string>{
                "Updates/Feed URL PASS " + FEED,
                "Updates/Version comparison PASS running 1.1.2",
                "Updates/Install location PASS " + path_to_utf8(dir_.path()) + " (writable)",
                "Updates/latest.json SKIP " + OFFLINE,
                "Network/Catalog sources SKIP " + OFFLINE,
            }));
  // A skipped row has no duration because nothing was attempted.
  EXPECT_EQ(checks[3].ms, 0.0);
}

TEST_F(UpdateChecks, FeedOutcomesBecomeTheLatestJsonRow) {
  // A SHA-256 digest is 64 hex digits, so 64 a's have the right form for one.
  const std::string package =
      fmt::format(R"({{"x64":{{"url":"pkg.zip","size":10,"sha256":"{}"}}}})", std::string(64, 'a'));
  // A feed without a Windows entry means up to date, and 9.0.1 is newer than the running 1.1.2.
  // The schema number is looked at before the rest: with schema 2 the "windows" value is a mere
  // string, yet the row warns about the schema and not about the shape. An unreachable or
  // unreadable feed gives a skip, not a failure.
  struct Case {
    std::optional<std::string> feed;  // nothing: the server answers 404
    std::string row;
  } cases[] = {
      {R"({"schema":1})", "PASS You're up to date (1.1.2)."},
      {fmt::format(R"({{"schema":1,"windows":{{"version":"9.0.1","files":{}}}}})", package),
       "PASS 9.0.1 available"},
      {R"({"schema":2,"windows":"later"})", "WARN schema 2 is newer than this app reads"},
      {std::nullopt, "SKIP The server answered HTTP 404 for " + FEED},
      {"not json", "SKIP The update feed isn't valid JSON."},
  };
  for (const auto& c : cases) {
    // A fresh fetcher for each case keeps the request list below to that case alone.
    FakeFetcher fetcher;
    if (c.feed) fetcher.serve(FEED, *c.feed);
    SelfTestChecks checks;
    EXPECT_TRUE(update_checks(SelfTestOptions{&fetcher, false}, checks, program()));
    ASSERT_EQ(checks.size(), 4u);
    EXPECT_EQ(rows_of(checks).back(), "Updates/latest.json " + c.row);
    // One request and no more: a newer version is reported, but its package isn't downloaded.
    EXPECT_EQ(fetcher.requested(), std::vector<std::string>{FEED});
  }
}

TEST_F(UpdateChecks, BadFeedSettingFailsItsRowButTheNetworkRowsStillFollow) {
  // Replaces the address from SetUp with one that isn't https. It is refused before any request,
  // so latest.json is skipped with the offline wording although a fetcher is present.
  env_.set("CORVANEL_UPDATE_FEED", "http://feed.test/latest.json");
  SelfTestChecks checks;
  // The result is still true: a bad setting concerns the feed alone and mustn't hide the network
  // results.
  EXPECT_TRUE(update_checks(SelfTestOptions{&fetcher_, false}, checks, program()));
  auto rows = rows_of(checks);
  EXPECT_EQ(rows[0],
            "Updates/Feed URL FAIL The update feed must use https (http://feed.test/latest.json).");
  EXPECT_EQ(rows[3], "Updates/latest.json SKIP " + OFFLINE);
  EXPECT_TRUE(fetcher_.requested().empty());
}

TEST_F(UpdateChecks, InstallLocationWarnsWhenUnknownOrNotWritable) {
  SelfTestChecks checks;
  update_checks(SelfTestOptions{}, checks, std::nullopt);
  EXPECT_EQ(rows_of(checks)[2], "Updates/Install location WARN unknown");
  // Rows are read by index, so those of the first run must be gone before the second.
  checks.clear();
  // This folder is never created, which makes it unwritable on any platform and for any user.
  auto gone = dir_ / "gone";
  update_checks(SelfTestOptions{}, checks, gone / "corvanel.exe");
  EXPECT_EQ(rows_of(checks)[2], "Updates/Install location WARN " + path_to_utf8(gone) +
                                     " isn't writable: updates are offered as a download");
}

// Answers HEAD requests from a table of reachable addresses and records every probe.
class ProbeFetcher : public FakeFetcher {
 public:
  std::vector<std::string> reachable;
  std::vector<std::string> probed;
  bool head_ok(const std::string& url) override {
    // Recorded before the answer is worked out, so failed probes are counted too.
    probed.push_back(url);
    return std::ranges::find(reachable, url) != reachable.end();
  }
};

TEST(NetworkChecks, UnreachableProbeWarnsAloneAndNoFetcherProbesNothing) {
  ProbeFetcher fetcher;
  auto probes = network_probes();
  ASSERT_EQ(probes.size(), 3u);
  EXPECT_EQ(probes[0].second, "https://ebible.org/Scriptures/");
  EXPECT_TRUE(probes[2].second.ends_with("/0/0/0.png"));
  // The third address is left out of the table, so its probe alone is answered with false.
  fetcher.reachable = {probes[0].second, probes[1].second};
  SelfTestChecks checks;
  network_checks(SelfTestOptions{&fetcher, false}, checks);
  EXPECT_EQ(rows_of(checks), (std::vector<std::string>{
                                  "Network/eBible reachable PASS " + probes[0].second,
                                  "Network/Project Gutenberg reachable PASS " + probes[1].second,
                                  "Network/OpenStreetMap tiles reachable WARN " + probes[2].second +
                                      " not reachable (offline?)",
                              }));
  // Three requests for three addresses: the failed one isn't tried again.
  EXPECT_EQ(fetcher.probed.size(), 3u);

  checks.clear();
  // Without a fetcher no row is added at all; the skipped row for this case comes from the update
  // checks.
  network_checks(SelfTestOptions{}, checks);
  EXPECT_TRUE(checks.empty());
}

}  // namespace
}  // namespace corvanel
