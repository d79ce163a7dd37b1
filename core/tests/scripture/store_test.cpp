#include "scripture/store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "db_test_support.h"
#include "scripture/migrations.h"
#include "scripture/setting_store.h"
#include "test_support.h"

namespace corvanel {
namespace {

using namespace std::chrono_literals;
using testing::query_text;
using testing::query_texts;
using testing::TempDir;
namespace fs = std::filesystem;

// Leaves opening to each test, because some must first put something in the folder's place or open
// it twice.
class StoreTest : public ::testing::Test {
 protected:
  // Returns null after reporting a failure, so callers check the pointer before using it.
  SharedStore open_store() {
    auto store = Store::open(folder_);
    EXPECT_TRUE(store) << store.error().format_message();
    return store ? *store : nullptr;
  }
  // The name is joined into the SQL because SQLite does not accept a bound parameter there.
  std::string pragma(Connection& c, const char* name) {
    return query_text(c, std::string("PRAGMA ") + name);
  }

  // Must stay declared before folder_, whose initializer uses it; members are initialized in order
  // of declaration.
  TempDir root_;
  // Not ASCII, so a path handed to SQLite in the wrong encoding would show.
  DataFolder folder_{root_ /
                     "B\xC3\xAD"
                     "blia \xCE\x95\xCE\xBB"};
};

// Lets one thread wait for another without hanging the suite when the other never comes.
class Signal {
 public:
  // Call this once per signal: a second set_value on the same promise throws.
  void set() { promise_.set_value(); }
  // False means that ten seconds passed without set(). If set() came first this returns at once,
  // so neither thread has to arrive before the other.
  bool wait() { return future_.wait_for(10s) == std::future_status::ready; }

