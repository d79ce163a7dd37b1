// The Store: the one shared handle on library.sqlite. A writer connection carries every change
// and transaction, a reader connection every query, each behind its own mutex.
//
// Locking: an operation holds one connection for one query or one transaction and releases it
// before it returns. Bodies passed to read, write and transaction run under that lock, so they
// must only talk to the database: no waiting for the user or the network, no callbacks into
// other subsystems, no other Store call on the same connection. A thread that needs both holds
// the writer first; taking the writer while holding the reader is refused, as is taking a
// connection this thread already holds, rather than deadlocking.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

#include "util/data_folder.h"
#include "util/error.h"
#include "util/sqlite.h"

namespace corvanel {

// Run on both connections; the journal mode (WAL) is set once, on the writer, and is stored in
// the file.
inline constexpr std::string_view CONNECTION_PRAGMAS =
    "PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL; PRAGMA busy_timeout = 5000;";
// The write-ahead log is cut back to this size whenever it is reset; readers that never pause
// would otherwise let it grow to the size of every import since the program started.
inline constexpr std::int64_t WAL_SIZE_LIMIT_BYTES = 64LL * 1024 * 1024;

class Store {
 public:
  // Creates the data folder's sub-folders, opens library.sqlite (writer first, WAL, migrations,
  // then the reader) and returns the shared Store. Whatever was opened is closed on failure.
  static Result<std::shared_ptr<Store>> open(const DataFolder& folder);
  static std::shared_ptr<Store> new_shared(Connection reader, Connection writer);

  Store(Connection reader, Connection writer);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // body(Connection&) returns Result<T> or Status; that result is returned.
  template <typename Body>
  auto read(Body&& body) -> std::invoke_result_t<Body&, Connection&>;
  template <typename Body>
  auto write(Body&& body) -> std::invoke_result_t<Body&, Connection&>;
  // On the writer, inside BEGIN IMMEDIATE: COMMIT when body succeeds, ROLLBACK when it fails.
  // Immediate, because a transaction that reads first and only then asks for the write lock
  // fails at once with "database is locked" when another program writes meanwhile; asking for
  // it at BEGIN waits its turn under the busy timeout instead.
  template <typename Body>
  auto transaction(Body&& body) -> std::invoke_result_t<Body&, Connection&>;

  // Copies the write-ahead log into the database and truncates it, after a large change (a
  // version stored or removed). Waits under the busy timeout for readers of older snapshots;
  // when they do not let go it gives up quietly and the next checkpoint catches up.
  void shrink_log();

  // The value of a setting read as a JSON string; nothing when unset (setting_store.cpp).
  Result<std::optional<std::string>> setting_json_string(std::string_view key);

 private:
  struct Slot {
    Slot(const char* name, Connection connection) : name(name), connection(std::move(connection)) {}
    const char* name;
    std::mutex mutex;
    Connection connection;
    std::atomic<std::thread::id> holder{};  // the thread inside a body, if any
  };

  // Holds a slot's lock; on release ends a transaction that a body left open.
  class Hold {
   public:
    explicit Hold(Slot& slot);
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();
    Connection& connection() { return slot_.connection; }

   private:
    Slot& slot_;
    std::unique_lock<std::mutex> lock_;
  };

  // Refuses a lock that would deadlock this thread.
  std::optional<CoreError> refuse(const Slot& slot) const;

  Slot reader_;
  Slot writer_;
};

using SharedStore = std::shared_ptr<Store>;

// Texts the start-up shows when Store::open fails: the message box (then exit code 2) and the
// self-test's line on standard error (then exit code 1).
std::string store_open_failure_text(const DataFolder& folder, const CoreError& error);
std::string store_open_self_test_failure_text(const CoreError& error);

// ---- templates ----

template <typename Body>
auto Store::read(Body&& body) -> std::invoke_result_t<Body&, Connection&> {
  if (auto refused = refuse(reader_)) return fail(std::move(*refused));
  Hold hold(reader_);
  return body(hold.connection());
}

template <typename Body>
auto Store::write(Body&& body) -> std::invoke_result_t<Body&, Connection&> {
  if (auto refused = refuse(writer_)) return fail(std::move(*refused));
  Hold hold(writer_);
  return body(hold.connection());
}

template <typename Body>
auto Store::transaction(Body&& body) -> std::invoke_result_t<Body&, Connection&> {
  if (auto refused = refuse(writer_)) return fail(std::move(*refused));
  Hold hold(writer_);
  return in_transaction(hold.connection(), TransactionKind::Immediate, body);
}

}  // namespace corvanel
