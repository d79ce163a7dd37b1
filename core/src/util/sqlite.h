// A thin owner layer over SQLite: connections, prepared statements with strict column reads, and
// transactions that roll back unless committed. Every failure is a CoreError::Database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "util/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace corvanel {

// The layer's own failures (no row, wrong column type, misuse) carry this code.
inline constexpr int DB_LAYER_ERROR = -1;
// How long a connection waits for a lock that another connection holds before failing busy.
inline constexpr int DEFAULT_BUSY_TIMEOUT_MS = 5000;

// True when the error is SQLite's busy or locked: another connection held a lock too long.
bool is_lock_conflict(const CoreError& error);

class Statement;

// One SQLite connection. Not safe for use from two threads at once: connections are opened
// without SQLite's own mutex, so the owner (the Store) serialises every use.
class Connection {
 public:
  // Read-write, created when missing, without SQLite's per-connection mutex, with the default
  // busy timeout; the path goes to SQLite in UTF-8 and is never read as a URI.
  static Result<Connection> open(const std::filesystem::path& path);
  // The same for a file that must exist already: a missing one fails instead of being created.
  static Result<Connection> open_existing(const std::filesystem::path& path);
  static Result<Connection> open_memory();
  // Takes ownership of a handle opened elsewhere.
  static Connection adopt(sqlite3* db) { return Connection(db); }

  Connection() = default;
  Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs a batch of statements, none of which may return rows that matter.
  Status exec(std::string_view sql);
  // Exactly one statement; text after it other than blanks and comments is refused.
  Result<Statement> prepare(std::string_view sql);
  // Prepares and binds the arguments to parameters 1..n, ready to step.
  template <typename... Args>
  Result<Statement> query(std::string_view sql, const Args&... args);
  // Prepares, binds the arguments to parameters 1..n and steps until the statement is done.
  template <typename... Args>
  Status run(std::string_view sql, const Args&... args);

  // True outside any transaction.
  bool autocommit() const;
  std::int64_t last_insert_rowid() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // The error of the last failed call on this connection, as CoreError::Database.
  CoreError last_error(int code) const;
  // For the few uses that need the raw API (the online backup).
  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// A NULL when bound; an absent optional binds as NULL too.
struct Null {};
// Bytes bound as a blob (plain strings bind as text).
struct Blob {
  std::string_view bytes;
};
// One parameter value, for statements whose parameters are only known at run time.
using SqlValue = std::variant<Null, std::int64_t, double, std::string>;

// A prepared statement. It must not outlive the connection it came from.
class Statement {
 public:
  Statement(Statement&& other) noexcept
      : stmt_(std::exchange(other.stmt_, nullptr)),
        db_(other.db_),
        row_(std::exchange(other.row_, false)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters count from 1, as in SQL.
  Status bind_text(int index, std::string_view text);
  Status bind_int64(int index, std::int64_t value);
  Status bind_double(int index, double value);
  Status bind_null(int index);
  Status bind_blob(int index, std::string_view bytes);
  Status bind(int index, std::string_view text) { return bind_text(index, text); }
  Status bind(int index, const std::string& text) { return bind_text(index, text); }
  Status bind(int index, const char* text) { return bind_text(index, text); }
  Status bind(int index, double value) { return bind_double(index, value); }
  Status bind(int index, Blob blob) { return bind_blob(index, blob.bytes); }
  Status bind(int index, Null) { return bind_null(index); }
  Status bind(int index, std::nullopt_t) { return bind_null(index); }
  Status bind(int index, bool value) { return bind_int64(index, value ? 1 : 0); }
  template <typename T>
  requires std::is_integral_v<T> Status bind(int index, T value) {
    return bind_int64(index, static_cast<std::int64_t>(value));
  }
  template <typename T>
  Status bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind_null(index);
  }
  Status bind(int index, const SqlValue& value);
  // Binds the arguments to parameters 1..n; their number must equal the parameter count.
  template <typename... Args>
  Status bind_all(const Args&... args);
  // The same for a list built at run time.
  Status bind_values(std::span<const SqlValue> values);

