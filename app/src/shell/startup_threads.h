// The small background threads that start-up begins; none is named or joined.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "scripture/store.h"

namespace corvanel::shell {

// The configured Claude Code path ("cliPath" of "claude.settings"), trimmed; nothing when unset,
// blank, unreadable or not valid JSON (the assistant's defaults then apply).
std::optional<std::string> configured_claude_cli_path(Store& store);

// Looks for the Claude Code tool, then asks every Ask AI panel to refresh.
void claude_cli_probe_thread(std::optional<std::string> cli_path);

// Deletes the program file an update left at its .old path once the old process lets go of it,
// trying for about 30 s.
void old_exe_cleanup_thread(std::filesystem::path program, std::filesystem::path data_folder);

// Queues the scheduled update check 15 s after start and then once a day, for the life of the
// process.
void update_timer_thread();

}  // namespace corvanel::shell
