/*
 * Opens a backup's database under a work limit, then answers questions about its schema, its
 * recorded migrations and its integrity. open ties one countdown to the connection, and the checks
 * all draw on it, so what an earlier check uses is gone for a later one. The schema check compares
 * the file with a reference set made by running the built-in migrations in memory.
 */
#include "upkeep/backup_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>

#include "scripture/migrations.h"

namespace corvanel {

namespace {

// How many instructions pass between two calls of the progress handler.
constexpr int STEPS_PER_TICK = 1000;

using SchemaObject = std::tuple<std::string, std::string, std::string>;  // type, name, sql

constexpr std::string_view TRIGGERS_AND_VIEWS =
    "SELECT type, name, sql FROM sqlite_schema WHERE type IN ('trigger', 'view')";

// Reads the file and the reference database alike, so their tuples compare directly; a null sql
// becomes empty text.
Result<std::vector<SchemaObject>> triggers_and_views(Connection& db) {
  auto statement = db.prepare(TRIGGERS_AND_VIEWS);
  if (!statement) return fail(std::move(statement.error()));
  return statement->collect([](Statement& row) -> Result<SchemaObject> {
    SchemaObject object;
    auto& [type, name, sql] = object;
    std::optional<std::string> text;
    if (auto read = read_columns(row, type, name, text); !read) return fail(read.error());
    sql = text.value_or("");
    return object;
  });
}

// What the schema holds after each migration in turn: an older backup holds the objects of
// an earlier migration, which a later one may have replaced.
const std::set<SchemaObject>& our_triggers_and_views() {
  static const std::set<SchemaObject> known = [] {
    std::set<SchemaObject> objects;
    auto db = Connection::open_memory();
    auto migrations = built_in_migrations();
    // With three migrations the set is filled after the first, the second and the third. A failure
    // ends the loop with a smaller set, which makes has_only_our_triggers_and_views refuse more,
    // not less.
    for (std::size_t n = 1; db && n <= migrations.size(); ++n) {
      if (!run_migrations(*db, std::span(migrations).first(n))) break;
      if (auto found = triggers_and_views(*db)) objects.insert(found->begin(), found->end());
    }
    return objects;
  }();
  return known;
}

}  // namespace

Result<BackupDatabase> BackupDatabase::open(const std::filesystem::path& path,
                                            std::uint64_t step_limit) {
  auto connection = Connection::open(path);
  if (!connection) return fail(std::move(connection.error()));
  auto budget = std::make_unique<Budget>();
  // A limit of 5,000 gives 5 ticks: five calls of the handler count down to 0 and the sixth stops
  // the statement. The count is never refilled, so later statements that reach a tick stop too.
  budget->ticks_left = step_limit / STEPS_PER_TICK;
  sqlite3* handle = connection->handle();
  sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_progress_handler(
      handle, STEPS_PER_TICK,
      [](void* context) {
        auto* left = static_cast<Budget*>(context);
        if (left->ticks_left > 0) {
          --left->ticks_left;
          return 0;
        }
        left->reached = true;
        return 1;  // the statement stops with SQLITE_INTERRUPT
      },
      budget.get());
  // The budget lives on the heap, so the handler's pointer to it stays right when the object is
  // moved to the caller.
  BackupDatabase database(std::move(budget), std::move(*connection));
  // SQLite opens files lazily, so this first read is what turns away a file that is no database.
  if (auto read = database.connection_.exec("SELECT count(*) FROM sqlite_schema;"); !read) {
    return fail(std::move(read.error()));
  }
  return database;
}

Result<bool> BackupDatabase::has_only_our_triggers_and_views() {
  auto found = triggers_and_views(connection_);
  if (!found) return fail(std::move(found.error()));
  const auto& ours = our_triggers_and_views();
  // A trigger with one of our names but another text gives false; a file with no triggers or views
  // gives true.
  return std::all_of(found->begin(), found->end(),
                     [&](const SchemaObject& object) { return ours.contains(object); });
}

Result<std::vector<std::string>> BackupDatabase::recorded_migrations() {
  // Asked first because preparing a SELECT on a missing table is an error, while here it means an
  // empty list.
  auto exists = connection_.prepare(
      "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'vadl_migrations'");
  if (!exists) return fail(std::move(exists.error()));
  auto count = exists->single_row([](Statement& row) { return row.column_int64(0); });
  if (!count) return fail(std::move(count.error()));
  std::vector<std::string> identifiers;
  if (*count == 0) return identifiers;
  auto statement = connection_.prepare("SELECT identifier FROM vadl_migrations");
  if (!statement) return fail(std::move(statement.error()));
  while (true) {
    auto row = next_identifier_row(*statement);
    if (!row) return fail(std::move(row.error()));
    if (!*row) return identifiers;
    identifiers.push_back(std::move(**row));
  }
}

Result<bool> BackupDatabase::has_unknown_migrations() {
  auto recorded = recorded_migrations();
  if (!recorded) return fail(std::move(recorded.error()));
  return std::any_of(recorded->begin(), recorded->end(), [](const std::string& identifier) {
    return std::find(MIGRATIONS.begin(), MIGRATIONS.end(), identifier) == MIGRATIONS.end();
  });
}

Result<bool> BackupDatabase::passes_integrity_check() {
  auto check = connection_.prepare("PRAGMA integrity_check");
  if (!check) return fail(std::move(check.error()));
  // A damaged database answers with descriptions of its faults instead of "ok".
  auto first = check->single_row([](Statement& row) { return row.column_text(0); });
  if (!first) return fail(std::move(first.error()));
  return *first == "ok";
}

}  // namespace corvanel
