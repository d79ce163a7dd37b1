// Small query helpers for tests that look inside a database.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace corvanel::testing
