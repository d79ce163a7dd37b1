// The WinHTTP client and fetcher against the local test server, through the real WinHTTP.
#include "platform/http_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "http_test_server.h"
#include "platform/windows_version.h"

namespace corvanel {
namespace {

using testing::HttpServerTest;
using testing::server_pattern;

// Runs WinHttpFetcher and WinHttpClient against the server that HttpServerTest supplies. The
// fixture's get and request helpers each clear their own record, make one exchange and leave the
// progress reports or body chunks in the fixture for the test to check. Both pass never_, a cancel
// flag that stays false, while the cancel test brings flags of its own. A global environment
// writes a known build number to the registry before the tests, so that one of them can compare
// the User-Agent as an exact string.
constexpr wchar_t VERSION_KEY[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
// The User-Agent test expects these digits inside "10.0.54321", so the two literals must change
// together.
constexpr char TEST_BUILD[] = "54321";

// The User-Agent is built once per process, so the build number it reads must be in place
// before any test runs; the previous value goes back afterwards.
class CurrentBuildEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    saved_ = read_windows_version_value("CurrentBuild");
    // Stays false where the process may not write to HKLM; the tests still run, and only the exact
    // User-Agent comparison is skipped.
    set_ = write(TEST_BUILD);
  }
  void TearDown() override {
    // Writes back only if SetUp replaced the value and there was an earlier one to restore.
    if (set_ && saved_) write(*saved_);
  }
  static bool set() { return set_; }

 private:
  static bool write(const std::string& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, VERSION_KEY, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
      return false;
    }
    // Widens char by char, which is right only for ASCII; a build number is plain digits.
    std::wstring wide(value.begin(), value.end());
    // The size is in bytes and includes the terminating null, as REG_SZ data requires: "54321"
    // gives (5 + 1) * 2 = 12 bytes.
    LSTATUS status =
        RegSetValueExW(key, L"CurrentBuild", 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                       static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
  }

  std::optional<std::string> saved_;
  static inline bool set_ = false;
};

// Initialised at namespace scope, so the environment is registered before main starts the tests.
// GoogleTest takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] auto* const current_build_environment =
    ::testing::AddGlobalTestEnvironment(new CurrentBuildEnvironment);

struct Progress {
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
  // Lets a test compare the count and the total in one step; a missing total equals only another
  // missing one, not zero.
  bool operator==(const Progress&) const = default;
};

class WinHttpTest : public HttpServerTest {
 protected:
  Result<std::string> get(const std::string& path, WinHttpFetcher fetcher = WinHttpFetcher()) {
    progress_.clear();
    return fetcher.get(
        url(path),
        [&](std::uint64_t received, std::optional<std::uint64_t> total) {
          progress_.push_back({received, total});
        },
        never_);
  }
  // Reads the error only when there is no value, so it can be streamed after an assertion
  // whichever way the result went.
  std::string message_of(const Result<std::string>& result) {
    return result ? "(success)" : result.error().format_message();
  }
  // The whole exchange through HttpClient: status and the chunks in order.
  Result<std::uint16_t> request(const std::string& method, const std::string& path,
                                const HttpHeaders& headers = {},
                                std::optional<std::string> body = std::nullopt) {
    chunks_.clear();
    return WinHttpClient().request(
        method, url(path), headers, body,
        [&](std::uint16_t status, std::string_view chunk) {
          EXPECT_GT(status, 0);
          // Copied into a string, because a view is only as good as the buffer behind it and the
          // record is read after the request has ended.
          chunks_.emplace_back(chunk);
        },
        never_);
  }
  // Where one chunk ends and the next begins is up to the transfer, so tests compare the joined
  // text rather than single chunks.
  std::string joined_chunks() const {
    std::string all;
    for (const auto& chunk : chunks_) all += chunk;
    return all;
  }

