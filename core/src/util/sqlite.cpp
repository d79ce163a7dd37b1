/*
 * Turns SQLite result codes and misuse of the wrapper into returned error values. The open
 * functions share one routine that prepares the raw handle and gives it to a Connection; prepare
 * then yields a Statement, which is bound, stepped and read column by column. Step sets a row flag
 * that the typed reads check, so reading before a step or after the last row is an error. Error
 * text comes from the connection's handle, so it is fetched before another call can replace it. A
 * Transaction points at its Connection, which must stay at the same address until the transaction
 * ends.
 */
#include "util/sqlite.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <climits>

#include "util/platform.h"
#include "util/search_index.h"
#include "util/utf8.h"

namespace corvanel {

namespace {

CoreError layer_error(std::string message) {
  return CoreError::database(DB_LAYER_ERROR, std::move(message));
}

// SQLite reads a NULL data pointer as SQL NULL, so an empty text or blob needs a real pointer.
const char* non_null_data(std::string_view bytes) {
  return bytes.data() ? bytes.data() : "";
}

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "an integer";
    case SQLITE_FLOAT:
      return "a floating-point number";
    case SQLITE_TEXT:
      return "text";
    case SQLITE_BLOB:
      return "a blob";
    default:
      return "NULL";
  }
}

Result<Connection> open_with(const std::string& name, int flags);

Result<Connection> open_file(const std::filesystem::path& path, int flags) {
  std::string name = path_to_utf8(path);
  // The C API stops at the first NUL, which would silently name another file.
  if (name.empty() || name.find('\0') != std::string::npos) {
    return fail(layer_error(fmt::format("unusable database path \"{}\"", name)));
  }
  return open_with(name, flags);
}

}  // namespace

bool is_lock_conflict(const CoreError& error) {
  const auto* database = std::get_if<CoreError::Database>(&error.value);
  // Layer errors are negative and are ruled out before the mask below, which is meant for SQLite's
  // own codes.
  if (!database || database->code < 0) return false;
  // An extended code keeps its primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517
  // & 0xff is 5, SQLITE_BUSY.
  const int primary = database->code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// ---- Connection ----

Result<Connection> Connection::open(const std::filesystem::path& path) {
  return open_file(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
}

Result<Connection> Connection::open_existing(const std::filesystem::path& path) {
  return open_file(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
}

Result<Connection> Connection::open_memory() {
  // Each such connection gets its own private database, which disappears when the connection
  // closes.
  return open_with(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
}

namespace {

Result<Connection> open_with(const std::string& name, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc == SQLITE_OK) sqlite3_busy_timeout(db, DEFAULT_BUSY_TIMEOUT_MS);
  // The verse index cannot be read or written without its tokenizer, so every connection has it.
  // Registering prepares a statement, which reads the schema: after the busy timeout, so that a
  // program setting up the same new file makes this one wait rather than fail.
  if (rc == SQLITE_OK) rc = register_search_index(db);
  if (rc == SQLITE_OK) return Connection::adopt(db);
  // A failed open usually still yields a handle holding the detailed message, so the text is read
  // before the close. The handle is null when SQLite could not allocate it, and then only the
  // generic text for the code is available.
  CoreError error = CoreError::database(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  sqlite3_close_v2(db);
  return fail(std::move(error));
}

}  // namespace

Connection& Connection::operator=(Connection&& other) noexcept {
  // Without this test, assigning a connection to itself would close the handle it is meant to
  // keep.
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

// close_v2 defers the close until the last statement is finalized, so the order of destruction
// of a connection and its statements cannot leak or crash.
Connection::~Connection() {
  sqlite3_close_v2(db_);
}

Status Connection::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating NUL, which a view doesn't promise. A batch stops at its first
  // failing statement; outside a transaction, the effects of earlier ones remain.
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  CoreError error = CoreError::database(rc, message ? message : sqlite3_errmsg(db_));
  sqlite3_free(message);
  return fail(std::move(error));
}

Result<Statement> Connection::prepare(std::string_view sql) {
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) return fail(layer_error("SQL text too long"));
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), 0, &raw, &tail);
  if (rc != SQLITE_OK) return fail(last_error(rc));
  // Empty text or a lone comment compiles successfully to a null statement, so the result code
  // alone doesn't show it.
  if (!raw) return fail(layer_error("no statement in the SQL text"));
  // Wrapped before the tail is examined, so that the early return below finalizes the handle.
  Statement statement(raw, db_);
  // prepare reads only the first statement; whatever follows would be dropped without a word.
  const char* end = sql.data() + sql.size();
  // Compiling the tail tells harmless text from a second statement: after "SELECT 1; -- note" it
  // gives success and a null statement, after "SELECT 1; SELECT 2" a real one. A tail that doesn't
  // compile is refused with the same message.
  if (tail && tail < end) {
    sqlite3_stmt* extra = nullptr;
    int extra_rc = sqlite3_prepare_v3(db_, tail, static_cast<int>(end - tail), 0, &extra, nullptr);
    sqlite3_finalize(extra);
    if (extra_rc != SQLITE_OK || extra) {
      return fail(layer_error("more than one statement in the SQL text"));
    }
  }
  return statement;
}

bool Connection::autocommit() const {
  // A connection that never opened has no transaction to roll back.
  return db_ == nullptr || sqlite3_get_autocommit(db_) != 0;
}

std::int64_t Connection::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(db_);
}

