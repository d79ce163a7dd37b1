// sweep [--files 100/50000] [--repeat R] [--root DIR]: the start-up's sweep of what backups and
// restores left behind, over a temporary folder that holds N files of other programs (made once
// under --root, then reused) and an empty data folder; the median and the slowest of R runs, one
// JSON line per size: {"files", "medianMs", "maxMs"}.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "command.h"
#include "scale_library.h"
#include "upkeep/leftovers.h"
#include "util/json.h"
#include "util/platform.h"

namespace corvanel::bench {
namespace {

namespace fs = std::filesystem;

// A folder of `files` files whose names are no leftover of ours, as a shared temporary folder is.
bool fill_temp_folder(const fs::path& folder, int files) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  int present = 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++present;
  for (int i = present; i < files; ++i) {
    std::ofstream(folder / fmt::format("tmp{:06}.tmp", i)) << "x";
  }
  return !ec;
}

int run(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = arguments;
  auto sizes = parse_size_list(take_option(args, "--files", "100/50000"), "--files");
  auto repeat = parse_size_list(take_option(args, "--repeat", "10"), "--repeat");
  std::string root = take_option(args, "--root");
  if (!sizes || !repeat || repeat->size() != 1 || !args.empty()) {
    std::fprintf(stderr,
                 "usage: corvanel-bench sweep [--files N/N/...] [--repeat R] [--root DIR]\n");
    return 2;
  }
  fs::path base = root.empty() ? default_scale_root() : path_from_utf8(root);
  DataFolder data{base / "sweep-data"};
  if (!data.create_subfolders()) {
    std::fprintf(stderr, "could not make %s\n", path_to_utf8(data.path).c_str());
    return 1;
  }
  for (int files : *sizes) {
    fs::path temp = base / fmt::format("sweep-{}", files);
    if (!fill_temp_folder(temp, files)) {
      std::fprintf(stderr, "could not fill %s\n", path_to_utf8(temp).c_str());
      return 1;
    }
    std::vector<double> millis;
    for (int i = 0; i < repeat->front(); ++i) {
      auto start = std::chrono::steady_clock::now();
      sweep_upkeep_leftovers(data, temp, fs::file_time_type::clock::now());
      millis.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
    }
    std::sort(millis.begin(), millis.end());
    json::OrderedValue out;
    out["files"] = files;
    out["medianMs"] = millis[millis.size() / 2];
    out["maxMs"] = millis.back();
    std::printf("%s\n", json::dump(out).c_str());
  }
  return 0;
}

const Registrar reg{{"sweep",
                     "sweep [--files N/N/...] [--repeat R] [--root DIR]   the start-up's sweep of "
                     "leftovers over a temporary folder of N files",
                     run}};

}  // namespace
}  // namespace corvanel::bench
