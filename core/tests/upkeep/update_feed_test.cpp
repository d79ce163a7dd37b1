/*
 * Checks the update feed code from version text and the feed setting through to the package file
 * on disk. CORVANEL_UPDATE_FEED becomes a URL, fetch_feed reads it from disk or through a fetcher,
 * the document turns into an UpdateCheckOutcome, and the download is named and verified. Most
 * tests are tables whose rows pair an input with its exact result, error text included, so a
 * reworded message must be changed here too. FakeFetcher stands in for the network and answers
 * HTTP 404 for what it was not told to serve. Tests that need files write them under a TempDir.
 */
#include "upkeep/update_feed.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "library_test_support.h"
#include "test_support.h"
#include "upkeep/app_version.h"
#include "upkeep/feed_url.h"
#include "upkeep/version_order.h"
#include "util/platform.h"
#include "util/sha256.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::FakeFetcher;
using testing::ScopedEnv;
using testing::TempDir;

// Feed documents are served under this URL, and relative package URLs resolve against its
// directory, /corvanel/app/.
constexpr std::string_view kFeed = "https://host.test/corvanel/app/latest.json";
// Has the shape the parser accepts, 64 hex digits. It is lower case because that is the form a
// parsed hash ends up in.
const std::string kSha(64, 'a');

