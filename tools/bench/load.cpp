// corvanel-bench load [--data DIR] [--readers N] [--imports K]: N reader threads search and open
// chapters without pause while one writer re-imports a synthetic Bible K times, adding
// annotations between imports. Prints one JSON line per operation {"op", "count", "p50Ms",
// "p99Ms", "maxMs"}, then {"readers", "largestWalBytes", "walBytesAtEnd"}. Without --data a
// temporary folder is used and removed afterwards.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "command.h"
#include "data_option.h"
#include "scripture/scripture.h"
#include "scripture/search.h"
#include "synth.h"
#include "util/json.h"
#include "util/platform.h"
#include "util/uuid.h"

namespace corvanel::bench {
namespace {

// Both the usage error in run and the command list print this text, so an option added here shows
// up in both.
constexpr const char* USAGE = "load [--data DIR] [--readers N] [--imports K]";

using Clock = std::chrono::steady_clock;

// Milliseconds of each operation, by name; shared by every thread.
class Timings {
 public:
  // The duration is converted before the lock is taken, so threads hold the mutex only for the
  // append.
  void add(const std::string& op, Clock::duration took) {
    double ms = std::chrono::duration<double, std::milli>(took).count();
    std::lock_guard lock(mutex_);
    by_op_[op].push_back(ms);
  }
  void print() {
    std::lock_guard lock(mutex_);
    // The map is ordered by name, so the lines come out as annotate, chapter, reimport, search.
    // Sorting happens in place. An entry exists only once add has pushed a value, so no list is
    // empty here.
    for (auto& [op, values] : by_op_) {
      std::ranges::sort(values);
      // Takes the value at index q * n, rounded down and capped at the last one. With 200 values
      // p99 reads index 198; with the default 3 imports it reads index 2, the same value as the
      // maximum.
      auto at = [&](double q) {
        return values[std::min(values.size() - 1, static_cast<std::size_t>(q * values.size()))];
      };
      json::OrderedValue line;
      line["op"] = op;
      line["count"] = values.size();
      line["p50Ms"] = at(0.50);
      line["p99Ms"] = at(0.99);
      line["maxMs"] = values.back();
      std::printf("%s\n", json::dump(line).c_str());
    }
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<double>> by_op_;
};

// Largest size the write-ahead log was seen at.
class WalWatch {
 public:
  explicit WalWatch(std::filesystem::path path) : path_(std::move(path)) {}
  std::uintmax_t sample() {
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(path_, error);
    // A size that cannot be read, as when the log file does not exist, counts as 0 and so never
    // raises the maximum.
    if (error) size = 0;
    std::uintmax_t seen = largest_.load();
    // A failed exchange reloads seen with the current maximum. If this thread has 900 against 500
    // and another stores 1000 first, seen becomes 1000 and the loop ends without lowering it.
    while (size > seen && !largest_.compare_exchange_weak(seen, size)) {
    }
    return size;
  }
  std::uintmax_t largest() const { return largest_.load(); }

 private:
  std::filesystem::path path_;
  std::atomic<std::uintmax_t> largest_{0};
};

// The operation must return something that tests as true on success and otherwise has an error().
// Failed operations are timed too, but printing their message falls outside the measured span.
template <typename Op>
bool timed(Timings& timings, const std::string& name, Op&& op) {
  auto start = Clock::now();
  auto done = op();
  timings.add(name, Clock::now() - start);
  if (!done) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), done.error().format_message().c_str());
  }
  return static_cast<bool>(done);
}

void read_loop(Store& store, int seed, const std::atomic<bool>& stop, Timings& timings,
               WalWatch& wal, std::atomic<int>& failures) {
  static const char* const QUERIES[] = {"lord", "shepherd water", "cov", "king of the land"};
  static const char* const BOOKS[] = {"GEN", "PSA", "ISA", "MAT", "JHN", "REV"};
  const std::vector<std::string> versions{SYNTH_VERSION_ID};
  // The seed is the reader's number, so readers start on different work: reader 0 with "lord" and
  // GEN 1, reader 1 with "shepherd water" and PSA 2. The mix repeats after 60 rounds. The flag is
  // tested only between rounds, so a round that has begun runs to its end.
  for (int i = seed; !stop; ++i) {
    const char* query = QUERIES[i % std::size(QUERIES)];
    bool ok = timed(timings, "search", [&] {
      return search_verses(store, query, versions, SearchScope{SearchScope::WholeBible{}}, false,
                           50);
    });
    const char* book = BOOKS[i % std::size(BOOKS)];
    // The call stands to the left of && so that the chapter is opened even when the search failed.
    // A round in which both fail adds one failure.
    ok = timed(timings, "chapter", [&] {
           return chapter_html(store, SYNTH_VERSION_ID, book, 1 + i % 20);
         }) && ok;
    if (!ok) ++failures;
    wal.sample();
  }
}

