// corvanel-bench backup --data DIR OUT.zip: backs the data folder up as the program does and
// prints {"archive", "bytes", "seconds", "megabytesPerSecond"} (of the data backed up).
#include "upkeep/backup.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "command.h"
#include "data_option.h"
#include "util/json.h"
#include "util/platform.h"

namespace corvanel::bench {
namespace {

// Adds up the regular files at every depth. A folder that is missing or cannot be opened sets ec
// at once, the loop never starts and the result is 0.
std::uint64_t tree_bytes(const std::filesystem::path& folder) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) total += it->file_size(ec);
  }
  return total;
}

int run(const std::vector<std::string>& arguments) {
  // A copy, because open_data_option takes its own option out of the list; exactly one argument,
  // the archive's path, may then remain.
  std::vector<std::string> args = arguments;
  auto data = open_data_option(args);
  if (!data) return 1;
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: backup %s OUT.zip\n", DATA_OPTION_USAGE);
    return 2;
  }
  std::filesystem::path out = path_from_utf8(args.front());
  // Only the backup is timed; opening the data before it and adding up sizes after it are left
  // out.
  auto start = std::chrono::steady_clock::now();
  auto done = run_backup(out, ExportContext::make(data->store, data->folder));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!done) {
    std::fprintf(stderr, "%s\n", backup_failure_text(done.error()).c_str());
    return 1;
  }
  // The rate is based on the source, meaning the assets tree plus the database file, and not on
  // the size of the archive.
  std::uint64_t input = tree_bytes(data->folder.path / "assets");
  std::error_code ec;
  input += std::filesystem::file_size(data->folder.database_path(), ec);
  json::OrderedValue line;
  line["archive"] = path_to_utf8(out);
  line["bytes"] = std::filesystem::file_size(out, ec);
  line["seconds"] = seconds;
  // A megabyte is 1,000,000 bytes here: 500,000,000 bytes in 4 s give 125. A time of zero gives 0
  // instead of a division by zero.
  line["megabytesPerSecond"] = seconds > 0 ? input / 1e6 / seconds : 0.0;
  std::printf("%s\n", json::dump(line).c_str());
  return 0;
}

const Registrar reg{{"backup", std::string("backup ") + DATA_OPTION_USAGE + " OUT.zip", run}};

}  // namespace
}  // namespace corvanel::bench
