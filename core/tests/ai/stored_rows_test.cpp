/*
 * Checks how database rows become Ask sessions, studies and assets. Rows are inserted with plain
 * SQL, then read through the column lists or query that the readers are paired with, so a column
 * list and its reader that disagree on order show up here. NULL in an optional column becomes an
 * empty optional, while a damaged value makes the read fail with a database error.
 */
#include "ai/stored_rows.h"

#include <gtest/gtest.h>

#include "db_test_support.h"

namespace corvanel {
namespace {

class StoredRows : public testing::StoreTest {
 protected:
  // T appears only in the return type, so callers must name it, while Read is deduced. A statement
  // that can't be prepared returns its error through the same Result as a bad row.
  template <typename T, typename Read>
  Result<T> first_row(const std::string& sql, Read read) {
    return store_->read([&](Connection& c) -> Result<T> {
      auto statement = c.prepare(sql);
      if (!statement) return fail(std::move(statement.error()));
      return statement->single_row(read);
    });
  }
};

TEST_F(StoredRows, AskSessionsWithAndWithoutOptionalColumns) {
  // Two rows are damaged in different ways. s3 holds a blob, which SQLite doesn't convert in a
  // text column, so it is refused although its byte would be the character 5. s4 holds real text
  // that isn't valid UTF-8: C3 opens a two-byte character, but 28 can't continue one.
  exec("INSERT INTO ask_session VALUES ('s1', NULL, NULL, '2026-01-01', '2026-01-02');"
       "INSERT INTO ask_session VALUES ('s2', 'c', 'Title', '2026-01-03', '2026-01-04');"
       "INSERT INTO ask_session VALUES ('s3', x'35', 'T', '2026-01-03', '2026-01-04');"
       "INSERT INTO ask_session VALUES ('s4', NULL, CAST(x'C328' AS TEXT), 'a', 'b');");
  auto sql = [](const char* id) {
    return "SELECT " + std::string(ASK_SESSION_COLUMNS) + " FROM ask_session WHERE id = '" + id + "'";
  };
  auto bare = first_row<AskSession>(sql("s1"), ask_session_from_row);
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, (AskSession{"s1", std::nullopt, std::nullopt, "2026-01-01", "2026-01-02"}));
  auto full = first_row<AskSession>(sql("s2"), ask_session_from_row);
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, (AskSession{"s2", "c", "Title", "2026-01-03", "2026-01-04"}));
  for (const char* damaged : {"s3", "s4"}) {
    auto row = first_row<AskSession>(sql(damaged), ask_session_from_row);
    ASSERT_FALSE(row) << damaged;
    EXPECT_TRUE(row.error().is_database()) << damaged;
  }
}

TEST_F(StoredRows, StudyWrittenWithDefaults) {
  // The insert leaves out the notes, the tags and the source session. They come back as an empty
  // text, an empty JSON array and no value, so later code can parse the tags without a special
  // case.
  exec("INSERT INTO study (id, title, question, answerMarkdown, createdAt, updatedAt) "
       "VALUES ('st', 'T', 'Q', 'A', 'c', 'u')");
  auto study = first_row<Study>(
      "SELECT " + std::string(STUDY_COLUMNS) + " FROM study WHERE id = 'st'", study_from_row);
  ASSERT_TRUE(study);
  EXPECT_EQ(study->userNotesMarkdown, "");
  EXPECT_EQ(study->tags, "[]");
  EXPECT_EQ(study->sourceSessionId, std::nullopt);
}

TEST_F(StoredRows, OrphanAssetsStepOneAtATime) {
  // The asset is linked to a study through study_asset, so the first search must find nothing. The
  // one added later has no link and is the single orphan.
  exec("INSERT INTO study (id, title, question, answerMarkdown, createdAt, updatedAt) "
       "VALUES ('st', 'T', 'Q', 'A', 'c', 'u');"
       "INSERT INTO asset VALUES ('used', 'u.png', 'image/png', NULL, NULL, 'c');"
       "INSERT INTO study_asset VALUES ('st', 'used');");
  auto orphans = [&] {
    return store_->read([&](Connection& c) -> Result<std::vector<AssetRecord>> {
      auto statement = c.prepare(ORPHAN_ASSETS_SQL);
      if (!statement) return fail(std::move(statement.error()));
      std::vector<AssetRecord> found;
      while (true) {
        // Each call moves on by one row and has three outcomes: an error, an empty optional after
        // the last row, or a record. The Result must be checked before the optional inside it,
        // hence the two dereferences when the record is moved out.
        auto next = asset_from_row(*statement);
        if (!next) return fail(std::move(next.error()));
        if (!*next) return found;
        found.push_back(std::move(**next));
      }
    });
  };
  auto none = orphans();
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  exec("INSERT INTO asset VALUES ('free', 'f.png', 'image/png', 'https://x', 'Ann', 'c')");
  auto one = orphans();
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, (std::vector<AssetRecord>{{"free", "f.png", "image/png", "https://x", "Ann", "c"}}));
}

TEST(StoredRowsText, TextOrQuestionMark) {
  // Only a missing value becomes a question mark; an empty text is a value and stays empty.
  EXPECT_EQ(text_or_question_mark(std::nullopt), "?");
  EXPECT_EQ(text_or_question_mark("1"), "1");
  EXPECT_EQ(text_or_question_mark(""), "");
}

}  // namespace
}  // namespace corvanel
