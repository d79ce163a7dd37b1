// The self-test's "Network" rows: can the catalogue's download services and the map tiles be
// reached. An unreachable address is a warning, never a failure: the machine may be offline.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "selftest/check_runner.h"

namespace corvanel {

// (check name, address) in probe order, with the service hosts this process uses.
std::vector<std::pair<std::string, std::string>> network_probes();

// Only with a fetcher; one HEAD request per probe, each row timed.
void network_checks(const SelfTestOptions& options, SelfTestChecks& checks);

}  // namespace corvanel
