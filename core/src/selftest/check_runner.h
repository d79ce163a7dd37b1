// The core half of the self-test: runs the checks that need no window against the Store, the
// data folder and the canon, each timed and guarded, and returns their rows in a fixed order.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scripture/store.h"
#include "selftest/selftest_report.h"
#include "util/error.h"
#include "util/url_fetcher.h"

namespace corvanel {

struct SelfTestOptions {
  UrlFetcher* fetcher = nullptr;  // absent: the checks that need the network are skipped
  bool live = false;              // run the live round trips to the assistant services
};

using SelfTestChecks = std::vector<SelfTestCheck>;

// A guarded body answers pass or fail and a detail.
struct CheckVerdict {
  bool pass = false;
  std::string detail;
};
using CheckBody = std::function<CheckVerdict()>;

// Times the body and appends its row: PASS or FAIL, or FAIL "panicked: {what}" when the body
// throws, so one broken check never stops the rows after it.
void run_guarded_check(SelfTestChecks& checks, std::string_view group, std::string_view name,
                       const CheckBody& body);

struct DatabaseHealth {
  std::vector<std::string> applied;  // ascending by byte value
  std::vector<std::string> pending;  // in migration order
  std::string integrity;             // integrity_check rows joined with "; "
  std::vector<std::string> fts_problems;
};

// Holds the writer for the whole call; creates vadl_migrations when it is missing.
Result<DatabaseHealth> database_health(Store& store);

struct ReferenceVector {
  std::string_view input;
  std::vector<std::string_view> expected;
  bool ambiguous = false;
};
const std::vector<ReferenceVector>& reference_parser_vectors();

// ["a", "b"] with backslash escapes, as the checks print lists.
std::string quoted_text(std::string_view text);
std::string quoted_list(const std::vector<std::string>& items);

void database_checks(SelfTestChecks& checks, Store& store, const std::filesystem::path& data_folder);
void canon_checks(SelfTestChecks& checks);

// Database, Canon, Versions, Performance, Claude and OpenRouter, Updates and Network, in that
// order. Blocks while the live round trips and the network probes run.
SelfTestChecks run_core_checks(Store& store, const std::filesystem::path& data_folder,
                               const SelfTestOptions& options);

}  // namespace corvanel
