/*
 * Brings a database up to date by running the pending migrations in list order, each in its own
 * transaction that also records its identifier in vadl_migrations. run_migrations reads the
 * recorded identifiers once to skip finished work, and apply checks them again under the write
 * lock. The first failure stops the run; migrations committed before it stay, so a later run
 * resumes with the first one not recorded.
 */
#include "scripture/migrations.h"

#include <fmt/format.h>

#include <algorithm>

#include "util/embedded.h"

namespace corvanel {

namespace {

constexpr std::string_view CREATE_BOOKKEEPING =
    "CREATE TABLE IF NOT EXISTS vadl_migrations (identifier TEXT NOT NULL PRIMARY KEY)";

// The text of a database failure without the "Database error: " that format_message adds.
std::string own_text(const CoreError& error) {
  if (const auto* database = std::get_if<CoreError::Database>(&error.value)) {
    return database->message;
  }
  return error.format_message();
}

// Database errors pass through unchanged; other kinds are wrapped with DB_LAYER_ERROR, so the
// caller gets a database error either way.
CoreError as_database(CoreError error) {
  if (error.is_database()) return error;
  return CoreError::database(DB_LAYER_ERROR, error.format_message());
}

// The migration's statements and its bookkeeping row, inside the caller's transaction.
Status apply_body(Connection& connection, const Migration& migration) {
  // A missing embedded file would otherwise record a migration that created nothing.
  if (migration.sql.empty()) {
    return fail(CoreError::database(DB_LAYER_ERROR, "no SQL is built in for this migration"));
  }
  // The SQL and its identifier row commit or roll back together. SQLite does not nest
  // transactions, so a migration's SQL must not contain its own BEGIN or COMMIT.
  if (auto done = connection.exec(migration.sql); !done) return done;
  return connection.run("INSERT INTO vadl_migrations(identifier) VALUES (?)", migration.identifier);
}

Status apply(Connection& connection, const Migration& migration) {
  // Immediate takes the write lock at the start, so no other connection can record a migration
  // between the check below and the commit.
  auto transaction = Transaction::begin(connection, TransactionKind::Immediate);
  if (!transaction) return fail(as_database(std::move(transaction.error())));
  // Another process opening the same library may have applied it while this one waited for the
  // write lock: look again under the lock.
  auto applied_now = applied_migrations(connection);
  if (!applied_now) {
    transaction->rollback();
    return fail(as_database(std::move(applied_now.error())));
  }
  // Someone else has applied it: nothing was changed here, so the transaction is dropped and the
  // call succeeds.
  if (!is_migration_pending(*applied_now, migration.identifier)) {
    transaction->rollback();
    return {};
  }
  if (auto applied = apply_body(connection, migration); !applied) {
    transaction->rollback();
    // own_text leaves out the "Database error: " prefix, which would otherwise land in the middle
    // of this sentence.
    return fail(CoreError::message(
        fmt::format("Migration {} failed: {}", migration.identifier, own_text(applied.error()))));
  }
  if (auto committed = transaction->commit(); !committed) {
    return fail(as_database(std::move(committed.error())));
  }
  return {};
}

}  // namespace

std::vector<Migration> built_in_migrations() {
  std::vector<Migration> migrations;
  for (std::string_view identifier : MIGRATIONS) {
    auto sql = embedded_file(fmt::format("migrations/{}.sql", identifier));
    // A missing file becomes empty SQL rather than an error here. apply_body rejects it, but only
    // if the migration is still pending.
    migrations.push_back({identifier, sql.value_or(std::string_view())});
  }
  return migrations;
}

Status run_migrations(Connection& connection) {
  return run_migrations(connection, built_in_migrations());
}

Status run_migrations(Connection& connection, std::span<const Migration> migrations) {
  auto applied = applied_migrations(connection);
  if (!applied) return fail(as_database(std::move(applied.error())));
  for (const auto& migration : migrations) {
    // The list read at the start is not refreshed in the loop; apply's second check covers
    // whatever was recorded since.
    if (!is_migration_pending(*applied, migration.identifier)) continue;
    if (auto done = apply(connection, migration); !done) return done;
  }
  return {};
}

Result<std::vector<std::string>> applied_migrations(Connection& connection) {
  // Creating the table first lets a new database answer with an empty list instead of failing on
  // the SELECT.
  if (auto created = connection.exec(CREATE_BOOKKEEPING); !created) {
    return fail(std::move(created.error()));
  }
  auto statement = connection.prepare("SELECT identifier FROM vadl_migrations");
  if (!statement) return fail(std::move(statement.error()));
  std::vector<std::string> identifiers;
  while (true) {
    auto row = next_identifier_row(*statement);
    if (!row) return fail(std::move(row.error()));
    if (!*row) return identifiers;
    identifiers.push_back(std::move(**row));
  }
}

Result<std::optional<std::string>> next_identifier_row(Statement& statement) {
  return statement.next_row([](Statement& row) { return row.column_text(0); });
}

// Identifiers are compared exactly, so renaming a migration makes it pending again on databases
// that already have it.
bool is_migration_pending(std::span<const std::string> applied, std::string_view identifier) {
  return std::find(applied.begin(), applied.end(), identifier) == applied.end();
}

}  // namespace corvanel
