// The database of a backup archive is outside input. It is opened with SQLite's defensive
// settings and a bound on the work its statements may do, and it is refused when its schema
// holds triggers or views our migrations never make (they would run inside our checks) or
// migrations this version does not know (a newer version made it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/sqlite.h"

namespace corvanel {

// Virtual-machine instructions one connection may run in all. Measured: the integrity check
// and the migrations (the verse index rebuilt) of ten Bibles, 150 MB, take 16 million; a hundred
// Bibles stay far below this. A crafted statement that loops stops within a minute or two.
inline constexpr std::uint64_t BACKUP_DATABASE_STEP_LIMIT = 2'000'000'000;

// The reasons a backup's database is refused, as the restore shows them.
inline constexpr std::string_view FOREIGN_SCHEMA_REASON =
    "the database holds triggers or views Corvanel doesn't make";
inline constexpr std::string_view CHECK_TOO_LONG_REASON = "the database took too long to check";
inline constexpr std::string_view NEWER_VERSION_TEXT =
    "It was made by a newer version of Corvanel. Update Corvanel and try again.";

class BackupDatabase {
 public:
  // Opens the file (it must already be a database: its schema is read once) with defensive mode
  // on, trusted_schema off and the step limit in force.
  static Result<BackupDatabase> open(const std::filesystem::path& path,
                                     std::uint64_t step_limit = BACKUP_DATABASE_STEP_LIMIT);

  Connection& connection() { return connection_; }
  // True once a statement was stopped by the step limit; its error then means only that.
  bool limit_reached() const { return budget_->reached; }

  // Every trigger and view must be one that a prefix of our migrations creates, name and text.
  // Reads only the schema, so nothing of the file's own runs.
  Result<bool> has_only_our_triggers_and_views();
  // The identifiers of the migrations table; none when the file has no such table. Reads only.
  Result<std::vector<std::string>> recorded_migrations();
  // Recorded migrations that this version does not know: a newer version made the file.
  Result<bool> has_unknown_migrations();
  // "PRAGMA integrity_check" answers exactly "ok".
  Result<bool> passes_integrity_check();

 private:
  struct Budget {
    std::uint64_t ticks_left = 0;
    bool reached = false;
  };
  BackupDatabase(std::unique_ptr<Budget> budget, Connection connection)
      : budget_(std::move(budget)), connection_(std::move(connection)) {}

  // Declared first so that it outlives the connection whose progress handler points at it.
  std::unique_ptr<Budget> budget_;
  Connection connection_;
};

}  // namespace corvanel
