// Windows only: a target held open without delete sharing cannot be renamed over.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include "test_support.h"
#include "util/data_folder.h"

namespace corvanel {
namespace {

TEST(AtomicWriteWinTest, HeldTargetFallsBackToDirectWrite) {
  testing::TempDir dir;
  auto target = dir / "held.txt";
  ASSERT_TRUE(write_file(target, "old"));
  HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(write_file(dir / "other.txt", "x"));
  // Windows refuses to rename over a file opened without FILE_SHARE_DELETE; this is what makes
  // the fallback necessary.
  EXPECT_FALSE(replace_file(dir / "other.txt", target));
  std::filesystem::remove(dir / "other.txt");
  auto status = write_file_atomically(target, "new");
  CloseHandle(held);
  ASSERT_TRUE(status) << status.error().format_message();
  EXPECT_EQ(read_file(target).value(), "new");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1) << "the temporary file is removed after the failed rename";
}

}  // namespace
}  // namespace corvanel
#endif
