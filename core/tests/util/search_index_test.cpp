#include "util/search_index.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "db_test_support.h"
#include "test_support.h"
#include "util/sqlite.h"

namespace corvanel {
namespace {

using testing::exec_or_fail;

// Registering the tokenizer reads the schema. While another program holds the file (setting up
// the same new library), opening waits for it as any statement would, instead of failing busy.
TEST(SearchIndexTest, OpeningWaitsForAnotherProgramHoldingTheFile) {
  testing::TempDir dir;
  auto holder = Connection::open(dir / "shared.sqlite");
  ASSERT_TRUE(holder);
  exec_or_fail(*holder, "CREATE TABLE t (k TEXT)");
  exec_or_fail(*holder, "BEGIN EXCLUSIVE");
  exec_or_fail(*holder, "INSERT INTO t VALUES ('held')");
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    exec_or_fail(*holder, "COMMIT");
  });
  auto other = Connection::open(dir / "shared.sqlite");
  release.join();
  ASSERT_TRUE(other) << other.error().format_message();
  EXPECT_TRUE(other->exec("CREATE VIRTUAL TABLE f USING fts5(text, tokenize='fold_ligatures')"));
}

TEST(SearchIndexTest, FoldsOnlyTheTwoLigaturesInEitherCase) {
  EXPECT_EQ(fold_ligatures("C\xC3\xA6sar \xC3\x86SOP man\xC5\x93uvre \xC5\x92"),
            "Caesar AESOP manoeuvre OE");
  // Other letters with the same lead bytes stay: é (C3 A9), ő (C5 91), and a lone lead byte.
  EXPECT_EQ(fold_ligatures("\xC3\xA9\xC5\x91\xC3"), "\xC3\xA9\xC5\x91\xC3");
}

}  // namespace
}  // namespace corvanel
