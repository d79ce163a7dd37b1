/*
 * Drives download_and_stage_update through a fake fetcher and a temporary folder, then checks both
 * the returned variant and what is left on the disk. The fixture registers archive bytes under one
 * URL and gets back a release describing them. Each test then bends the archive, the release, the
 * fetch or the disk writes before running the download. A success yields a ReadyUpdate with its
 * paths and hash, a failure yields an error text, and the failure tests also look for leftover
 * folders. The last test feeds read_pe_machine hand-cut program headers directly.
 */
#include "upkeep/update_download.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "library_test_support.h"
#include "test_support.h"
#include "upkeep/feed_url.h"
#include "upkeep/update_folders.h"
#include "upkeep/update_test_support.h"
#include "util/platform.h"
#include "util/sha256.h"
#include "util/zip.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::FakeFetcher;
using testing::TempDir;
using testing::pe_program;
using testing::zip_of;

constexpr const char* URL = "https://updates.example/corvanel/Corvanel-1.2.0.zip";

struct Staging : ::testing::Test {
  // Must stay the first member: updates and stage are built from it, and members are initialized
  // in declaration order.
  TempDir root;
  FakeFetcher fetcher;
  fs::path updates = root / "updates";
  // Matches the version in the releases that release_of returns, so a test that uses another
  // version can't compare against this path.
  fs::path stage = updates / "1.2.0";

  // Also makes the fetcher serve the bytes at URL. A later call replaces them, so a release made
  // earlier would then be answered with the newer bytes.
  UpdateRelease release_of(const std::string& bytes) {
    return testing::release_serving(fetcher, URL, bytes);
  }
  UpdateDownloadResult run(const UpdateRelease& release) {
    return download_and_stage_update(fetcher, UpdateDownloadJob{updates, release, true});
  }
  // The placeholder for a staged result lets a test compare texts directly: an unexpected success
  // shows up as a mismatch instead of a bad variant access.
  std::string error_of(const UpdateDownloadResult& result) {
    auto* text = std::get_if<std::string>(&result);
    return text ? *text : "(staged)";
  }
};

TEST_F(Staging, TheOneProgramBecomesCorvanelExe) {
  std::string program = pe_program(PE_MACHINE_X64);
  // A leftover of an earlier attempt must not survive: every download starts from an empty folder.
  fs::create_directories(stage);
  ASSERT_TRUE(write_file(stage / "leftover.txt", "old"));
  // The program sits in a subfolder, has another name and an upper-case extension, yet must be
  // found and end up as Corvanel.exe directly in the stage folder.
  auto result = run(release_of(zip_of({{"readme.txt", "hi"}, {"bin/CorvanelSetup.EXE", program}})));
  auto* ready = std::get_if<ReadyUpdate>(&result);
  ASSERT_TRUE(ready) << error_of(result);
  EXPECT_EQ(ready->stage_folder, stage);
  EXPECT_EQ(ready->download_file, stage / "Corvanel-1.2.0.zip");
  EXPECT_EQ(ready->staged_program, stage / "Corvanel.exe");
  EXPECT_EQ(ready->staged_sha256, sha256_hex(program));
  EXPECT_EQ(read_file(ready->staged_program).value_or(""), program);
  EXPECT_FALSE(fs::exists(stage / "Corvanel.exe.part"));
  EXPECT_FALSE(fs::exists(stage / "leftover.txt"));
}

// Installing moves the staged program over the running one, so it must be on the disk first.
TEST_F(Staging, AProgramThatCanNotBeFlushedIsNotStaged) {
  auto release = release_of(zip_of({{"Corvanel.exe", pe_program(PE_MACHINE_X64)}}));
  testing::FailingWrites failing(WriteStep::Flush);
  auto result = run(release);
  EXPECT_EQ(error_of(result), "The program couldn't be written to the disk.");
  EXPECT_FALSE(fs::exists(stage));
}