std::int64_t Connection::changes() const {
  // Rows changed by triggers or foreign key actions aren't counted, and a statement of another
  // kind leaves the previous count in place.
  return sqlite3_changes64(db_);
}

// The code comes from the caller but the text from the handle, so call this straight after the
// failure.
CoreError Connection::last_error(int code) const {
  return CoreError::database(code, sqlite3_errmsg(db_));
}

// ---- Statement ----

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    // The connection handle is only borrowed, so it is copied; the statement and its row flag
    // move, leaving the source with no row to read.
    db_ = other.db_;
    row_ = std::exchange(other.row_, false);
  }
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

CoreError Statement::error(int code) const {
  return CoreError::database(code, sqlite3_errmsg(db_));
}

Status Statement::checked(int rc) const {
  if (rc != SQLITE_OK) return fail(error(rc));
  return {};
}

// SQLite treats an unbound parameter as NULL, so too few values would otherwise run without
// complaint. The count is the largest parameter index: a statement using only ?3 expects 3.
Status Statement::check_parameter_count(std::size_t given) const {
  if (parameter_count() == static_cast<int>(given)) return {};
  return fail(layer_error(
      fmt::format("statement expects {} parameters, {} given", parameter_count(), given)));
}

Status Statement::bind_text(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may go
  // away before the statement is stepped.
  return checked(sqlite3_bind_text64(stmt_, index, non_null_data(text), text.size(),
                                     SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind_int64(int index, std::int64_t value) {
  return checked(sqlite3_bind_int64(stmt_, index, value));
}

Status Statement::bind_double(int index, double value) {
  return checked(sqlite3_bind_double(stmt_, index, value));
}

Status Statement::bind_null(int index) {
  return checked(sqlite3_bind_null(stmt_, index));
}

Status Statement::bind_blob(int index, std::string_view bytes) {
  return checked(
      sqlite3_bind_blob64(stmt_, index, non_null_data(bytes), bytes.size(), SQLITE_TRANSIENT));
}

Status Statement::bind(int index, const SqlValue& value) {
  // Each alternative matches a more specific bind overload exactly, so the call doesn't come back
  // to this one.
  return std::visit([&](const auto& v) { return bind(index, v); }, value);
}

Status Statement::bind_values(std::span<const SqlValue> values) {
  if (auto counted = check_parameter_count(values.size()); !counted) return counted;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The list counts from 0 and parameters from 1, so values[0] goes to parameter 1. A failure
    // leaves the earlier bindings in place.
    if (auto bound = bind(static_cast<int>(i) + 1, values[i]); !bound) return bound;
  }
  return {};
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  // Set before the result is examined, so that both the end of the rows and a failure stop further
  // column reads.
  row_ = rc == SQLITE_ROW;
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(error(rc));
}

Status Statement::run() {
  while (true) {
    auto has_row = step();
    if (!has_row) return fail(std::move(has_row.error()));
    if (!*has_row) return {};
  }
}

void Statement::reset() {
  // The return value only repeats a failure of the last step, which step has already reported.
  // Resetting comes first because SQLite refuses new bindings on a statement in mid-run, and it
  // keeps the old values, hence the separate clearing.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  row_ = false;
}

int Statement::parameter_count() const {
  return sqlite3_bind_parameter_count(stmt_);
}

int Statement::column_count() const {
  return sqlite3_column_count(stmt_);
}

std::string_view Statement::column_name(int index) const {
  // The view borrows SQLite's memory, which can be replaced by a later name lookup or run and is
  // freed with the statement; copy it to keep it.
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? std::string_view(name) : std::string_view();
}

Result<int> Statement::column_index(std::string_view name) const {
  for (int i = 0, n = column_count(); i < n; ++i) {
    // The comparison is case-sensitive, and when two columns share a name the leftmost wins.
    if (column_name(i) == name) return i;
  }
  return fail(layer_error(fmt::format("no result column named {}", name)));
}

// Returns the stored type, which lets the optional reads recognise NULL. Checking it first
// prevents SQLite's silent conversions, such as text "abc" read as the integer 0. The one widening
// allowed is integer to double: a stored 3 reads as 3.0, but a stored 3.0 is refused as an
// integer.
Result<int> Statement::checked_type(int index, int expected, bool null_ok) const {
  if (!row_) return fail(layer_error("no current row to read"));
  if (index < 0 || index >= column_count()) {
    return fail(layer_error(fmt::format("no result column {}", index)));
  }
  int type = sqlite3_column_type(stmt_, index);
  bool ok = type == expected || (null_ok && type == SQLITE_NULL) ||
            (expected == SQLITE_FLOAT && type == SQLITE_INTEGER);
  if (ok) return type;
  return fail(layer_error(fmt::format("column {} ({}) holds {}, not {}", index, column_name(index),
                                      type_name(type), type_name(expected))));
}

bool Statement::column_is_null(int index) const {
  // With no current row this is false, so a caller that goes on to a typed read gets the
  // missing-row error instead of an apparent NULL.
  return row_ && sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

Result<std::string> Statement::column_text(int index) const {
  auto type = checked_type(index, SQLITE_TEXT, false);
  if (!type) return fail(std::move(type.error()));
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  // The size is asked for after the text, since fetching the text may convert it and change its
  // length. Using the size also keeps any embedded NUL.
  int size = sqlite3_column_bytes(stmt_, index);
  return text ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

Result<std::optional<std::string>> Statement::column_optional_text(int index) const {
  auto type = checked_type(index, SQLITE_TEXT, true);
  if (!type) return fail(std::move(type.error()));
  // NULL becomes an absent value, while stored empty text stays a present, empty string.
  if (*type == SQLITE_NULL) return std::nullopt;
  auto text = column_text(index);
  if (!text) return fail(std::move(text.error()));
  return std::optional(std::move(*text));
}

Result<std::int64_t> Statement::column_int64(int index) const {
  auto type = checked_type(index, SQLITE_INTEGER, false);
  if (!type) return fail(std::move(type.error()));
  return sqlite3_column_int64(stmt_, index);
}

Result<std::optional<std::int64_t>> Statement::column_optional_int64(int index) const {
  auto type = checked_type(index, SQLITE_INTEGER, true);
  if (!type) return fail(std::move(type.error()));
  if (*type == SQLITE_NULL) return std::nullopt;
  return std::optional<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

Result<double> Statement::column_double(int index) const {
  auto type = checked_type(index, SQLITE_FLOAT, false);
  if (!type) return fail(std::move(type.error()));
  return sqlite3_column_double(stmt_, index);
}

Result<std::optional<double>> Statement::column_optional_double(int index) const {
  auto type = checked_type(index, SQLITE_FLOAT, true);
  if (!type) return fail(std::move(type.error()));
  if (*type == SQLITE_NULL) return std::nullopt;
  return std::optional<double>(sqlite3_column_double(stmt_, index));
}

Result<std::string> Statement::column_blob(int index) const {
  auto type = checked_type(index, SQLITE_BLOB, false);
  if (!type) return fail(std::move(type.error()));
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
  int size = sqlite3_column_bytes(stmt_, index);
  // SQLite returns a null pointer for a zero-length blob, which is a valid empty value here.
  return bytes ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
}

CoreError no_row_error() {
  return layer_error("Query returned no rows");
}

Result<std::string> column_utf8_text(const Statement& row, int index) {
  auto text = row.column_text(index);
  if (!text) return text;
  // SQLite stores text without checking its encoding, so a column of type text can still hold
  // malformed bytes.
  if (!utf8::is_valid(*text)) {
    return fail(layer_error(fmt::format("Column {} holds text that is not valid UTF-8", index)));
  }
  return text;
}

std::string sql_placeholders(std::size_t count) {
  std::string text;
  // A count of 3 gives "?, ?, ?" and 0 gives an empty string.
  for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ", ?";
  return text;
}

// ---- Transaction ----

Result<Transaction> Transaction::begin(Connection& connection, TransactionKind kind) {
  auto begun =
      connection.exec(kind == TransactionKind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
  if (!begun) return fail(std::move(begun.error()));
  return Transaction(connection);
}

Status Transaction::commit() {
  if (!connection_) return fail(layer_error("the transaction has already ended"));
  auto committed = connection_->exec("COMMIT");
  // Cleared only on success: after a failed COMMIT the caller can try again, or the destructor
  // rolls back.
  if (committed) connection_ = nullptr;
  return committed;
}

void Transaction::rollback() {
  // Taking the pointer first makes a repeated call do nothing, including the destructor's call
  // after a commit or an explicit rollback.
  Connection* connection = std::exchange(connection_, nullptr);
  // After some failures SQLite has already rolled back; a second ROLLBACK would only fail.
  if (connection && !connection->autocommit()) (void)connection->exec("ROLLBACK");
}

}  // namespace corvanel