Status annotate(Store& store, int round) {
  return store.transaction([&](Connection& writer) -> Status {
    constexpr const char* TIME = "2024-01-01 00:00:00.000";
    for (int i = 0; i < 20; ++i) {
      // The ids depend only on round and index, so a second run on the same --data folder meets
      // its own rows again. The conflict clause turns those inserts into updates.
      auto done = writer.run(
          "INSERT INTO highlight(id, bookId, chapter, verseStart, chapterEnd, verseEnd, color, "
          "createdAt, updatedAt) VALUES (?, 'PSA', ?, 1, ?, 1, 'yellow', ?, ?) "
          "ON CONFLICT(id) DO UPDATE SET updatedAt = excluded.updatedAt",
          fmt::format("load-{}-{}", round, i), 1 + i, 1 + i, TIME, TIME);
      if (!done) return done;
    }
    return {};
  });
}

std::optional<int> positive(const std::string& text) {
  int value = 0;
  // The whole text must be a number: "4x" stops before the end, "0" and "-3" fall below 1, and a
  // value too large for int sets the error.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < 1) return std::nullopt;
  return value;
}

int run(std::vector<std::string> args) {
  auto readers = positive(take_option(args, "--readers", "4"));
  auto imports = positive(take_option(args, "--imports", "3"));
  if (!readers || !imports) {
    std::fprintf(stderr, "usage: corvanel-bench %s\n", USAGE);
    return 2;
  }
  std::optional<std::filesystem::path> scratch;
  // Only a folder made up here is remembered in scratch, so a folder named by the user is never
  // removed at the end.
  if (std::ranges::find(args, "--data") == args.end()) {
    scratch = std::filesystem::temp_directory_path() /
              path_from_utf8("corvanel-bench-load-" + new_uuid_v4());
    args.insert(args.begin(), {"--data", path_to_utf8(*scratch)});
  }
  int exit_code = 1;
  {
    // The opened data belongs to this inner block, so it is destroyed before the folder is deleted
    // below; Windows normally refuses to delete a file that is still open.
    auto data = open_data_option(args);
    if (!data) return 1;
    Store& store = *data->store;
    std::vector<ImportedBook> books = synthetic_bible();
    VersionRecord record = synthetic_version(SYNTH_VERSION_ID);
    // This first import gives the readers text to find before they start. It is not timed, so the
    // reimport count equals --imports.
    if (auto first = replace_version_text(store, record, books); !first) {
      std::fprintf(stderr, "%s\n", first.error().format_message().c_str());
      return 1;
    }
    Timings timings;
    WalWatch wal(data->folder.database_path().string() + "-wal");
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    // Declared after everything the readers use by reference, so on leaving the block the threads
    // are destroyed before those objects.
    std::vector<std::jthread> threads;
    for (int r = 0; r < *readers; ++r) {
      threads.emplace_back([&, r] { read_loop(store, r, stop, timings, wal, failures); });
    }
    for (int k = 0; k < *imports; ++k) {
      if (!timed(timings, "reimport", [&] { return replace_version_text(store, record, books); }))
        ++failures;
      if (!timed(timings, "annotate", [&] { return annotate(store, k); })) ++failures;
      wal.sample();
    }
    // The flag must be set before the threads are cleared: destroying a jthread joins it, and
    // read_loop ends only when it sees this flag.
    stop = true;
    threads.clear();
    timings.print();
    json::OrderedValue summary;
    summary["readers"] = *readers;
    summary["largestWalBytes"] = wal.largest();
    // Measured with the readers gone but the store still open, because SQLite normally deletes the
    // log when the last connection closes.
    summary["walBytesAtEnd"] = wal.sample();
    std::printf("%s\n", json::dump(summary).c_str());
    exit_code = failures ? 1 : 0;
  }
  if (scratch) {
    std::error_code ignored;
    std::filesystem::remove_all(*scratch, ignored);
  }
  return exit_code;
}

const Registrar reg{{"load",
                     std::string(USAGE) +
                         "   readers search and open chapters while a writer re-imports",
                     [](const std::vector<std::string>& args) { return run(args); }}};

}  // namespace
}  // namespace corvanel::bench
