// The fake Claude Code tool for tests: where it is, and which of its processes still run.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "ai/claude_locator.h"
#include "util/platform.h"

namespace corvanel::testing {

inline std::filesystem::path fake_claude_path() { return path_from_utf8(CORVANEL_FAKE_CLAUDE); }

inline ClaudeCliCommand fake_claude_command() {
  return ClaudeCliCommand{fake_claude_path(), ClaudeCliCommand::Exe{}};
}

// How many fake-claude processes of this build are running now.
int running_fake_claudes();
// Waits up to `wait` for the count to reach zero (a killed process takes a moment to go).
int fake_claudes_after(std::chrono::milliseconds wait);

}  // namespace corvanel::testing
