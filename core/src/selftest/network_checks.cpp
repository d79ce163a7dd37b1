/*
 * Sends one HEAD request to each probe address, one after another, and appends a timed row for
 * each. The calls block, so a slow address delays the rows after it.
 */
#include "selftest/network_checks.h"

#include <fmt/format.h>

#include <chrono>

#include "library/service_hosts.h"

namespace corvanel {

std::vector<std::pair<std::string, std::string>> network_probes() {
  // The host names are looked up on each call, while the tile address is fixed: it is the single
  // tile that shows the whole world at zoom 0.
  ServiceHosts hosts = service_hosts();
  return {
      {"eBible reachable", fmt::format("https://{}/Scriptures/", hosts.ebible)},
      {"Project Gutenberg reachable", fmt::format("https://{}/", hosts.gutenberg)},
      {"OpenStreetMap tiles reachable", "https://tile.openstreetmap.org/0/0/0.png"},
  };
}

void network_checks(const SelfTestOptions& options, SelfTestChecks& checks) {
  if (options.fetcher == nullptr) return;
  for (const auto& [name, address] : network_probes()) {
    auto started = std::chrono::steady_clock::now();
    bool reached = options.fetcher->head_ok(address);
    std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
    // The address is the detail in both outcomes, so the report shows what was tried.
    auto row = reached ? SelfTestCheck::make("Network", name, CheckStatus::Pass, address)
                       : SelfTestCheck::make("Network", name, CheckStatus::Warn,
                                             fmt::format("{} not reachable (offline?)", address));
    row.ms = elapsed.count();
    checks.push_back(std::move(row));
  }
}

}  // namespace corvanel
