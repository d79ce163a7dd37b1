// The body of thread "claude-ask": one question answered by the Claude Code tool, its parsed
// output forwarded to the Ask panel as it arrives.
//
// resolving -> (not found: Failed) -> running [run_claude] -> one Finished or Failed. Stop is
// ClaudeRun::cancel from the UI thread; the run notices it within one 50 ms poll.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/ask_event.h"
#include "ai/claude_runner.h"

namespace corvanel {

struct ClaudeAskRequest {
  std::string prompt;                    // prepare_session_folder's text, sent on standard input
  std::filesystem::path working_folder;  // the Claude workspace
  std::vector<std::string> extra_args;
  std::optional<std::string> cli_path;           // the trimmed cliPath setting
  std::optional<std::string> resume_session_id;  // the conversation's claudeSessionId
  std::optional<std::string> model;              // the trimmed Claude Code model
  std::optional<std::string> allowed_tools;      // none: CLAUDE_ALLOWED_TOOLS
  std::shared_ptr<ClaudeRun> run = ClaudeRun::create();
};

// Records the tool's presence, then sends zero or more Stream events and exactly one Finished
// or Failed, whatever happens on the way; no child process outlives the call.
void run_claude_ask(ClaudeAskRequest request, std::shared_ptr<AskEventSink> sink);

}  // namespace corvanel
