// corvanel-bench ask-stream: the UI thread's share of a streamed answer. An answer of 50 KB
// arrives in 2,000 pieces spread evenly over the streaming time; each piece is applied to the
// window's AskState as the Ask panel does, and every page update it gives is turned into its
// script text. The end event stores the answer and renders the whole conversation. Prints the UI
// time per second of streaming and the scripts per second; the goals are 5 % of a core (50 ms
// per second) and 12.5 scripts per second.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "ai/ask_state.h"
#include "command.h"
#include "util/data_folder.h"
#include "util/platform.h"

namespace corvanel::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Handles two kinds of update: get_if picks out a single changed exchange, and anything else must
// be a Render, since std::get throws on another alternative. The text is only built and measured,
// never run.
std::string script_for(const TranscriptUpdate& update) {
  if (const auto* one = std::get_if<TranscriptUpdate::UpdateExchange>(&update.value)) {
    return "window.viewer.updateExchange(" + one->exchange.dump() +
           (one->scrollToEnd ? R"(, {"scrollToEnd":true}))" : ", {})");
  }
  json::Value exchanges = json::Value::array();
  // Each exchange of the render is copied into one array, so this script grows with the whole
  // conversation, while the one above carries a single exchange.
  for (const json::Value& e : std::get<TranscriptUpdate::Render>(update.value).exchanges)
    exchanges.push_back(e);
  return "window.viewer.renderTranscript(" + exchanges.dump() + ", {})";
}

int run(std::vector<std::string> args) {
  const long kilobytes = std::stol(take_option(args, "--kb", "50"));
  const long pieces = std::stol(take_option(args, "--pieces", "2000"));
  const double seconds = std::stod(take_option(args, "--seconds", "20"));
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("corvanel-ask-stream-" + std::to_string(Clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(folder);
  // Stays 1 until the figures are printed. The inner block ends the lifetimes of the store and the
  // state before the folder is removed, because Windows does not delete a database file that is
  // still open.
  int status = 1;
  {
    auto store = Store::open(DataFolder{folder});
    if (!store) {
      std::fprintf(stderr, "%s\n", store.error().format_message().c_str());
      return 1;
    }
    (void)(*store)->write([](Connection& c) -> Status {
      // The session 's' and its pending exchange 'e' are stored before the state is created; the
      // same two ids go into the running answer and every apply_event call below.
      if (auto done = c.run("INSERT INTO ask_session VALUES ('s', NULL, 'Bench', "
                            "'2026-01-01 00:00:00.000', '2026-01-01 00:00:00.000')");
          !done)
        return done;
      return c.run(
          "INSERT INTO ask_exchange VALUES ('e', 's', 0, 'Why?', '', '[]', "
          "'2026-01-01 00:00:00.000', 'pending', NULL, NULL)");
    });
    auto state = AskState::create(*store, DataFolder{folder}, nullptr);
    if (!state) return 1;
    // The state reads this variable as its clock. It is captured by reference, so each step added
    // in the loop moves the state's time without any sleeping.
    Clock::time_point simulated{};
    state->monotonic_now = [&] { return simulated; };
    // Set by hand instead of through ask(), so the pieces come from the loop below. Its id has to
    // match the stored row 'e'.
    state->running = RunningAnswer{std::nullopt,
                                   "e",
                                   "",
                                   "Thinking\u2026",
                                   {},
                                   std::nullopt,
                                   std::nullopt,
                                   std::nullopt,
                                   AnswerRequest{ClaudeRun::create()},
                                   ""};

    // Whole-number division, so pieces must not be 0. With the defaults, 50 * 1024 / 2000 gives 25
    // bytes, and 2,000 pieces make 50,000 bytes rather than 51,200.
    const std::size_t piece_bytes = static_cast<std::size_t>(kilobytes) * 1024 / pieces;
    const std::string unit = "The Word was with God, and the **Word** was God. ";
    std::string piece;
    while (piece.size() < piece_bytes) piece += unit;
    // Cuts the repeated text to the exact size, 25 bytes being "The Word was with God, an". The
    // text is plain ASCII, so a cut at any byte leaves valid UTF-8.
    piece.resize(piece_bytes);
    // Simulated time between two pieces: 20 s over 2,000 pieces is 10 ms.
    const auto step = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(seconds / static_cast<double>(pieces)));

    long scripts = 0;
    std::size_t script_bytes = 0;
    auto busy = Clock::duration::zero();
    std::string answer;
    for (long i = 0; i < pieces; ++i) {
      // The clock moves before the event is applied, so the state sees each piece at its own
      // arrival time.
      simulated += step;
      AskEvent event{AskEvent::Stream{AskStreamEvent{AskStreamEvent::TextDelta{piece}}}};
      // Real time, unlike the simulated clock. It covers applying the event and building the
      // scripts; making the event and collecting the answer stay outside.
      auto start = Clock::now();
      for (const TranscriptUpdate& update : state->apply_event(event, "e", "s")) {
        script_bytes += script_for(update).size();
        ++scripts;
      }
      busy += Clock::now() - start;
      answer += piece;
    }
    ClaudeRunOutput output;
    output.text = answer;
    auto start = Clock::now();
    // Timed apart from the streaming, but its scripts still count in the totals printed below.
    for (const TranscriptUpdate& update :
         state->apply_event({AskEvent::Finished{output}}, "e", "s")) {
      script_bytes += script_for(update).size();
      ++scripts;
    }
    auto end_time = Clock::now() - start;
    double busy_ms = std::chrono::duration<double, std::milli>(busy).count();
    std::printf("ask-stream: %ld KB in %ld pieces over %.0f s of streaming\n", kilobytes, pieces,
                seconds);
    // Busy time is real and seconds are simulated. Dividing by 10 turns milliseconds per second
    // into percent: 1,000 ms busy over 20 s is 50 ms per second, or 5 %.
    std::printf("  UI time while streaming: %.2f ms per second (%.3f %% of a core); goal 50 ms\n",
                busy_ms / seconds, busy_ms / seconds / 10.0);
    std::printf("  scripts: %ld (%.2f per second, %.1f MB of script text); goal 12.5 per second\n",
                scripts, static_cast<double>(scripts) / seconds, script_bytes / 1e6);
    std::printf("  end of the answer (store, transcript file, final render): %.2f ms\n",
                std::chrono::duration<double, std::milli>(end_time).count());
    status = 0;
  }
  // The error code keeps a failed removal from throwing, and the status already set is returned
  // regardless.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return status;
}

const Registrar REGISTER{{"ask-stream",
                          "ask-stream [--kb 50] [--pieces 2000] [--seconds 20]   UI time and "
                          "scripts of a streamed answer",
                          [](const std::vector<std::string>& args) { return run(args); }}};

}  // namespace
}  // namespace corvanel::bench