TEST(VersionOrder, ComparesDottedNumbers) {
  struct Case {
    std::string_view a, b;
    VersionOrder order;
  } cases[] = {
      {"1.2.0", "1.1.9", VersionOrder::Greater},
      {"1.10", "1.9", VersionOrder::Greater},
      {"1.2", "1.2.0", VersionOrder::Equal},
      {"1.2.0", "1.2.0", VersionOrder::Equal},
      {"1.1.9", "1.2", VersionOrder::Less},
      {" 1.3 ", "1.2", VersionOrder::Greater},
      {"18446744073709551615", "1", VersionOrder::Greater},
      {"18446744073709551616", "1", VersionOrder::NotComparable},
      {"1.2.x", "1.0", VersionOrder::NotComparable},
      {"", "1.0", VersionOrder::NotComparable},
      {"1..2", "1.0", VersionOrder::NotComparable},
      {"1.2.", "1.0", VersionOrder::NotComparable},
      {"v1.2", "1.0", VersionOrder::NotComparable},
      {"+1.2", "1.0", VersionOrder::NotComparable},
      {"1. 2", "1.0", VersionOrder::NotComparable},
      {"1.0", "-1", VersionOrder::NotComparable},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
  EXPECT_EQ(parse_version("1.10.2"), (std::vector<std::uint64_t>{1, 10, 2}));
}

TEST(UpdateFeedUrl, EnvironmentSettingPicksTheFeed) {
  struct Case {
    std::optional<std::string> value;
    std::expected<std::string, std::string> result;
  } cases[] = {
      {std::nullopt, std::string(DEFAULT_UPDATE_FEED_URL)},
      {"  \t ", std::string(DEFAULT_UPDATE_FEED_URL)},
      {"  https://a.test/f.json \n", "https://a.test/f.json"},
      {"HTTPS://A.test/F.json", "HTTPS://A.test/F.json"},
      {"file:///C:/f.json", "file:///C:/f.json"},
      {"C:\\My Feeds\\50%.json", "file:///C:/My%20Feeds/50%25.json"},
      {"\\\\server\\share\\f.json", "file:////server/share/f.json"},
      {"/srv/feed.json", "file:///srv/feed.json"},
      {" http://a.test/f.json ",
       std::unexpected("The update feed must use https (http://a.test/f.json).")},
      {"feed.json", std::unexpected("The update feed must use https (feed.json).")},
  };
  ScopedEnv env;
  for (const auto& c : cases) {
    // The variable is set afresh for each row, with nullopt standing for unset, so the rows do not
    // depend on their order.
    env.set("CORVANEL_UPDATE_FEED", c.value);
    EXPECT_EQ(resolve_update_feed(), c.result) << c.value.value_or("(unset)");
  }
  // The table compares with the constant itself and would pass whatever it held, so its scheme and
  // path are checked here. APP_VERSION must parse, since an installed version that is not
  // comparable could not be ranked against a feed.
  EXPECT_TRUE(DEFAULT_UPDATE_FEED_URL.starts_with("https://"));
  EXPECT_TRUE(DEFAULT_UPDATE_FEED_URL.ends_with("/corvanel/app/latest.json"));
  EXPECT_TRUE(parse_version(APP_VERSION));
}

// The feed setting names a local file; the URL made from it must lead back to that file.
Result<std::string> fetch_through_setting(const std::string& path_text) {
  ScopedEnv env;
  env.set("CORVANEL_UPDATE_FEED", path_text);
  auto url = resolve_update_feed();
  // An ASSERT cannot be used in a function that returns a value. The EXPECT records the failure
  // and goes on, which is why the next line has to return before *url is read.
  EXPECT_TRUE(url) << url.error();
  if (!url) return fail(CoreError::message(url.error()));
  // Nothing is served here, so bytes can come back only if the URL is read from disk.
  FakeFetcher offline;
  std::atomic<bool> cancel{false};
  return fetch_feed(offline, *url, cancel);
}

TEST(UpdateFeedFile, LocalPathWithBlankAndPercentRoundTrips) {
  TempDir root;
  // Blanks and a percent sign are the characters that get lost if escaping and unescaping do not
  // match.
  fs::path file = root / "my feeds" / "100% new.json";
  fs::create_directories(file.parent_path());
  ASSERT_TRUE(write_file(file, "{\"schema\":1}"));
  // A drive path under Windows, a rooted path elsewhere.
  {
    // The block ends this ScopedEnv before fetch_through_setting makes its own for the same
    // variable.
    ScopedEnv env;
    env.set("CORVANEL_UPDATE_FEED", path_to_utf8(file));
    std::string url = resolve_update_feed().value();
    // The percent sign of the name has to become %25. Left bare, it could be taken for the start
    // of an escape when the URL is turned back into a path.
    EXPECT_TRUE(url.ends_with("/my%20feeds/100%25%20new.json")) << url;
#ifdef _WIN32
    EXPECT_TRUE(url.starts_with("file:///") && url[9] == ':') << url;
#endif
  }
  auto bytes = fetch_through_setting(path_to_utf8(file));
  ASSERT_TRUE(bytes) << bytes.error().format_message();
  EXPECT_EQ(*bytes, "{\"schema\":1}");
}

#ifdef _WIN32
TEST(UpdateFeedFile, SharePathRoundTrips) {
  // Under Wine there are no network shares; the long-path prefix is the one path beginning with
  // two backslashes that both Wine and Windows read, and it takes the same route as \\server\...
  TempDir root;
  fs::path file = root / "a b" / "feed%.json";
  fs::create_directories(file.parent_path());
  ASSERT_TRUE(write_file(file, "share"));
  // The path is made absolute first because Windows does not resolve relative paths behind this
  // prefix.
  std::string share = "\\\\?\\" + path_to_utf8(fs::absolute(file));
  {
    ScopedEnv env;
    env.set("CORVANEL_UPDATE_FEED", share);
    EXPECT_TRUE(resolve_update_feed().value().starts_with("file:////?/"));
  }
  auto bytes = fetch_through_setting(share);
  ASSERT_TRUE(bytes) << bytes.error().format_message();
  EXPECT_EQ(*bytes, "share");
}
#endif

TEST(UpdateFeedFile, AFileOverTheLimitIsRefusedUnread) {
  TempDir root;
  fs::path file = root / "feed.json";
  ASSERT_TRUE(write_file(file, std::string(100, 'x')));
  std::string url = file_url_from_path(path_to_utf8(file));
  FakeFetcher offline;
  std::atomic<bool> cancel{false};
  // The limit is inclusive: 100 bytes pass a limit of 100 and fail one of 99. value_or("?") turns
  // an unexpected error into a plain mismatch in the test output.
  EXPECT_EQ(fetch_feed(offline, url, cancel, 100).value_or("?"), std::string(100, 'x'));
  auto over = fetch_feed(offline, url, cancel, 99);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().format_message(),
            "The download of " + url + " was stopped: it is larger than the limit of 99 bytes");
}

