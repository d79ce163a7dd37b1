/*
 * Covers where update files live on disk and how that folder is kept tidy, using real files under
 * a temporary root. The first test shows that the location depends on both the data folder passed
 * in and the environment at the moment of the call. The others lay out files, run one cleanup, log
 * or probe function, and compare what is left by sorted name. Checking the complete listing
 * catches a file wrongly removed as well as one wrongly kept.
 */
#include "upkeep/update_folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "test_support.h"
#include "util/data_folder.h"
#include "util/file.h"
#include "util/platform.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// A failed ASSERT in this void helper returns from the helper alone, so the calling test carries
// on.
void touch(const fs::path& path, std::string_view text = "x") {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(write_file(path, text));
}

std::vector<std::string> names_at(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(path_to_utf8(entry.path().filename()));
  }
  // Directory iteration has no fixed order. The sort goes by byte value, so upper-case names come
  // before lower-case ones in the expected lists.
  std::ranges::sort(names);
  return names;
}

TEST(UpdatesFolder, FollowsTheDataFolderSetting) {
  TempDir root;
  fs::path local = root / "local";
  ScopedEnv env;
  env.set("LOCALAPPDATA", path_to_utf8(local)).set("APPDATA", path_to_utf8(root / "roaming"));

  env.set("CORVANEL_DATA_DIR", path_to_utf8(root / "data"));
  EXPECT_EQ(updates_folder(root / "data"), root / "data" / "updates");

  // Blanks only count as not set: the default data folder keeps its updates under LOCALAPPDATA.
  env.set("CORVANEL_DATA_DIR", "  \t");
  fs::path default_data = resolve_data_folder().path;
  EXPECT_EQ(updates_folder(default_data), local / "Corvanel" / "updates");
  EXPECT_EQ(install_failed_marker_path(default_data),
            local / "Corvanel" / "updates" / "install-failed.txt");
  // Another data folder, or no LOCALAPPDATA, keeps them in the data folder.
  EXPECT_EQ(updates_folder(root / "other"), root / "other" / "updates");
  // The environment is read on each call: the same default path that gave a folder under
  // LOCALAPPDATA above now gives one inside itself. An empty value acts like an unset one.
  env.set("LOCALAPPDATA", "");
  EXPECT_EQ(updates_folder(default_data), default_data / "updates");
  env.unset("LOCALAPPDATA");
  EXPECT_EQ(updates_folder(default_data), default_data / "updates");
}

TEST(UpdatesFolder, ClearingKeepsOnlyBackupsWithItsContents) {
  TempDir root;
  fs::path updates = root / "updates";
  touch(updates / "backups" / "pre-1.1.0.sqlite");
  touch(updates / "stage-1.2.0" / "corvanel.exe");
  touch(updates / "update.zip");
  clear_updates_folder(updates);
  EXPECT_EQ(names_at(updates), std::vector<std::string>{"backups"});
  EXPECT_EQ(names_at(updates / "backups"), std::vector<std::string>{"pre-1.1.0.sqlite"});
  // The name is matched exactly, also where the file system ignores case.
  touch(root / "other" / "Backups" / "pre-1.0.sqlite");
  // "Backups" differs from "backups" only in its capital, so it goes together with the copy inside
  // it.
  clear_updates_folder(root / "other");
  EXPECT_TRUE(names_at(root / "other").empty());
  clear_updates_folder(root / "missing");  // nothing to do, no failure
}

TEST(UpdatesFolder, ClearingRemovesALinkWithoutEmptyingItsTarget) {
  TempDir root;
  touch(root / "precious" / "keep.txt");
  fs::create_directories(root / "updates");
  std::error_code ec;
  fs::create_directory_symlink(root / "precious", root / "updates" / "link", ec);
  // Creating a folder link can need rights the system doesn't grant, so a refusal skips the test
  // instead of failing it.
  if (ec) GTEST_SKIP() << "no folder links here: " << ec.message();
  clear_updates_folder(root / "updates");
  EXPECT_TRUE(names_at(root / "updates").empty());
  EXPECT_TRUE(fs::exists(root / "precious" / "keep.txt"));
}

TEST(UpdatesFolder, PruningKeepsTheTwoNewestPreUpdateCopies) {
  TempDir root;
  auto now = fs::file_time_type::clock::now();
  // Sets each age explicitly against one clock reading. Files written moments apart could
  // otherwise share a time and leave their order open.
  auto copy = [&](const std::string& name, int hours_old) {
    touch(root / name);
    fs::last_write_time(root / name, now - std::chrono::hours(hours_old));
  };
  copy("pre-1.0.0.sqlite", 30);
  copy("pre-1.1.0.sqlite", 20);
  copy("pre-1.2.0.sqlite", 10);
  // At 90 hours this is the oldest file, yet it stays because the lower-case prefix doesn't match.
  // library.sqlite stays too, and neither uses up one of the two places.
  copy("PRE-0.9.sqlite", 90);
  copy("library.sqlite", 50);
  prune_pre_update_backups(root.path());
  // Of the three matching copies, aged 30, 20 and 10 hours, only the 30-hour one goes.
  EXPECT_EQ(names_at(root.path()),
            (std::vector<std::string>{"PRE-0.9.sqlite", "library.sqlite", "pre-1.1.0.sqlite",
                                      "pre-1.2.0.sqlite"}));
  prune_pre_update_backups(root.path());  // two left: nothing more goes
  EXPECT_EQ(names_at(root.path()).size(), 4u);
}

TEST(UpdateLog, AppendsTimestampedLinesAndCreatesTheLogsFolder) {
  TempDir root;
  append_update_log(root.path(), "Downloading 1.2.0");
  append_update_log(root.path(), "Ready");
  auto text = read_file(update_log_path(root.path()));
  ASSERT_TRUE(text);
  auto first_end = text->find('\n');
  ASSERT_NE(first_end, std::string::npos);
  // Only the end of the timestamp, its "Z", is compared, since the time itself changes from run to
  // run.
  EXPECT_TRUE(text->substr(0, first_end).ends_with("Z Downloading 1.2.0")) << *text;
  EXPECT_TRUE(text->ends_with("Z Ready\n")) << *text;
}

TEST(UpdateFiles, OldProgramPathAndWriteProbe) {
  EXPECT_EQ(old_program_path(fs::path("dir") / "corvanel.exe"),
            fs::path("dir") / "corvanel.exe.old");
  TempDir root;
  EXPECT_TRUE(folder_is_writable(root.path()));
  // The probe must leave no file of its own behind, and below it must not create the folder it is
  // asked about.
  EXPECT_TRUE(names_at(root.path()).empty());
  EXPECT_FALSE(folder_is_writable(root / "missing"));
  EXPECT_FALSE(fs::exists(root / "missing"));
}

TEST(UpdateFiles, SanitizeMapsEachDisallowedCharacterToOneUnderscore) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"1.2.0", "1.2.0"},
      {"1.2 beta/x_\xC3\xA9", "1.2_beta_x__"},
      {"..\\CON:", ".._CON_"},
      {"v-1.\xF0\x9F\x98\x80", "v-1._"},
  };
  // A character counts once however many bytes it has: the two bytes of \xC3\xA9 and the four of
  // the last case each become a single underscore.
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace corvanel
