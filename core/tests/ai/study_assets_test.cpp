/*
 * Runs import_study_assets on a real temporary folder tree and compares three results: the
 * rewritten Markdown, the returned records and the files in the assets folder. The fixture lays
 * out a session folder whose files each hold their own relative name, so a copy can be traced to
 * its source by its text. Links that cannot or may not be imported must leave the text as it was,
 * without an error. A picture that is there but cannot be copied must fail the whole import and
 * leave no copy behind.
 */
#include "ai/study_assets.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <csignal>
#include <fstream>

#include "failing_copies.h"
#include "test_support.h"
#include "util/file_system.h"
#include "util/platform.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

class StudyAssetsTest : public ::testing::Test {
 protected:
  // The assets folder is only named here, not created, so a test can make it beforehand or put an
  // ordinary file in its place.
  void SetUp() override {
    session_ = root_ / "claude-workspace/sessions/s1";
    assets_ = root_ / "assets";
    for (const char* name : {"assets/map.png", "assets/photo.JPG", "assets/plain", "b.gif"}) {
      put(session_ / path_from_utf8(name), name);
    }
    // One level above the session folder, so "../secret.png" and "assets/../../secret.png" both
    // name a file that exists. If they are refused, it is for where they lead and not because
    // nothing is there.
    put(root_ / "claude-workspace/sessions/secret.png", "secret");
  }
  static void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the import reads it.
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  // Uses EXPECT because an ASSERT cannot return from a function with a value. After a failure the
  // caller gets an empty AssetImport, so its own check of the count stops the test before it
  // indexes assets.
  AssetImport import(std::string_view markdown) {
    auto result = import_study_assets(markdown, session_, assets_);
    EXPECT_TRUE(result) << result.error().format_message();
    return result ? *result : AssetImport{};
  }

  testing::TempDir root_;
  fs::path session_;
  fs::path assets_;
};

TEST_F(StudyAssetsTest, CopiesALinkedImageAndRewritesItsLink) {
  auto result = import(
      "Look:\n![Map](assets/map.png \"The map\")\n\n*Source: Atlas, "
      "https://maps.example/a?b=1 page*\nmore");
  ASSERT_EQ(result.assets.size(), 1u);
  const Asset& asset = result.assets[0];
  EXPECT_EQ(asset.filename, asset.id + ".png");
  EXPECT_EQ(asset.mime, "image/png");
  // The record takes the caption without its asterisks, while the Markdown below keeps the caption
  // line unchanged.
  EXPECT_EQ(asset.attribution, "Source: Atlas, https://maps.example/a?b=1 page");
  // The address ends at the first space, so the word "page" belongs to the attribution but not to
  // the URL.
  EXPECT_EQ(asset.sourceUrl, "https://maps.example/a?b=1");
  EXPECT_EQ(asset.createdAt.size(), 23u);
  // The link's title, "The map", is dropped when the link is rewritten; the alt text stays.
  EXPECT_EQ(result.markdown, "Look:\n![Map](asset://" + asset.filename +
                                 ")\n\n*Source: Atlas, https://maps.example/a?b=1 page*\nmore");
  EXPECT_EQ(read(assets_ / path_from_utf8(asset.filename)), "assets/map.png");
  EXPECT_TRUE(fs::exists(session_ / "assets/map.png"));  // copied, not moved
}

TEST_F(StudyAssetsTest, LeavesWhatItMustNotImport) {
  // In order: a web address, inline data, a link already imported, two paths that climb out of the
  // session, a file that is absent, a folder, a name with a drive prefix, and a name with
  // characters Windows does not allow in file names.
  const std::string text =
      "![w](https://example.org/a.png) ![d](data:image/png;base64,AAAA) "
      "![a](asset://x.png) ![up](../secret.png) ![up2](assets/../../secret.png) "
      "![gone](assets/none.png) ![dir](assets) ![](C:x.png) ![odd](assets/a<b>\"c|?.png)";
  auto result = import(text);
  EXPECT_EQ(result.markdown, text);
  EXPECT_TRUE(result.assets.empty());
  // The picture exists, but without a session folder there is nothing to resolve the link against,
  // so the call succeeds and changes nothing.
  auto without_source = import_study_assets("![Map](assets/map.png)", std::nullopt, assets_);
  ASSERT_TRUE(without_source);
  EXPECT_EQ(without_source->markdown, "![Map](assets/map.png)");
  EXPECT_TRUE(without_source->assets.empty());
}

