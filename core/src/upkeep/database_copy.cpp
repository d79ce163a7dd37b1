#include "upkeep/database_copy.h"

#include <sqlite3.h>

namespace corvanel {

namespace {

struct BackupHandle {
  explicit BackupHandle(sqlite3_backup* handle) : backup(handle) {}
  sqlite3_backup* backup = nullptr;
  BackupHandle(const BackupHandle&) = delete;
  BackupHandle& operator=(const BackupHandle&) = delete;
  ~BackupHandle() {
    if (backup) sqlite3_backup_finish(backup);
  }
};

}  // namespace

Status copy_database_online(Connection& source, const std::filesystem::path& destination) {
  auto target = Connection::open(destination);
  if (!target) return fail(std::move(target.error()));
  // One read transaction for the whole copy: in WAL mode its snapshot stays fixed while the
  // writer commits, so the copy neither restarts nor mixes two states.
  auto snapshot = Transaction::begin(source);
  if (!snapshot) return fail(std::move(snapshot.error()));
  if (auto read = source.exec("SELECT count(*) FROM sqlite_schema"); !read) return read;
  BackupHandle handle(sqlite3_backup_init(target->handle(), "main", source.handle(), "main"));
  if (!handle.backup) return fail(target->last_error(sqlite3_errcode(target->handle())));
  while (true) {
    int rc = sqlite3_backup_step(handle.backup, 100);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_OK) {
      sqlite3_backup_finish(std::exchange(handle.backup, nullptr));
      return fail(CoreError::database(rc, sqlite3_errstr(rc)));
    }
  }
  int rc = sqlite3_backup_finish(std::exchange(handle.backup, nullptr));
  if (rc != SQLITE_OK) return fail(target->last_error(rc));
  return {};
}

}  // namespace corvanel
