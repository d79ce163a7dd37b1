/*
 * Answers one question by finding the command line tool, running it and passing its stream events
 * to the sink. The call blocks until the run is over. answer_end returns the closing event instead
 * of sending it, which leaves a single place that ends the answer.
 */
#include "ai/claude_ask.h"

#include <fmt/format.h>

#include <exception>
#include <source_location>

#include "ai/claude_locator.h"
#include "ai/openrouter_ask.h"
#include "util/thread_guard.h"

namespace corvanel {

namespace {

AskEvent failed(ClaudeRunError::Message message) {
  return {AskEvent::Failed{ClaudeRunError{std::move(message)}}};
}

AskEvent answer_end(const ClaudeAskRequest& request, AskEventSink& sink) {
  std::optional<ClaudeCliCommand> command = resolve_claude_cli(request.cli_path);
  // Stored before the early return, so that a failed search is recorded as well.
  store_claude_presence(command.has_value());
  if (!command) return {AskEvent::Failed{ClaudeRunError{ClaudeRunError::CliNotFound{}}}};
  // Only an absent tool list gets the default; an empty one is passed on as it is.
  ClaudeRunRequest run_request{
      std::move(*command),    request.prompt,
      request.working_folder, request.allowed_tools.value_or(std::string(CLAUDE_ALLOWED_TOOLS)),
      request.extra_args,     request.resume_session_id,
      request.model};
  auto output = run_claude(*request.run, run_request,
                           [&](const AskStreamEvent& event) { forward_stream_event(sink, event); });
  if (!output) return {AskEvent::Failed{std::move(output.error())}};
  return {AskEvent::Finished{std::move(*output)}};
}

}  // namespace

void run_claude_ask(ClaudeAskRequest request, std::shared_ptr<AskEventSink> sink) {
  // A caller may have set run to null, and answer_end dereferences it.
  if (!request.run) request.run = ClaudeRun::create();
  AskEvent end = failed({"The answer could not be started."});
  // The panel waits for an end event: an internal failure is logged and still ends the answer.
  try {
    end = answer_end(request, *sink);
  } catch (...) {
    FailureDescription failure =
        describe_failure(std::current_exception(), std::source_location::current());
    report_internal_failure(failure);
    end =
        failed({fmt::format("Corvanel ran into an internal error while answering ({}). Try again.",
                            failure.message.value_or("no details"))});
  }
  // Sent outside the try block, after run_claude has returned or thrown, so the closing event
  // follows the stream events forwarded during the run.
  sink->send(std::move(end));
}

}  // namespace corvanel