TEST_F(StudyAssetsTest, RecordsFollowTheTextAndEachLinkGetsItsOwnCopy) {
  auto result = import(
      "![1](assets/photo.JPG) text\n*Source: not this one*\n![2](assets/plain)\n\n\n"
      "![3](b.gif)\n![4](b.gif)");
  ASSERT_EQ(result.assets.size(), 4u);
  // The extension is lowered from JPG to jpg; the file without one, below, gets .img and the
  // general binary type.
  EXPECT_EQ(result.assets[0].filename, result.assets[0].id + ".jpg");
  EXPECT_EQ(result.assets[0].mime, "image/jpeg");
  EXPECT_FALSE(result.assets[0].attribution);  // the image's own line goes on with text
  EXPECT_EQ(result.assets[1].filename, result.assets[1].id + ".img");
  EXPECT_EQ(result.assets[1].mime, "application/octet-stream");
  EXPECT_EQ(result.assets[2].mime, "image/gif");
  // Both links name b.gif, yet each has its own id and file, so one picture linked twice yields
  // two records.
  EXPECT_NE(result.assets[2].filename, result.assets[3].filename);
  EXPECT_EQ(result.markdown, "![1](asset://" + result.assets[0].filename +
                                 ") text\n*Source: not this one*\n![2](asset://" +
                                 result.assets[1].filename + ")\n\n\n![3](asset://" +
                                 result.assets[2].filename + ")\n![4](asset://" +
                                 result.assets[3].filename + ")");
}

// Saved without its picture, a Study would go on linking into the conversation's folder and
// lose the picture with the conversation.
TEST_F(StudyAssetsTest, APictureThatCannotBeCopiedFailsTheImportAndNamesIt) {
  // With an ordinary file at this path no folder can be made there, so the copy of map.png fails
  // on every platform.
  put(assets_, "a file where the assets folder belongs");
  auto failed =
      import_study_assets("![Map](assets/map.png) ![gone](assets/none.png)", session_, assets_);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is_io());
  EXPECT_NE(failed.error().format_message().find("assets/map.png"), std::string::npos)
      << failed.error().format_message();

  // Links to no file, or to one outside the folder, need no copy and still stay as they are.
  const std::string uncopied = "![gone](assets/none.png) ![up](../secret.png)";
  // The assets path is still a file here, so success shows that the folder is not needed when no
  // link calls for a copy.
  auto kept = import_study_assets(uncopied, session_, assets_);
  ASSERT_TRUE(kept) << kept.error().format_message();
  EXPECT_EQ(kept->markdown, uncopied);
}

// The copies made before the failure have no asset row: left behind, no sweep would find them,
// and every backup would carry them.
TEST_F(StudyAssetsTest, AFailedPictureTakesTheCopiesMadeBeforeItAlong) {
  put(session_ / "assets/big.png", std::string(4096, 'x'));
  fs::create_directories(assets_);
  Result<AssetImport> result;
  {
    // Confined to this block, so that copying works normally again before the checks run; result
    // is declared outside to outlive it.
    testing::FailingCopies failing({session_ / "assets/big.png"});
    // From the last link back: b.gif and map.png are copied before big.png fails.
    result = import_study_assets("![big](assets/big.png) ![Map](assets/map.png) ![b](b.gif)",
                                 session_, assets_);
  }
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().format_message().find("assets/big.png"), std::string::npos);
  EXPECT_EQ(testing::entry_names(assets_), std::vector<std::string>{});
}

