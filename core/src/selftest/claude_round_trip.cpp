/*
 * Sends one short prompt through the same runner the rest of the program uses and turns the reply,
 * the failure or the exception into a single timed row. A second thread waits beside the blocking
 * run and cancels it when the limit passes, and the run then returns to its caller with an error.
 * The two share only the run state and the watchdog's locked flags. The watchdog has to be stopped
 * before its answer is read, because the join inside stop() is what makes that answer final.
 */
#include "selftest/claude_round_trip.h"

#include <fmt/format.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "ai/claude_runner.h"
#include "ai/worker_thread.h"
#include "selftest/check_runner.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace corvanel {
namespace {

// Counts decoded characters, not bytes, so the cut doesn't land inside a multi-byte sequence. Text
// shorter than the count comes back whole.
std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) utf8::decode_next(text, pos);
  return std::string(text.substr(0, pos));
}

// Cancels the run when the limit passes first; the run's cancel ends the child's whole tree.
class Watchdog {
 public:
  // The thread holds its own shared pointer to the run, so the run state outlives a cancel that is
  // still in progress.
  Watchdog(std::shared_ptr<ClaudeRun> run, std::chrono::milliseconds limit)
      : thread_(start_worker_thread("selftest-claude-limit", [this, run, limit] {
          std::unique_lock guard(lock_);
          // The predicate form returns done_, so a stop() that comes before the wait begins is
          // still seen, and a spurious wake doesn't count as the limit.
          if (changed_.wait_for(guard, limit, [this] { return done_; })) return;
          fired_ = true;
          // The cancel runs without the lock, though stop() still waits for it through the join.
          guard.unlock();
          run->cancel();
        })) {}
  // The thread's lambda holds this object's address, so a copy or a move would leave it pointing
  // at the wrong object.
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  // Covers a throw from the run: destroying a thread that is still joinable would end the process.
  ~Watchdog() { stop(); }

  // Returns whether the limit was reached.
  bool stop() {
    {
      std::lock_guard guard(lock_);
      done_ = true;
    }
    changed_.notify_all();
    // A second call, such as the destructor's after an explicit stop(), finds nothing to join.
    // After the join fired_ can be read without the lock.
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool done_ = false;
  bool fired_ = false;
  // Declared last because members are initialised in declaration order: the lock, the condition
  // and both flags must exist before the thread starts using them.
  std::thread thread_;
};

CheckVerdict round_trip_verdict(const std::filesystem::path& data_folder,
                                const ClaudeCliCommand& command, std::chrono::milliseconds limit) {
  auto workspace = data_folder / "claude-workspace";
  std::error_code ignored;
  // The error code overload keeps a folder problem from throwing, and the run is attempted either
  // way.
  std::filesystem::create_directories(workspace, ignored);
  ClaudeRunRequest request{command,     std::string(LIVE_ROUND_TRIP_PROMPT),
                           workspace,   std::string(CLAUDE_ALLOWED_TOOLS),
                           {},          std::nullopt,
                           std::nullopt};
  // Its own run state: nothing else can reach it, so only the limit cancels it.
  auto run = ClaudeRun::create();
  Watchdog watchdog(run, limit);
  auto output = run_claude(*run, request);
  bool timed_out = watchdog.stop();
  if (!output) {
    // Both conditions are needed: the limit can pass just as the run ends for another reason, and
    // that reason's own message is then the one reported. A reply that arrived is judged even if
    // the limit fired.
    if (timed_out && std::holds_alternative<ClaudeRunError::Cancelled>(output.error().value)) {
      return {false, "timed out"};
    }
    return {false, output.error().message()};
  }
  // Case is ignored and other text may surround the word, so "Ok." passes.
  if (unicode::to_upper(output->text).find("OK") != std::string::npos) {
    return {true, first_chars(unicode::trim_white_space(output->text), 40)};
  }
  return {false, fmt::format("unexpected reply: {}", first_chars(output->text, 80))};
}

}  // namespace

SelfTestCheck claude_live_round_trip(const std::filesystem::path& data_folder,
                                     const ClaudeCliCommand& command,
                                     std::chrono::milliseconds limit) {
  auto started = std::chrono::steady_clock::now();
  CheckVerdict verdict;
  try {
    verdict = round_trip_verdict(data_folder, command, limit);
  } catch (const std::exception& failure) {
    verdict = {false, fmt::format("panicked: {}", failure.what())};
  } catch (...) {
    verdict = {false, "panicked: "};
  }
  auto row = SelfTestCheck::make("Claude", std::string(LIVE_ROUND_TRIP_NAME),
                                 verdict.pass ? CheckStatus::Pass : CheckStatus::Fail,
                                 std::move(verdict.detail));
  std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
  row.ms = elapsed.count();
  return row;
}

}  // namespace corvanel