TEST_F(Staging, CountsOnlyFilesNamedLikeProgramsAndRemovesTheFolderOnFailure) {
  std::string program = pe_program(PE_MACHINE_X64);
  struct Case {
    std::vector<testing::ZipItem> items;
    std::string error;
  };
  // The counting cases cover a folder entry whose name ends in .exe/, two real programs, and an
  // entry with Unix mode 0120777, which is a symbolic link and so counts as none. The last two
  // hold exactly one program by name and fail only when its header is examined.
  std::vector<Case> cases = {
      {{{"readme.txt", "x"}, {"tools.exe/", ""}}, "The update should contain one program, but it has 0."},
      {{{"Corvanel.exe", program}, {"Setup.exe", program}},
       "The update should contain one program, but it has 2."},
      {{{"link.exe", "Corvanel.exe", 0120777}}, "The update should contain one program, but it has 0."},
      {{{"Corvanel.exe", pe_program(0xaa64)}}, "The update is for another processor (machine 0xaa64)."},
      {{{"Corvanel.exe", "MZ not really a program"}}, "The update doesn't contain a valid program."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(run(release_of(zip_of(c.items)))), c.error);
    EXPECT_FALSE(fs::exists(stage)) << c.error;
  }
}

TEST_F(Staging, ADownloadThatFailsItsChecksIsNeverUnpacked) {
  std::string archive = zip_of({{"Corvanel.exe", pe_program(PE_MACHINE_X64)}});
  UpdateRelease wrong_size = release_of(archive);
  // One byte more than is served, while the hash still fits, so only the size check can refuse
  // this release. The next one keeps the right size and breaks only the hash.
  wrong_size.files["x64"].size += 1;
  UpdateRelease wrong_hash = release_of(archive);
  wrong_hash.files["x64"].sha256 = std::string(64, '0');
  for (const UpdateRelease& release : {wrong_size, wrong_hash}) {
    auto result = run(release);
    EXPECT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_FALSE(fs::exists(stage));
  }
  // Not a ZIP at all, and a fetch that fails.
  EXPECT_TRUE(error_of(run(release_of("not a zip"))).starts_with("The update couldn't be unzipped. "));
  fetcher.fail(URL, CoreError::message("The server answered HTTP 500 for x"));
  // The fetch error must come through unchanged. The wrong size in this release plays no part,
  // because no bytes arrive to be measured.
  EXPECT_EQ(error_of(run(wrong_size)), "The server answered HTTP 500 for x");
  EXPECT_FALSE(fs::exists(stage));
}

TEST_F(Staging, NoX64BuildCreatesNoFolder) {
  UpdateRelease release = release_of("irrelevant");
  release.files.clear();
  release.files["arm64"] = FeedFile{URL, 1, std::string(64, '0')};
  EXPECT_EQ(error_of(run(release)), "The update has no x64 build.");
  // Even the parent folder must be absent, so the build has to be looked up before anything is
  // created on the disk.
  EXPECT_FALSE(fs::exists(updates));
}

TEST_F(Staging, AnUnsafeFileNameStaysInsideTheStageFolder) {
  std::string archive = zip_of({{"Corvanel.exe", pe_program(PE_MACHINE_X64)}});
  // Decoded, the last segment reads ../../evil.zip. From updates/1.2.0 that climbs two levels to
  // the root, which is where the final check looks for the file.
  const std::string url = "https://updates.example/x/..%2F..%2Fevil.zip";
  fetcher.serve(url, archive);
  UpdateRelease release{"1.2.0", {}, "", {{"x64", FeedFile{url, archive.size(), sha256_hex(archive)}}}};
  auto result = run(release);
  auto* ready = std::get_if<ReadyUpdate>(&result);
  ASSERT_TRUE(ready) << error_of(result);
  EXPECT_EQ(ready->download_file.parent_path(), stage);
  EXPECT_FALSE(fs::exists(root / "evil.zip"));
}

