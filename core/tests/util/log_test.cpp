/*
 * Checks what a log call writes to the file and to standard error. The log's path and its broken
 * flag are shared state behind a lock, so the fixture sets the path before each test and clears it
 * afterwards. It doesn't create the logs folder: a test that expects lines in the file has to make
 * it first. The closing test covers the display texts of errors, which end up in log lines.
 */
#include "util/log.h"

#include <gtest/gtest.h>

#include <regex>

#include "test_support.h"

namespace corvanel {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Points LOG_FILE at a file for one test and clears it afterwards.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { set_path(dir.path() / "logs" / "app.log"); }
  void TearDown() override { set_path(std::nullopt); }

  static void set_path(std::optional<std::filesystem::path> path) {
    // The guard holds the lock until the function returns, so no logging thread sees a
    // half-changed path.
    auto guard = lock_log_file();
    guard.state.path = std::move(path);
  }
  std::string contents() {
    // A missing file reads as empty text, so a test that must tell the two apart has to look at
    // the folder as well.
    auto bytes = read_file(dir.path() / "logs" / "app.log");
    return bytes ? *bytes : std::string();
  }

  TempDir dir;
  ScopedEnv env;
};

TEST_F(LogTest, WritesOneLinePerEventInTheFixedForm) {
  std::filesystem::create_directories(dir.path() / "logs");
  log_message("INFO", "first");
  log_info_owned("second");
  log_error("third\nspans two lines");
  std::string text = contents();
  std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ \[(INFO|ERROR)\] .*)");
  std::vector<std::string> lines;
  // Only text closed by a line break is collected. Four lines from three messages therefore also
  // show that the last one was ended properly.
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(std::regex_match(lines[0], line)) << lines[0];
  EXPECT_NE(lines[0].find(" [INFO] first"), std::string::npos);
  EXPECT_NE(lines[1].find(" [INFO] second"), std::string::npos);
  EXPECT_NE(lines[2].find(" [ERROR] third"), std::string::npos);
  // Only the first line of a message gets the time and level.
  EXPECT_EQ(lines[3], "spans two lines");
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST_F(LogTest, ErrorContextJoinsContextAndDisplayText) {
  std::filesystem::create_directories(dir.path() / "logs");
  log_error_context("open database", CoreError::database(14, "unable to open database file"));
  EXPECT_NE(contents().find(" [ERROR] open database: Database error: unable to open database file"),
            std::string::npos);
}

TEST_F(LogTest, DeletedLogFolderIsNotRecreated) {
  log_message("INFO", "lost");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "logs"));
}

TEST_F(LogTest, EchoReachesStandardErrorEvenBeforeThePathIsSet) {
  set_path(std::nullopt);
  // The variable counts as soon as it is set, even to an empty value; only unsetting it stops the
  // echo.
  env.set("CORVANEL_LOG_STDERR", "");
  ::testing::internal::CaptureStderr();
  log_message("WARN", "echoed line");
  std::string echoed = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(echoed.find(" [WARN] echoed line\n"), std::string::npos) << echoed;

  env.unset("CORVANEL_LOG_STDERR");
  ::testing::internal::CaptureStderr();
  log_message("WARN", "quiet line");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(LogTest, BrokenLogStopsFileWritesButKeepsTheEcho) {
  std::filesystem::create_directories(dir.path() / "logs");
  {
    // The block releases the lock before log_message is called.
    auto guard = lock_log_file();
    guard.state.broken = true;
  }
  env.set("CORVANEL_LOG_STDERR", "1");
  ::testing::internal::CaptureStderr();
  log_message("INFO", "after failure");
  std::string echoed = ::testing::internal::GetCapturedStderr();
  {
    auto guard = lock_log_file();
    // Reset before the checks, because the flag belongs to the whole process and would keep later
    // tests from writing.
    guard.state.broken = false;
  }
  EXPECT_NE(echoed.find("after failure"), std::string::npos);
  // The folder exists here, so it is the flag and not a missing folder that kept the file empty.
  EXPECT_EQ(contents(), "");
}

TEST(CoreErrorTest, DisplayTexts) {
  // The number of a system error is part of its text, that of a database error is not.
  struct Case {
    CoreError error;
    const char* text;
  } cases[] = {
      {CoreError::database(1, "no such table: verse"), "Database error: no such table: verse"},
      {CoreError::io_os(2, "No such file or directory"), "No such file or directory (os error 2)"},
      {CoreError::io("unexpected end of file"), "unexpected end of file"},
      {CoreError::invalid_data("expected value", 1, 5), "Invalid data: expected value at line 1 column 5"},
      {CoreError::invalid_data("missing field `fontSize`"), "Invalid data: missing field `fontSize`"},
      {CoreError::message("Migration v1 failed: x"), "Migration v1 failed: x"},
      {CoreError::cancelled(), "Cancelled"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.format_message(), c.text);
}

}  // namespace
}  // namespace corvanel
