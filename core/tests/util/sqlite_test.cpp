/*
 * Pins down the SQLite wrapper: values bound and read back with strict types, errors that carry a
 * code and a message, row iteration, and transactions. Work runs from a Connection to a Statement,
 * which is bound, stepped and then read column by column; run, exec and in_transaction cover the
 * shorter paths. Failures come back as CoreError values, with SQLite's own codes or with
 * DB_LAYER_ERROR when the wrapper itself refuses. Each test opens its own database, in memory
 * except where two connections must share a file.
 */
#include "util/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>

#include "db_test_support.h"
#include "test_support.h"

namespace corvanel {
namespace {

using testing::exec_or_fail;
using testing::query_texts;

Connection memory_db() {
  auto connection = Connection::open_memory();
  EXPECT_TRUE(connection);
  return std::move(*connection);
}

std::string error_text(const CoreError& error) {
  return error.format_message();
}

int error_code(const CoreError& error) {
  // Only for database errors: std::get throws if the CoreError holds another alternative.
  return std::get<CoreError::Database>(error.value).code;
}

TEST(SqliteTest, ValuesRoundTripAndReadsAreStrict) {
  Connection db = memory_db();
  // The explicit length keeps the NUL and the x after it; without it the string would end at the
  // NUL and the round trip would prove nothing about embedded zeros.
  const std::string text_with_nul("\xC3\xA9\0x", 4);
  const std::string blob("\0\1", 2);
  auto statement = db.prepare("SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7");
  ASSERT_TRUE(statement);
  // A default string_view has a null data pointer, yet must bind as empty text; NULL comes only
  // from Null and the absent optional.
  ASSERT_TRUE(statement->bind_all(text_with_nul, std::string_view(),
                                  std::numeric_limits<std::int64_t>::min(), 2.5, Null{}, Blob{blob},
                                  std::optional<std::string>()));
  ASSERT_TRUE(statement->step().value());

  EXPECT_EQ(statement->column_text(0).value(), text_with_nul);
  EXPECT_EQ(statement->column_text(1).value(), "") << "an empty text is text, not NULL";
  EXPECT_FALSE(statement->column_is_null(1));
  EXPECT_EQ(statement->column_int64(2).value(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(statement->column_double(3).value(), 2.5);
  EXPECT_EQ(statement->column_double(2).value(), -9223372036854775808.0) << "integers widen";
  EXPECT_EQ(statement->column_optional_text(4).value(), std::nullopt);
  EXPECT_EQ(statement->column_optional_int64(4).value(), std::nullopt);
  EXPECT_EQ(statement->column_blob(5).value(), blob);
  EXPECT_TRUE(statement->column_is_null(6)) << "an absent optional binds NULL";

  // Generic because the column readers have different result types. A read that succeeds gives
  // "read", so it fails the comparison instead of passing unseen.
  auto wrong = [&](auto result) {
    return result ? std::string("read") : error_text(result.error());
  };
  EXPECT_EQ(wrong(statement->column_text(2)),
            "Database error: column 2 (?3) holds an integer, not text");
  EXPECT_EQ(wrong(statement->column_int64(3)),
            "Database error: column 3 (?4) holds a floating-point number, not an integer");
  EXPECT_EQ(wrong(statement->column_text(4)), "Database error: column 4 (?5) holds NULL, not text");
  EXPECT_EQ(wrong(statement->column_text(5)),
            "Database error: column 5 (?6) holds a blob, not text");
  EXPECT_EQ(wrong(statement->column_double(0)),
            "Database error: column 0 (?1) holds text, not a floating-point number");
  EXPECT_EQ(wrong(statement->column_text(7)), "Database error: no result column 7");
  EXPECT_EQ(error_code(statement->column_text(2).error()), DB_LAYER_ERROR);

  // The query has one row, so the second step reports false, and from then on column reads are
  // refused.
  EXPECT_FALSE(statement->step().value());
  EXPECT_EQ(wrong(statement->column_text(0)), "Database error: no current row to read");

  // A list built at run time binds the same way.
  auto listed = db.prepare("SELECT typeof(?1) || typeof(?2) || typeof(?3) || typeof(?4)");
  const SqlValue values[] = {Null{}, std::int64_t{3}, 0.5, std::string("GEN")};
  ASSERT_TRUE(listed->bind_values(values));
  EXPECT_EQ(listed->single_row([](Statement& row) { return row.column_text(0); }).value(),
            "nullintegerrealtext");
  EXPECT_EQ(error_text(listed->bind_values(std::span(values).first(3)).error()),
            "Database error: statement expects 4 parameters, 3 given");
}

TEST(SqliteTest, FailuresCarrySqliteCodeAndMessage) {
  Connection db = memory_db();
  exec_or_fail(db, "CREATE TABLE t (k TEXT PRIMARY KEY, n INTEGER); INSERT INTO t VALUES ('a', 1)");

  auto bad_sql = db.prepare("SELEC 1");
  ASSERT_FALSE(bad_sql);
  EXPECT_EQ(error_code(bad_sql.error()), SQLITE_ERROR);
  EXPECT_EQ(error_text(bad_sql.error()), "Database error: near \"SELEC\": syntax error");

  // The key a is already in the table. The code is the primary SQLITE_CONSTRAINT, not an extended
  // one, while the message names the column.
  auto duplicate = db.run("INSERT INTO t VALUES (?, ?)", "a", 2);
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(error_code(duplicate.error()), SQLITE_CONSTRAINT);
  EXPECT_EQ(error_text(duplicate.error()), "Database error: UNIQUE constraint failed: t.k");

  auto batch = db.exec("INSERT INTO t VALUES ('b', 2); INSERT INTO missing VALUES (1)");
  ASSERT_FALSE(batch);
  EXPECT_EQ(error_text(batch.error()), "Database error: no such table: missing");
}

TEST(SqliteTest, OnlyBusyAndLockedCountAsLockConflicts) {
  testing::TempDir dir;
  auto holder = Connection::open(dir / "shared.sqlite");
  ASSERT_TRUE(holder);
  // Before the other connection opens: opening reads the schema, which would then lack t.
  exec_or_fail(*holder, "CREATE TABLE t (k TEXT PRIMARY KEY)");
  auto other = Connection::open(dir / "shared.sqlite");
  ASSERT_TRUE(other);
  // With no busy timeout the blocked insert fails at once instead of waiting for the holder, which
  // commits only after the check.
  exec_or_fail(*other, "PRAGMA busy_timeout = 0");
  exec_or_fail(*holder, "BEGIN EXCLUSIVE");
  auto blocked = other->exec("INSERT INTO t VALUES ('a')");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(is_lock_conflict(blocked.error()));
  exec_or_fail(*holder, "COMMIT");

  auto syntax = other->exec("SELEC 1");
  ASSERT_FALSE(syntax);
  EXPECT_FALSE(is_lock_conflict(syntax.error()));
  EXPECT_FALSE(is_lock_conflict(CoreError::database(DB_LAYER_ERROR, "no row")));
  EXPECT_FALSE(is_lock_conflict(CoreError::io("disk full")));
}

TEST(SqliteTest, LayerRefusesMisuseWithItsOwnMessages) {
  Connection db = memory_db();
  exec_or_fail(db, "CREATE TABLE t (k TEXT)");
  struct Case {
    const char* name;
    Status result;
    const char* message;
  };
  // Drops the statement and keeps only success or the error, so that results of different types
  // fit the Status field of the table.
  auto prepared = [&](const char* sql) -> Status {
    auto statement = db.prepare(sql);
    if (!statement) return fail(statement.error());
    return {};
  };
  auto no_row = [&]() -> Status {
    auto statement = db.prepare("SELECT k FROM t");
    auto row = statement->single_row([](Statement& s) { return s.column_text(0); });
    if (!row) return fail(row.error());
    return {};
  };
  auto unknown_column = [&]() -> Status {
    auto index = db.prepare("SELECT k FROM t")->column_index("nope");
    if (!index) return fail(index.error());
    return {};
  };
  // The calls run while the table is built, so t must already exist, and it has to be empty for
  // the first case. A null message marks a case that should succeed.
  const Case cases[] = {
      {"no row", no_row(), "Database error: Query returned no rows"},
      {"second statement", prepared("SELECT 1; SELECT 2"),
       "Database error: more than one statement in the SQL text"},
      {"empty text", prepared("  -- nothing\n"), "Database error: no statement in the SQL text"},
      {"trailing comment is fine", prepared("SELECT 1; -- done\n"), nullptr},
      {"too few arguments", db.run("INSERT INTO t VALUES (?)"),
       "Database error: statement expects 1 parameters, 0 given"},
      {"unknown column name", unknown_column(), "Database error: no result column named nope"},
  };
  for (const auto& c : cases) {
    if (!c.message) {
      EXPECT_TRUE(c.result) << c.name;
    } else {
      ASSERT_FALSE(c.result) << c.name;
      EXPECT_EQ(error_text(c.result.error()), c.message) << c.name;
      EXPECT_EQ(error_code(c.result.error()), DB_LAYER_ERROR) << c.name;
    }
  }
}

TEST(SqliteTest, RowIterationStopsAtTheFirstBadRow) {
  Connection db = memory_db();
  // v has no declared type, so 3 stays an integer. A TEXT column would store it as '3' and no row
  // would be bad.
  exec_or_fail(db, "CREATE TABLE t (v); INSERT INTO t VALUES ('a'), ('b'), (3), ('d')");
  auto statement = db.prepare("SELECT v FROM t ORDER BY rowid");
  auto text = [](Statement& row) { return row.column_text(0); };
  // collect reads a and b, fails on 3 and returns the error alone, without the rows already read.
  auto rows = statement->collect(text);
  ASSERT_FALSE(rows);
  EXPECT_EQ(error_text(rows.error()), "Database error: column 0 (v) holds an integer, not text");

  // The statement has stopped at the bad row; reset rewinds it so that next_row starts from a
  // again.
  statement->reset();
  EXPECT_EQ(statement->next_row(text).value(), "a");
  EXPECT_EQ(statement->next_row(text).value(), "b");
  auto by_name = db.prepare("SELECT 1 AS one, 'x' AS two");
  EXPECT_EQ(by_name->column_index("two").value(), 1);
}

TEST(SqliteTest, ReadColumnsFillsFieldsInOrderAndStopsAtTheFirstBadColumn) {
  Connection db = memory_db();
  auto statement = db.prepare("SELECT 'a', NULL, 7, NULL, 3, NULL, 'x', 'not a number', 'z'");
  ASSERT_TRUE(statement->step().value());
  std::string text;
  // The optionals start filled, so a NULL that is skipped instead of clearing its target shows up.
  std::optional<std::string> no_text = "stale";
  std::int64_t number = 0;
  std::optional<std::int64_t> no_number = 1;
  double whole = 0;  // stored as an integer, read as a double
  std::optional<double> no_double = 1.5;
  std::string before_failure;
  std::int64_t failing = -1;
  std::string after_failure = "untouched";
  // Targets take columns 0 to 8 in order. Columns 0 to 6 are written before column 7 fails, and
  // nothing undoes them, so after a failure the targets can be partly filled; after_failure, for
  // column 8, keeps its value.
  auto read = read_columns(*statement, text, no_text, number, no_number, whole, no_double,
                           before_failure, failing, after_failure);
  ASSERT_FALSE(read);
  EXPECT_EQ(error_text(read.error()),
            "Database error: column 7 ('not a number') holds text, not an integer");
  EXPECT_EQ(text, "a");
  EXPECT_EQ(no_text, std::nullopt);
  EXPECT_EQ(number, 7);
  EXPECT_EQ(no_number, std::nullopt);
  EXPECT_EQ(whole, 3.0);
  EXPECT_EQ(no_double, std::nullopt);
  EXPECT_EQ(before_failure, "x");
  EXPECT_EQ(after_failure, "untouched");

  // C3 opens a two-byte sequence, but 28 is no continuation byte. The default read accepts such
  // text; with TextCheck::Utf8 the same row is refused.
  auto invalid = db.prepare("SELECT 'ok', CAST(x'C328' AS TEXT)");
  ASSERT_TRUE(invalid->step().value());
  std::string first, second;
  EXPECT_TRUE(read_columns(*invalid, first, second));
  auto checked = read_columns<TextCheck::Utf8>(*invalid, first, second);
  ASSERT_FALSE(checked);
  EXPECT_EQ(error_text(checked.error()),
            "Database error: Column 1 holds text that is not valid UTF-8");
}

TEST(SqliteTest, TransactionsCommitOrRollBack) {
  Connection db = memory_db();
  exec_or_fail(db, "CREATE TABLE t (v TEXT)");
  {
    // No commit follows, so the destructor rolls the insert back.
    auto transaction = Transaction::begin(db);
    ASSERT_TRUE(transaction);
    ASSERT_TRUE(db.run("INSERT INTO t VALUES ('dropped at scope exit')"));
  }
  {
    auto transaction = Transaction::begin(db, TransactionKind::Immediate);
    ASSERT_TRUE(db.run("INSERT INTO t VALUES ('committed')"));
    ASSERT_TRUE(transaction->commit());
  }
  // The first insert succeeds; returning the second one's error makes in_transaction roll back, so
  // undone is missing from the list below.
  auto failed = in_transaction(db, TransactionKind::Deferred, [](Connection& c) -> Status {
    if (auto done = c.run("INSERT INTO t VALUES ('undone')"); !done) return done;
    return c.run("INSERT INTO nowhere VALUES (1)");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(error_text(failed.error()), "Database error: no such table: nowhere");
  // On success the body's own value comes through after the commit, here 7.
  auto counted = in_transaction(db, TransactionKind::Deferred, [](Connection& c) -> Result<int> {
    if (auto done = c.run("INSERT INTO t VALUES ('kept')"); !done) return fail(done.error());
    return 7;
  });
  EXPECT_EQ(counted.value(), 7);

  // Autocommit is on only when no transaction is open, so the earlier ones must all have ended.
  EXPECT_TRUE(db.autocommit());
  EXPECT_EQ(query_texts(db, "SELECT v FROM t ORDER BY rowid"),
            (std::vector<std::string>{"committed", "kept"}));

  auto outer = Transaction::begin(db);
  auto nested = Transaction::begin(db);
  ASSERT_FALSE(nested);
  EXPECT_EQ(error_text(nested.error()),
            "Database error: cannot start a transaction within a transaction");
  EXPECT_FALSE(db.autocommit()) << "the failed BEGIN leaves the outer transaction alone";
}

}  // namespace
}  // namespace corvanel
