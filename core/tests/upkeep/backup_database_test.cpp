/*
 * Checks the guarded connection through which a backup's database is opened, since its schema and
 * triggers come from a file. The first test builds a database on a plain connection, closes it and
 * shows what the guarded one refuses. The second gives the guard a small limit and runs a query
 * that exceeds it.
 */
#include "upkeep/backup_database.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace corvanel {
namespace {

using testing::TempDir;

// What plain SQL and a backup's own trigger can do on a plain connection, and what the guarded
// one refuses. Removing the defensive mode or the untrusted schema fails one of the two halves.
TEST(BackupDatabase, ItsSchemaCanNeitherBeRewrittenNorReachAnUnsafeVirtualTable) {
  TempDir dir;
  auto path = dir / "library.sqlite";
  const std::string_view rewrite =
      "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = 'CREATE TABLE t(y)' "
      "WHERE name = 't'; PRAGMA writable_schema = OFF;";
  {
    // The inner block closes this connection before the guarded one opens the same file.
    auto plain = Connection::open(path);
    ASSERT_TRUE(plain);
    ASSERT_TRUE(
        plain->exec("CREATE TABLE t(x); CREATE TABLE seen(name); "
                    "CREATE TRIGGER looks_around AFTER INSERT ON t BEGIN "
                    "INSERT INTO seen SELECT name FROM pragma_table_list; END;"));
    // The trigger works here, so its later refusal comes from the guard and not from faulty SQL.
    EXPECT_TRUE(plain->exec("INSERT INTO t VALUES ('grace');"));
  }

  auto guarded = BackupDatabase::open(path);
  ASSERT_TRUE(guarded) << guarded.error().format_message();
  auto rewritten = guarded->connection().exec(rewrite);
  ASSERT_FALSE(rewritten);
  EXPECT_NE(rewritten.error().format_message().find("may not be modified"), std::string::npos)
      << rewritten.error().format_message();
  auto triggered = guarded->connection().exec("INSERT INTO t VALUES ('mercy');");
  ASSERT_FALSE(triggered);
  EXPECT_NE(triggered.error().format_message().find("unsafe use of virtual table"),
            std::string::npos)
      << triggered.error().format_message();
  // Refused statements must not look like a used-up limit, which callers can tell apart through
  // this flag.
  EXPECT_FALSE(guarded->limit_reached());
}

TEST(BackupDatabase, ALoopingStatementStopsAtTheLimitAndSaysSo) {
  TempDir dir;
  auto guarded = BackupDatabase::open(dir / "library.sqlite", 1'000'000);
  ASSERT_TRUE(guarded);
  // Counting ten million generated rows goes well past the limit of one million, yet the query
  // would end by itself if the guard failed.
  auto looped = guarded->connection().exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000000) "
      "SELECT count(*) FROM n;");
  EXPECT_FALSE(looped);
  EXPECT_TRUE(guarded->limit_reached());
}

}  // namespace
}  // namespace corvanel
