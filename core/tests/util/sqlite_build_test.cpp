// The one SQLite of both builds: the version we pin, thread-safe, with FTS5 and unicode61.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> query_column(sqlite3* db, const char* sql) {
  std::vector<std::string> rows;
  sqlite3_stmt* stmt = nullptr;
  // A failed prepare leaves stmt null; stepping it then returns an error code, so the loop is
  // skipped, and finalizing null does nothing.
  EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    // The text is copied at once because SQLite's pointer lasts only until the next step or
    // finalize. Queries must not yield NULL, which would come back as a null pointer.
    rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  }
  sqlite3_finalize(stmt);
  return rows;
}

TEST(SqliteBuildTest, PinnedVersionThreadSafeWithFts5) {
  EXPECT_STREQ(sqlite3_libversion(), "3.50.4");
  // 1 stands for serialized mode, in which threads may share a connection.
  EXPECT_EQ(sqlite3_threadsafe(), 1);
  EXPECT_EQ(sqlite3_compileoption_used("ENABLE_FTS5"), 1);
}

TEST(SqliteBuildTest, Unicode61RemovesDiacritics) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE VIRTUAL TABLE t USING fts5(text, tokenize = 'unicode61 "
                         "remove_diacritics 2');"
                         "INSERT INTO t(text) VALUES ('Él creó los cielos'), ('En el principio');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(query_column(db, "SELECT text FROM t WHERE t MATCH 'creo'"),
            std::vector<std::string>{"Él creó los cielos"});
  // Both rows match: folding removes case and accents, so Él and El are the same term.
  EXPECT_EQ(query_column(db, "SELECT text FROM t WHERE t MATCH 'EL' ORDER BY rowid").size(), 2u);
  sqlite3_close(db);
}

}  // namespace
