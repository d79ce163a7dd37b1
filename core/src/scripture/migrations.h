// The schema of library.sqlite as an ordered list of migrations, and the runner that brings any
// database up to date, recording each applied migration in vadl_migrations.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/sqlite.h"

namespace corvanel {

struct Migration {
  std::string_view identifier;
  std::string_view sql;  // a batch of statements
};

// The built-in identifiers, in the order they apply; each one's SQL is the embedded file
// migrations/<identifier>.sql.
inline constexpr std::array<std::string_view, 9> MIGRATIONS = {"v1",
                                                               "v2-companions",
                                                               "v3-ask-cost",
                                                               "v4-verse-prefix",
                                                               "v5-verse-fold",
                                                               "v6-verse-version",
                                                               "v7-notes-rows",
                                                               "v8-mark-spans",
                                                               "v9-verse-words"};

// MIGRATIONS with their SQL.
std::vector<Migration> built_in_migrations();

// Brings the database on this connection up to date: each pending migration runs in its own
// BEGIN IMMEDIATE transaction together with its bookkeeping row, so it is applied whole or not
// at all. Migrations applied before a failing one stay applied.
Status run_migrations(Connection& connection);
// The same with a given list; tests use it to inject migrations.
Status run_migrations(Connection& connection, std::span<const Migration> migrations);

// Creates vadl_migrations when missing and returns its identifiers in the database's order.
Result<std::vector<std::string>> applied_migrations(Connection& connection);

// The next identifier of a "SELECT identifier FROM vadl_migrations" statement; nothing at the
// end. A value that is not text is an error.
Result<std::optional<std::string>> next_identifier_row(Statement& statement);

bool is_migration_pending(std::span<const std::string> applied, std::string_view identifier);

}  // namespace corvanel