TEST(UpdateFeedFile, LocalhostAuthorityAndPrefixCase) {
  TempDir root;
  fs::path file = root / "feed.json";
  ASSERT_TRUE(write_file(file, "local"));
  std::string url = file_url_from_path(path_to_utf8(file));
  ASSERT_TRUE(url.starts_with("file:///"));
  std::string with_host = "file://localhost" + url.substr(7);
  std::string capitals = "FILE://" + url.substr(7);
  std::string mixed = "File://" + url.substr(7);
  FakeFetcher offline;
  std::atomic<bool> cancel{false};
  EXPECT_EQ(fetch_feed(offline, with_host, cancel).value_or("?"), "local");
  EXPECT_EQ(fetch_feed(offline, capitals, cancel).value_or("?"), "local");
  // The prefix is accepted in lower case or in capitals, and a mix of the two is reported as a bad
  // URL before any file is looked for.
  auto bad = fetch_feed(offline, mixed, cancel);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().format_message(), "Bad file URL " + mixed);
  // The URL is well formed but names no file, so the error must be of the I/O kind and not "Bad
  // file URL".
  auto missing = fetch_feed(offline, url + "x", cancel);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_io());
  // None of the fetches above may have reached the fetcher, the failed ones included.
  EXPECT_TRUE(offline.requested().empty());
}

// Doubled braces are literal braces to fmt. The version gets its quotes here, but files goes in as
// raw JSON, so a row can pass "[]" or an entry of the wrong type.
std::string release_json(std::string_view version, std::string_view files) {
  return fmt::format(R"({{"schema":1,"windows":{{"version":"{}","notes":"n","files":{}}}}})",
                     version, files);
}
std::string x64_file(std::string_view url = "pkg.zip") {
  return fmt::format(R"({{"x64":{{"url":"{}","size":10,"sha256":"{}"}}}})", url,
                     std::string(64, 'a'));
}

// The outcome as one line: kind and its text, for a table of feeds.
std::string describe(const UpdateCheckOutcome& outcome) {
  // Each alternative compiles to the one branch that matches it. An alternative added to
  // UpdateCheckOutcome needs a branch of its own, since nothing is returned after the last one.
  return std::visit(
      [](const auto& o) -> std::string {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, UpdateCheckFailed>) return "Failed: " + o.message;
        if constexpr (std::is_same_v<T, UpToDate>) return "UpToDate: " + o.message;
        if constexpr (std::is_same_v<T, SkippedVersion>) return "Skipped: " + o.release.version;
        if constexpr (std::is_same_v<T, UpdateAvailable>) return "Available: " + o.release.version;
        if constexpr (std::is_same_v<T, UnsupportedFeed>)
          return fmt::format("Unsupported: {}", o.schema);
      },
      outcome);
}

TEST(UpdateFeedCheck, OutcomesOfFeedDocuments) {
  const std::string up_to_date = "UpToDate: You're up to date (1.1.2).";
  struct Case {
    std::string feed;
    std::string outcome;
    bool interactive = false;
  } cases[] = {
      {"not json", "Failed: The update feed isn't valid JSON."},
      {"[1]", "Failed: The update feed isn't valid JSON."},
      {R"({"schema":1} x)", "Failed: The update feed isn't valid JSON."},
      {R"({"schema":"1"})", "Failed: The update feed is invalid: no schema."},
      {R"({"schema":1.0})", "Failed: The update feed is invalid: no schema."},
      {R"({"schema":9223372036854775808})", "Failed: The update feed is invalid: no schema."},
      {R"({"windows":{}})", "Failed: The update feed is invalid: no schema."},
      {R"({"schema":2,"windows":"ignored"})", "Unsupported: 2"},
      {R"({"schema":1})", up_to_date},
      {"\xEF\xBB\xBF{\"schema\":1}", up_to_date},
      {R"({"schema":1,"windows":[]})", up_to_date},
      {release_json("1.2.0", x64_file()), "Available: 1.2.0"},
      {release_json("1.2.0", x64_file()), "Available: 1.2.0", true},
      {release_json("1.3", x64_file()), "Skipped: 1.3"},
      {release_json("1.3", x64_file()), "Available: 1.3", true},
      {release_json("1.1.2.0", x64_file()), up_to_date},
      {release_json("1.0", x64_file()), up_to_date},
      {release_json("1.2.0", R"({"arm64":{"url":"a.zip","size":1,"sha256":")" + kSha + "\"}}"),
       up_to_date},
      {release_json("1.2.x", x64_file()), "Failed: The update feed is invalid: windows.version."},
      {release_json("1.2.0", "[]"), "Failed: The update feed is invalid: windows.files."},
      {release_json("1.2.0", R"({"x64":"a.zip"})"),
       "Failed: The update feed is invalid: windows.files.x64."},
  };
  for (const auto& c : cases) {
    FakeFetcher fetcher;
    fetcher.serve(std::string(kFeed), c.feed);
    // The skipped version holds back an automatic check only: 1.3 is Skipped when interactive is
    // false and Available when it is true.
    auto outcome = check_update_feed(fetcher, kFeed, "1.1.2", std::string("1.3"), c.interactive);
    EXPECT_EQ(describe(outcome), c.outcome) << c.feed;
  }
  // A fetch error also ends as an UpdateCheckFailed outcome, with the fetcher's text as its
  // message.
  FakeFetcher offline;
  EXPECT_EQ(describe(check_update_feed(offline, kFeed, "1.1.2", std::nullopt, true)),
            fmt::format("Failed: The server answered HTTP 404 for {}", kFeed));
}