#ifndef _WIN32
// While it lives, a file cannot grow past a few bytes, as on a full disk.
class FileSizeLimit {
 public:
  // The signal is ignored before the limit is lowered: by default SIGXFSZ ends the process, but
  // when ignored the write that goes too far just fails with an error.
  explicit FileSizeLimit(rlim_t bytes) : previous_signal_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Only the soft limit changes. The hard limit stays as it was, so the destructor may raise the
    // soft one again without special rights.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  // Undone in reverse order, so the small limit is never in force while the signal could still end
  // the process.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_signal_);
  }

 private:
  rlimit previous_{};
  void (*previous_signal_)(int);
};

TEST_F(StudyAssetsTest, ACopyCutShortLeavesNoPartOfItInTheAssetsFolder) {
  // Written before the limit applies. At 4096 bytes against a limit of 16, the copy can begin but
  // not finish.
  put(session_ / "assets/big.png", std::string(4096, 'x'));
  fs::create_directories(assets_);
  Result<AssetImport> result;
  {
    // The limit holds for the whole process, so the block ends before the checks, whose output may
    // also go to a file.
    FileSizeLimit limit(16);
    result = import_study_assets("![big](assets/big.png)", session_, assets_);
  }
  ASSERT_FALSE(result);
  EXPECT_EQ(testing::entry_names(assets_), std::vector<std::string>{});
}
#endif

// A symbolic link, or false where none can be made (the Windows runtime of this compiler makes
// none, nor does Windows without the right to).
bool make_link(const fs::path& target, const fs::path& link, bool folder) {
#ifdef _WIN32
  constexpr DWORD UNPRIVILEGED = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  // Windows fixes at creation whether a link stands for a file or a folder, so the caller has to
  // say which.
  DWORD flags = UNPRIVILEGED | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  // Some systems answer success and make nothing.
  return CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) && is_link_or_junction(link);
#else
  // The overloads with an error code report failure through ec instead of throwing, which lets the
  // caller skip the test.
  std::error_code ec;
  if (folder) {
    fs::create_directory_symlink(target, link, ec);
  } else {
    fs::create_symlink(target, link, ec);
  }
  return !ec;
#endif
}

TEST_F(StudyAssetsTest, ImportsOnlyWhatAFileLinkOrFolderLinkReallyHoldsInTheFolder) {
  put(root_ / "private/key.png", "private");
  // The first two links lead out of the session, the third stays inside it, and the fourth gives
  // the workspace a second path.
  if (!make_link(root_ / "private/key.png", session_ / "assets/key.png", false) ||
      !make_link(root_ / "private", session_ / "assets/private", true) ||
      !make_link(session_ / "assets/map.png", session_ / "alias.png", false) ||
      !make_link(root_ / "claude-workspace", root_ / "linked-workspace", true)) {
    GTEST_SKIP() << "no symbolic links can be made here";
  }
  // By their spelling both paths lie inside the session; only following the links shows that the
  // file is elsewhere.
  const std::string leaving = "![k](assets/key.png) ![p](assets/private/key.png)";
  auto refused = import(leaving);
  EXPECT_EQ(refused.markdown, leaving);
  EXPECT_TRUE(refused.assets.empty());
  EXPECT_TRUE(fs::is_empty(assets_));

  // A link that stays inside is imported, also when the folder itself is reached by a link.
  auto kept =
      import_study_assets("![a](alias.png)", root_ / "linked-workspace/sessions/s1", assets_);
  ASSERT_TRUE(kept) << kept.error().format_message();
  ASSERT_EQ(kept->assets.size(), 1u);
  EXPECT_EQ(kept->assets[0].mime, "image/png");
  // The text is that of map.png, the file alias.png leads to.
  EXPECT_EQ(read(assets_ / path_from_utf8(kept->assets[0].filename)), "assets/map.png");
}

// Extensions are given without a dot and match in either case; an unknown one falls back to the
// general binary type.
TEST(AssetMime, ByExtension) {
  EXPECT_EQ(asset_mime_type("jpeg"), "image/jpeg");
  EXPECT_EQ(asset_mime_type("WEBP"), "image/webp");
  EXPECT_EQ(asset_mime_type("svg"), "image/svg+xml");
  EXPECT_EQ(asset_mime_type("pdf"), "application/pdf");
  EXPECT_EQ(asset_mime_type("exe"), "application/octet-stream");
}

}  // namespace
}  // namespace corvanel
