// The self-test's "Updates" rows: the feed's address, the version order, whether the program's
// folder takes an update in place and, with a fetcher, what the feed offers. Installs nothing.
#pragma once

#include <filesystem>
#include <optional>

#include "selftest/check_runner.h"

namespace corvanel {

// The running program's file, when the platform tells it.
std::optional<std::filesystem::path> running_program_path();

// Returns whether the Network rows follow: without a fetcher this appends the single "Network"
// row "Catalog sources" SKIP itself and the run ends here.
bool update_checks(const SelfTestOptions& options, SelfTestChecks& checks,
                   const std::optional<std::filesystem::path>& program = running_program_path());

}  // namespace corvanel
