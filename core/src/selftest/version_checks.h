// The self-test's look at every installed translation and companion edition, and the two timed
// checks of what the reader feels most: switching chapters and searching.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "canon/canon.h"
#include "scripture/scripture.h"
#include "scripture/store.h"
#include "selftest/check_runner.h"

namespace corvanel {

using SelfTestClock = std::function<std::chrono::steady_clock::time_point()>;

// Appends the Versions rows and returns the versions it read, for performance_checks. A failure
// to list the versions is a FAIL row with its text: an error must not look like an empty library.
std::vector<VersionRecord> version_checks(Store& store, SelfTestChecks& checks);

// Two rows for the first Bible among the versions; none without one.
void performance_checks(Store& store, const std::vector<VersionRecord>& versions,
                        SelfTestChecks& checks, const SelfTestClock& clock = {});

// The verdicts, apart from the reads, so their thresholds can be checked on made-up figures.
// scheme_rules: how many rules the version's versification scheme holds.
CheckVerdict chapter_counts_verdict(const std::vector<VersionBook>& books, std::size_t scheme_rules,
                                    const Canon& canon);
CheckVerdict stories_verdict(std::size_t stories, std::size_t unlinked);
CheckVerdict chapter_switch_verdict(double average_ms);
CheckVerdict search_speed_verdict(double ms);

}  // namespace corvanel