  // True when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps until done; rows are skipped.
  Status run();
  // Makes the statement ready to run again with new bindings (the old ones are cleared).
  void reset();
  // reset, bind_all and run: one more row through a statement prepared once for many.
  template <typename... Args>
  Status rerun(const Args&... args);

  int parameter_count() const;
  int column_count() const;
  std::string_view column_name(int index) const;
  // The position of a result column by name; an unknown name is an error.
  Result<int> column_index(std::string_view name) const;

  // Strict reads of the current row: the stored type must match, else an error names the column.
  // DOUBLE columns accept stored integers as well.
  bool column_is_null(int index) const;
  Result<std::string> column_text(int index) const;
  Result<std::optional<std::string>> column_optional_text(int index) const;
  Result<std::int64_t> column_int64(int index) const;
  Result<std::optional<std::int64_t>> column_optional_int64(int index) const;
  Result<double> column_double(int index) const;
  Result<std::optional<double>> column_optional_double(int index) const;
  Result<std::string> column_blob(int index) const;

  // Row iteration. map is called with the statement on each row and returns Result<T>; the first
  // failure (of a step or of map) ends the reading and is returned.
  template <typename Map>
  auto collect(Map&& map)
      -> Result<std::vector<typename std::invoke_result_t<Map&, Statement&>::value_type>>;
  // Steps once: the next row (on a fresh statement, the first), or nothing at the end.
  template <typename Map>
  auto next_row(Map&& map)
      -> Result<std::optional<typename std::invoke_result_t<Map&, Statement&>::value_type>>;
  // The first row, which must exist.
  template <typename Map>
  auto single_row(Map&& map) -> std::invoke_result_t<Map&, Statement&>;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
  CoreError error(int code) const;
  Status checked(int rc) const;
  Status check_parameter_count(std::size_t given) const;
  Result<int> checked_type(int index, int expected, bool null_ok) const;

  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
  bool row_ = false;  // a row is ready to read
};

CoreError no_row_error();

// Whether read_columns refuses stored text that is not UTF-8 (for rows whose text came from
// outside, such as a restored backup, and is handed on to pages and files).
enum class TextCheck { None, Utf8 };

// The partner of bind_all: reads the current row's columns 0..n-1 into the fields in order,
// each by its type (text, optional text, integer, optional integer, double, optional double);
// stops at the first failure.
template <TextCheck Check = TextCheck::None, typename... Fields>
Status read_columns(const Statement& row, Fields&... fields);

// The column's text, refused when it is not valid UTF-8.
Result<std::string> column_utf8_text(const Statement& row, int index);

// "?, ?, ?": the parameter marks of an IN list of count values.
std::string sql_placeholders(std::size_t count);

enum class TransactionKind { Deferred, Immediate };

// BEGIN on construction; ROLLBACK when it goes out of scope uncommitted. The rollback's own
// failure is ignored: SQLite may already have rolled back after an I/O or busy failure.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& connection,
                                   TransactionKind kind = TransactionKind::Deferred);
  Transaction(Transaction&& other) noexcept
      : connection_(std::exchange(other.connection_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction() { rollback(); }

  // On failure the transaction stays open and is rolled back at scope exit.
  Status commit();
  void rollback();

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}
  Connection* connection_;
};

// Runs body(connection) inside a transaction: COMMIT when it returns a value, ROLLBACK when it
// returns an error (which is passed on) or when COMMIT fails (its error is returned).
template <typename Body>
auto in_transaction(Connection& connection, TransactionKind kind, Body&& body)
    -> std::invoke_result_t<Body&, Connection&> {
  auto transaction = Transaction::begin(connection, kind);
  if (!transaction) return fail(std::move(transaction.error()));
  auto result = body(connection);
  if (!result) return result;
  if (auto committed = transaction->commit(); !committed) return fail(std::move(committed.error()));
  return result;
}

// ---- templates ----

