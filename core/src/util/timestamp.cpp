#include "util/timestamp.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

namespace corvanel {

namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

// round() rounds halves away from zero; the cast saturates like the system's other clocks do.
std::int64_t saturating_millis(double seconds) {
  double m = std::round(seconds * 1000.0);
  if (std::isnan(m)) return 0;
  if (m >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (m <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(m);
}

}  // namespace

double now_unix_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ticks = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(since);
  if (ticks.count() < 0) return 0.0;
  return static_cast<double>(ticks.count() / 10'000'000) +
         static_cast<double>(ticks.count() % 10'000'000) / 1e7;
}

std::string format_db_timestamp(double seconds) {
  std::int64_t m = saturating_millis(seconds);
  std::int64_t millis = floor_mod(m, 1000);
  std::int64_t s = floor_div(m, 1000);
  std::int64_t days = floor_div(s, 86400);
  std::int64_t second_of_day = floor_mod(s, 86400);
  std::int64_t hour = second_of_day / 3600;
  std::int64_t minute = (second_of_day % 3600) / 60;
  std::int64_t second = second_of_day % 60;

  // Civil-from-days over the proleptic Gregorian calendar; day 0 of an era is 0000-03-01.
  std::int64_t z = days + 719468;
  std::int64_t era = floor_div(z, 146097);
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", year, month, day, hour, minute,
                     second, millis);
}

std::string format_log_timestamp(double seconds) {
  std::string db = format_db_timestamp(seconds);
  // The year may have more than four digits; the time of day always follows the first blank.
  auto blank = db.find(' ');
  return fmt::format("{}T{}Z", db.substr(0, blank), db.substr(blank + 1, 8));
}

std::string log_timestamp_now() { return format_log_timestamp(now_unix_seconds()); }

}  // namespace corvanel