  std::atomic<bool> never_{false};
  std::vector<Progress> progress_;
  std::vector<std::string> chunks_;
};

TEST_F(WinHttpTest, GetReturnsTheWholeBodyWithProgressAfterEachChunk) {
  struct Case {
    std::string path;
    std::size_t size;
    std::optional<std::uint64_t> total;
  };
  const std::vector<Case> cases = {
      {"/body?size=200000", 200000, 200000},
      {"/chunked?size=150000", 150000, std::nullopt},  // no Content-Length
      {"/redirect", 1000, 1000},                       // followed to /body?size=1000
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto body = get(c.path);
    ASSERT_TRUE(body) << message_of(body);
    EXPECT_EQ(*body, server_pattern(c.size));
    ASSERT_FALSE(progress_.empty());
    // The last report must account for the whole body, and a response without a length must keep
    // its total empty to the end.
    EXPECT_EQ(progress_.back(), (Progress{c.size, c.total}));
    for (std::size_t i = 1; i < progress_.size(); ++i) {
      // Strict growth rules out a report for a read that brought nothing, and the next check holds
      // each step to 64 KiB.
      EXPECT_GT(progress_[i].received, progress_[i - 1].received);
      EXPECT_LE(progress_[i].received - progress_[i - 1].received, 65536u);
    }
  }
}

TEST_F(WinHttpTest, GetFailsWithTheFixedTexts) {
  struct Case {
    std::string url;
    std::string text;  // the whole text, or its start when it ends with ": "
  };
  const std::vector<Case> cases = {
      {url("/status/404"), "The server answered HTTP 404 for " + url("/status/404")},
      {url("/status/503"), "The server answered HTTP 503 for " + url("/status/503")},
      {"ftp://127.0.0.1/file.epub", "Invalid URL: ftp://127.0.0.1/file.epub"},
      {"not an address", "Invalid URL: not an address"},
      {"http://", "Invalid URL: http://"},
      // Nothing listens on port 1 (it needs root on the host, and no test server takes it).
      {"http://127.0.0.1:1/x", "Could not reach 127.0.0.1: "},
      {url("/truncated"), "Download interrupted: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto result = WinHttpFetcher().get(
        c.url, [](auto, auto) {}, never_);
    ASSERT_FALSE(result);
    // Separates a failure with a text from a cancellation, which is_cancelled reports.
    ASSERT_TRUE(result.error().is_message());
    std::string text = result.error().format_message();
    // A trailing ": " marks a prefix, since the reason after it comes from the system and can
    // vary. The size check then demands that some reason is there.
    if (c.text.ends_with(": ")) {
      EXPECT_TRUE(text.starts_with(c.text)) << text;
      EXPECT_GT(text.size(), c.text.size()) << "a reason follows";
    } else {
      EXPECT_EQ(text, c.text);
    }
  }
}

TEST_F(WinHttpTest, BodyOverTheCapFailsInsteadOfFillingMemory) {
  WinHttpFetcher small(1000);
  const std::string expected = "was stopped: it is larger than the limit of 1000 bytes";
  // The chunked response announces no size, so there the limit has to be enforced on the bytes as
  // they arrive.
  for (std::string path : {"/body?size=5000", "/chunked?size=5000"}) {
    SCOPED_TRACE(path);
    auto result = get(path, small);
    ASSERT_FALSE(result);
    EXPECT_EQ(message_of(result), "The download of " + url(path) + " " + expected);
  }
  // The limit is inclusive: 1000 bytes pass under a cap of 1000.
  auto exact = get("/body?size=1000", small);
  ASSERT_TRUE(exact) << message_of(exact);
  EXPECT_EQ(exact->size(), 1000u);
}

TEST_F(WinHttpTest, EmptyBodyNeverReachesProgressOrSink) {
  auto body = get("/empty");
  ASSERT_TRUE(body) << message_of(body);
  EXPECT_EQ(*body, "");
  EXPECT_TRUE(progress_.empty());

  // With no chunk delivered, the sink never sees a status, so the returned value is the only place
  // to learn it.
  auto status = request("GET", "/empty");
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 200);
  EXPECT_TRUE(chunks_.empty());
}

