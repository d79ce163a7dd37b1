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

// The fake tool under a name the locator accepts: Linux programs carry no runnable extension,
// so there a "claude.exe" link in dir stands for it.
inline std::filesystem::path locatable_fake_claude(const std::filesystem::path& dir) {
#ifdef _WIN32
  (void)dir;
  return fake_claude_path();
#else
  std::filesystem::path link = dir / "claude.exe";
  if (!std::filesystem::exists(link)) std::filesystem::create_symlink(fake_claude_path(), link);
  return link;
#endif
}

// How many fake-claude processes of this build are running now.
int running_fake_claudes();
// Waits up to `wait` for the count to reach zero (a killed process takes a moment to go).
int fake_claudes_after(std::chrono::milliseconds wait);

}  // namespace corvanel::testing
