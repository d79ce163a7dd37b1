// Small query helpers for tests that look inside a database.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "scripture/store.h"
#include "test_support.h"
#include "util/data_folder.h"
#include "util/sqlite.h"

namespace corvanel::testing {

// Every row's first column as text (NULL as "NULL", numbers in decimal).
inline std::vector<std::string> query_texts(Connection& connection, std::string_view sql) {
  auto statement = connection.prepare(sql);
  EXPECT_TRUE(statement) << sql << ": " << statement.error().format_message();
  if (!statement) return {};
  auto rows = statement->collect([](Statement& row) -> Result<std::string> {
    if (row.column_is_null(0)) return "NULL";
    if (auto text = row.column_text(0)) return *text;
    if (auto number = row.column_int64(0)) return std::to_string(*number);
    return row.column_text(0);
  });
  EXPECT_TRUE(rows) << sql << ": " << rows.error().format_message();
  return rows ? *rows : std::vector<std::string>{};
}

inline std::string query_text(Connection& connection, std::string_view sql) {
  auto rows = query_texts(connection, sql);
  EXPECT_EQ(rows.size(), 1u) << sql;
  return rows.empty() ? std::string() : rows.front();
}

inline void exec_or_fail(Connection& connection, std::string_view sql) {
  auto done = connection.exec(sql);
  ASSERT_TRUE(done) << sql << ": " << done.error().format_message();
}

// A Store over the library at this path whose reads of settings fail while every other read and
// every write reaches the library: a start where one read fails, say on a busy or failing disk.
// (A view of the reader connection's own hides the table from that connection only.)
inline SharedStore store_whose_setting_reads_fail(const std::filesystem::path& library) {
  auto reader = Connection::open(library);
  auto writer = Connection::open(library);
  EXPECT_TRUE(reader && writer);
  if (!reader || !writer) return nullptr;
  exec_or_fail(*reader,
               "CREATE TEMP VIEW setting AS SELECT key, value FROM main.setting "
               "WHERE abs(-9223372036854775808) > 0");
  return Store::new_shared(std::move(*reader), std::move(*writer));
}

// A Store on a fresh temporary data folder, with helpers to look at its rows.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Store::open(DataFolder{root_.path()});
    ASSERT_TRUE(opened) << opened.error().format_message();
    store_ = *opened;
  }
  // Runs SQL on the writer outside any Store operation, to set up rows the import never writes.
  void exec(const std::string& sql) {
    store_->write([&](Connection& c) -> Status {
      exec_or_fail(c, sql);
      return {};
    });
  }
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> texts;
    store_->read([&](Connection& c) -> Status {
      texts = query_texts(c, sql);
      return {};
    });
    return texts;
  }

  TempDir root_;
  SharedStore store_;
};

}  // namespace corvanel::testing
