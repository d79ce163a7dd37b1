// corvanel-bench import [--data DIR] [--threads N] FILE...: imports each file with the real
// importer into DIR (a fresh temporary data folder, removed afterwards, when none is given) and
// prints one JSON line per file {"versionId", "books", "chapters", "verses", "verseLevel",
// "layout", "seconds"}. A failed import prints its error text; the exit code is then 1.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "command.h"
#include "data_option.h"
#include "epub_import.h"
#include "util/json.h"
#include "util/platform.h"
#include "util/uuid.h"

namespace corvanel::bench {
namespace {

constexpr const char* USAGE = "import [--data DIR] [--threads N] FILE...";

// The temporary folder used when no --data is given; removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder()
      : path_(std::filesystem::temp_directory_path() /
              path_from_utf8("corvanel-bench-import-" + new_uuid_v4())) {}
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string utf8() const { return path_to_utf8(path_); }

 private:
  std::filesystem::path path_;
};

Result<std::int64_t> count_rows(Store& store, std::string_view table, std::string_view id) {
  return store.read([&](Connection& reader) -> Result<std::int64_t> {
    auto query =
        reader.query("SELECT count(*) FROM " + std::string(table) + " WHERE versionId = ?", id);
    if (!query) return fail(std::move(query.error()));
    return query->single_row([](Statement& row) { return row.column_int64(0); });
  });
}

Result<json::OrderedValue> import_line(const OpenedData& data, const std::string& file,
                                       ImportTuning tuning) {
  std::atomic<bool> cancel{false};
  auto start = std::chrono::steady_clock::now();
  auto outcome = import_epub(data.store, data.folder, path_from_utf8(file), ImportOptions{}, {},
                             cancel, tuning);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!outcome) return fail(std::move(outcome.error()).into_core_error());
  const std::string& id = outcome->version.id;
  auto chapters = count_rows(*data.store, "chapter", id);
  if (!chapters) return fail(std::move(chapters.error()));
  auto verses = count_rows(*data.store, "verse", id);
  if (!verses) return fail(std::move(verses.error()));
  json::OrderedValue line;
  line["versionId"] = id;
  line["books"] = outcome->report.booksFound;
  line["chapters"] = *chapters;
  line["verses"] = *verses;
  line["verseLevel"] = outcome->version.verseLevel;
  line["layout"] = outcome->report.profile;
  line["seconds"] = seconds;
  return line;
}

int run(std::vector<std::string> args) {
  ImportTuning tuning;
  if (std::string threads = take_option(args, "--threads"); !threads.empty()) {
    tuning.parse_workers = static_cast<unsigned>(std::max(1ul, std::stoul(threads)));
  }
  std::optional<ScratchFolder> scratch;
  if (std::ranges::find(args, "--data") == args.end()) {
    scratch.emplace();
    args.insert(args.begin(), {"--data", scratch->utf8()});
  }
  auto data = open_data_option(args);
  if (!data) return 1;
  if (args.empty()) {
    std::fprintf(stderr, "usage: corvanel-bench %s\n", USAGE);
    return 2;
  }
  int exit_code = 0;
  for (const std::string& file : args) {
    auto line = import_line(*data, file, tuning);
    if (!line) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), line.error().format_message().c_str());
      exit_code = 1;
      continue;
    }
    std::printf("%s\n", json::dump(*line).c_str());
  }
  return exit_code;
}

const Registrar reg{{"import",
                     std::string(USAGE) + "   import EPUBs with the real importer and time each",
                     [](const std::vector<std::string>& args) { return run(args); }}};

}  // namespace
}  // namespace corvanel::bench
