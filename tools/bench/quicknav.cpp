// quicknav: the "Go to" box's work for one keystroke (name index, parse, resolving each candidate
// against the installed versions) with N synthetic Bibles installed. Every prefix of a few typed
// references is one keystroke; prints {"versions", "keystrokes", "medianMs", "maxMs"}.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "command.h"
#include "data_option.h"
#include "scripture/quicknav_rows.h"
#include "scripture/scripture.h"
#include "synth.h"
#include "util/json.h"

namespace corvanel::bench {
namespace {

int run(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = arguments;
  int versions = std::stoi(take_option(args, "--versions", "10"));
  auto data = open_data_option(args);
  if (!data) return 1;
  Store& store = *data->store;
  auto installed = bible_version_ids(store);
  if (!installed) return 1;
  // Counts on from what is already installed: with 3 versions present and --versions 10 it writes
  // synth3 to synth9. If the folder already holds enough, nothing is written and the measured
  // number may be higher than asked.
  for (int i = static_cast<int>(installed->size()); i < versions; ++i) {
    auto written = write_synthetic_bible(store, "synth" + std::to_string(i));
    if (!written) {
      std::fprintf(stderr, "%s\n", written.error().format_message().c_str());
      return 1;
    }
  }
  // Read again to include the versions just written. The list can still be empty, with --versions
  // 0 on an empty folder, and front() below needs at least one.
  installed = bible_version_ids(store);
  if (!installed || installed->empty()) return 1;
  ReadingPosition shown{installed->front(), "JHN", 3, std::nullopt};

  std::vector<double> millis;
  for (std::string_view typed : {"Jn 3:16", "1 Kings 3:5", "Tobit 2", "ps 23", "3:16"}) {
    // Each prefix from one character to the whole text is one keystroke, 34 over the five texts.
    // They are plain ASCII, so cutting by bytes never splits a character.
    for (std::size_t n = 1; n <= typed.size(); ++n) {
      auto start = std::chrono::steady_clock::now();
      auto rows = quicknav_suggestions(store, shown, typed.substr(0, n));
      // The time is taken while rows is still alive, so freeing the suggestions is not counted.
      std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      millis.push_back(took.count());
    }
  }
  std::sort(millis.begin(), millis.end());
  json::OrderedValue out;
  out["versions"] = static_cast<std::int64_t>(installed->size());
  out["keystrokes"] = static_cast<std::int64_t>(millis.size());
  // With 34 values this is index 17, the upper of the middle two.
  out["medianMs"] = millis[millis.size() / 2];
  out["maxMs"] = millis.back();
  std::printf("%s\n", json::dump(out).c_str());
  return 0;
}

const Registrar reg{{"quicknav",
                     std::string("quicknav ") + DATA_OPTION_USAGE +
                         " [--versions N]   one keystroke's suggestion rebuild with N Bibles",
                     [](const std::vector<std::string>& args) { return run(args); }}};

}  // namespace
}  // namespace corvanel::bench
