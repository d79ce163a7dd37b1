// The page origin's files: the packed table, the changes made while serving, and the two folders
// served from disk. Runs natively and under Wine.
#include "web/asset_server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <latch>
#include <thread>

#include "util/utf8.h"
#include "util/uuid.h"
#include "web/embedded_assets.h"

namespace corvanel::web {
namespace {

// A miss becomes the text "<404>", so the tests can compare plain strings. Two misses would also
// compare equal, which is why PathForms first asserts that reader.js is found.
std::string served(std::string_view path) {
  auto asset = serve_embedded_asset(path);
  return asset ? *asset->bytes : std::string("<404>");
}

TEST(EmbeddedAssets, TableIsSortedAndComplete) {
  // Strictly less, so a name listed twice fails here as well as one out of order.
  for (std::size_t i = 1; i < EMBEDDED_ASSETS.size(); ++i) {
    EXPECT_LT(EMBEDDED_ASSETS[i - 1].name, EMBEDDED_ASSETS[i].name);
  }
  for (const auto& row : EMBEDDED_ASSETS) {
    auto asset = serve_embedded_asset(row.name);
    ASSERT_TRUE(asset) << row.name;
    // Not equality: serving may lengthen a file, as with reader.css, which gets SCROLLBAR_STYLE
    // appended.
    EXPECT_GE(asset->bytes->size(), row.size) << row.name;
  }
  EXPECT_EQ(serve_embedded_asset("vendor/mermaid.min.js")->mime, "text/javascript; charset=utf-8");
  EXPECT_EQ(serve_embedded_asset("vendor/licenses/mermaid-12.3.0.LICENSE")->mime,
            "application/octet-stream");
}

TEST(EmbeddedAssets, PathForms) {
  const std::string reader = served("reader.js");
  ASSERT_NE(reader, "<404>");
  EXPECT_EQ(served("/reader.js"), reader);
  EXPECT_EQ(served("//reader.js"), reader);
  EXPECT_EQ(served("Reader.js"), "<404>");
  EXPECT_EQ(served(""), "<404>");
  // Origin, leading slash, query and fragment are all stripped, which leaves the name the table is
  // searched by.
  EXPECT_EQ(request_path_of("https://corvanel.localhost/reader.js?v=2#x"), "reader.js");
  // A foreign origin gives the empty path, and the empty path is a miss, as shown above.
  EXPECT_EQ(request_path_of("https://elsewhere.example/reader.js"), "");
  // Escapes are decoded with hex digits in either case: %2F becomes a slash and %e2%9c%93 the
  // three bytes of the check mark. The cut-off %4 stays as written.
  EXPECT_EQ(request_path_of("https://corvanel.localhost/a%2Fb%e2%9c%93%4"), "a/b✓%4");
  // The byte FF can't occur in UTF-8, so it becomes U+FFFD, whose bytes are EF BF BD; the lone
  // percent sign stays.
  EXPECT_EQ(request_path_of("https://corvanel.localhost/%ff%"), "\xEF\xBF\xBD%");
}

TEST(EmbeddedAssets, OwnFilesAreAdaptedAndVendorFilesAreNot) {
  std::string reader = served("reader.js");
  EXPECT_NE(reader.find("Copy with reference (Ctrl+Shift+C)"), std::string::npos);
  EXPECT_EQ(reader.find("⌘"), std::string::npos);
  for (const char* sheet : {"reader.css", "viewer.css"}) {
    EXPECT_TRUE(served(sheet).ends_with(SCROLLBAR_STYLE)) << sheet;
  }
  for (const char* sheet : {"vendor/leaflet/leaflet.css", "vendor/hljs-dark.min.css"}) {
    EXPECT_FALSE(served(sheet).ends_with(SCROLLBAR_STYLE)) << sheet;
  }
  // Pins the length, so any edit to the style text has to be repeated here.
  EXPECT_EQ(SCROLLBAR_STYLE.size(), 560u);
  const auto& mermaid = *serve_embedded_asset("vendor/mermaid.min.js")->bytes;
  EXPECT_GT(mermaid.size(), 5'000'000u);
}

TEST(EmbeddedAssets, GlyphRewrite) {
  struct Case {
    std::string in, out;
  };
  // Only modifiers directly before a ⌘ are rewritten, in the order Ctrl, Alt, Shift. A ⌃ and a ⌘
  // in one run share a single Ctrl. Text that isn't valid UTF-8 is left wholly as it was, even
  // where it holds a ⌘.
  const std::vector<Case> cases{
      {"⌃⌥⇧⌘K ⌥⇧⌘K ⇧⌘K ⌥⌘K ⌘K", "Ctrl+Alt+Shift+K Ctrl+Alt+Shift+K Ctrl+Shift+K Ctrl+Alt+K Ctrl+K"},
      {"⇧ alone ⌥ alone ⌘", "⇧ alone ⌥ alone Ctrl+"},
      {"no command glyph ⇧⌥", "no command glyph ⇧⌥"},
      {"bad \xff utf-8 ⌘", "bad \xff utf-8 ⌘"},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    rewrite_shortcut_glyphs(text);
    EXPECT_EQ(text, c.out);
  }
}

TEST(EmbeddedAssets, InflatedOnceUnderConcurrentRequests) {
  // Each round from an empty cache, or the threads would only read what an earlier test left.
  for (int round = 0; round < 5; ++round) {
    clear_asset_cache_for_tests();
    std::vector<std::thread> threads;
    // Each thread writes its own element and the reads come after the joins, so no lock is needed.
    std::vector<const std::string*> seen(8);
    std::latch start(static_cast<std::ptrdiff_t>(seen.size()));
    for (std::size_t i = 0; i < seen.size(); ++i) {
      threads.emplace_back([&, i] {
        // All eight threads wait here until the last has arrived, so that their requests overlap.
        start.arrive_and_wait();
        seen[i] = serve_embedded_asset("vendor/purify.min.js")->bytes.get();
      });
    }
    for (auto& t : threads) t.join();
    // Addresses are compared, not contents: eight separately inflated copies would have equal
    // text.
    for (auto* bytes : seen) EXPECT_EQ(bytes, seen[0]) << round;
    EXPECT_EQ(serve_embedded_asset("vendor/purify.min.js")->bytes.get(), seen[0]) << round;
  }
}

TEST(ServedFolders, MimeTable) {
  // Letter case is ignored. A name without a dot counts as an extension itself, so "png" gives
  // image/png while README, matching no known type, gives the octet-stream default.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"a.png", "image/png"}, {"b.JPG", "image/jpeg"}, {"c.jpeg", "image/jpeg"},
      {"d.gif", "image/gif"}, {"e.svg", "image/svg+xml"}, {"f.webp", "image/webp"},
      {"g.bmp", "image/bmp"}, {"h.HTM", "text/html; charset=utf-8"}, {"i.html", "text/html; charset=utf-8"},
      {"j.json", "application/json"}, {"k.md", "text/plain; charset=utf-8"},
      {"l.txt", "text/plain; charset=utf-8"}, {"README", "application/octet-stream"},
      {"m.exe", "application/octet-stream"}, {"png", "image/png"},
  };
  for (const auto& [path, mime] : cases) EXPECT_EQ(mime_for_extension(path), mime) << path;
}

TEST(ServedFolders, JoinRefusesEscapes) {
  const std::filesystem::path folder = std::filesystem::path("base") / "assets";
  EXPECT_EQ(join_served_path(folder, "photos/Map.JPG"), folder / "photos" / "Map.JPG");
  // Backslash separates like slash, and "." and empty parts are dropped: photos, ".", "", Map.JPG
  // leaves photos/Map.JPG.
  EXPECT_EQ(join_served_path(folder, "photos\\.\\/Map.JPG"), folder / "photos" / "Map.JPG");
  // Refused for a ".." part or for a colon anywhere, since on Windows a colon can name a drive or
  // a file's alternate stream.
  for (const char* bad : {"../secret.txt", "a/../../b", "..\\x", "C:\\x.png", "a:b.png", "x/c:"}) {
    EXPECT_FALSE(join_served_path(folder, bad)) << bad;
  }
}

class ServedFoldersFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh name for each test, so that runs side by side don't share files. secret.txt lies in
    // the root, next to the served folders, as the target of the escape attempts.
    root_ = std::filesystem::temp_directory_path() / ("corvanel-assets-" + new_uuid_v4());
    std::filesystem::create_directories(root_ / "assets" / "photos");
    std::filesystem::create_directories(root_ / "sessions" / "1234" / "assets");
    write(root_ / "assets" / "photos" / "Map.JPG", "jpeg");
    write(root_ / "assets" / "README", "readme");
    write(root_ / "secret.txt", "secret");
    write(root_ / "sessions" / "1234" / "assets" / "figure.png", "png");
    write(root_ / "sessions" / "1234" / "page.html", "<script>x</script>");
  }
  void TearDown() override {
    // With an error code remove_all reports failure instead of throwing, so a file still held open
    // doesn't fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  static void write(const std::filesystem::path& path, std::string_view text) {
    // Binary keeps the bytes as given. The temporary stream closes at the end of the statement, so
    // the text is on disk before anything reads it.
    std::ofstream(path, std::ios::binary) << text;
  }
  std::filesystem::path root_;
};

