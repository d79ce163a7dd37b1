// A conversation's folder in the Claude workspace, laid out before every question: CLAUDE.md,
// the assets folder, one Markdown file per context item, copies of attached files, and the
// prompt that tells Claude Code where they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ask_context_item.h"
#include "ai/claude_settings.h"
#include "util/error.h"

namespace corvanel {

// The label lower-cased, runs of other than letters and digits made one "-", cut to 40 characters.
std::string context_file_slug(std::string_view label);
// "{idx:02}-{n:02}-{slug}.md"; n counts the question's items from 1.
std::string context_file_name(std::int64_t idx, std::size_t n, std::string_view label);

// Writes CLAUDE.md and the question's context files (File items that name a file are copied into
// context/files and described instead) and gives the Claude Code prompt. The items themselves
// are not changed. Io errors stop the preparation; a file that cannot be copied is only logged.
Result<std::string> prepare_session_folder(const std::filesystem::path& workspace,
                                           std::string_view conversation_id, std::int64_t idx,
                                           const std::vector<AskContextItem>& items,
                                           std::string_view question,
                                           const ClaudeSettings& settings);

}  // namespace corvanel
