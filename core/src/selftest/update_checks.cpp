/*
 * Checks the update path from feed address to offered release without downloading or installing a
 * release. The address is resolved first, since the later feed request needs it, and the local
 * checks run before anything touches the network. How bad a problem is depends on its kind: an
 * address that can't be resolved is a failure, an unwritable folder a warning, and a feed that
 * can't be checked only a skip.
 */
#include "selftest/update_checks.h"

#include <fmt/format.h>

#include <chrono>
#include <type_traits>

#include "upkeep/app_version.h"
#include "upkeep/update_feed.h"
#include "upkeep/update_folders.h"
#include "upkeep/version_order.h"
#include "util/platform.h"

namespace corvanel {
namespace {

constexpr std::string_view UPDATES = "Updates";
constexpr std::string_view OFFLINE = "offline checks not requested";

CheckVerdict comparison_verdict() {
  // Parts must compare as numbers, so 1.10 is above 1.9 although it sorts lower as text. The next
  // vectors make sure a shorter spelling of the same version doesn't count as newer and that a
  // version is comparable with itself. The last one keeps an unreadable part, as in 1.2.x, from
  // passing for an update.
  bool all = compare_versions("1.2.0", "1.1.9") == VersionOrder::Greater &&
             compare_versions("1.10", "1.9") == VersionOrder::Greater &&
             compare_versions("1.2", "1.2.0") != VersionOrder::Greater &&
             compare_versions("1.2.0", "1.2.0") != VersionOrder::Less &&
             compare_versions("1.2.0", "1.2.0") != VersionOrder::NotComparable &&
             compare_versions("1.2.x", "1.0") != VersionOrder::Greater;
  if (!all) return {false, "comparison vectors failed"};
  return {true, fmt::format("running {}", APP_VERSION)};
}

SelfTestCheck install_location_row(const std::optional<std::filesystem::path>& program) {
  // A missing path and a bare file name both leave an empty folder, which is reported as unknown.
  std::filesystem::path folder = program ? program->parent_path() : std::filesystem::path();
  if (folder.empty()) {
    return SelfTestCheck::with_text(UPDATES, "Install location", CheckStatus::Warn, "unknown");
  }
  std::string shown = path_to_utf8(folder);
  if (folder_is_writable(folder)) {
    return SelfTestCheck::make(std::string(UPDATES), "Install location", CheckStatus::Pass,
                               fmt::format("{} (writable)", shown));
  }
  // A warning, because updating stays possible by another route.
  return SelfTestCheck::make(
      std::string(UPDATES), "Install location", CheckStatus::Warn,
      fmt::format("{} isn't writable: updates are offered as a download", shown));
}

SelfTestCheck feed_row(UrlFetcher& fetcher, const std::string& feed_url) {
  auto started = std::chrono::steady_clock::now();
  // Only this call is timed; turning its outcome into a row comes after the clock is read.
  auto outcome = check_update_feed(fetcher, feed_url, APP_VERSION, std::nullopt, true);
  std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
  // Every branch must return the same type for the visit to compile, hence the spelled-out pair.
  // An outcome added to the variant lands in the last branch, which compiles only if it has a
  // release.
  auto [status, detail] = std::visit(
      [](auto& found) -> std::pair<CheckStatus, std::string> {
        using Found = std::decay_t<decltype(found)>;
        if constexpr (std::is_same_v<Found, UpdateCheckFailed>) {
          return {CheckStatus::Skip, found.message};
        } else if constexpr (std::is_same_v<Found, UpToDate>) {
          // Being current and having a newer release on offer both pass, since each shows that the
          // feed was read and understood.
          return {CheckStatus::Pass, found.message};
        } else if constexpr (std::is_same_v<Found, UnsupportedFeed>) {
          return {CheckStatus::Warn,
                  fmt::format("schema {} is newer than this app reads", found.schema)};
        } else {
          return {CheckStatus::Pass, fmt::format("{} available", found.release.version)};
        }
      },
      outcome);
  auto row = SelfTestCheck::make(std::string(UPDATES), "latest.json", status, std::move(detail));
  row.ms = elapsed.count();
  return row;
}

}  // namespace

// The rows come in a fixed order: feed address, version comparison, install location, feed
// content. The result depends only on whether there is a fetcher, so a bad feed address doesn't
// hold back the network rows.
bool update_checks(const SelfTestOptions& options, SelfTestChecks& checks,
                   const std::optional<std::filesystem::path>& program) {
  auto feed = resolve_update_feed();
  checks.push_back(
      feed
          ? SelfTestCheck::make(std::string(UPDATES), "Feed URL", CheckStatus::Pass, *feed)
          : SelfTestCheck::make(std::string(UPDATES), "Feed URL", CheckStatus::Fail, feed.error()));
  // The one row here that is guarded: a throw from the comparison becomes a FAIL row and the later
  // rows still follow.
  run_guarded_check(checks, UPDATES, "Version comparison", comparison_verdict);
  checks.push_back(install_location_row(program));
  if (options.fetcher == nullptr) {
    checks.push_back(SelfTestCheck::with_text(UPDATES, "latest.json", CheckStatus::Skip, OFFLINE));
    checks.push_back(
        SelfTestCheck::with_text("Network", "Catalog sources", CheckStatus::Skip, OFFLINE));
    return false;
  }
  if (!feed) {
    checks.push_back(SelfTestCheck::with_text(UPDATES, "latest.json", CheckStatus::Skip, OFFLINE));
  } else {
    checks.push_back(feed_row(*options.fetcher, *feed));
  }
  return true;
}

std::optional<std::filesystem::path> running_program_path() {
  SystemFacts facts;
  gather_process_facts(facts);
  // An empty path is how the gathering step says it found nothing. It becomes no value here, which
  // the install location row then reports as a warning.
  if (facts.executable_path.empty()) return std::nullopt;
  return path_from_utf8(facts.executable_path);
}

}  // namespace corvanel
