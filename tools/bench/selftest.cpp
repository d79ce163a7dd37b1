// selftest: runs the self-test's core checks against a data folder and prints the report; exits
// 1 when a check failed, as the program's headless self-test does. "--live" adds the round trip
// through the Claude Code tool that CORVANEL_CLAUDE_CLI or the search finds. The bench has no
// HTTP client, so the feed and reachability rows are skipped.
#include <algorithm>
#include <cstdio>

#include "command.h"
#include "data_option.h"
#include "selftest/check_runner.h"
#include "selftest/selftest_report.h"
#include "util/platform.h"
#include "util/timestamp.h"

namespace corvanel::bench {
namespace {

int run(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = arguments;
  auto live_flag = std::find(args.begin(), args.end(), "--live");
  SelfTestOptions options;
  options.live = live_flag != args.end();
  if (options.live) args.erase(live_flag);
  auto data = open_data_option(args);
  if (!data) return 1;
  if (!args.empty()) {
    std::fprintf(stderr, "unexpected argument: %s\n", args.front().c_str());
    return 2;
  }
  auto checks = run_core_checks(*data->store, data->folder.path, options);
  SystemFacts facts;
  facts.version = "bench";
  facts.data_folder = path_to_utf8(data->folder.path);
  facts.time = log_timestamp_now();
  gather_process_facts(facts);
  std::fputs(build_selftest_report(system_info_lines(facts), checks).c_str(), stdout);
  for (const auto& check : checks) {
    if (check.status == CheckStatus::Fail) return 1;
  }
  return 0;
}

const Registrar reg{{"selftest", std::string("selftest ") + DATA_OPTION_USAGE + " [--live]", run}};

}  // namespace
}  // namespace corvanel::bench
