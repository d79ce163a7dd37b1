// corvanel-bench regex: rough cost of compiling and running the patterns the importer uses, and
// of the Unicode case mappings, so callers know what a pattern per paragraph costs.
#include <chrono>
#include <cstdio>
#include <string>

#include "command.h"
#include "util/regex.h"
#include "util/unicode.h"

namespace corvanel::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The fourth entry is one pattern written as two joined literals. Some entries are anchored at
// both ends and others can match anywhere, so find_all shows both kinds of scan.
constexpr const char* PATTERNS[] = {
    "(\\d{1,3})(?::|;)(\\d{1,3})(?:\\.|:)?(?:\\s+|$)",
    "(^|\\s|-)v\\d|(^|\\s)vn\\b|versenum",
    "(?i)^(?:chapter|psalm|ps\\.?|ch\\.?)?\\s*(\\d{1,3})\\.?$",
    "^((?:[1-4] )?[A-Za-z][A-Za-z.]*(?: (?:of )?[A-Za-z]+)?)\\.? "
    "(\\d{1,3})(?:\\s*[-–]\\s*(\\d{1,3}))?$",
    "(?i)king james",
    "['’]s\\b",
};

// A chapter-like paragraph: verse markers among Latin, Greek and punctuation.
std::string sample_text(std::size_t kib) {
  std::string text;
  // Whole sentences are added until the size is reached, so the text ends less than one sentence
  // past kib * 1024 bytes, and 0 gives an empty text.
  for (int verse = 1; text.size() < kib * 1024; ++verse) {
    text += "3:" + std::to_string(verse) +
            " Au commencement était la Parole — Ἐν ἀρχῇ ἦν ὁ λόγος, and the Word’s light. ";
  }
  return text;
}

// Mean wall time per call in microseconds, loop overhead included. The count is the divisor, so it
// must be above zero.
template <typename Fn>
double micros_per_call(int calls, Fn fn) {
  auto start = Clock::now();
  for (int i = 0; i < calls; ++i) fn();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
}

int run(std::vector<std::string> args) {
  std::size_t kib = std::stoul(take_option(args, "--text-kib", "16"));
  std::string text = sample_text(kib);
  // Uses the real length, not kib, because sample_text overshoots; the rates below divide by this.
  double mib = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  std::printf("text: %zu bytes\n", text.size());
  for (const char* pattern : PATTERNS) {
    double compile = micros_per_call(200, [&] { (void)Regex::compile(pattern); });
    Regex regex = *Regex::compile(pattern);
    // Declared outside the lambda so that the count from the last timed run is still there to
    // print.
    std::size_t matches = 0;
    double scan = micros_per_call(20, [&] { matches = regex.find_all(text).size(); });
    double first = micros_per_call(2000, [&] { (void)regex.find("Chapter 12"); });
    // Times are in microseconds, hence the 1e6: 16 KiB is 0.015625 MiB, so a scan of 100 us prints
    // as 156.3 MiB/s. Patterns are cut to 40 bytes to keep the columns aligned.
    std::printf(
        "%-40.40s compile %7.1f us, find_all %8.1f us (%6.1f MiB/s, %zu matches), "
        "find in 10 bytes %5.2f us\n",
        pattern, compile, scan, mib / (scan / 1e6), matches, first);
  }
  double lower = micros_per_call(50, [&] { (void)unicode::to_lower(text); });
  double fold = micros_per_call(50, [&] { (void)unicode::case_fold(text); });
  std::printf("to_lower %.1f us (%.1f MiB/s), case_fold %.1f us (%.1f MiB/s)\n", lower,
              mib / (lower / 1e6), fold, mib / (fold / 1e6));
  return 0;
}

Registrar reg{{"regex", "regex [--text-kib N]   compile and search cost of the import patterns",
               [](const std::vector<std::string>& args) { return run(args); }}};

}  // namespace
}  // namespace corvanel::bench