// A file URL is read only up to the size the feed declares: a larger file is refused unread.
TEST_F(Staging, AFileLargerThanTheFeedSaysIsNeverReadWhole) {
  std::string archive = zip_of({{"Corvanel.exe", pe_program(PE_MACHINE_X64)}});
  fs::path served = root / "served" / "Corvanel-1.2.0.zip";
  fs::create_directories(served.parent_path());
  // The served file is the valid archive plus 4096 zero bytes, while the release declares the size
  // and hash of the archive alone. The expected message names the size limit, so the refusal must
  // come before any hash comparison.
  ASSERT_TRUE(write_file(served, archive + std::string(4096, '\0')));
  const std::string url = file_url_from_path(path_to_utf8(served));
  UpdateRelease release{
      "1.2.0", {}, "", {{"x64", FeedFile{url, archive.size(), sha256_hex(archive)}}}};
  EXPECT_EQ(error_of(run(release)),
            fmt::format("The download of {} was stopped: it is larger than the limit of {} bytes",
                        url, archive.size()));
  EXPECT_FALSE(fs::exists(stage));
}

// The version names a folder: whatever the feed says, it stays one plain folder inside the
// updates folder, and a failure removes nothing outside it.
TEST_F(Staging, TheVersionCanNotLeadTheStageFolderOutOfTheUpdatesFolder) {
  fs::create_directories(root / "victim");
  ASSERT_TRUE(write_file(root / "victim" / "keep.txt", "keep"));
  std::string archive = zip_of({{"Corvanel.exe", pe_program(PE_MACHINE_X64)}});
  // Joined to the updates folder, the first and third resolve to root/victim; the second does so
  // where a backslash separates folders. Since staging empties its folder first, following one of
  // them would delete keep.txt.
  for (const std::string version : {"../victim", "..\\victim", "1.2.0/../../victim"}) {
    SCOPED_TRACE(version);
    auto result = run(testing::release_serving(fetcher, URL, archive, version));
    auto* ready = std::get_if<ReadyUpdate>(&result);
    ASSERT_TRUE(ready) << error_of(result);
    EXPECT_EQ(ready->stage_folder.parent_path(), updates);
    EXPECT_EQ(read_file(root / "victim" / "keep.txt"), "keep");
    EXPECT_FALSE(fs::exists(root / "victim" / "Corvanel.exe"));
  }
}

TEST(ReadPeMachine, ReadsTheHeaderOrNothing) {
  TempDir root;
  std::string good = pe_program(0x8664);
  std::string far_header = good;  // header offset pointing past what was read
  // Bytes 60 to 63 hold the header offset, lowest byte first, so f0 0f gives 0x0ff0, or 4080,
  // instead of 0x80.
  far_header[60] = '\xf0';
  far_header[61] = '\x0f';
  std::string bad_signature = good;
  bad_signature[0x80 + 2] = 'X';
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::uint16_t> machine;
  };
  // The lengths probe the exact limits. 63 bytes cut the offset field short by one. With the
  // header at 0x80, four signature bytes and two machine bytes are needed, so 0x80 + 5 fails and
  // 0x80 + 6 is just enough.
  std::vector<Case> cases = {
      {"x64", good, 0x8664},
      {"arm64", pe_program(0xaa64), 0xaa64},
      {"short", good.substr(0, 63), std::nullopt},
      {"no MZ", "ZM" + good.substr(2), std::nullopt},
      {"header beyond the read", far_header, std::nullopt},
      {"header cut off", good.substr(0, 0x80 + 5), std::nullopt},
      {"header just fits", good.substr(0, 0x80 + 6), 0x8664},
      {"not PE\\0\\0", bad_signature, std::nullopt},
  };
  for (const Case& c : cases) {
    fs::path file = root / "f.exe";
    ASSERT_TRUE(write_file(file, c.bytes));
    EXPECT_EQ(read_pe_machine(file), c.machine) << c.name;
  }
  EXPECT_EQ(read_pe_machine(root / "missing.exe"), std::nullopt);
  // A folder can't be read as a program, and like the missing file it must give no value.
  EXPECT_EQ(read_pe_machine(root.path()), std::nullopt);
}

}  // namespace
}  // namespace corvanel
