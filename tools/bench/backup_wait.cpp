// backup-wait [--versions 1/20] [--root DIR] [--whole]: how long the reader waits while a backup
// copies the library. For each size, a library of that many Bibles (made once under --root, then
// reused) is copied as the backup copies it while another thread opens a chapter every 2 ms, as
// the reader view does; --whole runs the whole backup instead (the zip of the copy, several
// seconds for a large library, holds no lock). One JSON line per size: {"bibles",
// "databaseBytes", "copySeconds", "reads", "medianReadMs", "maxReadMs"}.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "command.h"
#include "scale_library.h"
#include "scripture/scripture.h"
#include "upkeep/backup.h"
#include "upkeep/database_copy.h"
#include "util/json.h"
#include "util/platform.h"

namespace corvanel::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double millis_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Reads {
  std::vector<double> millis;
  bool failed = false;
};

// Opens chapters of the first Bible in turn until told to stop.
void read_chapters(Store& store, const std::atomic<bool>& stop, Reads& reads) {
  const char* books[] = {"GEN", "PSA", "ISA", "MAT", "JHN", "ROM"};
  for (std::size_t i = 0; !stop.load(); ++i) {
    auto start = Clock::now();
    auto chapter = chapter_html(store, scale_version_id(1), books[i % std::size(books)],
                                static_cast<std::int64_t>(1 + i % 5));
    reads.millis.push_back(millis_since(start));
    if (!chapter || !*chapter) reads.failed = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int measure(const OpenedData& data, int bibles, bool whole) {
  fs::path work = data.folder.path.parent_path() / fmt::format("backup-wait-{}", bibles);
  std::error_code ignored;
  fs::remove_all(work, ignored);
  fs::create_directories(work, ignored);
  std::atomic<bool> stop{false};
  Reads reads;
  std::thread reader([&] { read_chapters(*data.store, stop, reads); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto start = Clock::now();
  Status done;
  if (whole) {
    BackupOptions options;
    options.temp_root = work;
    auto backed_up =
        run_backup(work / "backup.zip", ExportContext::make(data.store, data.folder), options);
    if (!backed_up) done = fail(std::move(backed_up.error()));
  } else {
    done = copy_database_online(*data.store, work / "library.sqlite");
  }
  double seconds = millis_since(start) / 1000;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop = true;
  reader.join();
  fs::remove_all(work, ignored);
  if (!done) {
    std::fprintf(stderr, "%s\n", done.error().format_message().c_str());
    return 1;
  }
  if (reads.failed || reads.millis.empty()) {
    std::fprintf(stderr, "a chapter could not be read\n");
    return 1;
  }
  std::sort(reads.millis.begin(), reads.millis.end());
  json::OrderedValue out;
  out["bibles"] = bibles;
  out["databaseBytes"] = fs::file_size(data.folder.database_path(), ignored);
  out[whole ? "backupSeconds" : "copySeconds"] = seconds;
  out["reads"] = reads.millis.size();
  out["medianReadMs"] = reads.millis[reads.millis.size() / 2];
  out["maxReadMs"] = reads.millis.back();
  std::printf("%s\n", json::dump(out).c_str());
  return 0;
}

int run(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = arguments;
  auto sizes = parse_size_list(take_option(args, "--versions", "1/20"), "--versions");
  std::string root = take_option(args, "--root");
  bool whole = std::erase(args, "--whole") > 0;
  if (!sizes || !args.empty()) {
    std::fprintf(stderr,
                 "usage: corvanel-bench backup-wait [--versions N/N/...] [--root DIR] "
                 "[--whole]\n");
    return 2;
  }
  for (int size : *sizes) {
    auto data =
        open_scale_library(root.empty() ? default_scale_root() : path_from_utf8(root), size);
    if (!data) return 1;
    if (int failed = measure(*data, size, whole); failed != 0) return failed;
  }
  return 0;
}

const Registrar reg{{"backup-wait",
                     "backup-wait [--versions N/N/...] [--root DIR] [--whole]   chapter reads "
                     "while a backup copies the library",
                     run}};

}  // namespace
}  // namespace corvanel::bench
