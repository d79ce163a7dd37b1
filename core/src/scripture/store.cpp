#include "scripture/store.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "scripture/migrations.h"
#include "scripture/verse_terms.h"
#include "util/log.h"
#include "util/platform.h"

namespace corvanel {

namespace {

Result<Connection> open_connection(const std::filesystem::path& path) {
  auto connection = Connection::open(path);
  if (!connection) return connection;
  if (auto set = connection->exec(CONNECTION_PRAGMAS); !set) return fail(std::move(set.error()));
  return connection;
}

Status set_wal_mode(Connection& connection) {
  auto statement = connection.prepare("PRAGMA journal_mode = WAL");
  if (!statement) return fail(std::move(statement.error()));
  auto mode = statement->next_row([](Statement& row) { return row.column_text(0); });
  if (!mode) return fail(std::move(mode.error()));
  // SQLite keeps the old mode where the file system cannot share memory; the program still
  // works then, only readers wait for writers.
  if (!*mode || **mode != "wal") {
    log_message("WARN",
                fmt::format("library.sqlite stays in journal mode {}", mode->value_or("(none)")));
  }
  return {};
}

Result<Connection> open_writer(const std::filesystem::path& path) {
  auto writer = Connection::open(path);
  if (!writer) return writer;
  if (auto wal = set_wal_mode(*writer); !wal) return fail(std::move(wal.error()));
  if (auto set = writer->exec(CONNECTION_PRAGMAS); !set) return fail(std::move(set.error()));
  // Only the writer resets the log, so only it needs the limit.
  std::string limit = fmt::format("PRAGMA journal_size_limit = {}", WAL_SIZE_LIMIT_BYTES);
  if (auto set = writer->exec(limit); !set) return fail(std::move(set.error()));
  if (auto migrated = run_migrations(*writer); !migrated) {
    return fail(std::move(migrated.error()));
  }
  // Without them a search ranks as before, only slower with other Bibles installed.
  if (auto counted = count_missing_verse_terms(*writer); !counted) {
    log_message("WARN", fmt::format("The verse word counts were not brought up to date: {}",
                                    counted.error().format_message()));
  }
  return writer;
}

}  // namespace

Result<std::shared_ptr<Store>> Store::open(const DataFolder& folder) {
  if (auto created = folder.create_subfolders(); !created) {
    CoreError error = std::move(created.error());
    if (!error.is_io()) error = CoreError::io(error.format_message());
    return fail(std::move(error));
  }
  const std::filesystem::path path = folder.database_path();
  // Switching a new file to WAL can fail busy at once, without the busy handler, while another
  // program is switching or migrating the same file; retry for as long as a lock wait lasts.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(DEFAULT_BUSY_TIMEOUT_MS);
  auto writer = open_writer(path);
  while (!writer && is_lock_conflict(writer.error()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    writer = open_writer(path);
  }
  if (!writer) return fail(std::move(writer.error()));
  auto reader = open_connection(path);
  if (!reader) return fail(std::move(reader.error()));
  return new_shared(std::move(*reader), std::move(*writer));
}

std::shared_ptr<Store> Store::new_shared(Connection reader, Connection writer) {
  return std::make_shared<Store>(std::move(reader), std::move(writer));
}

Store::Store(Connection reader, Connection writer)
    : reader_("reader", std::move(reader)), writer_("writer", std::move(writer)) {}

void Store::shrink_log() {
  auto checkpoint = write([](Connection& writer) -> Result<std::int64_t> {
    auto row = writer.query("PRAGMA wal_checkpoint(TRUNCATE)");
    if (!row) return fail(std::move(row.error()));
    // Columns: busy, frames in the log, frames copied; busy means readers held on.
    return row->single_row([](Statement& r) { return r.column_int64(0); });
  });
  if (!checkpoint) {
    log_message("WARN", "Checkpoint of library.sqlite failed: " + checkpoint.error().format_message());
  }
}

std::optional<CoreError> Store::refuse(const Slot& slot) const {
  const auto self = std::this_thread::get_id();
  std::string problem;
  if (slot.holder.load() == self) {
    problem = fmt::format("this thread already holds the {} connection", slot.name);
  } else if (&slot == &writer_ && reader_.holder.load() == self) {
    problem = "the writer connection was asked for while this thread holds the reader";
  } else {
    return std::nullopt;
  }
  log_error(fmt::format("Store lock refused: {}", problem));
  return CoreError::database(DB_LAYER_ERROR, problem);
}

Store::Hold::Hold(Slot& slot) : slot_(slot), lock_(slot.mutex) {
  slot_.holder.store(std::this_thread::get_id());
}

Store::Hold::~Hold() {
  // A transaction left open would keep the writer's lock on the file (or pin the reader's
  // snapshot, so the write-ahead log could never be checkpointed) after the mutex is gone.
  if (!slot_.connection.autocommit()) {
    log_error(
        fmt::format("A Store body left a transaction open on the {}; rolled back", slot_.name));
    (void)slot_.connection.exec("ROLLBACK");
  }
  slot_.holder.store(std::thread::id());
}

std::string store_open_failure_text(const DataFolder& folder, const CoreError& error) {
  return fmt::format("Could not open your library ({}):\n{}\n\nSee {} for details.",
                     path_to_utf8(folder.database_path()), error.format_message(),
                     path_to_utf8(folder.logs_dir()));
}

std::string store_open_self_test_failure_text(const CoreError& error) {
  return fmt::format("FAIL: could not open the database: {}\n", error.format_message());
}

}  // namespace corvanel
