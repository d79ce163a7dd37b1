// What a question carries to the model: the assistant's system prompt (both backends; CLAUDE.md
// for Claude Code) and, for OpenRouter, the chat messages of one request. Pure functions apart
// from reading the attached files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ask_context_item.h"
#include "ai/claude_settings.h"
#include "ai/openrouter_client.h"
#include "ai/workspace.h"  // FileAttachment

namespace corvanel {

// Attachments this large or larger are left out of a request.
inline constexpr std::size_t ATTACHMENT_BYTE_LIMIT = 15'000'000;

// The fixed texts the prompt is made of (Markdown, UTF-8).
std::string_view assistant_base_text();
std::string_view direct_api_section();
std::string_view preset_fragment(WorldviewPreset preset);

// One earlier, answered question of the conversation, as the caller hands it in.
struct EarlierExchange {
  std::string question;
  std::vector<AskContextItem> contextItems;
  std::string answer;  // the stored Markdown answer
};

// The base text, the direct-API section when direct_api, the preset's fragment and the user's
// additions, one blank line apart, ending in one line feed.
std::string build_system_prompt(const ClaudeSettings& settings, bool direct_api);

// One user message: each context item in a <context> block, or a "same as earlier" line when
// sent_contents already holds its content (which it then extends), then the question.
std::string build_user_text(std::string_view question, const std::vector<AskContextItem>& items,
                            std::set<std::string>& sent_contents);

// The messages of one request: the system prompt, each answered earlier exchange as a user and
// an assistant message (text only), then the new question with its image and PDF attachments.
// Attachments that cannot be read, are too large or of another type are left out silently.
std::vector<ChatMessage> build_chat_messages(std::string_view system_prompt,
                                             const std::vector<EarlierExchange>& earlier,
                                             std::string_view question,
                                             const std::vector<AskContextItem>& items,
                                             const std::vector<FileAttachment>& attachments);

}  // namespace corvanel
