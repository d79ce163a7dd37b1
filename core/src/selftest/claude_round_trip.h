// The self-test's live round trip through the Claude Code tool: one tiny prompt run exactly as
// an Ask AI answer runs, judged into one report row.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "ai/claude_locator.h"
#include "selftest/selftest_report.h"

namespace corvanel {

inline constexpr std::string_view LIVE_ROUND_TRIP_NAME = "Live round trip (\"Reply with OK\")";
inline constexpr std::string_view LIVE_ROUND_TRIP_PROMPT = "Reply with OK and nothing else.";
// A tool that never answers must not hold the self-test: at the limit the tree is ended.
inline constexpr std::chrono::milliseconds LIVE_ROUND_TRIP_LIMIT = std::chrono::seconds(120);

// Never fails: every problem, a time-out included, is a FAIL row with its text.
SelfTestCheck claude_live_round_trip(const std::filesystem::path& data_folder,
                                     const ClaudeCliCommand& command,
                                     std::chrono::milliseconds limit = LIVE_ROUND_TRIP_LIMIT);

}  // namespace corvanel