template <typename... Args>
Status Statement::bind_all(const Args&... args) {
  if (auto counted = check_parameter_count(sizeof...(Args)); !counted) return counted;
  Status status;
  int index = 0;
  [[maybe_unused]] auto bind_next = [&](const auto& arg) {
    if (status) status = bind(++index, arg);
  };
  (bind_next(args), ...);
  return status;
}

template <typename... Args>
Result<Statement> Connection::query(std::string_view sql, const Args&... args) {
  auto statement = prepare(sql);
  if (!statement) return statement;
  if (auto bound = statement->bind_all(args...); !bound) return fail(std::move(bound.error()));
  return statement;
}

template <typename... Args>
Status Connection::run(std::string_view sql, const Args&... args) {
  auto statement = query(sql, args...);
  if (!statement) return fail(std::move(statement.error()));
  return statement->run();
}

template <typename Map>
auto Statement::collect(Map&& map)
    -> Result<std::vector<typename std::invoke_result_t<Map&, Statement&>::value_type>> {
  std::vector<typename std::invoke_result_t<Map&, Statement&>::value_type> rows;
  while (true) {
    auto has_row = step();
    if (!has_row) return fail(std::move(has_row.error()));
    if (!*has_row) return rows;
    auto row = map(*this);
    if (!row) return fail(std::move(row.error()));
    rows.push_back(std::move(*row));
  }
}

template <typename... Args>
Status Statement::rerun(const Args&... args) {
  reset();
  if (auto bound = bind_all(args...); !bound) return bound;
  return run();
}

template <typename Map>
auto Statement::next_row(Map&& map)
    -> Result<std::optional<typename std::invoke_result_t<Map&, Statement&>::value_type>> {
  auto has_row = step();
  if (!has_row) return fail(std::move(has_row.error()));
  if (!*has_row) return std::nullopt;
  auto row = map(*this);
  if (!row) return fail(std::move(row.error()));
  return std::optional(std::move(*row));
}

template <typename Map>
auto Statement::single_row(Map&& map) -> std::invoke_result_t<Map&, Statement&> {
  auto has_row = step();
  if (!has_row) return fail(std::move(has_row.error()));
  if (!*has_row) return fail(no_row_error());
  return map(*this);
}

namespace detail {

template <TextCheck Check>
Status read_column(const Statement& row, int index, std::string& field) {
  auto value = Check == TextCheck::Utf8 ? column_utf8_text(row, index) : row.column_text(index);
  if (!value) return fail(std::move(value.error()));
  field = std::move(*value);
  return {};
}

template <TextCheck Check>
Status read_column(const Statement& row, int index, std::optional<std::string>& field) {
  if (row.column_is_null(index)) {
    field.reset();
    return {};
  }
  std::string text;
  auto read = read_column<Check>(row, index, text);
  if (read) field = std::move(text);
  return read;
}

template <TextCheck>
inline Status read_column(const Statement& row, int index, std::int64_t& field) {
  auto value = row.column_int64(index);
  if (!value) return fail(std::move(value.error()));
  field = *value;
  return {};
}

template <TextCheck>
inline Status read_column(const Statement& row, int index, double& field) {
  auto value = row.column_double(index);
  if (!value) return fail(std::move(value.error()));
  field = *value;
  return {};
}

template <TextCheck>
inline Status read_column(const Statement& row, int index, std::optional<std::int64_t>& field) {
  auto value = row.column_optional_int64(index);
  if (!value) return fail(std::move(value.error()));
  field = *value;
  return {};
}

template <TextCheck>
inline Status read_column(const Statement& row, int index, std::optional<double>& field) {
  auto value = row.column_optional_double(index);
  if (!value) return fail(std::move(value.error()));
  field = *value;
  return {};
}

}  // namespace detail

template <TextCheck Check, typename... Fields>
Status read_columns(const Statement& row, Fields&... fields) {
  Status status;
  int index = 0;
  [[maybe_unused]] auto read_next = [&](auto& field) {
    if (status) status = detail::read_column<Check>(row, index, field);
    ++index;
  };
  (read_next(fields), ...);
  return status;
}

}  // namespace corvanel
