// The text side of turning an Ask conversation into a Study: the transcript and clarification
// answers sent to the assistant, the reply schema it must follow, and the parser of its reply.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/ask_storage.h"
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

}  // namespace corvanel
