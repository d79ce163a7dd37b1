// Starting a question (AskState::ask, defined in ask_controller.cpp): the conversation and
// exchange rows, the conversation's folder, the choice of backend and the answering thread.
//
// Every started question ends in exactly one terminal state: the answering thread's sink is
// wrapped in an AnswerEndGuard, which passes one Finished or Failed on and supplies a Failed when
// the thread ends (or never starts) without one.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "ai/ask_event.h"

namespace corvanel {

inline constexpr std::size_t ASK_TITLE_LENGTH = 80;
inline constexpr std::string_view ASK_NOT_SET_UP_TEXT =
    "Ask AI isn't set up. Install Claude Code, or add an OpenRouter API key in Settings \u25B8 "
    "Assistant.";
inline constexpr std::string_view NO_HTTP_CLIENT_TEXT =
    "OpenRouter isn't available in this build (no HTTP client).";
inline constexpr std::string_view ANSWER_ENDED_TEXT = "The answer ended without a result.";

// The first ASK_TITLE_LENGTH code points of the question: no trimming, no ellipsis.
std::string ask_title(std::string_view question);

// Passes an answer's stream events on until its one end event; anything after that is dropped.
class AnswerEndGuard : public AskEventSink {
 public:
  explicit AnswerEndGuard(std::shared_ptr<AskEventSink> inner) : inner_(std::move(inner)) {}
  void send(AskEvent event) override;
  // Sends Failed with the text unless the answer has already ended.
  void end_with_failure(std::string text);
  bool ended();

 private:
  std::shared_ptr<AskEventSink> inner_;
  std::mutex lock_;
  bool ended_ = false;
};

}  // namespace corvanel
