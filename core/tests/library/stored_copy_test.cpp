/*
 * Checks that a relative path from a version's record becomes a file path only if it leads to
 * something below the epubs folder. One test judges the spelling of the path, the other a link on
 * disk whose spelling is fine but whose target lies elsewhere.
 */
#include "library/stored_copy.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support.h"

namespace corvanel {
namespace {

TEST(StoredCopy, OnlyPathsInsideTheEpubsFolderAreUsed) {
  testing::TempDir root;
  DataFolder folder{root.path()};
  struct Case {
    std::string relative;
    bool inside;
  };
  // The explicit length 15 (9 + 1 + 5) keeps the NUL inside the string; without it the case would
  // shrink to epubs/web, which is accepted.
  const Case cases[] = {
      {"epubs/web.epub", true},
      {"epubs/sub/web.epub", true},
      {"epubs/web", true},
      {"epubs", false},
      {"epubs/", false},
      {"epubs/../library.sqlite", false},
      {"epubs/./web.epub", false},
      {"../epubs/web.epub", false},
      {"library.sqlite", false},
      {"logs/app.log", false},
      {"/etc/passwd", false},
      {"epubs/C:web.epub", false},
      {"epubs/web.epub:stream", false},
      {std::string("epubs/web\0.epub", 15), false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto path = stored_copy_path(folder, c.relative);
    EXPECT_EQ(path.has_value(), c.inside) << c.relative;
    // No file is created in this test, so an accepted path need not exist.
    if (path) EXPECT_EQ(*path, root.path() / path_from_utf8(c.relative));
  }
  EXPECT_FALSE(stored_copy_path(folder, path_to_utf8(root.path() / "epubs" / "web.epub")))
      << "absolute paths are refused even when they lead inside";
}

TEST(StoredCopy, LinkOutOfTheEpubsFolderIsRefused) {
  testing::TempDir root, elsewhere;
  std::filesystem::create_directories(root.path() / "epubs");
  std::ofstream(elsewhere / "victim.epub") << "x";
  std::error_code error;
  std::filesystem::create_symlink(elsewhere / "victim.epub", root.path() / "epubs" / "web.epub",
                                  error);
  // Some systems or accounts can't create links, which says nothing about the check itself.
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  EXPECT_FALSE(stored_copy_path(DataFolder{root.path()}, "epubs/web.epub"));
}

}  // namespace
}  // namespace corvanel
