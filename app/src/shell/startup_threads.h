// The small background threads that start-up begins; none is named or joined.
#pragma once

#include <optional>
#include <string>

#include "scripture/store.h"

namespace corvanel::shell {

// The configured Claude Code path ("cliPath" of "claude.settings"), trimmed; nothing when unset,
// blank, unreadable or not valid JSON (the assistant's defaults then apply).
std::optional<std::string> configured_claude_cli_path(Store& store);

// Looks for the Claude Code tool, then asks every Ask AI panel to refresh.
void claude_cli_probe_thread(std::optional<std::string> cli_path);

}  // namespace corvanel::shell
