// Reading the embedded JSON tables: the parsing rule of tables whose top-level keys must be
// unique while their inner objects keep the last of a repeated key, and the error text that
// table failures are logged with.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"
#include "util/json.h"

namespace corvanel::table_json {

// As json::parse_last_wins, except that a name given twice in the top-level object is an error.
Result<json::Value> parse_unique_top_level(std::string_view text);

// The reader's error text for a log line: the description, then line and column when known.
std::string error_text(const CoreError& error);

}  // namespace corvanel::table_json
