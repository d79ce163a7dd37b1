#include "util/file_system.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

// Wine makes no reparse points, so the Windows rule is checked by its tags. Counting every
// reparse point as a link left files kept online by a sync client out of backups.
TEST(FileSystem, OnlyReparsePointsThatStandForAnotherNameAreLinks) {
  struct Case {
    std::uint32_t tag;
    bool link;
    const char* what;
  };
  const Case cases[] = {
      {0xA000000C, true, "symbolic link"},
      {0xA0000003, true, "junction or mount point"},
      {0xA000001D, true, "WSL symbolic link"},
      {0, true, "tag unreadable"},
      {0x9000001A, false, "cloud file"},
      {0x9000601A, false, "cloud file of another provider"},
      {0x80000013, false, "deduplicated file"},
      {0x80000017, false, "compressed system file"},
  };
  for (const Case& c : cases) EXPECT_EQ(is_link_reparse_tag(c.tag), c.link) << c.what;
}

}  // namespace
}  // namespace corvanel