// The windows text must be valid JSON, because value() is taken without a check; the faults under
// test lie in its fields.
std::expected<UpdateRelease, std::string> release_of(std::string_view windows,
                                                     std::string_view feed = kFeed) {
  return parse_feed_release(json::parse_strict(windows).value(), feed);
}

TEST(UpdateFeedCheck, FileEntryFaultsNameTheFirstField) {
  // The arguments go in as raw JSON, so a string brings its own quotes. That lets a row give a
  // number for the url or a string for the size.
  auto entry = [](std::string_view url, std::string_view size, std::string_view sha) {
    return fmt::format(R"({{"version":"2","files":{{"x64":{{"url":{},"size":{},"sha256":{}}}}}}})",
                       url, size, sha);
  };
  const std::string sha = "\"" + kSha + "\"";
  struct Case {
    std::string windows;
    std::string detail;
  } cases[] = {
      {entry(R"("")", "1", sha), "file.url"},
      {entry("7", "1", sha), "file.url"},
      {entry(R"("http://host.test/p.zip")", "1", sha), "file.url http://host.test/p.zip"},
      {entry(R"("file:///C:/p.zip")", "1", sha), "file.url file:///C:/p.zip"},
      {entry(R"("ht tp://x/p.zip")", "1", sha), "file.url ht tp://x/p.zip"},
      {entry(R"("p.zip")", "0", sha), "file.size"},
      {entry(R"("p.zip")", "-5", sha), "file.size"},
      {entry(R"("p.zip")", "10.0", sha), "file.size"},
      {entry(R"("p.zip")", "1e3", sha), "file.size"},
      {entry(R"("p.zip")", R"("10")", sha), "file.size"},
      {entry(R"("p.zip")", "10", "\"" + kSha.substr(1) + "\""), "file.sha256"},
      {entry(R"("p.zip")", "10", "\"" + kSha.substr(1) + "g\""), "file.sha256"},
      // Entries are checked in byte order of their keys; the url comes before the size.
      {R"({"version":"2","files":{"x64":{"url":"","size":0},"arm64":{"url":"a","size":0}}})",
       "file.size"},
  };
  // In the last row arm64 is checked before x64. Its url "a" is good and its size 0 is not, hence
  // file.size; starting with x64 would have given file.url.
  for (const auto& c : cases) {
    auto release = release_of(c.windows);
    ASSERT_FALSE(release) << c.windows;
    EXPECT_EQ(release.error(), c.detail) << c.windows;
  }
}

TEST(UpdateFeedCheck, PackageUrlsResolveAgainstTheFeed) {
  struct Case {
    std::string_view reference, resolved;
  } cases[] = {
      {"pkg.zip", "https://host.test/corvanel/app/pkg.zip"},
      {" ../pkg.zip ", "https://host.test/corvanel/pkg.zip"},
      {"/pkg.zip", "https://host.test/pkg.zip"},
      {"//cdn.test/a/pkg.zip", "https://cdn.test/a/pkg.zip"},
      {"../../../../x/./pkg.zip", "https://host.test/x/pkg.zip"},
      {"HTTPS://cdn.test/a/../pkg.zip?v=../1", "HTTPS://cdn.test/pkg.zip?v=../1"},
  };
  for (const auto& c : cases) {
    // The hash is given in capitals and expected as kSha, so parsing must bring it to lower case.
    auto release = release_of(fmt::format(
        R"({{"version":"2","published":"today","files":{{"x64":{{"url":"{}","size":1,"sha256":"{}"}}}}}})",
        c.reference, std::string(64, 'A')));
    ASSERT_TRUE(release) << c.reference << ": " << release.error();
    EXPECT_EQ(release->files.at("x64"), (FeedFile{std::string(c.resolved), 1, kSha}))
        << c.reference;
    EXPECT_EQ(release->published, "today");
    EXPECT_EQ(release->notes, "");
  }
  // A feed read from disk may point at packages on disk.
  auto local = release_of(
      R"({"version":"2","files":{"x64":{"url":"p.zip","size":1,"sha256":")" + kSha + "\"}}}",
      "file:///C:/feeds/latest.json?x");
  // The feed's query ?x plays no part in resolving p.zip. The same kind of file URL is refused
  // above, where the feed itself comes from https.
  ASSERT_TRUE(local) << local.error();
  EXPECT_EQ(local->files.at("x64").url, "file:///C:/feeds/p.zip");
}

TEST(UpdateDownload, VerifyChecksSizeThenHash) {
  TempDir root;
  fs::path file = root / "update.zip";
  const std::string body = "0123456789";
  ASSERT_TRUE(write_file(file, body));
  FeedFile good{"https://x/update.zip", 10, sha256_hex(body)};
  // The result is the complaint, so nullopt means the file passed.
  EXPECT_EQ(verify_download(file, good), std::nullopt);

  // The hash still matches the file, so the size alone can cause the refusal.
  FeedFile longer = good;
  longer.size = 11;
  EXPECT_EQ(verify_download(file, longer),
            "The download has the wrong size (10 bytes, expected 11).");
  // Changing the last digit keeps the length at 10, which gets past the size check and leaves the
  // hash to catch it.
  ASSERT_TRUE(write_file(file, "0123456780"));
  EXPECT_EQ(verify_download(file, good),
            "The download is damaged (its SHA-256 doesn't match the update feed).");
  auto missing = verify_download(root / "gone.zip", good);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->starts_with("The download is missing (")) << *missing;
}

// The name is the last path segment without query or fragment, percent-decoded and then judged, so
// a%2Fb.zip is refused for the slash it decodes to. Separators, colons, control characters, dot
// names and Windows device names give update.zip. A device name counts up to its first dot in any
// case, so com1.tar.gz is refused while com10.zip passes. A percent sign without two hex digits
// stays, as in 100%.zip.
TEST(UpdateDownload, FileNameIsAPlainNameOrTheFallback) {
  struct Case {
    std::string_view url, name;
  } cases[] = {
      {"https://x.test/dl/Corvanel-1.2.0.zip?sig=a/b#f", "Corvanel-1.2.0.zip"},
      {"https://x.test/dl/My%20Update.zip", "My Update.zip"},
      {"https://x.test/dl/", "update.zip"},
      {"https://x.test/dl/?name=a.zip", "update.zip"},
      {"https://x.test/dl/..%5C..%5Cx.zip", "update.zip"},
      {"https://x.test/dl/..%2F..%2Fx.zip", "update.zip"},
      {"https://x.test/dl/a%2Fb.zip", "update.zip"},
      {"https://x.test/dl/a%5Cb.zip", "update.zip"},
      {"https://x.test/dl/C%3A%5Cx.zip", "update.zip"},
      {"https://x.test/dl/C%3Ax.zip", "update.zip"},
      {"https://x.test/dl/..", "update.zip"},
      {"https://x.test/dl/%2E%2E", "update.zip"},
      {"https://x.test/dl/.", "update.zip"},
      {"https://x.test/dl/CON.zip", "update.zip"},
      {"https://x.test/dl/nul", "update.zip"},
      {"https://x.test/dl/com1.tar.gz", "update.zip"},
      {"https://x.test/dl/LPT9.zip", "update.zip"},
      {"https://x.test/dl/a%0Ab.zip", "update.zip"},
      {"https://x.test/dl/a%00.zip", "update.zip"},
      {"https://x.test/dl/console.zip", "console.zip"},
      {"https://x.test/dl/com10.zip", "com10.zip"},
      {"https://x.test/dl/100%.zip", "100%.zip"},
      {"update-2.zip", "update-2.zip"},
  };
  TempDir stage;
  for (const auto& c : cases) {
    EXPECT_EQ(download_file_name(c.url), c.name) << c.url;
    fs::path joined = download_path_in(stage.path(), c.url);
    // The joined path must lie directly in the stage folder, whatever the URL says.
    EXPECT_EQ(joined.parent_path(), stage.path()) << c.url;
    EXPECT_EQ(joined.filename(), path_from_utf8(c.name)) << c.url;
  }
}

}  // namespace
}  // namespace corvanel
