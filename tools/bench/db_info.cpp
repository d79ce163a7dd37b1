// db-info: opens a data folder (migrating it) and prints its database path and migrations as JSON.
#include <cstdio>

#include "command.h"
#include "data_option.h"
#include "scripture/migrations.h"
#include "util/json.h"
#include "util/platform.h"

namespace corvanel::bench {
namespace {

int run(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = arguments;
  auto data = open_data_option(args);
  if (!data) return 1;
  if (!args.empty()) {
    std::fprintf(stderr, "unexpected argument: %s\n", args.front().c_str());
    return 2;
  }
  auto applied = data->store->read([](Connection& c) { return applied_migrations(c); });
  if (!applied) {
    std::fprintf(stderr, "%s\n", applied.error().format_message().c_str());
    return 1;
  }
  json::OrderedValue pending = json::OrderedValue::array();
  for (auto identifier : MIGRATIONS) {
    if (is_migration_pending(*applied, identifier)) pending.push_back(identifier);
  }
  json::OrderedValue out;
  out["database"] = path_to_utf8(data->folder.database_path());
  out["applied"] = *applied;
  out["pending"] = pending;
  std::printf("%s\n", json::dump(out).c_str());
  return 0;
}

const Registrar reg{{"db-info", std::string("db-info ") + DATA_OPTION_USAGE, run}};

}  // namespace
}  // namespace corvanel::bench
