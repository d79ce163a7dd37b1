/*
 * Checks how seconds since the Unix epoch become text, in a database form with milliseconds and a
 * log form without them, and that the current-time functions give plausible results.
 */
#include "util/timestamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvanel {
namespace {

TEST(TimestampTest, DatabaseTimestampsRoundToTheMillisecond) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {
      {0.0, "1970-01-01 00:00:00.000"},
      {951782400.0, "2000-02-29 00:00:00.000"},
      {951782399.9996, "2000-02-29 00:00:00.000"},
      {-0.0005, "1969-12-31 23:59:59.999"},
      {253402300799.999, "9999-12-31 23:59:59.999"},
      {1.0005, "1970-01-01 00:00:01.001"},  // halves round away from zero
      {-86400.0 * 365, "1969-01-01 00:00:00.000"},
      {std::nan(""), "1970-01-01 00:00:00.000"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_db_timestamp(c.seconds), c.text) << c.seconds;
}

TEST(TimestampTest, LogTimestampDropsMillisecondsAfterRounding) {
  EXPECT_EQ(format_log_timestamp(951782400.0), "2000-02-29T00:00:00Z");
  // This is 11:59:59.9996, which rounds to 12:00:00.000 before the milliseconds are dropped. Plain
  // truncation would give 11:59:59.
  EXPECT_EQ(format_log_timestamp(43199.9996), "1970-01-01T12:00:00Z");
  EXPECT_EQ(format_log_timestamp(43200.9996), "1970-01-01T12:00:01Z");
}

TEST(TimestampTest, ClockIsAfterTheEpochAndMatchesTheLogForm) {
  double now = now_unix_seconds();
  EXPECT_GT(now, 1.6e9);
  // A form such as 2000-02-29T00:00:00Z has 20 characters: 10 for the date, 8 for the time, plus T
  // and Z.
  EXPECT_EQ(log_timestamp_now().size(), 20u);
}

}  // namespace
}  // namespace corvanel