TEST_F(ServedFoldersFiles, AnswersFromTheFoldersGiven) {
  const std::string base = "https://corvanel.localhost/";
  // Without folders an asset address is a miss even though the file exists, while embedded pages
  // are still served.
  EXPECT_EQ(answer_resource_request(base + "asset/README", std::nullopt).status, 404);
  EXPECT_EQ(answer_resource_request(base + "reader.html", std::nullopt).status, 200);
  const std::optional<shell::ServedFolders> folders{{root_ / "assets", root_ / "sessions"}};
  auto from_folders = [&folders](const std::string& uri) {
    return answer_resource_request(uri, folders);
  };

  auto map = from_folders(base + "asset/photos/Map.JPG");
  EXPECT_EQ(map.status, 200);
  EXPECT_EQ(*map.body, "jpeg");
  EXPECT_TRUE(map.headers.starts_with("Content-Type: image/jpeg\r\n"));
  auto readme = from_folders(base + "asset/README");
  EXPECT_TRUE(readme.headers.starts_with("Content-Type: application/octet-stream\r\n"));
  // The first path part picks the folder: asset/ reads from the first one given, session/ from the
  // second.
  EXPECT_EQ(*from_folders(base + "session/1234/assets/figure.png").body, "png");
  // The path is decoded before it is checked: ..%2Fsecret.txt has to be seen as ../secret.txt,
  // which does exist. asset/photos exists too, but is a directory.
  for (const char* bad : {"asset/..%2Fsecret.txt", "asset/C:%5Cx.png", "asset/a:b.png", "asset/missing.png",
                          "asset/photos"}) {
    auto answer = from_folders(base + bad);
    EXPECT_EQ(answer.status, 404) << bad;
    EXPECT_EQ(*answer.body, "Not found");
    EXPECT_TRUE(answer.headers.starts_with("Content-Type: text/plain\r\n"));
  }
  // Files from the folders may be written by anyone: they never run with the bridge.
  auto page = from_folders(base + "session/1234/page.html");
  // The leading line break makes sure this is a header of its own and not text inside another
  // one's value.
  EXPECT_NE(page.headers.find("\r\nContent-Security-Policy: sandbox"), std::string::npos);
  EXPECT_NE(page.headers.find("\r\nX-Content-Type-Options: nosniff"), std::string::npos);
  EXPECT_EQ(from_folders(base + "reader.html").headers.find("sandbox"), std::string::npos);
}

}  // namespace
}  // namespace corvanel::web