TEST_F(WinHttpTest, HeadOkAcceptsOnly200To399) {
  // 399 and 400 stand on either side of the upper bound, and 304 counts as present although it
  // carries no body.
  const std::vector<std::pair<int, bool>> cases = {
      {200, true}, {204, true}, {304, true}, {399, true}, {400, false}, {404, false}, {500, false},
  };
  WinHttpFetcher fetcher;
  for (auto [status, ok] : cases) {
    EXPECT_EQ(fetcher.head_ok(url("/status/" + std::to_string(status))), ok) << status;
  }
  // An unreachable host and an unsupported scheme also answer false; head_ok has no separate way
  // to report an error.
  EXPECT_FALSE(fetcher.head_ok("http://127.0.0.1:1/"));
  EXPECT_FALSE(fetcher.head_ok("gopher://127.0.0.1/"));
}

TEST_F(WinHttpTest, CancelBetweenReadsEndsWithCancelledAndNoBody) {
  std::atomic<bool> cancel{false};
  int calls = 0;
  auto result = WinHttpFetcher().get(
      url("/slow"),
      [&](std::uint64_t, std::optional<std::uint64_t>) {
        ++calls;
        // Set from inside the callback, so the download is already under way when the flag
        // changes.
        cancel = true;
      },
      cancel);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is_cancelled()) << result.error().format_message();
  EXPECT_EQ(calls, 1) << "the flag is seen before the next read";

  // A flag that is set before the start must give the cancelled error and no status.
  std::atomic<bool> already{true};
  auto status = WinHttpClient().request(
      "GET", url("/body"), {}, std::nullopt, [](auto, auto) {}, already);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().is_cancelled());
}

TEST_F(WinHttpTest, RequestPassesAnyStatusAndTheErrorBodyThrough) {
  // For the client a 404 is a completed exchange with the status as its value; the fetcher's get
  // turns the same status into an error.
  auto status = request("GET", "/status/404");
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 404);
  EXPECT_EQ(joined_chunks(), "status 404");

  status = request("HEAD", "/status/200");
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 200);
  EXPECT_EQ(chunks_, std::vector<std::string>{""}) << "HEAD: one call, empty chunk";

  status = request("GET", "/body?size=300000");
  ASSERT_TRUE(status);
  EXPECT_EQ(joined_chunks(), server_pattern(300000));
  // With at most 65536 bytes each, 300000 bytes need at least five chunks, so this also covers
  // putting a body together from several reads.
  for (const auto& chunk : chunks_) EXPECT_LE(chunk.size(), 65536u);
}

TEST_F(WinHttpTest, RequestSendsMethodHeadersBodyAndTheUserAgent) {
  auto status = request("POST", "/echo",
                        {{"Content-Type", "application/json"}, {"X-Corvanel-Test", "one two"}},
                        std::string(R"({"question":"Jn 3:16"})"));
  ASSERT_TRUE(status);
  ASSERT_EQ(*status, 200);
  auto echo = nlohmann::json::parse(joined_chunks());
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(echo["body"], R"({"question":"Jn 3:16"})");
  // The echo is looked up by lower-case header names, although the request spelled them with
  // capitals.
  EXPECT_EQ(echo["headers"]["content-type"], "application/json");
  EXPECT_EQ(echo["headers"]["x-corvanel-test"], "one two");
  EXPECT_EQ(echo["headers"]["user-agent"], user_agent());

  // Placed after the other checks so that they run even where the registry cannot be written.
  if (!CurrentBuildEnvironment::set()) GTEST_SKIP() << "cannot write HKLM here";
  EXPECT_EQ(user_agent(), "Corvanel/1.1.2 (Windows 10.0.54321; x64)");
}

TEST_F(WinHttpTest, GzipBodyArrivesDecoded) {
  if (testing::running_under_wine()) GTEST_SKIP() << "Wine's WinHTTP does not decode gzip";
  auto body = get("/gzip?size=100000");
  ASSERT_TRUE(body) << message_of(body);
  // Compares against the plain pattern, so a body left compressed would fail here even though the
  // request succeeded.
  EXPECT_EQ(*body, server_pattern(100000));
}

}  // namespace
}  // namespace corvanel
