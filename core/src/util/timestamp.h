// The clock and the two timestamp texts of the system: the database's and the log's.
#pragma once

#include <string>

namespace corvanel {

// Seconds since 1970-01-01 UTC with sub-second precision; a clock set before 1970 gives 0.0.
double now_unix_seconds();
// "YYYY-MM-DD HH:MM:SS.mmm" in UTC: the text of every DATETIME column.
std::string format_db_timestamp(double seconds);
// "YYYY-MM-DDTHH:MM:SSZ" in UTC, rounded to the millisecond first.
std::string log_timestamp_now();
std::string format_log_timestamp(double seconds);

}  // namespace corvanel
