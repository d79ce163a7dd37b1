#include "upkeep/database_copy.h"

#include <sqlite3.h>

#include "util/platform.h"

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

// The file behind the Store's connections, asked of the reader for a moment.
Result<std::filesystem::path> database_file(Store& store) {
  return store.read([](Connection& reader) -> Result<std::filesystem::path> {
    const char* name = sqlite3_db_filename(reader.handle(), "main");
    if (!name || !*name) {
      return fail(CoreError::database(DB_LAYER_ERROR, "the library is not stored in a file"));
    }
    return path_from_utf8(name);
  });
}

}  // namespace

Status copy_database_online(Store& store, const std::filesystem::path& destination,
                            const CopyStepHook& after_step) {
  auto file = database_file(store);
  if (!file) return fail(std::move(file.error()));
  // Held through the Store's reader, a copy of a large library kept every chapter, search and
  // list waiting for up to a second. In write-ahead-log mode a connection of its own reads beside
  // the Store's without waiting for them or making them wait.
  auto source = Connection::open_existing(*file);
  if (!source) return fail(std::move(source.error()));
  auto target = Connection::open(destination);
  if (!target) return fail(std::move(target.error()));
  // One read transaction for the whole copy: in WAL mode its snapshot stays fixed while the
  // writer commits, so the copy neither restarts nor mixes two states.
  auto snapshot = Transaction::begin(*source);
  if (!snapshot) return fail(std::move(snapshot.error()));
  if (auto read = source->exec("SELECT count(*) FROM sqlite_schema"); !read) return read;
  BackupHandle handle(sqlite3_backup_init(target->handle(), "main", source->handle(), "main"));
  if (!handle.backup) return fail(target->last_error(sqlite3_errcode(target->handle())));
  while (true) {
    int rc = sqlite3_backup_step(handle.backup, 100);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_OK) {
      sqlite3_backup_finish(std::exchange(handle.backup, nullptr));
      return fail(CoreError::database(rc, sqlite3_errstr(rc)));
    }
    if (after_step) after_step();
  }
  int rc = sqlite3_backup_finish(std::exchange(handle.backup, nullptr));
  if (rc != SQLITE_OK) return fail(target->last_error(rc));
  return {};
}

}  // namespace corvanel
