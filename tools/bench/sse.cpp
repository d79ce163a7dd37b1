// corvanel-bench sse: reading a streamed OpenRouter answer of many data lines that arrive cut at
// random chunk boundaries, as the network hands them over.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "ai/openrouter_client.h"
#include "command.h"

namespace corvanel::bench {
namespace {

using Clock = std::chrono::steady_clock;

// args is taken by value because each take_option call removes what it reads from the list.
int run(std::vector<std::string> args) {
  const long lines = std::stol(take_option(args, "--lines", "100000"));
  const long max_chunk = std::stol(take_option(args, "--max-chunk", "4096"));
  const long rounds = std::stol(take_option(args, "--rounds", "5"));
  std::string stream;
  for (long i = 0; i < lines; ++i) {
    stream += "data: {\"id\":\"gen-1\",\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\","
              "\"content\":\"word " + std::to_string(i) + " \"}}]}\n\n";
  }
  // The fixed seed makes the same options cut the stream at the same places on every run, so that
  // figures from two runs compare.
  std::mt19937 random(7);
  std::uniform_int_distribution<long> cut(1, max_chunk);
  // The chunks are views into stream, so stream must stay unchanged until both timings are done.
  std::vector<std::string_view> chunks;
  for (std::size_t at = 0; at < stream.size();) {
    // The last cut is clamped to what is left: with 10 bytes remaining and a draw of 300, the
    // chunk is 10 bytes.
    std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(cut(random)), stream.size() - at);
    chunks.push_back(std::string_view(stream).substr(at, size));
    at += size;
  }
  // Keeps the fastest round, since interruptions from the rest of the system only add time. Buffer
  // and state are new in each round, so the returned byte count is that of the last round alone,
  // not a sum.
  auto time = [&](bool parse) {
    double best = 1e300;
    std::size_t answer = 0;
    for (long r = 0; r < rounds; ++r) {
      auto start = Clock::now();
      SseLineBuffer buffer;
      SseState state;
      std::size_t seen = 0;
      for (auto chunk : chunks) {
        buffer.append(chunk);
        // A chunk can complete several lines or none, so the complete ones are drained before the
        // next append.
        while (auto line = buffer.next_line()) {
          if (parse) {
            handle_sse_line(*line, state, [](const AskStreamEvent&) {});
          } else {
            seen += line->size();
          }
        }
      }
      best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
      answer = parse ? state.answer.size() : seen;
    }
    return std::pair(best, answer);
  };
  auto [split_s, split_bytes] = time(false);
  // This pass splits the lines again before parsing them, so its rate covers both steps.
  auto [parse_s, answer] = time(true);
  double mb = static_cast<double>(stream.size()) / 1e6;
  std::printf("stream: %ld data lines, %.1f MB, %zu chunks of 1..%ld bytes\n", lines, mb,
              chunks.size(), max_chunk);
  std::printf("line splitting: %.1f MB/s (%zu bytes)\n", mb / split_s, split_bytes);
  std::printf("lines handled (JSON parsed, events made): %.1f MB/s (answer %zu bytes)\n",
              mb / parse_s, answer);
  return 0;
}

Registrar registrar({"sse",
                     "sse [--lines N] [--max-chunk BYTES] [--rounds N]: streamed answer reading",
                     run});

}  // namespace
}  // namespace corvanel::bench
