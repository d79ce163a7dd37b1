// A store in a temporary data folder with versions and verses written straight into the schema's
// tables, for the tests of the modules that read them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "scripture/store.h"
#include "test_support.h"
#include "util/sqlite.h"

namespace corvanel::testing {

class ScriptureStore {
 public:
  ScriptureStore() {
    auto opened = Store::open(DataFolder{root_ / "data"});
    EXPECT_TRUE(opened) << opened.error().format_message();
    if (opened) store_ = *opened;
  }

  Store& store() { return *store_; }
  explicit operator bool() const { return store_ != nullptr; }

  void add_version(std::string_view id) {
    write("INSERT INTO version(id, title, abbrev, source) VALUES (?, ?, ?, 'test')", id, id, id);
  }
  void add_verse(std::string_view version, std::string_view book, std::int64_t chapter,
                 std::int64_t verse, std::string_view text) {
    write(
        "INSERT INTO verse(versionId, bookId, chapter, verse, nativeChapter, nativeVerse, text) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        version, book, chapter, verse, chapter, verse, text);
  }

  // Runs one statement on the writer; a failure fails the test.
  template <typename... Args>
  void write(std::string_view sql, const Args&... args) {
    auto done = store_->write([&](Connection& c) { return c.run(sql, args...); });
    EXPECT_TRUE(done) << sql << ": " << done.error().format_message();
  }
  // Many statements in one transaction, for large fixtures.
  template <typename Body>
  void batch(Body&& body) {
    auto done = store_->transaction([&](Connection& c) -> Status {
      body(c);
      return {};
    });
    EXPECT_TRUE(done) << done.error().format_message();
  }

 private:
  TempDir root_;
  SharedStore store_;
};

}  // namespace corvanel::testing