 private:
  std::promise<void> promise_;
  // Taken from promise_ during construction, so it must be declared after it.
  std::shared_future<void> future_ = promise_.get_future().share();
};

TEST_F(StoreTest, OpensAFreshFolderWithItsPragmasOnBothConnections) {
  SharedStore store = open_store();
  ASSERT_TRUE(store);
  EXPECT_TRUE(fs::is_regular_file(folder_.path / "library.sqlite"));
  EXPECT_TRUE(fs::is_directory(folder_.logs_dir()));

  // Run on both connections, since foreign_keys, synchronous and busy_timeout belong to a
  // connection and are not stored in the file. Setting them on one would leave the other at its
  // defaults.
  auto check = [&](Connection& c) -> Status {
    EXPECT_EQ(pragma(c, "journal_mode"), "wal");
    EXPECT_EQ(pragma(c, "foreign_keys"), "1");
    EXPECT_EQ(pragma(c, "synchronous"), "1") << "NORMAL";
    EXPECT_EQ(pragma(c, "busy_timeout"), "5000");
    return {};
  };
  EXPECT_TRUE(store->read(check));
  EXPECT_TRUE(store->write(check));
  auto applied = store->read([](Connection& c) { return applied_migrations(c); });
  // The names are spelled out in order, so adding a migration means extending this list too.
  EXPECT_EQ(applied.value(),
            (std::vector<std::string>{"v1", "v2-companions", "v3-ask-cost", "v4-verse-prefix",
                                      "v5-verse-fold", "v6-verse-version", "v7-notes-rows",
                                      "v8-mark-spans", "v9-verse-words"}));
}

TEST_F(StoreTest, SecondOpenAppliesNothingAndKeepsTheData) {
  std::vector<std::string> schema;
  {
    // The block ends this handle before the folder is opened again; only the schema text outlives
    // it for comparison.
    SharedStore store = open_store();
    ASSERT_TRUE(save_setting(*store, "reader.lastBibleVersion", "\"kjv\""));
    store->read([&](Connection& c) -> Status {
      // SQLite's automatic indexes have a NULL sql, and joining NULL with || gives NULL, which
      // would lose their names; coalesce prevents that.
      schema = query_texts(c, "SELECT name || coalesce(sql, '') FROM sqlite_master ORDER BY 1");
      return {};
    });
  }
  SharedStore again = open_store();
  ASSERT_TRUE(again);
  again->read([&](Connection& c) -> Status {
    EXPECT_EQ(query_texts(c, "SELECT name || coalesce(sql, '') FROM sqlite_master ORDER BY 1"),
              schema);
    EXPECT_EQ(query_text(c, "SELECT count(*) FROM vadl_migrations"),
              std::to_string(MIGRATIONS.size()));
    return {};
  });
  EXPECT_EQ(again->setting_json_string("reader.lastBibleVersion").value(), "kjv");
}

TEST_F(StoreTest, OpenFailuresAreReportedAndReleaseTheFile) {
  const fs::path database = folder_.database_path();
  struct Case {
    const char* name;
    // Runs on a folder path that has just been removed, so each case creates whatever it needs.
    std::function<void()> prepare;
    std::string expected;  // display text; empty: only the kind is checked
    bool io = false;
  };
  const Case cases[] = {
      {"data folder is a file", [&] { ASSERT_TRUE(write_file(folder_.path, "x")); }, "", true},
      {"database is a folder", [&] { fs::create_directories(database); },
       "Database error: unable to open database file"},
      {"database is not SQLite",
       [&] {
         fs::create_directories(folder_.path);
         // The file needs content: SQLite would accept an empty one as a new database, but these
         // bytes lack its header.
         ASSERT_TRUE(write_file(database, std::string(4096, 'x')));
       },
       "Database error: file is not a database"},
      {"schema made by something else",
       [&] {
         fs::create_directories(folder_.path);
         auto c = Connection::open(database);
         // Takes a table name that migration v1 wants to create, so opening gets as far as the
         // migrations and the error names the one that failed.
         ASSERT_TRUE(c->exec("CREATE TABLE version (x)"));
       },
       "Migration v1 failed: table version already exists"},
  };
  for (const auto& c : cases) {
    fs::remove_all(folder_.path);
    c.prepare();
    auto store = Store::open(folder_);
    ASSERT_FALSE(store) << c.name;
    EXPECT_EQ(store.error().is_io(), c.io) << c.name;
    if (!c.expected.empty()) EXPECT_EQ(store.error().format_message(), c.expected) << c.name;
    std::error_code removed;
    // Removing the folder is itself a check: Windows refuses to delete a file that is still open.
    // The error_code overload lets the failure be reported with the case name instead of thrown.
    fs::remove_all(folder_.path, removed);
    EXPECT_FALSE(removed) << c.name << ": something still holds the file";
  }
}

TEST_F(StoreTest, StartUpFailureTexts) {
  const CoreError error = CoreError::database(26, "file is not a database");
  // The paths are passed through path_to_utf8 because the folder name is not ASCII and the message
  // is UTF-8 text.
  EXPECT_EQ(store_open_failure_text(folder_, error),
            "Could not open your library (" + path_to_utf8(folder_.path / "library.sqlite") +
                "):\nDatabase error: file is not a database\n\nSee " +
                path_to_utf8(folder_.path / "logs") + " for details.");
  EXPECT_EQ(store_open_self_test_failure_text(error),
            "FAIL: could not open the database: Database error: file is not a database\n");
}

TEST_F(StoreTest, TransactionsApplyWholeOrNotAtAll) {
  SharedStore store = open_store();
  // The first insert succeeds and the second breaks the NOT NULL rule, so the missing key "a"
  // below proves a rollback and not merely a failed statement.
  auto failed = store->transaction([](Connection& c) -> Status {
    if (auto put = setting_put(c, "a", "1"); !put) return put;
    return c.run("INSERT INTO setting(key, value) VALUES (?, NULL)", "b");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().format_message(),
            "Database error: NOT NULL constraint failed: setting.value");
  EXPECT_EQ(load_setting(*store, "a").value(), std::nullopt);

  auto count = store->transaction([](Connection& c) -> Result<std::int64_t> {
    if (auto put = setting_put(c, "a", "1"); !put) return fail(put.error());
    if (auto put = setting_put(c, "b", "2"); !put) return fail(put.error());
    // SQLite counts the rows of the latest insert only, so two puts give 1, not 2. The number also
    // shows that a body's value is passed out of the transaction.
    return c.changes();
  });
  EXPECT_EQ(count.value(), 1);
  EXPECT_EQ(load_setting(*store, "b").value(), "2");
}

TEST_F(StoreTest, FaultsAndOpenTransactionsDoNotOutliveTheirBody) {
  SharedStore store = open_store();
  EXPECT_THROW(store->transaction([](Connection& c) -> Status {
    (void)setting_put(c, "thrown", "1");
    throw std::runtime_error("fault in a body");
  }),
               std::runtime_error);
  // The BEGIN has no COMMIT. The write still reports success, yet the insert is gone afterwards,
  // so a body that wants its changes kept must finish its own transaction.
  auto left_open = store->write(
      [](Connection& c) { return c.exec("BEGIN; INSERT INTO setting VALUES ('left', 'open')"); });
  EXPECT_TRUE(left_open);

  // Autocommit is on only when no transaction is open. Asking through another write also shows
  // that the throwing body gave the writer back.
  auto state = store->write([](Connection& c) -> Result<bool> { return c.autocommit(); });
  EXPECT_TRUE(state.value()) << "the writer is usable and outside any transaction";
  EXPECT_EQ(load_setting(*store, "thrown").value(), std::nullopt);
  EXPECT_EQ(load_setting(*store, "left").value(), std::nullopt);
}

TEST_F(StoreTest, LocksThatWouldDeadlockAreRefused) {
  SharedStore store = open_store();
  auto ok = [](Connection&) -> Status { return {}; };
  auto text = [](Status s) { return s ? std::string("ok") : s.error().format_message(); };

  // The outer body returns the inner call's status, so the refusal reaches the comparison as text.
  EXPECT_EQ(text(store->read([&](Connection&) { return store->read(ok); })),
            "Database error: this thread already holds the reader connection");
  // If one thread held the reader and wanted the writer while another did the reverse, both would
  // wait forever. Allowing only one order rules that out.
  EXPECT_EQ(text(store->read([&](Connection&) { return store->write(ok); })),
            "Database error: the writer connection was asked for while this thread holds the "
            "reader");
  EXPECT_EQ(text(store->transaction([&](Connection&) { return store->transaction(ok); })),
            "Database error: this thread already holds the writer connection");
  EXPECT_EQ(text(store->write([&](Connection&) { return store->read(ok); })), "ok")
      << "writer before reader is the allowed order";
  // The refused calls must not leave the writer locked, so a plain write has to work again.
  EXPECT_EQ(text(store->write(ok)), "ok");
}

TEST_F(StoreTest, ReaderAndWriterWorkFromTwoThreadsAtOnce) {
  SharedStore store = open_store();
  ASSERT_TRUE(save_setting(*store, "k", "\"old\""));

  // A write transaction stays open while another thread reads: the read neither waits for it
  // nor sees its uncommitted change.
  Signal writing, read_done;
  std::thread writer([&] {
    auto done = store->transaction([&](Connection& c) -> Status {
      if (auto put = setting_put(c, "k", "\"new\""); !put) return put;
      // Signalled after the put, so the change is made but not committed when the other thread
      // starts to read.
      writing.set();
      read_done.wait();
      return {};
    });
    EXPECT_TRUE(done);
  });
  ASSERT_TRUE(writing.wait());
  // The read gets its own thread so that this one can give up waiting and report a block instead
  // of hanging in it.
  auto seen = std::async(std::launch::async, [&] { return load_setting(*store, "k"); });
  bool read_finished = seen.wait_for(10s) == std::future_status::ready;
  // Must come before join(), because the writer is waiting for this signal inside its transaction.
  read_done.set();
  writer.join();
  EXPECT_TRUE(read_finished) << "the read waited for the writer's transaction";
  EXPECT_EQ(seen.get().value(), "\"old\"");
  EXPECT_EQ(load_setting(*store, "k").value(), "\"new\"");

  // And the other way round: a long read does not hold up a write.
  Signal reading, write_done;
  std::thread reader([&] {
    auto done = store->read([&](Connection& c) -> Status {
      // The body keeps the reader connection while it waits, so the write below runs during an
      // unfinished read.
      auto before = setting_get(c, "k");
      reading.set();
      write_done.wait();
      return before ? Status{} : fail(before.error());
    });
    EXPECT_TRUE(done);
  });
  ASSERT_TRUE(reading.wait());
  auto wrote = std::async(std::launch::async, [&] { return save_setting(*store, "k", "1"); });
  bool write_finished = wrote.wait_for(10s) == std::future_status::ready;
  write_done.set();
  reader.join();
  EXPECT_TRUE(write_finished) << "the write waited for the reader";
  // Being finished is not enough: the save could have returned early with an error, such as a busy
  // database.
  EXPECT_TRUE(wrote.get());
}

}  // namespace
}  // namespace corvanel
