// Windows only: a target held open without delete sharing cannot be renamed over.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include "test_support.h"
#include "util/data_folder.h"

namespace corvanel {
namespace {

TEST(AtomicWriteWinTest, AHeldTargetIsReportedAndKeptWhole) {
  testing::TempDir dir;
  auto target = dir / "held.txt";
  ASSERT_TRUE(write_file(target, "the earlier content"));
  // Open as an editor or a virus scanner might: others may read and write, not delete or rename.
  HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto status = write_file_atomically(target, "new");
  CloseHandle(held);
  ASSERT_FALSE(status) << "a write in place could be cut short half way";
  EXPECT_TRUE(status.error().is_io());
  EXPECT_EQ(read_file(target).value_or(""), "the earlier content");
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
