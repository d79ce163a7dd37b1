// corvanel-bench ask-long: one question and its answer in a short and in a long conversation, as
// the UI thread does them. A conversation of N stored exchanges (answers of about 3 KB, each with
// a reading context, a model and a cost) is opened; then, RUNS times, a question is sent (the
// answering thread fails at once and reports to no one) and its answer's end is applied. Prints,
// for Send and for the answer's end, the median core time (the state's work and the page scripts
// it gives), the script bytes and the exchanges those scripts carry.
//   corvanel-bench ask-long [--small 5] [--large 500] [--runs 9]
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ai/ask_controller.h"
#include "ai/ask_state.h"
#include "ai/claude_locator.h"
#include "command.h"
#include "util/data_folder.h"
#include "util/platform.h"

namespace corvanel::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Sent {
  std::size_t bytes = 0;
  std::size_t exchanges = 0;
};

// The scripts the panel would run for the updates, as ask_stream measures them.
Sent scripts_of(const TranscriptUpdates& updates) {
  Sent sent;
  for (const TranscriptUpdate& update : updates) {
    if (const auto* one = std::get_if<TranscriptUpdate::UpdateExchange>(&update.value)) {
      sent.bytes += ("window.viewer.updateExchange(" + one->exchange.dump() +
                     (one->scrollToEnd ? R"(, {"scrollToEnd":true}))" : ", {})"))
                        .size();
      sent.exchanges += 1;
      continue;
    }
    const auto& render = std::get<TranscriptUpdate::Render>(update.value);
    json::Value exchanges = json::Value::array();
    for (const json::Value& e : render.exchanges) exchanges.push_back(e);
    sent.bytes += ("window.viewer.renderTranscript(" + exchanges.dump() + ", {})").size();
    sent.exchanges += render.exchanges.size();
  }
  return sent;
}

std::string stored_answer(long i) {
  std::string text = fmt::format("## Answer {}\n\n", i);
  while (text.size() < 3000) {
    text +=
        "The passage turns on a *single* word, and the **argument** that follows rests on it; "
        "see [[ref:JHN.3.16]] and the notes.\n\n- first point\n- second point\n\n";
  }
  return text;
}

Status fill(Store& store, long count) {
  return store.transaction([&](Connection& c) -> Status {
    if (auto done = c.run("INSERT INTO ask_session VALUES ('s', NULL, 'Bench', "
                          "'2026-01-01 00:00:00.000', '2026-01-01 00:00:00.000')");
        !done)
      return done;
    std::string context =
        R"J([{"id":"c","kind":"reading","label":"Reading: John 3 (KJV)","content":"For God so loved the world."}])J";
    for (long i = 0; i < count; ++i) {
      if (auto done = c.run("INSERT INTO ask_exchange VALUES (?, 's', ?, ?, ?, ?, "
                            "'2026-01-01 00:00:00.000', 'done', 'test/model', 0.0012)",
                            fmt::format("e{}", i), static_cast<std::int64_t>(i),
                            fmt::format("Question {}?", i), stored_answer(i), context);
          !done)
        return done;
    }
    return {};
  });
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

struct Figures {
  double send_ms = 0, end_ms = 0, reload_ms = 0, file_ms = 0;
  Sent send, end;
};

std::optional<Figures> measure(long count, long runs) {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("corvanel-ask-long-" + std::to_string(Clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(folder);
  std::optional<Figures> figures;
  {
    auto store = Store::open(DataFolder{folder});
    if (!store) {
      std::fprintf(stderr, "%s\n", store.error().format_message().c_str());
      return std::nullopt;
    }
    if (auto filled = fill(**store, count); !filled) {
      std::fprintf(stderr, "%s\n", filled.error().format_message().c_str());
      return std::nullopt;
    }
    auto state = AskState::create(*store, DataFolder{folder}, nullptr);
    if (!state || !state->session) return std::nullopt;
    ClaudeSettings settings;
    settings.provider = AssistantProvider::ClaudeCode;
    // No tool: its answer fails on its thread and reports to no one.
    settings.cliPath = path_to_utf8(folder / "no-such-claude");
    (void)state->exchange_views(true);  // the page is drawn once on opening

    std::vector<double> send_ms, end_ms;
    Figures result;
    for (long run = 0; run < runs; ++run) {
      // The last run's tool was not found; that must not refuse this question before it starts.
      CLAUDE_CLI_PRESENCE.store(CLAUDE_PRESENCE_UNKNOWN);
      auto start = Clock::now();
      Sent send =
          scripts_of(state->ask(fmt::format("Why {}?", run), {}, std::nullopt, settings, 1));
      send_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (!state->running) {
        std::fprintf(stderr, "the question did not start: %s\n",
                     state->last_error.value_or("").c_str());
        return std::nullopt;
      }
      std::string id = state->running->exchange_id;
      // The answer has streamed in; its end stores it.
      (void)state->apply_event(
          {AskEvent::Stream{AskStreamEvent{AskStreamEvent::TextDelta{stored_answer(run)}}}}, id,
          "s");
      start = Clock::now();
      Sent end = scripts_of(state->apply_event({AskEvent::Finished{}}, id, "s"));
      end_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      // The answering thread has looked for the tool once it says none is there.
      for (int i = 0; i < 2000 && CLAUDE_CLI_PRESENCE.load() != CLAUDE_PRESENCE_MISSING; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      result.send = send;
      result.end = end;
    }
    // Two shares of the answer's end, on their own: reading the exchanges back and the file's text.
    std::vector<double> reload_ms, file_ms;
    for (long run = 0; run < runs; ++run) {
      auto start = Clock::now();
      state->reload_exchanges();
      reload_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      start = Clock::now();
      std::string text = transcript_json(*state->session, state->exchanges);
      file_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    result.reload_ms = median(reload_ms);
    result.file_ms = median(file_ms);
    result.send_ms = median(send_ms);
    result.end_ms = median(end_ms);
    figures = result;
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return figures;
}

int run(std::vector<std::string> args) {
  const long small = std::stol(take_option(args, "--small", "5"));
  const long large = std::stol(take_option(args, "--large", "500"));
  const long runs = std::stol(take_option(args, "--runs", "9"));
  std::printf("ask-long: one Send and one answer end, median of %ld\n", runs);
  std::fflush(stdout);
  for (long count : {small, large}) {
    auto figures = measure(count, runs);
    if (!figures) return 1;
    std::printf(
        "  %4ld exchanges  Send: %7.2f ms, %8zu bytes, %3zu exchanges sent   "
        "answer end: %7.2f ms, %8zu bytes, %3zu exchanges sent\n",
        count, figures->send_ms, figures->send.bytes, figures->send.exchanges, figures->end_ms,
        figures->end.bytes, figures->end.exchanges);
    std::printf(
        "                   reading every exchange back: %.2f ms, transcript.json text: %.2f ms\n",
        figures->reload_ms, figures->file_ms);
  }
  return 0;
}

const Registrar REGISTER{{"ask-long",
                          "ask-long [--small 5] [--large 500] [--runs 9]   one question and its "
                          "answer in a short and a long conversation",
                          [](const std::vector<std::string>& args) { return run(args); }}};

}  // namespace
}  // namespace corvanel::bench
