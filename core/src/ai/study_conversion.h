// Turning an Ask conversation into a Study: the transcript and clarification answers sent to the
// assistant, the reply schema it must follow, the parser of its reply, and the passes that send
// them over Claude Code or OpenRouter.
//
// One conversion: prepare (UI thread) -> pass 1 [reset_openrouter_history, transcript] -> while
// the reply asks questions: pass n [clarification answers, resume current_claude_session] -> a
// Ready reply, a failure, or Cancelled [cancel, UI thread]. Passes run one at a time on worker
// threads; copies of one StudyConversion share its history, run and Claude session.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/ask_storage.h"
#include "ai/claude_runner.h"
#include "ai/claude_settings.h"
#include "ai/openrouter_client.h"
#include "util/data_folder.h"
#include "util/error.h"

namespace corvanel {

// The JSON Schema of a conversion reply, passed to Claude Code as one argument.
extern const std::string_view STUDY_REPLY_SCHEMA;
// The system message of the OpenRouter conversation of one conversion.
extern const std::string_view STUDY_CONVERSION_SYSTEM_PROMPT;

struct StudyQuestion {
  std::string id;
  std::string text;  // never empty
  std::vector<std::string> options;
  bool operator==(const StudyQuestion&) const = default;
};

struct StudyReply {
  struct Ready {
    std::string title;
    std::string question;
    std::string answerMarkdown;     // never empty
    std::vector<std::string> refs;  // verse-key form, e.g. "1KI.2.10-12"
    std::vector<std::string> tags;
    bool operator==(const Ready&) const = default;
  };
  struct NeedsClarification {
    std::vector<StudyQuestion> questions;  // never empty
    bool operator==(const NeedsClarification&) const = default;
  };
  std::variant<Ready, NeedsClarification> value;
};

// The first pass's text: the instructions, then every exchange with the labels of its context,
// the chosen ones marked SELECTED.
std::string build_conversion_transcript(const std::vector<AskExchange>& exchanges,
                                        const std::vector<std::string>& chosen_ids,
                                        std::string_view session_id);

// A later pass's text: one line per question of the previous reply with the user's answer.
std::string build_clarification_answers(const std::vector<StudyQuestion>& questions,
                                        const std::map<std::string, std::string>& answers);

// Reads the JSON object between the reply's first "{" and last "}"; prose and code fences
// around it are ignored. Failures are Message errors naming what was wrong.
Result<StudyReply> parse_study_reply(std::string_view text);

// The backend set-up of one conversion, chosen once when it is prepared. Field names follow the
// conversion's own vocabulary; copies share history, run and claudeSession.
struct StudyConversion {
  struct SharedHistory {
    std::mutex lock;
    std::vector<ChatMessage> messages;
  };
  struct SharedSession {
    std::mutex lock;
    std::optional<std::string> id;
  };
  // Present exactly when OpenRouter was the ready backend at preparation.
  struct OpenRouter {
    std::string model;
    std::optional<std::string> apiKey;
    std::shared_ptr<SharedHistory> history = std::make_shared<SharedHistory>();
    std::optional<OpenRouterClient> client;
  };

  std::filesystem::path workspace;
  std::optional<std::string> cliPath;
  std::optional<std::string> claudeModel;
  std::optional<OpenRouter> openRouter;
  std::optional<std::string> setupError;  // present when the assistant cannot answer
  std::shared_ptr<ClaudeRun> run = ClaudeRun::create();
  std::shared_ptr<SharedSession> claudeSession = std::make_shared<SharedSession>();

  static StudyConversion prepare(const ClaudeSettings& settings, const DataFolder& folder);

  // The first pass starts the OpenRouter conversation afresh with only the system message.
  void reset_openrouter_history() const;
  // Ends a running pass (Cancelled); the flag stays set for every later pass of this conversion.
  void cancel() const;
  // The Claude Code session of the latest successful pass, which the next pass resumes.
  std::optional<std::string> current_claude_session() const;
};

// One pass: sends text (the transcript or the clarification answers) and parses the reply.
// resume is the Claude Code session to continue (none on the first pass). Blocks; worker
// threads only. Failures are Message errors with the user's text; a stopped pass is Cancelled.
Result<StudyReply> convert_conversation_to_study(const StudyConversion& conversion,
                                                 std::string_view text,
                                                 const std::optional<std::string>& resume);

}  // namespace corvanel
